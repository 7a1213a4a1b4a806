// The HTTP client against the fixture server on 127.0.0.1: redirects within http and https only
// and up to the limit, the body cap, the stall and total time-outs, the URL's port, basic
// authentication (never carried to a redirect target elsewhere), ranges, TLS verification with the
// test's own CA, and the streaming form stopping when its callbacks say so.
#include "platform/http/http_client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "fixture_server.h"
#include "test_support.h"

namespace tb::http {
namespace {

using std::chrono::steady_clock;
using test::FixtureServer;

// Hang guard only: the cases below end in well under a second or at their own time-out.
constexpr auto kBound = std::chrono::seconds(20);

// Most cases copy these options and change one field; the five-second connect and stall limits end
// a case that goes wrong long before kBound.
RequestOptions Quick() {
  RequestOptions o;
  o.connectTimeoutMs = 5000;
  o.stallTimeoutMs = 5000;
  return o;
}

// Each test gets its own FixtureServer. All routes are registered before Start, and the ASSERT in
// SetUp ends the test if the server cannot start.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Route("/hello", test::ServeBytes("hello, world", test::BytesOptions("text/plain")));
    server_.Route("/to-hello", test::RedirectTo("/hello"));
    // /chain1 takes three redirects to reach /hello (chain1 to chain2 to chain3 to hello), so a
    // limit of 3 succeeds and a limit of 2 does not.
    server_.Route("/chain1", test::RedirectTo("/chain2", 301));
    server_.Route("/chain2", test::RedirectTo("/chain3", 307));
    server_.Route("/chain3", test::RedirectTo("/hello"));
    // These two redirect targets are not http, so following either must be refused.
    server_.Route("/to-file", test::RedirectTo("file:///etc/passwd"));
    server_.Route("/to-ftp", test::RedirectTo("ftp://127.0.0.1/x"));
    server_.Route("/missing", test::ServeStatus(404, "no such thing"));
    server_.Route("/stall", test::Stall());
    // Each 100000-byte body is twice the 50000 cap in BodyOverTheCapFails. /big-unsized differs
    // from /big only in the false passed to BytesOptions.
    server_.Route("/big", test::ServeBytes(std::string(100000, 'x')));
    server_.Route("/big-unsized", test::ServeBytes(std::string(100000, 'x'), test::BytesOptions("application/octet-stream", false)));
    server_.Route("/digits", test::ServeBytes("0123456789abcdef"));
    server_.Route("/private", test::RequireBasicAuth("ann", "s3cret", test::ServeBytes("for ann")));
    // 4096 audio bytes at 20000 bytes a second keep the stream sending, so the 50000 cap is passed
    // after about 2.5 s and 10000 bytes arrive in about half a second.
    test::IcyOptions icy;
    icy.audio = std::string(4096, 'a');
    icy.bytesPerSecond = 20000;
    server_.Route("/endless", test::IcyStream(icy));
    test::BytesOptions pauses("application/octet-stream");
    // The server sends 1000 bytes and then nothing more, because the gate stays closed;
    // KeepGoingIsAskedOftenWhileTheServerIsSilent relies on this.
    pauses.gate = std::make_shared<test::Gate>();  // never opened: silent after the first bytes
    pauses.pauseAfter = 1000;
    server_.Route("/pauses", test::ServeBytes(std::string(100000, 'x'), pauses));
    std::string why;
    ASSERT_TRUE(server_.Start(&why)) << why;
  }

  FixtureServer server_;
};

// contentLength 12 is the length of "hello, world". The request log also shows that the client
// sends its User-Agent on a single request.
TEST_F(HttpClientTest, GetGivesStatusHeadersBodyAndUserAgent) {
  const Response r = Get(server_.Url("/hello"), Quick());
  ASSERT_TRUE(r.Ok()) << r.errorText;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "hello, world");
  EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
  ASSERT_NE(r.Find("content-type"), nullptr);
  EXPECT_EQ(*r.Find("content-type"), "text/plain");
  EXPECT_EQ(r.contentLength, 12);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_NE(requests[0].Header("User-Agent"), nullptr);
  EXPECT_EQ(*requests[0].Header("User-Agent"), "Tallowbrook/1.0");
}

