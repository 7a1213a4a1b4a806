// The readers of YouTube answers as tables of cases: a Data API page with its items in order and
// its token, yt-dlp's JSON lines among warnings and broken lines, numbers read as numbers, ids
// outside yt-dlp's alphabet refused, outside text cleaned; the query encoder and pasted addresses.
#include "youtube/client/youtube_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tb::youtube {
namespace {

// A Data API item as the API lays it out.
std::string ApiItem(const std::string& id, const std::string& title, const std::string& channel) {
  // The title and channel are pasted in unescaped, so callers pass text that is already
  // JSON-escaped, as in TitlesAreUnescapedCleanedAndBounded. The description holds escaped quotes,
  // so the reader has to get past \" inside a string it does not keep.
  return R"({"kind":"youtube#searchResult","id":{"kind":"youtube#video","videoId":")" + id +
         R"("},"snippet":{"publishedAt":"2024-01-01T00:00:00Z","channelId":"UC1","title":")" + title +
         R"(","description":"about \"it\"","channelTitle":")" + channel + R"("}})";
}

std::string ApiAnswer(const std::vector<std::string>& items, const std::string& token) {
  std::string body = R"({"kind":"youtube#searchListResponse",)";
  // An empty token leaves the nextPageToken key out, as on a last page.
  if (!token.empty()) body += R"("nextPageToken":")" + token + R"(",)";
  body += R"("pageInfo":{"totalResults":1000000,"resultsPerPage":25},"items":[)";
  // Every item but the first is preceded by a comma.
  for (size_t i = 0; i < items.size(); ++i) body += (i ? "," : "") + items[i];
  return body + "]}";
}

// Pads to 11 characters with underscores: IdOf(3) gives "vid3_______" and IdOf(12) gives
// "vid12______", so each id has the length a video id needs.
std::string IdOf(int i) {
  std::string id = "vid" + std::to_string(i);
  id.resize(11, '_');
  return id;
}

TEST(ApiAnswerTest, TwentyFiveItemsGiveTwentyFiveResultsEachWithItsOwnSnippet) {
  std::vector<std::string> items;
  for (int i = 0; i < 25; ++i) {
    items.push_back(ApiItem(IdOf(i), "Title " + std::to_string(i), "Channel " + std::to_string(i)));
  }
  const ApiPage page = ReadApiSearchAnswer(ApiAnswer(items, "CBkQAA"));
  ASSERT_TRUE(page.answered);
  ASSERT_EQ(page.results.size(), 25u);
  for (int i = 0; i < 25; ++i) {
    // The API items carry no duration, so every result's fourth field is empty.
    EXPECT_EQ(page.results[i], (YouTubeResult{IdOf(i), "Title " + std::to_string(i),
                                              "Channel " + std::to_string(i), ""}));
  }
  EXPECT_EQ(page.nextPageToken, "CBkQAA");
}

