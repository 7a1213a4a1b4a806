// Station links that are playlists: which URLs count as playlist links, how PLS, M3U and ASX
// texts are read (only web URLs taken, titles cleaned), and the resolvers against a fixture
// server: a chain stops after three downloads, a single nested playlist is followed once, a
// playlist of several playlists offers each of them, and a repeated stream is offered once.
#include "online/playlist_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_server.h"

namespace tb::online {
namespace {

using Entries = std::vector<StreamChoice>;

// Each case pairs a URL with the answer IsPlaylistUrl must give. The extension is matched at the
// end of the path in any case, and a query after it is allowed. A fragment, a trailing slash, a
// bare extension with no host, or an extension that appears only inside the query does not count.
TEST(PlaylistLinks, PlaylistUrlByItsPathsExtension) {
  const std::pair<const char*, bool> cases[] = {
      {"http://a/listen.pls?sid=1", true}, {"http://a/LISTEN.M3U", true},
      {"http://a/x.m3u8", true},           {"http://a/x.asx", true},
      {"http://a/song.mp3", false},        {"http://a/x.m3u8#frag", false},
      {".pls", false},                     {"http://a/x.pls/", false},
      {"http://a/x?f=.pls", false},
  };
  // Streaming the URL into the failure message names the failing case, since all cases share this
  // one expectation.
  for (const auto& [url, playlist] : cases) EXPECT_EQ(IsPlaylistUrl(url), playlist) << url;
}

// In one text case, name labels the trace, text goes to the parser, and entries is the exact list
// expected back, in order.
struct ParseCase {
  const char* name;
  const char* text;
  Entries entries;
};

// A third field set to true appears exactly where the expected title is a generated "Stream N". N
// follows the PLS File number, so File3 gives "Stream 3" even as the second entry. Otherwise N is
// the entry's position, as in the M3U and ASX cases.
TEST(PlaylistLinks, PlaylistTextsGiveTheirWebEntries) {
  const ParseCase cases[] = {
      {"PLS keys in mixed case, values keep theirs",
       "[Playlist]\nFILE1=http://A/One\nTitle1=First One\n",
       {{"http://A/One", "First One"}}},
      {"PLS gap: File3 keeps its number",
       "[playlist]\r\nFile1=http://a/1\r\nFile3= http://a/3 \r\n",
       {{"http://a/1", "Stream 1", true}, {"http://a/3", "Stream 3", true}}},
      {"PLS without a usable file is read as lines",
       "[playlist]\nFile1=\nhttp://a/line\n",
       {{"http://a/line", "Stream 1", true}}},
      {"PLS: a local path or another scheme is not taken",
       "[playlist]\nFile1=/etc/passwd\nFile2=file:///x\nFile3=http://a/ok\n",
       {{"http://a/ok", "Stream 3", true}}},
      {"M3U with an EXTINF title, CRLF lines",
       "#EXTM3U\r\n#EXTINF:-1,Jazz Cafe\r\nhttp://a/jazz\r\nhttp://a/two\r\n",
       {{"http://a/jazz", "Jazz Cafe"}, {"http://a/two", "Stream 2", true}}},
      {"M3U: a scheme in capitals is no stream line",
       "HTTP://a/up\nhttp://a/low\n",
       {{"http://a/low", "Stream 1", true}}},
      {"M3U: a title with control characters is cleaned",
       "#EXTINF:-1,Bad\x1b[31m\x07Title\nhttp://a/s\n",
       {{"http://a/s", "Bad Title"}}},
      {"ASX entries with titles and an entity in the link",
       "<ASX version=\"3.0\"><Entry><Title>Main</Title><Ref href=\"http://a/s?x=1&amp;y=2\"/>"
       "</Entry><entry><ref href=\"http://a/backup\"/></entry></ASX>",
       {{"http://a/s?x=1&y=2", "Main"}, {"http://a/backup", "Stream 2", true}}},
      {"nothing playable", "just some words\n", {}},
  };
  for (const ParseCase& c : cases) {
    // SCOPED_TRACE attaches the case name to both expectations below, so a failure says which text
    // broke.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParsePlaylistEntries(c.text), c.entries);
    // FirstPlaylistUrl is checked against the same table: it must equal the first parsed URL, or
    // "" when the text holds nothing playable.
    EXPECT_EQ(FirstPlaylistUrl(c.text), c.entries.empty() ? "" : c.entries.front().url);
  }
}

TEST(PlaylistLinks, PlsReadsAtMostTwentyEntries) {
  std::string text = "[playlist]\n";
  for (int n = 1; n <= 25; ++n) text += "File" + std::to_string(n) + "=http://a/" + std::to_string(n) + "\n";
  const Entries entries = ParsePlaylistEntries(text);
  ASSERT_EQ(entries.size(), 20u);
  EXPECT_EQ(entries.back().url, "http://a/20");
}

// Playlists link each other by absolute URL, so each text is made when asked for, with "@" standing
// for the server's own address.
class PlaylistResolveTest : public ::testing::Test {
 protected:
  // The body is built per request rather than once, because '@' expands to server_.Url(""), which
  // the test only uses after Start in SetUp. Capturing this gives the lambda access to that
  // address.
  void Serve(const std::string& path, std::string text) {
    server_.Route(path, [this, text](const test::HttpRequest& request, test::HttpConnection& c) {
      std::string body;
      // For example, "@/chain2.m3u" becomes the server's base address followed by "/chain2.m3u".
      for (const char ch : text) body += ch == '@' ? server_.Url("") : std::string(1, ch);
      // Every text is sent as audio/x-mpegurl, the PLS ones included, so the parser must tell the
      // formats apart by content.
      test::ServeBytes(body, test::BytesOptions("audio/x-mpegurl"))(request, c);
    });
  }
  void SetUp() override {
    // The chain has four playlist links, one more than the resolver downloads. As a result,
    // chain4.m3u is reached as a URL but never fetched.
    Serve("/chain1.m3u", "@/chain2.m3u\n");
    Serve("/chain2.m3u", "@/chain3.pls\n");
    Serve("/chain3.pls", "[playlist]\nFile1=@/chain4.m3u\n");
    Serve("/chain4.m3u", "@/never-fetched.mp3\n");
    Serve("/direct.pls", "[playlist]\nFile1=@/stream.mp3\nTitle1=Direct\n");
    // outer holds a single entry that is itself a playlist. inner repeats @/high under a different
    // title, so the dropping of repeats shows.
    Serve("/outer.m3u", "#EXTINF:-1,Only\n@/inner.m3u\n");
    Serve("/inner.m3u", "#EXTINF:-1,High\n@/high\n#EXTINF:-1,Low\n@/low\n#EXTINF:-1,Again\n@/high\n");
    // choices mixes two playlist links with a plain stream. This shows that nested playlists are
    // offered as choices rather than fetched.
    Serve("/choices.m3u", "#EXTINF:-1,AAC\n@/aac.pls\n#EXTINF:-1,MP3\n@/mp3.pls\n@/plain\n");
    Serve("/aac.pls", "[playlist]\nFile1=@/aac-stream\n");
    Serve("/mp3.pls", "[playlist]\nFile1=@/mp3-stream\n");
    Serve("/words.m3u", "no links\n");
    // The 404 body carries a link, so the test can show that an error response's text is not
    // parsed.
    server_.Route("/gone.m3u", test::ServeStatus(404, "http://127.0.0.1/error-page-link\n"));
    std::string why;
    // An ASSERT in SetUp ends the test if the server cannot start, and why carries the reason.
    ASSERT_TRUE(server_.Start(&why)) << why;
  }
  std::string Url(const std::string& path) const { return server_.Url(path); }
  // Request targets come in the order the server received them, so tests check both which files
  // were fetched and the order.
  std::vector<std::string> Paths() const {
    std::vector<std::string> out;
    for (const auto& r : server_.Requests()) out.push_back(r.target);
    return out;
  }

