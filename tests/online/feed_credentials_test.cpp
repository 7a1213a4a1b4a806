// Feed credentials: taken out of a URL before it is kept, kept by a real Secret Service
// (gnome-keyring on a private session bus), sent with the feed's fetch to a server that demands
// Basic authentication, and found in neither the settings file, the log, a report nor an export;
// an import's kept off the store's writer while the Secret Service does not answer.
#include "online/feed_credentials.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "app/log.h"
#include "app/settings.h"
#include "app/task_runner.h"
#include "library/store/database.h"
#include "app/text_utils.h"
#include "online/podcast_subscriptions.h"
#include "platform/ini/ini.h"
#include "fixture_server.h"
#include "podcast_feed_fixture.h"
#include "posted_tasks.h"
#include "test_support.h"

namespace tb::online {
namespace {

using namespace std::chrono_literals;

TEST(FeedCredentials, UserInfoLeavesTheUrl) {
  struct Case {
    const char* url;
    const char* kept;
    const char* user;
    const char* password;
  } cases[] = {
      {"https://ann:s3cret@feeds.test/private.xml", "https://feeds.test/private.xml", "ann", "s3cret"},
      {"http://ann@feeds.test:8080/f?x=@", "http://feeds.test:8080/f?x=@", "ann", ""},
      {"https://a%40b.c:p%3Ass%20w@h.test", "https://h.test", "a@b.c", "p:ss w"},
      {"https://ann:p@ss@h.test/f", "https://h.test/f", "ann", "p@ss"},  // the last '@' ends it
      {"https://feeds.test/a@b.xml", "https://feeds.test/a@b.xml", "", ""},
      {"https://feeds.test/feed", "https://feeds.test/feed", "", ""},
      {"not a url", "not a url", "", ""},
  };
  for (const Case& c : cases) {
    FeedCredentials credentials;
    EXPECT_EQ(TakeUserInfo(c.url, credentials), c.kept) << c.url;
    EXPECT_EQ(credentials.userName, c.user) << c.url;
    EXPECT_EQ(credentials.password, c.password) << c.url;
  }
}

TEST(FeedCredentials, PlainHttpNeedsConsent) {
  const FeedCredentials some{"ann", "pw", false};
  const FeedCredentials agreed{"ann", "pw", true};
  EXPECT_TRUE(NeedsPlainHttpConsent("http://h.test/f", some));
  EXPECT_TRUE(NeedsPlainHttpConsent("HTTP://h.test/f", some));
  EXPECT_TRUE(NeedsPlainHttpConsent("http://h.test/f", FeedCredentials{"ann", "", false}));
  EXPECT_FALSE(NeedsPlainHttpConsent("http://h.test/f", agreed));
  EXPECT_FALSE(NeedsPlainHttpConsent("https://h.test/f", some));
  EXPECT_FALSE(NeedsPlainHttpConsent("http://h.test/f", FeedCredentials()));
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using Check = std::function<void(bool ok, const char* step)>;

// Runs `steps` in the process of its own that a test runs in (it keeps the first session bus
// it reaches), with a gnome-keyring on a bus of its own and a folder of its own; each step that
// fails is told and counted by `check`. The number of steps that failed.
int WithASecretService(
    const char* name,
    const std::function<void(const std::string& dir, test::SecretServiceSession& session,
                             const Check& check)>& steps) {
  const std::string dir = test::MakeTempDir(name);
  test::SecretServiceSession session;
  int failures = 0;
  const Check check = [&](bool ok, const char* step) {
    if (!ok) std::fprintf(stderr, "failed: %s\n", step);
    failures += !ok;
  };
  std::string why;
  if (!test::StartSecretServiceSession(dir + "/keyring", session, &why)) {
    std::fprintf(stderr, "no Secret Service: %s\n", why.c_str());
    return 1;
  }
  steps(dir, session, check);
  test::StopSecretServiceSession(session);
  test::RemoveTree(dir);
  return failures;
}

// Kept, sent with the feed alone, found in no file or report, and cleared.
void KeepUseAndClearCredentials(const std::string& dir, const Check& check) {
  std::string why;
  const std::string user = "listener";
  const std::string password = "pa:ss w\xC3\xB6rd \xE2\x82\xAC";
  test::FixtureServer server;
  server.Route("/private", test::RequireBasicAuth(user, password, test::ServeBytes(
                               test::GeneratedFeed(2), test::BytesOptions("application/rss+xml"))));
  check(server.Start(&why), "fixture server");
  setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
  LogInit();
  const std::string url = server.Url("/private");

  FeedDiagnostics d;
  check(!FetchSubscribedFeed(url, &d, nullptr).Ok() && d.httpStatus == 401,
        "nothing kept: the server refuses");
  FeedCredentials typed{user, password, false};
  check(NeedsPlainHttpConsent(url, typed), "plain http asks first");
  check(KeepFeedCredentials(url, typed) == KeptFor::kGood, "stored");
  check(!FetchSubscribedFeed(url, &d, nullptr).Ok() && d.httpStatus == 0,
        "without consent nothing is sent");
  typed.plainHttpAllowed = true;
  check(KeepFeedCredentials(url, typed) == KeptFor::kGood, "stored with the consent");
  const FeedCredentials found = LookupFeedCredentials(url);
  check(found.userName == user && found.password == password && found.plainHttpAllowed,
        "found as stored");
  check(FetchSubscribedFeed(url, &d, nullptr).Ok() && d.httpStatus == 200,
        "the feed loads with them");
  check(LookupFeedCredentials(server.Url("/other")).Empty(), "kept for that feed only");
  check(FetchPodcastChapters(url, nullptr).empty() &&
            server.Requests().back().Header("Authorization") == nullptr,
        "a chapters file of the same server gets none");
  const std::string report = WideToUtf8(FormatFeedDiagnostics(url, d));
  // A feed added by a URL that carries them is subscribed and exported without them.
  FeedCredentials inUrl;
  const std::string typedUrl = "http://" + user + ":pa%3Ass@" + url.substr(7);
  PodcastSubscription subscription;
  subscription.name = L"Private";
  subscription.feedUrl = Utf8ToWide(TakeUserInfo(typedUrl, inUrl));
  check(inUrl.password == "pa:ss", "the URL's password taken out");
  const std::string exported = PodcastOpmlText({subscription});

  OverrideExeFolder(Utf8ToWide(dir));  // a portable copy: the settings file in `dir`
  LoadSettings();
  SaveSettings();
  WaitForIniUpdates();
  LogShutdown();
  const std::string settings = FileText(WideToPath(g_iniPath));
  const std::string log = FileText(WideToPath(g_logPath));
  check(!settings.empty() && !log.empty(), "the settings and the log were written");
  for (const std::string& text : {settings, log, report, exported}) {
    check(text.find(password) == std::string::npos && text.find("pa:ss") == std::string::npos &&
              text.find("pa%3Ass") == std::string::npos,
          "the password nowhere in the settings, the log, the report or an export");
  }

  check(ClearFeedCredentials(url) == SecretStatus::kOk, "cleared");
  check(LookupFeedCredentials(url).Empty(), "gone after clearing");
}

// Without a Secret Service the credentials are kept for this run: a feed asked for them again on
// a 401 then loads with them until the program ends.
int KeepForThisRunWithoutASecretService() {
  int failures = 0;
  auto check = [&](bool ok, const char* step) {
    if (!ok) std::fprintf(stderr, "failed: %s\n", step);
    failures += !ok;
  };
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tallowbrook-test-bus", 1);
  const std::string user = "listener";
  const std::string password = "pw \xE2\x82\xAC";
  test::FixtureServer server;
  server.Route("/private", test::RequireBasicAuth(user, password, test::ServeBytes(
                               test::GeneratedFeed(2), test::BytesOptions("application/rss+xml"))));
  std::string why;
  check(server.Start(&why), "fixture server");
  const std::string url = server.Url("/private");
  FeedDiagnostics d;
  check(!FetchSubscribedFeed(url, &d, nullptr).Ok() && AsksForCredentials(d), "a 401 asks");
  const FeedCredentials typed{user, password, true};
  check(KeepFeedCredentials(url, typed) == KeptFor::kThisRun, "kept for this run only");
  check(FetchSubscribedFeed(url, &d, nullptr).Ok() && !AsksForCredentials(d),
        "the feed loads with them");
  check(LookupFeedCredentials(server.Url("/other")).Empty(), "kept for that feed only");
  ClearFeedCredentials(url);
  check(LookupFeedCredentials(url).Empty(), "forgotten when cleared");
  return failures;
}

TEST(FeedCredentials, WithoutASecretServiceTheyLastForThisRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(KeepForThisRunWithoutASecretService()), ::testing::ExitedWithCode(0), "");
}

// An OPML import whose entry carries a password, with a Secret Service that owns its name and
// never answers: the subscriptions are stored and a write handed to the store's writer after the
// import is answered while the password still waits for the service; it is kept all the same.
void ImportWithASecretServiceThatNeverAnswers(const std::string& dir,
                                              const test::SecretServiceSession& session,
                                              const Check& check) {
  test::PostedTasks ui;
  SetTaskPoster(ui.Poster());
  check(OpenDatabaseInFolder(Utf8ToWide(dir)), "the database opened");
  const OpmlImportPlan plan = PlanOpmlImport(
      {{"Privé – 東京", "https://ann:s3cr%3At@feeds.test/priv%C3%A9.xml"}, {"Public", "https://feeds.test/p.xml"}},
      L"Unknown", OpmlImportLimits(), nullptr, nullptr);
  kill(session.keyringPid, SIGSTOP);  // owns the name, never answers
  int32_t added = -2;
  int32_t bookmark = -2;
  RunStoreWrite(TaskToken(), [plan] { return StoreOpmlImport(plan); }, [&](int32_t n) { added = n; });
  RunStoreWrite(
      TaskToken(), [] { return AddBookmark(L"/music/Café.flac", 12.5); },
      [&](int32_t id) { bookmark = id; });
  check(ui.RunUntil([&] { return added != -2 && bookmark != -2; }, 30s), "both writes answered");
  check(added == 2 && bookmark > 0, "the feeds and the bookmark stored");
  check(!WaitForTasks(0ms), "the writer waited for the Secret Service");
  kill(session.keyringPid, SIGCONT);
  check(WaitForTasks(30s), "the password's job never ended");
  const FeedCredentials kept = LookupFeedCredentials("https://feeds.test/priv%C3%A9.xml");
  check(kept.userName == "ann" && kept.password == "s3cr:t", "the password kept");
  CloseDatabase();
  SetTaskPoster({});
}

TEST(FeedCredentials, AnImportsPasswordWaitsForTheSecretServiceOffTheStoresWriter) {
  test::ScopedEnv path("PATH", "/usr/bin:/bin");  // for dbus-daemon and gnome-keyring
  if (!test::HasTool("gnome-keyring-daemon")) GTEST_SKIP() << "gnome-keyring is not installed";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(WithASecretService(
                  "feed-secrets-hung",
                  [](const std::string& dir, test::SecretServiceSession& session, const Check& check) {
                    ImportWithASecretServiceThatNeverAnswers(dir, session, check);
                  })),
              ::testing::ExitedWithCode(0), "");
}

// In a process of its own: a process keeps the first session bus it reaches.
TEST(FeedCredentials, KeptInTheSecretServiceAndSentOnlyWithTheFeed) {
  test::ScopedEnv path("PATH", "/usr/bin:/bin");  // for dbus-daemon and gnome-keyring
  if (!test::HasTool("gnome-keyring-daemon")) GTEST_SKIP() << "gnome-keyring is not installed";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(WithASecretService(
                  "feed-secrets",
                  [](const std::string& dir, test::SecretServiceSession&, const Check& check) {
                    KeepUseAndClearCredentials(dir, check);
                  })),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tb::online
