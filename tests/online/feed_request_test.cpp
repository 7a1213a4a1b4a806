// Podcast requests against fixture servers on 127.0.0.1: the diagnostics record says what came
// back (status, transfer error, byte count, the start of the body) also when nothing usable did,
// only a whole 2xx answer is read, credentials go only where and how they may, and feeds, chapters
// and searches come back read.
#include "online/feed_request.h"

#include <gtest/gtest.h>

#include <string>

#include "app/text_utils.h"
#include "fixture_server.h"
#include "podcast_feed_fixture.h"

namespace tb::online {
namespace {

using test::FixtureServer;

FeedLimits Short() {
  FeedLimits limits;
  limits.connectTimeoutMs = 2000;
  limits.stallTimeoutMs = 1000;
  limits.totalTimeoutMs = 5000;
  return limits;
}

// Declares `declared` bytes and sends `sent` of them before closing.
test::HttpHandler CutBody(size_t declared, size_t sent) {
  return [=](const test::HttpRequest&, test::HttpConnection& c) {
    if (!c.Send("HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Length: " +
                std::to_string(declared) + "\r\nConnection: close\r\n\r\n")) {
      return;
    }
    c.Send(std::string(sent, 'x'));
  };
}

class FeedRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Route("/feed", test::ServeBytes(test::GeneratedFeed(3), test::BytesOptions("application/rss+xml")));
    server_.Route("/big", test::ServeBytes(test::GeneratedFeed(5000), test::BytesOptions("application/rss+xml")));
    server_.Route("/to-feed", test::RedirectTo("/feed"));
    server_.Route("/shows/relative.xml", test::ServeBytes(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss><channel><title>Caf\xE9</title>"
        "<item><title>One</title><description>a<br>b</description>"
        "<enclosure url=\"media/one.mp3\"/></item>"
        "<item><title>Two</titel><enclosure url=\"/two.mp3\"/></item></channel></rss>",
        test::BytesOptions("application/rss+xml")));
    server_.Route("/old/relative", test::RedirectTo("/shows/relative.xml"));
    server_.Route("/missing", test::ServeStatus(404, kErrorPage));
    server_.Route("/empty", test::ServeBytes("", test::BytesOptions("text/plain")));
    server_.Route("/thousand", test::ServeBytes(std::string(399, 'a') + "\xC3\xA9" + std::string(599, 'b'),
                                                test::BytesOptions("text/plain")));
    server_.Route("/cut", CutBody(5000, 1200));
    server_.Route("/stall", test::Stall());
    server_.Route("/private", test::RequireBasicAuth("user", "", test::ServeBytes(
                                  test::GeneratedFeed(1), test::BytesOptions("application/rss+xml"))));
    server_.Route("/chapters.json", test::ServeBytes(
        R"({"version":"1.2.0","chapters":[{"startTime":0,"title":"Intro"},{"startTime":90.5,"title":"Main"}]})",
        test::BytesOptions("application/json")));
    server_.Route("/search", test::ServeBytes(
        R"({"resultCount":1,"results":[{"collectionName":"Rock Show","feedUrl":"https://r.test/f","artistName":"R"}]})",
        test::BytesOptions("application/json")));
    std::string why;
    ASSERT_TRUE(server_.Start(&why)) << why;
  }

  std::string Fetch(const std::string& url, FeedDiagnostics* d,
                    const FeedCredentials& credentials = FeedCredentials()) {
    return FetchFeedDocument(url, credentials, Short(), d, nullptr);
  }

  static constexpr const char* kErrorPage = "<html><body><h1>Not Found</h1></body></html>";
  FixtureServer server_;
};

