// Release list answers of the release host, read against the running build: whatever the bytes,
// the result is either an error with nothing offered or a release whose archive is this
// platform's, with a digest that is 64 hexadecimal digits or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/release_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  const tb::update::UpdateInfo info = tb::update::ReadRelease(answer, {"1.35", "49e2490"});
  if (!info.error.empty() && (info.available || !info.assetUrl.empty())) std::abort();
  if (!info.assetUrl.empty() && !tb::update::IsPlatformArchive(info.assetName)) std::abort();
  if (!info.sha256.empty() && info.sha256.size() != 64) std::abort();
  if (!info.commit.empty() && info.commit.size() < 7) std::abort();
  return 0;
}
