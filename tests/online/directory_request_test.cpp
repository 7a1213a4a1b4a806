// The radio code's GET against fixture servers on 127.0.0.1: only a 2xx answer is an answer,
// every failure ends within its own bound with its own spoken text, a playlist link that is
// really a stream is cut off at its head, an endless body at the cap, and cancelling ends a
// transfer under way.
#include "online/directory_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "fixture_server.h"
#include "platform/audio/errors.h"
#include "playback/media_open.h"
#include "resources/string_table.h"
#include "test_support.h"

namespace tb::online {
namespace {

using std::chrono::steady_clock;
using test::FixtureServer;

// Hang guard only; each case ends at its own (shortened) bound.
constexpr auto kBound = std::chrono::seconds(10);

// Starts from the shipped limits for the kind, so any size cap stays as shipped, and shortens only
// the three timeouts; a stalled server then ends at the 1000 ms stall bound, well inside kBound.
FetchLimits Short(AnswerKind kind) {
  FetchLimits limits = LimitsFor(kind);
  limits.connectTimeoutMs = 2000;
  limits.stallTimeoutMs = 1000;
  limits.totalTimeoutMs = 5000;
  return limits;
}

// A 200 text answer that never ends.
test::HttpHandler EndlessText() {
  // Sends no Content-Length, and the loop sends 4096-byte lines until Send fails, which happens
  // only once the client stops reading, so only the client's size cap can end this answer.
  return [](const test::HttpRequest&, test::HttpConnection& c) {
    if (!c.Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")) return;
    const std::string line(4096, 'x');
    while (c.Send(line)) {
    }
  };
}

// A 200 answer that promises more than it sends, then closes.
test::HttpHandler CutOffText() {
  return [](const test::HttpRequest&, test::HttpConnection& c) {
    // Declares 100 bytes but sends just the 8 bytes `[{"name"`; the test expects ConnectionLost,
    // so a short body is never passed on as text.
    c.Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\n[{\"name\"");
  };
}

// Each test gets its own server with every route below, started in SetUp; a failed start stops the
// test there.
class DirectoryRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Route("/answer", test::ServeBytes("[{\"name\":\"A\"}]", test::BytesOptions("application/json")));
    server_.Route("/to-answer", test::RedirectTo("/answer"));
    // The explicit length of 12 keeps the zero byte and "after" in the body; built from the bare
    // literal, the string would stop at the zero.
    server_.Route("/zero", test::ServeBytes(std::string("before\0after", 12), test::BytesOptions("text/plain")));
    // The error body looks like a valid directory answer, so the failure cases can show that a
    // non-2xx body never comes back as text.
    server_.Route("/missing", test::ServeStatus(404, "[{\"name\":\"error page\"}]"));
    server_.Route("/broken", test::ServeStatus(500, "oops"));
    server_.Route("/stall", test::Stall());
    // Redirects to non-web schemes; the cases expect BadUrl, so a redirect target is checked like
    // the first URL.
    server_.Route("/to-file", test::RedirectTo("file:///etc/passwd"));
    server_.Route("/to-ftp", test::RedirectTo("ftp://127.0.0.1/list.pls"));
    server_.Route("/endless", EndlessText());
    // Redirects to itself, so only the redirect limit ends the request.
    server_.Route("/loop", test::RedirectTo("/loop"));
    server_.Route("/cut", CutOffText());
    server_.Route("/empty", test::ServeBytes("", test::BytesOptions("text/plain")));
    // 300 << 10 is 307200 bytes; the cases expect TooLarge when it is fetched as a playlist.
    server_.Route("/huge", test::ServeBytes(std::string(300 << 10, 'x'), test::BytesOptions("text/plain")));
    server_.Route("/list.m3u", test::ServeBytes("http://a/\n", test::BytesOptions("audio/x-mpegurl")));
    test::IcyOptions icy;
    icy.audio = std::string(4096, 'a');
    // A stream with 4096 bytes of audio behind a playlist-looking name.
    server_.Route("/radio.pls", test::IcyStream(icy));
    std::string why;
    ASSERT_TRUE(server_.Start(&why)) << why;
  }

  // Passes no extra headers and no cancel flag.
  FetchResult Fetch(const std::string& path, AnswerKind kind = AnswerKind::Directory) {
    return FetchAnswer(server_.Url(path), kind, Short(kind), {}, nullptr);
  }

  FixtureServer server_;
};

// /to-answer redirects, so the server sees two requests, and the headers checked are those of the
// second one.
TEST_F(DirectoryRequestTest, AnswerComesBackWithTheHeadersSent) {
  const FetchResult r = FetchAnswer(server_.Url("/to-answer"), AnswerKind::Directory,
                                    {"Accept: application/json"});
  ASSERT_TRUE(r.Ok()) << FetchErrorText(r.error);
  EXPECT_EQ(r.text, "[{\"name\":\"A\"}]");
  EXPECT_EQ(r.status, 200);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/answer");
  std::vector<std::string> accepts;
  for (const auto& [name, value] : requests[1].headers) {
    if (name == "Accept") accepts.push_back(value);
  }
  EXPECT_EQ(accepts, (std::vector<std::string>{"*/*", "application/json"}));
  ASSERT_NE(requests[1].Header("User-Agent"), nullptr);
  EXPECT_EQ(*requests[1].Header("User-Agent"), "Tallowbrook/1.0");
}

TEST_F(DirectoryRequestTest, TextEndsAtTheFirstZeroByte) {
  EXPECT_EQ(Fetch("/zero").text, "before");
}

// Each case must end before kBound, return its own error, give no text and have a non-empty error
// text.
TEST_F(DirectoryRequestTest, EachFailureEndsWithinItsBoundAndSaysWhy) {
  struct Case {
    std::string url;
    AnswerKind kind;
    FetchError error;
  };
  // The refused port gives Unreachable, and the URL with "\r\nX: y" appended is BadUrl, so a line
  // break cannot put an extra header line into the request.
  const Case cases[] = {
      {server_.Url("/missing"), AnswerKind::Directory, FetchError::HttpStatus},
      {server_.Url("/broken"), AnswerKind::Directory, FetchError::HttpStatus},
      {server_.Url("/stall"), AnswerKind::Directory, FetchError::TimedOut},
      {server_.Url("/to-file"), AnswerKind::Directory, FetchError::BadUrl},
      {server_.Url("/to-ftp"), AnswerKind::Playlist, FetchError::BadUrl},
      {server_.Url("/endless"), AnswerKind::Playlist, FetchError::TooLarge},
      {server_.Url("/huge"), AnswerKind::Playlist, FetchError::TooLarge},
      {server_.Url("/radio.pls"), AnswerKind::Playlist, FetchError::NotAPlaylist},
      {server_.Url("/empty"), AnswerKind::Directory, FetchError::Empty},
      {server_.Url("/loop"), AnswerKind::Directory, FetchError::TooManyRedirects},
      {server_.Url("/cut"), AnswerKind::Directory, FetchError::ConnectionLost},
      {"http://127.0.0.1:" + std::to_string(test::RefusedPort()) + "/x", AnswerKind::Directory,
       FetchError::Unreachable},
      {"file:///etc/passwd", AnswerKind::Playlist, FetchError::BadUrl},
      {"ftp://127.0.0.1/x", AnswerKind::Directory, FetchError::BadUrl},
      {"http://", AnswerKind::Directory, FetchError::BadUrl},
      {server_.Url("/answer") + "\r\nX: y", AnswerKind::Directory, FetchError::BadUrl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto start = steady_clock::now();
    const FetchResult r = FetchAnswer(c.url, c.kind, Short(c.kind), {}, nullptr);
    // Under kBound even though the shortened total timeout is 5 s, so no case waits for more than
    // one of its bounds.
    EXPECT_LT(steady_clock::now() - start, kBound);
    EXPECT_EQ(r.error, c.error) << FetchErrorText(r.error);
    EXPECT_TRUE(r.text.empty()) << "an error page is never an answer: " << r.text;
    EXPECT_STRNE(FetchErrorText(r.error), "");
  }
}

TEST_F(DirectoryRequestTest, AudioStreamAtAPlaylistLinkIsCutOffAtItsHead) {
  // Even with the shipped bounds, a stream is given up on as soon as its head arrives.
  const auto start = steady_clock::now();
  // Uses the shipped limits, so the time check below shows the fetch stopped at the stream's head
  // and not at a shortened timeout.
  const FetchResult r = FetchAnswer(server_.Url("/radio.pls"), AnswerKind::Playlist);
  EXPECT_EQ(r.error, FetchError::NotAPlaylist);
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(5));
  // A playlist served with a playlist type is read.
  EXPECT_EQ(Fetch("/list.m3u", AnswerKind::Playlist).text, "http://a/\n");
}

TEST_F(DirectoryRequestTest, CancellingEndsATransferUnderWay) {
  std::atomic<bool> cancelled{false};
  // With these limits, ending under 5 s shows the cancel flag ended the transfer, not the stall
  // timeout.
  FetchLimits limits = LimitsFor(AnswerKind::Directory);  // a stall would take 10 s
  FetchResult r;
  const auto start = steady_clock::now();
  std::thread worker([&] {
    r = FetchAnswer(server_.Url("/stall"), AnswerKind::Directory, limits, {}, &cancelled);
  });
  // Cancelled once the request has reached the server.
  while (server_.Requests().empty() && steady_clock::now() - start < kBound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  cancelled = true;
  // Joining before reading r makes the worker's write to it visible here.
  worker.join();
  EXPECT_EQ(r.error, FetchError::Cancelled);
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(5));
}

// A station's playlist server and the stream it names fail alike, and are told alike.
TEST(FetchErrorText, FailuresThatPlaybackMeetsTooHaveItsTexts) {
  // EXPECT_STREQ compares the texts, not the pointers.
  EXPECT_STREQ(FetchErrorText(FetchError::Certificate),
               UrlErrorText(static_cast<int>(audio::Error::Certificate)));
  EXPECT_STREQ(FetchErrorText(FetchError::TooManyRedirects), "The server redirected too many times.");
  EXPECT_STREQ(FetchErrorText(FetchError::ConnectionLost),
               UrlErrorText(static_cast<int>(audio::Error::ConnectionLost)));

  // Skipping here comes after the three text checks above have already run.
  if (!test::HasTool("openssl")) GTEST_SKIP() << "openssl is needed for the test certificates";
  const std::string dir = test::MakeTempDir("directory-tls");
  test::TestCertificates certs;
  std::string why;
  ASSERT_TRUE(test::MakeTestCertificates(dir, &certs, &why)) << why;
  // The server's certificates are made for this test alone, so the client does not trust them and
  // the fetch must fail with Certificate.
  FixtureServer server(FixtureServer::Tls{certs.certFile, certs.keyFile});
  server.Route("/json/countries", test::ServeBytes("[]", test::BytesOptions("application/json")));
  ASSERT_TRUE(server.Start(&why)) << why;
  const FetchResult r = FetchAnswer(server.Url("/json/countries"), AnswerKind::Directory,
                                    Short(AnswerKind::Directory), {}, nullptr);
  EXPECT_EQ(r.error, FetchError::Certificate) << FetchErrorText(r.error);
  test::RemoveTree(dir);
}

TEST(FetchErrorText, EveryFailureHasATranslatedText) {
  for (const FetchError e : {FetchError::BadUrl, FetchError::Unreachable, FetchError::Certificate,
                             FetchError::TooManyRedirects, FetchError::ConnectionLost,
                             FetchError::TimedOut,
                             FetchError::HttpStatus, FetchError::TooLarge, FetchError::NotAPlaylist,
                             FetchError::Empty, FetchError::Failed}) {
    const std::string key = FetchErrorText(e);
    bool found = false;
    // FetchErrorText returns a string-table key; a row counts only when its French text is
    // non-empty, and once found stays true.
    for (const StringTableRow& row : StringTableRows()) found = found || (key == row.key && *row.french);
    EXPECT_TRUE(found) << key;
  }
}

// The scheme is matched without regard to case, a host is required, and a blank or control
// character anywhere rejects the URL.
TEST(WebUrl, OnlyHttpAndHttpsWithAHostAndNoBlanks) {
  const std::pair<const char*, bool> cases[] = {
      {"http://a", true},          {"HTTPS://a.example:8000/s?x=1", true},
      {"https://", false},         {"http:///path", false},
      {"ftp://a/x", false},        {"file:///etc/passwd", false},
      {"javascript:alert(1)", false}, {"http://a/b c", false},
      {"http://a/\x1b[31m", false}, {"httpx://a", false},
      {"", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(IsWebUrl(url), ok) << url;
}

}  // namespace
}  // namespace tb::online