TEST_F(FeedRequestTest, FeedIsReadAndCountedThroughARedirect) {
  FeedDiagnostics d;
  const FeedResult feed = FetchPodcastFeed(server_.Url("/to-feed"), {}, &d, nullptr, Short());
  ASSERT_TRUE(feed.Ok()) << WideToUtf8(FormatFeedDiagnostics("/to-feed", d));
  EXPECT_EQ(feed.channelTitle, "Generated & Co");
  ASSERT_EQ(feed.episodes.size(), 3u);
  EXPECT_EQ(feed.episodes[2].title, "Episode 2: Q&A");
  EXPECT_EQ(feed.episodes[2].enclosureUrl, "https://cdn.gen.test/e2.mp3?src=feed&n=2");
  EXPECT_EQ(feed.episodes[2].chaptersUrl, "https://gen.test/c2.json");
  EXPECT_EQ(d.httpStatus, 200);
  EXPECT_EQ(d.networkError, 0);
  EXPECT_EQ(d.itemTags, 3);
  EXPECT_EQ(d.episodesExtracted, 3);
  EXPECT_EQ(d.bytesReceived, test::GeneratedFeed(3).size());
}

// Relative links are taken from the URL that answered, after its redirects; the feed is declared
// Latin-1 and is not well-formed: its readable item is kept, the other counted and reported.
TEST_F(FeedRequestTest, RelativeLinksFollowTheRedirectAndUnreadableItemsAreReported) {
  FeedDiagnostics d;
  const FeedResult feed = FetchPodcastFeed(server_.Url("/old/relative"), {}, &d, nullptr, Short());
  ASSERT_EQ(feed.episodes.size(), 1u);
  EXPECT_EQ(feed.channelTitle, "Caf\xC3\xA9");
  EXPECT_EQ(feed.episodes[0].enclosureUrl, server_.Url("/shows/media/one.mp3"));
  EXPECT_EQ(feed.unreadableItems, 1);
  EXPECT_EQ(d.unreadableItems, 1);
  EXPECT_EQ(d.answeredUrl, server_.Url("/shows/relative.xml"));
  const std::string report = WideToUtf8(FormatFeedDiagnostics(server_.Url("/old/relative"), d));
  EXPECT_NE(report.find("Items that could not be read: 1\n"), std::string::npos) << report;
  EXPECT_NE(report.find("<title>Caf\xC3\xA9</title>"), std::string::npos) << report;  // the preview
}

TEST_F(FeedRequestTest, LargeFeedIsReadWhole) {
  FeedDiagnostics d;
  const FeedResult feed = FetchPodcastFeed(server_.Url("/big"), {}, &d, nullptr, Short());
  ASSERT_EQ(feed.episodes.size(), 5000u);
  EXPECT_EQ(feed.episodes[4999].enclosureUrl, "https://cdn.gen.test/e4999.mp3?src=feed&n=4999");
  EXPECT_EQ(d.itemTags, 5000);
}

TEST_F(FeedRequestTest, DiagnosticsSayWhatCameBack) {
  struct Case {
    std::string url;
    int status;
    int networkError;  // -1: any non-zero code
    uint64_t bytes;
    size_t previewBytes;
  } cases[] = {
      {server_.Url("/missing"), 404, 0, std::string(kErrorPage).size(), std::string(kErrorPage).size()},
      {server_.Url("/empty"), 200, 0, 0, 0},
      {server_.Url("/thousand"), 200, 0, 1000, 399},  // the é across byte 400 is not split
      {server_.Url("/cut"), 200, 18, 1200, 400},      // a body cut short is an error, not an end
      {server_.Url("/stall"), 0, 28, 0, 0},
      {"http://127.0.0.1:" + std::to_string(test::RefusedPort()) + "/feed", 0, 7, 0, 0},
  };
  for (const Case& c : cases) {
    FeedDiagnostics d;
    const std::string body = Fetch(c.url, &d);
    EXPECT_EQ(d.httpStatus, c.status) << c.url;
    EXPECT_EQ(d.networkError, c.networkError) << c.url << ": " << d.errorText;
    EXPECT_EQ(d.bytesReceived, c.bytes) << c.url;
    EXPECT_EQ(d.preview.size(), c.previewBytes) << c.url;
    EXPECT_EQ(d.errorText.empty(), c.networkError == 0) << c.url;
    if (c.url.ends_with("/thousand")) {
      EXPECT_EQ(body.size(), 1000u);
    } else {
      EXPECT_EQ(body, "") << c.url;  // an error page or a part of a body is never a document
    }
  }
}