// Ok is true for a 404, so Ok reflects that the transfer completed rather than the status code,
// and the error body is kept.
TEST_F(HttpClientTest, ErrorStatusIsAnAnswerWithItsBody) {
  const Response r = Get(server_.Url("/missing"), Quick());
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "no such thing");
}

TEST_F(HttpClientTest, RedirectsWithinHttpAreFollowedUpToTheLimit) {
  struct Case {
    const char* path;
    int limit;
    int curlCode;
    const char* body;
  } cases[] = {
      {"/to-hello", 5, CURLE_OK, "hello, world"},
      {"/chain1", 3, CURLE_OK, "hello, world"},
      {"/chain1", 2, CURLE_TOO_MANY_REDIRECTS, ""},
      {"/to-hello", 0, CURLE_OK, ""},  // no redirects: the 302 itself is the answer
  };
  for (const Case& c : cases) {
    RequestOptions o = Quick();
    o.maxRedirects = c.limit;
    const Response r = Get(server_.Url(c.path), o);
    EXPECT_EQ(r.curlCode, c.curlCode) << c.path << " limit " << c.limit << ": " << r.errorText;
    EXPECT_EQ(r.body, c.body) << c.path;
    // With a limit of 0 the redirect is not followed, so the answer is the 302 that /to-hello
    // sends.
    if (c.limit == 0) {
      EXPECT_EQ(r.status, 302);
    } else if (c.curlCode == CURLE_OK) {
      EXPECT_EQ(r.effectiveUrl, server_.Url("/hello"));
    }
  }
}

// Two cases reach a foreign scheme by redirect and two ask for it directly. All four must end with
// CURLE_UNSUPPORTED_PROTOCOL and no body.
TEST_F(HttpClientTest, SchemesOtherThanHttpAreRefusedAlsoAfterARedirect) {
  for (const std::string& url : {server_.Url("/to-file"), server_.Url("/to-ftp"),
                                std::string("file:///etc/passwd"), std::string("ftp://127.0.0.1/")}) {
    const Response r = Get(url, Quick());
    EXPECT_EQ(r.curlCode, CURLE_UNSUPPORTED_PROTOCOL) << url << ": " << r.errorText;
    EXPECT_TRUE(r.body.empty()) << url;
  }
}

TEST_F(HttpClientTest, BodyOverTheCapFails) {
  // /endless never ends by itself, so only the cap can stop it before kBound. A failed transfer
  // leaves the body empty rather than holding the first 50000 bytes.
  for (const char* path : {"/big", "/big-unsized", "/endless"}) {
    RequestOptions o = Quick();
    o.maxBodyBytes = 50000;
    const auto start = steady_clock::now();
    const Response r = Get(server_.Url(path), o);
    EXPECT_EQ(r.curlCode, CURLE_FILESIZE_EXCEEDED) << path << ": " << r.errorText;
    EXPECT_TRUE(r.body.empty()) << path;
    EXPECT_LT(steady_clock::now() - start, kBound) << path;
  }
  RequestOptions o = Quick();
  // The cap is inclusive: a limit of 100000 lets a 100000-byte body through.
  o.maxBodyBytes = 100000;  // exactly the body: allowed
  EXPECT_EQ(Get(server_.Url("/big"), o).body.size(), 100000u);
}

// /stall sends nothing, so the 1000 ms stall limit ends it. /endless keeps sending, so no stall
// ever occurs there and only the 1000 ms total limit can end it.
TEST_F(HttpClientTest, SilentServerAndSlowTransferTimeOut) {
  RequestOptions stall = Quick();
  stall.stallTimeoutMs = 1000;
  auto start = steady_clock::now();
  Response r = Get(server_.Url("/stall"), stall);
  EXPECT_EQ(r.curlCode, CURLE_OPERATION_TIMEDOUT) << r.errorText;
  EXPECT_LT(steady_clock::now() - start, kBound);

  RequestOptions total = Quick();
  total.totalTimeoutMs = 1000;
  total.maxBodyBytes = -1;  // the endless stream would otherwise stop at the cap
  start = steady_clock::now();
  r = Get(server_.Url("/endless"), total);
  EXPECT_EQ(r.curlCode, CURLE_OPERATION_TIMEDOUT) << r.errorText;
  EXPECT_LT(steady_clock::now() - start, kBound);
}

