// yt-dlp's "latest release" answers: whatever the bytes, either no tag (nothing to install) or a
// tag fit to store on one line of the settings file, within its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/text/outside_text.h"
#include "youtube/ytdlp/ytdlp_update.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  const tb::youtube::YtdlpRelease release = tb::youtube::ReadYtdlpRelease(answer);
  if (release.tag.empty() && !(release.assetUrl.empty() && release.sumsUrl.empty())) std::abort();
  if (release.tag.size() > 63 || tb::text::CleanOutsideText(release.tag) != release.tag) std::abort();
  return 0;
}
