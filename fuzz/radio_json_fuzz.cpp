// JSON answers of the station directories: the same bytes read as a radio-browser search, an
// iHeart search, an iHeart station's streams and a country list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "radio_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  tb::fuzz::CheckStations(tb::online::ReadRadioBrowserStations(answer));
  tb::fuzz::CheckStations(tb::online::ReadIHeartStations(answer));
  tb::fuzz::CheckChoices(tb::online::ReadIHeartStreams(answer));
  for (const std::string& name : tb::online::ReadCountries(answer)) tb::fuzz::CheckName(name);
  return 0;
}