// Two servers on different ports give different bodies, which shows the request goes to the port
// named in the URL. RefusedPort's connection must fail with CURLE_COULDNT_CONNECT.
TEST_F(HttpClientTest, ThePortOfTheUrlIsTheOneAsked) {
  FixtureServer other;
  other.Route("/hello", test::ServeBytes("other server"));
  std::string why;
  ASSERT_TRUE(other.Start(&why)) << why;
  EXPECT_EQ(Get(other.Url("/hello"), Quick()).body, "other server");
  EXPECT_EQ(Get(server_.Url("/hello"), Quick()).body, "hello, world");

  const Response refused = Get("http://127.0.0.1:" + std::to_string(test::RefusedPort()) + "/", Quick());
  EXPECT_EQ(refused.curlCode, CURLE_COULDNT_CONNECT);
}

TEST_F(HttpClientTest, BasicAuthentication) {
  struct Case {
    const char* user;
    const char* password;
    int status;
  } cases[] = {{"ann", "s3cret", 200}, {"ann", "wrong", 401}, {"", "", 401}};
  for (const Case& c : cases) {
    RequestOptions o = Quick();
    o.userName = c.user;
    o.password = c.password;
    const Response r = Get(server_.Url("/private"), o);
    EXPECT_EQ(r.status, c.status) << c.user << ":" << c.password;
  }
}

// The first server redirects to another port. The redirect is followed, since the other server
// logs exactly one request, but that request has no Authorization header, so the answer is 401.
TEST_F(HttpClientTest, CredentialsStayWithTheirServerAcrossARedirect) {
  FixtureServer other;
  other.Route("/private", test::RequireBasicAuth("ann", "s3cret", test::ServeBytes("for ann")));
  std::string why;
  ASSERT_TRUE(other.Start(&why)) << why;
  FixtureServer first;
  first.Route("/away", test::RedirectTo(other.Url("/private")));
  ASSERT_TRUE(first.Start(&why)) << why;

  RequestOptions o = Quick();
  o.userName = "ann";
  o.password = "s3cret";
  const Response r = Get(first.Url("/away"), o);
  EXPECT_EQ(r.status, 401);
  const auto requests = other.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Authorization"), nullptr);
}

TEST_F(HttpClientTest, RangeAsksForPartOfTheBody) {
  RequestOptions o = Quick();
  // The range is inclusive: bytes 4 to 9 of "0123456789abcdef" are "456789", six bytes, with
  // status 206. "10-" runs from index 10 to the end, giving "abcdef".
  o.range = "4-9";
  const Response r = Get(server_.Url("/digits"), o);
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.body, "456789");
  o.range = "10-";
  EXPECT_EQ(Get(server_.Url("/digits"), o).body, "abcdef");
}

TEST_F(HttpClientTest, StreamDeliversHeadThenBodyAndStopsWhenAsked) {
  int heads = 0;
  std::string body;
  StreamCallbacks callbacks;
  callbacks.onHead = [&](const Response& head) {
    ++heads;
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(body.empty());
    return true;
  };
  // Returning false once 10000 bytes have arrived stops the stream. The last chunk can overshoot,
  // hence the EXPECT_GE. A stopped stream still counts as Ok.
  callbacks.onBody = [&](std::string_view bytes) {
    body.append(bytes);
    return body.size() < 10000;
  };
  auto start = steady_clock::now();
  const Response r = Stream(server_.Url("/endless"), Quick(), callbacks);
  EXPECT_TRUE(r.Ok()) << r.errorText;
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(heads, 1);
  EXPECT_GE(body.size(), 10000u);
  EXPECT_LT(steady_clock::now() - start, kBound);

  // A head refused stops before any body byte; keepGoing stops a silent server.
  body.clear();
  // When onHead refuses, stopped is set and onBody, which appends to body, is never called.
  callbacks.onHead = [](const Response&) { return false; };
  EXPECT_TRUE(Stream(server_.Url("/hello"), Quick(), callbacks).stopped);
  EXPECT_TRUE(body.empty());
  int asked = 0;
  StreamCallbacks silent;
  // keepGoing returns true twice and false on the third call. With a 60 s stall limit, only
  // keepGoing can end /stall within kBound, and an asked count of exactly 3 shows it is not called
  // again after false.
  silent.keepGoing = [&] { return ++asked < 3; };
  RequestOptions patient = Quick();
  patient.stallTimeoutMs = 60000;
  start = steady_clock::now();
  EXPECT_TRUE(Stream(server_.Url("/stall"), patient, silent).stopped);
  EXPECT_LT(steady_clock::now() - start, kBound);
  EXPECT_EQ(asked, 3);
}

