// Network opens on workers against a fixture server on 127.0.0.1: results come through the
// poster, a superseded or cancelled open never delivers, and shut-down does not wait for a
// server that says nothing.
#include "playback/url_connect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fixture_server.h"
#include "posted_tasks.h"
#include "test_support.h"

namespace audio = tb::audio;
using namespace std::chrono_literals;

namespace {

// Headers of a long body, then silence until the server stops.
tb::test::HttpHandler HeadersThenNothing() {
  return [](const tb::test::HttpRequest&, tb::test::HttpConnection& connection) {
    connection.Send("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 2000000000\r\n\r\n");
    while (connection.Wait(100ms)) {
    }
  };
}

struct Outcome {
  bool delivered = false;
  bool opened = false;
  audio::Error error = audio::Error::Ok;
};

UrlConnector::Opened Record(Outcome* outcome) {
  return [outcome](audio::SourcePtr source, audio::Error error) {
    outcome->delivered = true;
    outcome->opened = source != nullptr;
    outcome->error = error;
  };
}

class UrlConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string folder = tb::test::MakeTempDir("url-connect");
    const std::string path = folder + "/tone.mp3";
    ASSERT_EQ(tb::test::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                 "sine=frequency=440:duration=2", "-c:a", "libmp3lame", path}),
              0);
    const std::string mp3 = tb::test::ReadWholeFile(path);
    tb::test::RemoveTree(folder);
    server_.Route("/tone.mp3", tb::test::ServeBytes(mp3, tb::test::BytesOptions("audio/mpeg")));
    server_.Route("/silent", HeadersThenNothing());
    server_.Route("/nothing", tb::test::Stall());
    std::string why;
    ASSERT_TRUE(server_.Start(&why)) << why;
    options_.timeoutMs = 1500;
  }

  tb::test::FixtureServer server_;
  audio::UrlOptions options_;
  tb::test::PostedTasks ui_;
};

TEST_F(UrlConnect, TheResultReachesTheUiThroughThePoster) {
  UrlConnector connector(ui_.Poster());
  Outcome outcome;
  connector.Start(server_.Url("/tone.mp3"), options_, Record(&outcome));
  EXPECT_TRUE(connector.Pending());
  ASSERT_TRUE(ui_.RunUntil([&] { return outcome.delivered; }, 10s));
  EXPECT_TRUE(outcome.opened);
  EXPECT_FALSE(connector.Pending());
}

TEST_F(UrlConnect, AServerThatSaysNothingEndsInATimeOut) {
  for (const char* path : {"/silent", "/nothing"}) {
    UrlConnector connector(ui_.Poster());
    Outcome outcome;
    connector.Start(server_.Url(path), options_, Record(&outcome));
    // Bounded by the time-out and the open's grace; the loop never waits for it.
    ASSERT_TRUE(ui_.RunUntil([&] { return outcome.delivered; }, 10s)) << path;
    EXPECT_FALSE(outcome.opened) << path;
    EXPECT_EQ(outcome.error, audio::Error::Timeout) << path;
  }
}

TEST_F(UrlConnect, ALaterOpenOrACancelSupersedesThePendingOne) {
  options_.timeoutMs = 30000;
  UrlConnector connector(ui_.Poster());
  Outcome stalled;
  Outcome wanted;
  connector.Start(server_.Url("/silent"), options_, Record(&stalled));
  connector.Start(server_.Url("/tone.mp3"), options_, Record(&wanted));
  ASSERT_TRUE(ui_.RunUntil([&] { return wanted.delivered; }, 10s));
  EXPECT_TRUE(wanted.opened);

  Outcome cancelled;
  connector.Start(server_.Url("/tone.mp3"), options_, Record(&cancelled));
  connector.Cancel();
  EXPECT_FALSE(connector.Pending());
  // Both given-up opens have ended on their workers, long before the stalled one's time-out.
  EXPECT_TRUE(connector.Shutdown(3s));
  ui_.RunUntil([] { return false; }, 100ms);  // runs whatever was posted before
  EXPECT_FALSE(stalled.delivered);
  EXPECT_FALSE(cancelled.delivered);
}

TEST_F(UrlConnect, ShutDownWhileConnectingEndsTheWorkersAndPostsNothing) {
  options_.timeoutMs = 30000;
  Outcome outcome;
  {
    UrlConnector connector(ui_.Poster());
    connector.Start(server_.Url("/silent"), options_, Record(&outcome));
    connector.Start(server_.Url("/nothing"), options_, Record(&outcome));
    EXPECT_TRUE(connector.Shutdown(3s));
    connector.Start(server_.Url("/tone.mp3"), options_, Record(&outcome));  // refused once closed
    EXPECT_FALSE(connector.Pending());
  }
  EXPECT_EQ(ui_.Waiting(), 0u);
  EXPECT_FALSE(outcome.delivered);
}

}  // namespace