  test::FixtureServer server_;
};

// The three downloads are chain1, chain2 and chain3.pls. chain3's File1 names chain4.m3u, which
// comes back as the result with no error and is never requested.
TEST_F(PlaylistResolveTest, ChainStopsAfterThreeDownloadsWithTheLinkReached) {
  const Resolved r = ResolvePlaylistUrl(Url("/chain1.m3u"));
  EXPECT_EQ(r.error, FetchError::None);
  EXPECT_EQ(r.url, Url("/chain4.m3u"));
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/chain1.m3u", "/chain2.m3u", "/chain3.pls"}));
}

// A 404 gives HttpStatus and no URL. A text with no links gives no URL but no error either, so
// callers must check both fields.
TEST_F(PlaylistResolveTest, FirstStreamOfAPlaylistAndTheFailures) {
  EXPECT_EQ(ResolvePlaylistUrl(Url("/direct.pls")).url, Url("/stream.mp3"));
  const Resolved gone = ResolvePlaylistUrl(Url("/gone.m3u"));
  EXPECT_EQ(gone.url, "");  // the error page's link is never followed
  EXPECT_EQ(gone.error, FetchError::HttpStatus);
  const Resolved words = ResolvePlaylistUrl(Url("/words.m3u"));
  EXPECT_EQ(words.url, "");
  EXPECT_EQ(words.error, FetchError::None);
}

// The lone nested playlist replaces its parent. Of inner's three entries, the second @/high is
// dropped, so the first occurrence and its title "High" win over "Again".
TEST_F(PlaylistResolveTest, SingleNestedPlaylistIsFollowedOnceAndRepeatsDropped) {
  const ResolvedEntries r = ResolvePlaylistEntries(Url("/outer.m3u"));
  EXPECT_EQ(r.entries, (Entries{{Url("/high"), "High"}, {Url("/low"), "Low"}}));
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/outer.m3u", "/inner.m3u"}));
}

// Playlist links keep the titles from their EXTINF lines. The plain third line gets "Stream 3"
// from its position and the true flag.
TEST_F(PlaylistResolveTest, PlaylistOfSeveralPlaylistsOffersEachAndResolvesTheChosenOne) {
  const ResolvedEntries r = ResolvePlaylistEntries(Url("/choices.m3u"));
  ASSERT_EQ(r.entries, (Entries{{Url("/aac.pls"), "AAC"}, {Url("/mp3.pls"), "MP3"},
                                {Url("/plain"), "Stream 3", true}}));
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/choices.m3u"}));  // nothing fetched before a choice
  // ResolveChoice downloads only the chosen playlist. A plain stream URL comes back unchanged with
  // no request, as the next Paths check confirms.
  EXPECT_EQ(ResolveChoice(r.entries[1].url).url, Url("/mp3-stream"));
  EXPECT_EQ(ResolveChoice(r.entries[2].url).url, Url("/plain"));
  EXPECT_EQ(Paths(), (std::vector<std::string>{"/choices.m3u", "/mp3.pls"}));
  // A non-web scheme is refused as BadUrl, and no request is added.
  EXPECT_EQ(ResolveChoice("file:///etc/passwd").error, FetchError::BadUrl);
}

}  // namespace
}  // namespace tb::online
