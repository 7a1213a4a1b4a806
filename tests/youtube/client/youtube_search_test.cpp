// The Data API search against a request-recording fixture server on 127.0.0.1: the request's
// path, query encoding, key and page token; paging; every failure said, never taken for an empty
// result list.
#include "youtube/client/youtube_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_server.h"

namespace tb::youtube {
namespace {

// Builds a search response body with an optional nextPageToken and `count` items; each id is
// `firstId` plus the item's index, padded with '-' (or cut) to 11 characters, so Page("b", 3, "")
// lists b0---------, b1--------- and b2---------.
std::string Page(const std::string& firstId, int count, const std::string& token) {
  std::string body = "{";
  if (!token.empty()) body += "\"nextPageToken\": \"" + token + "\", ";
  body += "\"items\": [";
  for (int i = 0; i < count; ++i) {
    std::string id = firstId + std::to_string(i);
    id.resize(11, '-');
    body += std::string(i ? "," : "") + "{\"id\": {\"videoId\": \"" + id +
            "\"}, \"snippet\": {\"title\": \"T" + std::to_string(i) + "\", \"channelTitle\": \"C\"}}";
  }
  return body + "]}";
}

// Each test registers its routes first and then calls Start, which starts the server and points
// the request's apiBase, key and query at it.
class ApiSearchTest : public ::testing::Test {
 protected:
  void Start() {
    std::string why;
    ASSERT_TRUE(server_.Start(&why)) << why;
    request_.apiBase = server_.Url("");
    request_.apiKey = "AIza-key_1";
    // The query holds non-ASCII letters, spaces and '&', so the expected target below checks the
    // encoding: é becomes %C3%A9, a space %20 and '&' %26.
    request_.query = "caf\u00e9 & cr\u00e8me";
  }
  test::FixtureServer server_;
  SearchRequest request_;
};

TEST_F(ApiSearchTest, FirstPageThenTheTokensPage) {
  server_.Route("/youtube/v3/search", [](const test::HttpRequest& r, test::HttpConnection& c) {
    // One route serves both pages; only the presence of pageToken= in the target decides which
    // page is served.
    const bool second = r.target.find("pageToken=") != std::string::npos;
    test::ServeBytes(second ? Page("b", 3, "") : Page("a", 25, "CBkQAA"),
                     test::BytesOptions("application/json"))(r, c);
  });
  Start();
  const SearchAnswer first = SearchWithApi(request_);
  ASSERT_TRUE(first.ok) << first.failure.size();
  EXPECT_EQ(first.results.size(), 25u);
  EXPECT_EQ(first.nextPageToken, "CBkQAA");
  request_.pageToken = first.nextPageToken;
  const SearchAnswer second = SearchWithApi(request_);
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(second.results.size(), 3u);
  EXPECT_EQ(second.results[0].id, "b0---------");
  EXPECT_EQ(second.nextPageToken, "");
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The parameters must come in exactly this order, with pageToken appended last and only when the
  // request carries one.
  const std::string query =
      "/youtube/v3/search?part=snippet&type=video&maxResults=25&q=caf%C3%A9%20%26%20cr%C3%A8me"
      "&key=AIza-key_1";
  EXPECT_EQ(requests[0].target, query);
  EXPECT_EQ(requests[1].target, query + "&pageToken=CBkQAA");
}

// Each route sits under its own prefix, and changing apiBase chooses which broken server the
// client talks to.
TEST_F(ApiSearchTest, FailuresAreSaidAndNeverAnEmptySuccess) {
  server_.Route("/quota/youtube/v3/search",
                test::ServeStatus(403, R"({"error":{"code":403,"message":"quotaExceeded"}})"));
  server_.Route("/garbled/youtube/v3/search",
                test::ServeBytes("<html>not json</html>", test::BytesOptions("text/html")));
  server_.Route("/empty/youtube/v3/search",
                test::ServeBytes(Page("a", 0, ""), test::BytesOptions("application/json")));
  Start();
  const std::string base = request_.apiBase;
  // A 403 with a JSON error body and a 200 with an HTML body must both fail, with no results and a
  // reason.
  for (const char* path : {"/quota", "/garbled"}) {
    request_.apiBase = base + path;
    const SearchAnswer answer = SearchWithApi(request_);
    EXPECT_FALSE(answer.ok) << path;
    EXPECT_TRUE(answer.results.empty()) << path;
    EXPECT_FALSE(answer.failure.empty()) << path;
  }
  // An empty items list is not ok but carries no failure text, so "nothing found" stays distinct
  // from an error.
  request_.apiBase = base + "/empty";
  const SearchAnswer empty = SearchWithApi(request_);
  EXPECT_FALSE(empty.ok);
  EXPECT_TRUE(empty.failure.empty());

  // With the server stopped the connection fails; the failure text must not contain the key,
  // checked by its "AIza" prefix.
  server_.Stop();
  request_.apiBase = base;
  const SearchAnswer unreachable = SearchWithApi(request_);
  EXPECT_FALSE(unreachable.ok);
  EXPECT_FALSE(unreachable.failure.empty());
  EXPECT_EQ(unreachable.failure.find(L"AIza"), std::wstring::npos);
}

// Without a key, SearchWithApi fails before sending anything, so the server records no request.
TEST_F(ApiSearchTest, NoKeyAsksNothing) {
  Start();
  request_.apiKey.clear();
  EXPECT_FALSE(SearchWithApi(request_).ok);
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
}  // namespace tb::youtube