TEST_F(FeedRequestTest, ReportListsEachFinding) {
  FeedDiagnostics d;
  Fetch(server_.Url("/missing"), &d);
  EXPECT_EQ(WideToUtf8(FormatFeedDiagnostics("http://h/missing", d)),
            "Feed URL:\nhttp://h/missing\n\nHTTP status: 404\nBytes received: " +
                std::to_string(std::string(kErrorPage).size()) + "\n"
            "<item> tags in XML: 0\nEpisodes extracted (had audio URL + title): 0\n\n"
            "Response preview (first 400 chars):\n" + std::string(kErrorPage));

  d = FeedDiagnostics();
  Fetch("ftp://127.0.0.1/feed", &d);
  EXPECT_EQ(WideToUtf8(FormatFeedDiagnostics("ftp://127.0.0.1/feed", d)),
            "Feed URL:\nftp://127.0.0.1/feed\n\nHTTP status: (not reached)\n"
            "Error: Unsupported URL scheme (expected http:// or https://)\nBytes received: 0\n"
            "<item> tags in XML: 0\nEpisodes extracted (had audio URL + title): 0\n");

  d = FeedDiagnostics();
  Fetch("http://127.0.0.1:" + std::to_string(test::RefusedPort()) + "/", &d);
  const std::string report = WideToUtf8(FormatFeedDiagnostics("x", d));
  EXPECT_NE(report.find("Network error: 7 - "), std::string::npos) << report;
}

TEST_F(FeedRequestTest, SchemeIsComparedWithoutCase) {
  std::string url = server_.Url("/feed");
  url.replace(0, 4, "HtTp");
  FeedDiagnostics d;
  EXPECT_FALSE(Fetch(url, &d).empty()) << d.errorText;
}

TEST_F(FeedRequestTest, CredentialsGoOnlyWithConsentOverPlainHttp) {
  FeedCredentials credentials{"user", "", false};
  FeedDiagnostics d;
  EXPECT_EQ(Fetch(server_.Url("/private"), &d, credentials), "");
  EXPECT_EQ(d.httpStatus, 0);
  EXPECT_FALSE(d.errorText.empty());
  EXPECT_TRUE(server_.Requests().empty()) << "nothing may be sent without consent";

  credentials.plainHttpAllowed = true;  // an empty password is sent as such
  EXPECT_FALSE(Fetch(server_.Url("/private"), &d, credentials).empty()) << d.errorText;
  EXPECT_EQ(d.httpStatus, 200);

  EXPECT_EQ(Fetch(server_.Url("/private"), &d), "");
  EXPECT_EQ(d.httpStatus, 401);
}

TEST_F(FeedRequestTest, CancelledFetchEndsWithNothing) {
  const std::atomic<bool> cancelled{true};
  FeedDiagnostics d;
  EXPECT_EQ(FetchFeedDocument(server_.Url("/stall"), {}, FeedLimits(), &d, &cancelled), "");
}

TEST_F(FeedRequestTest, ChaptersAndSearchAreFetchedAndRead) {
  const std::vector<PodcastChapter> chapters = FetchPodcastChapters(server_.Url("/chapters.json"), nullptr, Short());
  const std::vector<PodcastChapter> expected = {{0, "Intro"}, {90.5, "Main"}};
  EXPECT_EQ(chapters, expected);
  EXPECT_TRUE(FetchPodcastChapters("", nullptr, Short()).empty());

  const std::string base = server_.Url("");
  const PodcastSearch search = SearchPodcasts(base, L"rock & roll d\u00e9j\u00e0", nullptr, Short());
  EXPECT_FALSE(search.failed);
  ASSERT_EQ(search.results.size(), 1u);
  EXPECT_EQ(search.results[0].collectionName, "Rock Show");
  const auto requests = server_.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().target,
            "/search?term=rock+%26+roll+d%C3%A9j%C3%A0&media=podcast&limit=25");
  EXPECT_EQ(PodcastSearchUrl("https://s.test", L"a~b-c.d_e"),
            "https://s.test/search?term=a~b-c.d_e&media=podcast&limit=25");
}

}  // namespace
}  // namespace tb::online
