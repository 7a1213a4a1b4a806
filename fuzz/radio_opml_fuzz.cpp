// TuneIn's OPML search answers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "radio_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  // Stations need a non-empty name; an empty URL passes only for IHeartRadio entries, which also
  // need an id that IsStationId accepts.
  tb::fuzz::CheckStations(tb::online::ReadTuneInStations(answer));
  return 0;
}
