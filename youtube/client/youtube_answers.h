#pragma once
// The readers of what YouTube searches answer, apart from the requests (fuzzed and tested on
// their own): a Data API search page (JSON) and yt-dlp's JSON lines (one entry a line), read with
// a real JSON parser, so a value is taken by its key wherever the answer puts it and a number is
// read as a number. Answers are outside data: a video id is taken only when it is one (yt-dlp's
// alphabet, 11 characters), and titles and channel names are cleaned and bounded before anyone
// shows, speaks or stores them. Also the query encoder of the Data API and the reading of pasted
// addresses. Texts are UTF-8. Stateless; any thread.
#include <string>
#include <string_view>
#include <vector>

namespace tb::youtube {

struct YouTubeResult {
  std::string id;        // a valid video id, never empty
  std::string title;     // cleaned, never empty
  std::string channel;   // cleaned, may be empty
  std::string duration;  // "4:05", "1:02:03"; empty when the answer gave none
  bool operator==(const YouTubeResult&) const = default;
};

struct ApiPage {
  bool answered = false;       // the answer is a search page (it holds an "items" list)
  std::vector<YouTubeResult> results;
  std::string nextPageToken;   // empty on the last page
};

// A Data API search answer ("items" of id.videoId and snippet.title / snippet.channelTitle).
// An error answer, or anything that is no JSON object with an "items" list, is not answered.
ApiPage ReadApiSearchAnswer(std::string_view body);

// yt-dlp's --dump-json output: each line that is a JSON object gives an entry with an id and a
// title (the first usable of id / video_id / display_id, title / fulltitle, channel / uploader /
// uploader_id / channel_id, duration_string / duration in seconds); other lines are skipped.
std::vector<YouTubeResult> ReadYtdlpLines(std::string_view output);

// Seconds as a shown duration: "0:45", "4:05", "1:02:03". Empty for a negative or not finite
// value.
std::string DurationText(double seconds);

// The Data API's query encoding: A-Z a-z 0-9 - . _ ~ kept, every other byte as %XX (upper case),
// a blank as %20.
std::string PercentEncodeUtf8(std::string_view utf8);

// The line a result has in the results list: "title - channel [4:05]".
std::string ResultLine(const YouTubeResult& result);

// What a pasted text names when it is an address of the video site (or its short links).
struct PastedAddress {
  enum class Kind { kNone, kVideo, kPlaylist, kChannel };
  Kind kind = Kind::kNone;
  std::string id;  // a valid video or playlist id (kVideo, kPlaylist); the handle (kChannel)
};
// True when `text` names the video site or its short-link domain.
bool IsYouTubeAddress(std::string_view text);
// "list=" names a playlist (also on a watch address); "/channel/" or "/@" a channel; "v=" or a
// short link a video. An id outside yt-dlp's alphabet gives kNone.
PastedAddress ParseYouTubeUrl(std::string_view text);

}  // namespace tb::youtube
