// YouTube answers: the same bytes read as a Data API search page and as yt-dlp's JSON lines.
// Every result holds a video id of yt-dlp's alphabet and a cleaned, bounded title.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "radio_checks.h"
#include "youtube/client/youtube_answers.h"

namespace {

void CheckResults(const std::vector<tb::youtube::YouTubeResult>& results) {
  for (const auto& r : results) {
    if (r.id.size() != 11 ||
        r.id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") !=
            std::string::npos) {
      tb::fuzz::Fail("bad video id", r.id);
    }
    if (r.title.empty()) tb::fuzz::Fail("result without a title", r.id);
    tb::fuzz::CheckName(r.title);
    tb::fuzz::CheckName(r.channel);
    tb::fuzz::CheckName(r.duration);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  const tb::youtube::ApiPage page = tb::youtube::ReadApiSearchAnswer(answer);
  CheckResults(page.results);
  if (page.nextPageToken.find_first_of("&=#% ") != std::string::npos) {
    tb::fuzz::Fail("page token that is no plain token", page.nextPageToken);
  }
  CheckResults(tb::youtube::ReadYtdlpLines(answer));
  tb::youtube::ParseYouTubeUrl(answer);
  return 0;
}