TEST(ApiAnswerTest, PagesAndItemsThatAreNotTaken) {
  struct Case {
    const char* what;
    std::string body;
    bool answered;
    size_t results;
    std::string token;
  };
  // An unusable item is dropped while the page still counts as answered; only a body that is not a
  // search page gives answered false. A token with characters such as & is refused, leaving an
  // empty token, while the page's result is still kept.
  const std::vector<Case> cases = {
      {"last page: no token", ApiAnswer({ApiItem("abcdefghijk", "T", "C")}, ""), true, 1, ""},
      {"error answer", R"({"error":{"code":403,"message":"quotaExceeded"}})", false, 0, ""},
      {"not JSON", "<html>502</html>", false, 0, ""},
      {"items not a list", R"({"items":{"a":1}})", false, 0, ""},
      {"empty page", ApiAnswer({}, ""), true, 0, ""},
      {"channel result without videoId",
       ApiAnswer({R"({"id":{"kind":"youtube#channel","channelId":"UCx"},"snippet":{"title":"Ch"}})"}, ""),
       true, 0, ""},
      {"id outside the alphabet", ApiAnswer({ApiItem("abc/../defg", "T", "C")}, ""), true, 0, ""},
      {"id too short", ApiAnswer({ApiItem("abc", "T", "C")}, ""), true, 0, ""},
      {"empty title", ApiAnswer({ApiItem("abcdefghijk", "", "C")}, ""), true, 0, ""},
      {"title only control characters", ApiAnswer({ApiItem("abcdefghijk", "\\u0007\\n", "C")}, ""),
       true, 0, ""},
      {"videoId a number", R"({"items":[{"id":{"videoId":12345678901},"snippet":{"title":"T"}}]})",
       true, 0, ""},
      {"token that is no plain token", ApiAnswer({ApiItem("abcdefghijk", "T", "C")}, "a&key=x"), true,
       1, ""},
  };
  for (const Case& c : cases) {
    const ApiPage page = ReadApiSearchAnswer(c.body);
    EXPECT_EQ(page.answered, c.answered) << c.what;
    EXPECT_EQ(page.results.size(), c.results) << c.what;
    EXPECT_EQ(page.nextPageToken, c.token) << c.what;
  }
}

TEST(ApiAnswerTest, TitlesAreUnescapedCleanedAndBounded) {
  // The C++ "\\n" becomes JSON's \n. In the expected results, newline and tab turn into spaces,
  // the escape character and its "[31m" are gone, and the 500-character title is cut to 200
  // characters plus an ellipsis.
  const ApiPage page = ReadApiSearchAnswer(ApiAnswer(
      {ApiItem("abcdefghijk", "Line\\nbreak \\\"quoted\\\" \\u001b[31mred", "Caf\\u00e9\\tTV"),
       ApiItem("bcdefghijkl", std::string(500, 'x'), "")},
      ""));
  ASSERT_EQ(page.results.size(), 2u);
  EXPECT_EQ(page.results[0].title, "Line break \"quoted\" red");
  EXPECT_EQ(page.results[0].channel, "Caf\u00e9 TV");
  EXPECT_EQ(page.results[1].title, std::string(200, 'x') + "\u2026");
  EXPECT_EQ(page.results[1].channel, "");
}

TEST(YtdlpLinesTest, EntriesAmongOtherLines) {
  // The warning line, the blank line, the line with only an id, the line without an id, the broken
  // line and the array are all dropped. CRLF endings and a last line with no line feed are still
  // read.
  const std::string output =
      "WARNING: [youtube] something odd\n"
      R"({"id":"abcdefghijk","title":"First","channel":"Chan","duration":245.0})" "\r\n"
      "\n"
      R"({"id":"bcdefghijkl","title":"No channel, string duration","uploader":"Up","duration_string":"1:02:03"})" "\n"
      R"({"id":"cdefghijklm"})" "\n"
      R"({"title":"no id"})" "\n"
      R"({"id":"defghijklmn","title":"broken)" "\n"
      R"([{"id":"efghijklmno","title":"an array"}])" "\n"
      R"({"id":"fghijklmnop","fulltitle":"Full","channel":null,"uploader_id":"@handle","duration":null})" "\n"
      R"({"id":12,"video_id":"ghijklmnopq","title":"Second key","duration":"7"})" "\n"
      R"({"id":"hijklmnopqr","title":"Long","duration":3600})";  // no final line feed
  // The fallbacks at work: fulltitle for title, uploader, then uploader_id when channel is absent
  // or null, and video_id when id is not a string. A string duration is kept as written ("7"); a
  // number is formatted, so 245.0 gives "4:05".
  const std::vector<YouTubeResult> expected = {
      {"abcdefghijk", "First", "Chan", "4:05"},
      {"bcdefghijkl", "No channel, string duration", "Up", "1:02:03"},
      {"fghijklmnop", "Full", "@handle", ""},
      {"ghijklmnopq", "Second key", "", "7"},
      {"hijklmnopqr", "Long", "", "1:00:00"},
  };
  EXPECT_EQ(ReadYtdlpLines(output), expected);
}

TEST(YtdlpLinesTest, DurationsAsNumbers) {
  struct Case {
    double seconds;
    const char* text;
  };
  // 59.6 rounds to 60 and gives "1:00". 360061 is 100 h + 61 s and gives "100:01:01", since hours
  // are not wrapped. Negative and huge values give empty text.
  for (const Case& c : std::vector<Case>{{0, "0:00"}, {45, "0:45"}, {59.6, "1:00"}, {245, "4:05"},
                                         {3599, "59:59"}, {3600, "1:00:00"}, {36000 * 10 + 61, "100:01:01"},
                                         {-1, ""}, {1e300, ""}}) {
    EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;
  }
}

TEST(QueryEncodingTest, Utf8BytesEscapedOneByOne) {
  // Unreserved - . _ ~ pass through, a space becomes %20 rather than +, and é is escaped as its
  // two UTF-8 bytes in upper-case hex.
  EXPECT_EQ(PercentEncodeUtf8("caf\u00e9 au lait"), "caf%C3%A9%20au%20lait");
  EXPECT_EQ(PercentEncodeUtf8("a-b.c_d~e&f=g+h/"), "a-b.c_d~e%26f%3Dg%2Bh%2F");
  EXPECT_EQ(PercentEncodeUtf8("\xF0\x9F\x8E\xB5"), "%F0%9F%8E%B5");
}

TEST(ResultLineTest, ChannelAndDurationWhenPresent) {
  // The channel is joined with " - " and the duration is put in brackets; each is left out when
  // empty.
  EXPECT_EQ(ResultLine({"abcdefghijk", "T", "C", "4:05"}), "T - C [4:05]");
  EXPECT_EQ(ResultLine({"abcdefghijk", "T", "", "4:05"}), "T [4:05]");
  EXPECT_EQ(ResultLine({"abcdefghijk", "T", "C", ""}), "T - C");
}

TEST(PastedAddressTest, WhatEachAddressNames) {
  using Kind = PastedAddress::Kind;
  struct Case {
    const char* text;
    bool address;
    Kind kind;
    const char* id;
  };
  // When v and list both appear, the playlist wins. A handle loses its @, and query and fragment
  // are cut from ids. Malformed ids give kNone but still count as YouTube addresses; plain words
  // do not.
  const std::vector<Case> cases = {
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", true, Kind::kVideo, "dQw4w9WgXcQ"},
      {"https://youtu.be/dQw4w9WgXcQ?t=30", true, Kind::kVideo, "dQw4w9WgXcQ"},
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PLabc123", true, Kind::kPlaylist, "PLabc123"},
      {"https://www.youtube.com/playlist?list=PLabc123#top", true, Kind::kPlaylist, "PLabc123"},
      {"https://www.youtube.com/@SomeChannel/videos", true, Kind::kChannel, "SomeChannel"},
      {"https://www.youtube.com/channel/UC123?x=1", true, Kind::kChannel, "UC123"},
      {"https://m.youtube.com/watch?feature=share&v=dQw4w9WgXcQ#t", true, Kind::kVideo, "dQw4w9WgXcQ"},
      {"https://www.youtube.com/watch?v=short", true, Kind::kNone, ""},
      {"https://www.youtube.com/watch?v=dQw4w9WgXc;rm", true, Kind::kNone, ""},
      {"https://www.youtube.com/playlist?list=%22a%22", true, Kind::kNone, ""},
      {"https://www.youtube.com/", true, Kind::kNone, ""},
      {"lo-fi beats", false, Kind::kNone, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsYouTubeAddress(c.text), c.address) << c.text;
    const PastedAddress address = ParseYouTubeUrl(c.text);
    EXPECT_EQ(address.kind, c.kind) << c.text;
    EXPECT_EQ(address.id, c.id) << c.text;
  }
}

}  // namespace
}  // namespace tb::youtube