// A server gone silent in the middle of a body: keepGoing is still asked many times a second
// (libcurl's own wait would ask it about once a second), so a stream given up ends at once. Asked
// twenty times after the body began, it gives the stream up: at once-a-second asking that would
// take twenty seconds.
TEST_F(HttpClientTest, KeepGoingIsAskedOftenWhileTheServerIsSilent) {
  // The exchange records the time of the first body chunk only once. askedSince counts keepGoing
  // calls from that point, and the stream is given up at the twentieth.
  std::atomic<bool> bodyBegan{false};
  int askedSince = 0;
  steady_clock::time_point began;
  StreamCallbacks callbacks;
  callbacks.onBody = [&](std::string_view) {
    if (!bodyBegan.exchange(true)) began = steady_clock::now();
    return true;
  };
  callbacks.keepGoing = [&] {
    if (bodyBegan) ++askedSince;
    return askedSince < 20;
  };
  RequestOptions patient = Quick();
  patient.stallTimeoutMs = 60000;
  const Response r = Stream(server_.Url("/pauses"), patient, callbacks);
  EXPECT_TRUE(r.stopped) << r.errorText;
  EXPECT_EQ(askedSince, 20);
  // Twenty askings in under ten seconds means keepGoing was asked more often than once a second
  // while /pauses was silent.
  EXPECT_LT(steady_clock::now() - began, std::chrono::seconds(10));
}

TEST_F(HttpClientTest, WaitingInTheBodyCallbackIsNoStall) {
  RequestOptions o = Quick();
  o.stallTimeoutMs = 1500;
  int pieces = 0;
  StreamCallbacks callbacks;
  callbacks.onBody = [&](std::string_view) {
    // The first chunk sleeps for 4000 ms, longer than the 1500 ms stall limit. The transfer must
    // not time out: all 20 pieces must arrive, and the callback returns false at the twentieth.
    if (++pieces == 1) std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    return pieces < 20;
  };
  const Response r = Stream(server_.Url("/endless"), o, callbacks);
  EXPECT_TRUE(r.stopped) << r.errorText;
  EXPECT_EQ(pieces, 20);
}

class HttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // dir_ is made before the openssl check. TearDown also runs after GTEST_SKIP, so the directory
    // is removed in that case too.
    dir_ = test::MakeTempDir("https");
    if (!test::HasTool("openssl")) GTEST_SKIP() << "openssl is needed for the test certificates";
    std::string why;
    ASSERT_TRUE(test::MakeTestCertificates(dir_, &certs_, &why)) << why;
    server_ = std::make_unique<FixtureServer>(FixtureServer::Tls{certs_.certFile, certs_.keyFile});
    server_->Route("/hello", test::ServeBytes("secure hello"));
    ASSERT_TRUE(server_->Start(&why)) << why;
  }
  void TearDown() override {
    // The server is destroyed before the directory holding its certificate and key files is
    // removed.
    server_.reset();
    test::RemoveTree(dir_);
  }

  std::string dir_;
  test::TestCertificates certs_;
  std::unique_ptr<FixtureServer> server_;
};

TEST_F(HttpsTest, VerifiesTheServerAgainstTheGivenCa) {
  RequestOptions o = Quick();
  o.caFile = certs_.caFile;
  const Response ok = Get(server_->Url("/hello"), o);
  EXPECT_TRUE(ok.Ok()) << ok.errorText;
  EXPECT_EQ(ok.body, "secure hello");

  // A different CA and an empty caFile must both fail verification with
  // CURLE_PEER_FAILED_VERIFICATION and no body, while the test's own CA succeeds.
  for (const std::string& ca : {certs_.otherCaFile, std::string()}) {
    o.caFile = ca;
    const Response r = Get(server_->Url("/hello"), o);
    EXPECT_EQ(r.curlCode, CURLE_PEER_FAILED_VERIFICATION) << ca << ": " << r.errorText;
    EXPECT_TRUE(r.body.empty());
  }
}

}  // namespace
}  // namespace tb::http
