// The Podcasts dialog's work apart from its windows: episode lines, the OPML export written whole
// and read back, an export and import that give the same bytes, an import's unnamed entries named
// from their feeds on a local server within the time bound and cancelable, and the stored order
// of a moved subscription.
#include "online/podcast_subscriptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/text_utils.h"
#include "fixture_server.h"
#include "library/store/database.h"
#include "podcast_feed_fixture.h"
#include "test_support.h"

namespace tb::online {
namespace {

using namespace std::chrono_literals;

// A store of its own for each test, in a folder removed afterwards.
class StoreFolder {
 public:
  explicit StoreFolder(const std::string& tag) : folder_(tb::test::MakeTempDir(tag)) {
    EXPECT_TRUE(OpenDatabaseInFolder(Utf8ToWide(folder_)));
  }
  ~StoreFolder() {
    CloseDatabase();
    tb::test::RemoveTree(folder_);
  }
  const std::string& Path() const { return folder_; }

 private:
  std::string folder_;
};

std::vector<std::wstring> Names(const std::vector<PodcastSubscription>& subscriptions) {
  std::vector<std::wstring> names;
  for (const PodcastSubscription& s : subscriptions) names.push_back(s.name);
  return names;
}

PodcastEpisode Episode(std::string title, std::string pubDate, std::string description) {
  PodcastEpisode e;
  e.title = std::move(title);
  e.pubDate = std::move(pubDate);
  e.description = std::move(description);
  e.enclosureUrl = "https://cdn.test/e.mp3";
  return e;
}

TEST(EpisodeLineTest, TitleDateAndSummary) {
  const std::string words150(150, 'w');
  const std::string words200(200, 'w');
  std::string accents;  // 160 two-byte characters: the cut counts characters, not bytes
  for (int i = 0; i < 160; ++i) accents += "\xC3\xA9";
  std::string accentsCut;
  for (int i = 0; i < 147; ++i) accentsCut += "\xC3\xA9";
  const struct {
    PodcastEpisode episode;
    std::string line;
  } cases[] = {
      {Episode("Pilot", "", ""), "Pilot"},
      {Episode("Pilot", "Wed, 03 Jan 2024 10:00:00 GMT", ""), "Pilot (03 Jan 2024)"},
      {Episode("Pilot", "2024-01-03", ""), "Pilot"},         // no comma, no date
      {Episode("Pilot", "Wed, 03 Jan", ""), "Pilot"},        // too short behind the comma
      {Episode("Pilot", "", "<p>One &amp; <b>two</b></p><p>three</p>"), "Pilot - One & two three"},
      {Episode("Pilot", "", "  \n\t<br/>Lead"), "Pilot - Lead"},
      {Episode("Pilot", "", words150), "Pilot - " + words150},
      {Episode("Pilot", "", "<i>" + words200 + "</i>"), "Pilot - " + std::string(147, 'w') + "..."},
      {Episode("Pilot", "", accents), "Pilot - " + accentsCut + "..."},
      {Episode("Pilot", "", "Bell\x07 and \x1B[31mred"), "Pilot - Bell and red"},
  };
  for (const auto& c : cases) EXPECT_EQ(EpisodeLine(c.episode), c.line) << c.episode.description;
}

TEST(PodcastOpmlTest, DocumentIsExactAndEscapesNameAndUrl) {
  std::vector<PodcastSubscription> subscriptions(2);
  subscriptions[0].name = L"Q&A <Live> \"Tom's\"";
  subscriptions[0].feedUrl = L"https://feeds.test/rss?a=1&b='2'";
  subscriptions[1].name = L"Caf\u00e9";
  subscriptions[1].feedUrl = L"https://feeds.test/cafe.xml";
  EXPECT_EQ(PodcastOpmlText(subscriptions),
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<opml version=\"2.0\">\n"
            "  <head>\n"
            "    <title>Tallowbrook Podcast Subscriptions</title>\n"
            "  </head>\n"
            "  <body>\n"
            "    <outline type=\"rss\" text=\"Q&amp;A &lt;Live&gt; &quot;Tom&apos;s&quot;\" "
            "xmlUrl=\"https://feeds.test/rss?a=1&amp;b='2'\"/>\n"
            "    <outline type=\"rss\" text=\"Caf\xC3\xA9\" xmlUrl=\"https://feeds.test/cafe.xml\"/>\n"
            "  </body>\n"
            "</opml>\n");
}

TEST(PodcastOpmlTest, ExportThenImportGivesTheSameBytes) {
  const std::string exported = tb::test::MakeTempDir("opml_round_trip");
  const std::string first = exported + "/first.opml";
  const std::string second = exported + "/second.opml";
  {
    StoreFolder store("opml_source");
    ASSERT_GE(AddPodcastSubscription(L"Q&A <Live>", L"https://feeds.test/qa?x=1&y=2", L""), 1);
    ASSERT_GE(AddPodcastSubscription(L"Tom's \"Show\"", L"https://feeds.test/tom", L""), 1);
    ASSERT_GE(AddPodcastSubscription(L"\u65e5\u672c\u8a9e", L"http://127.0.0.1:8080/jp.xml", L""), 1);
    ASSERT_TRUE(ExportPodcastOpml(first, GetPodcastSubscriptions()));
  }
  {
    StoreFolder store("opml_target");
    const std::vector<OpmlEntry> entries = ReadOpmlFile(first);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(UnnamedEntries(entries), 0);
    const OpmlImportPlan plan = PlanOpmlImport(entries, L"Unknown", OpmlImportLimits(), nullptr, nullptr);
    ASSERT_FALSE(plan.cancelled);
    EXPECT_EQ(AddPodcastSubscriptions(plan.subscriptions), 3);
    ASSERT_TRUE(ExportPodcastOpml(second, GetPodcastSubscriptions()));
  }
  EXPECT_EQ(tb::test::ReadWholeFile(second), tb::test::ReadWholeFile(first));
  tb::test::RemoveTree(exported);
}

TEST(PodcastOpmlTest, FailedExportLeavesNothingAndReportsIt) {
  const std::string folder = tb::test::MakeTempDir("opml_export_fails");
  std::vector<PodcastSubscription> subscriptions(1);
  subscriptions[0].name = L"One";
  subscriptions[0].feedUrl = L"https://feeds.test/one";
  // A folder that is not there.
  EXPECT_FALSE(ExportPodcastOpml(folder + "/missing/podcasts.opml", subscriptions));
  EXPECT_FALSE(std::filesystem::exists(folder + "/missing"));
  // A folder in the way of the file: whatever stood there stays.
  std::filesystem::create_directory(folder + "/taken.opml");
  EXPECT_FALSE(ExportPodcastOpml(folder + "/taken.opml", subscriptions));
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/taken.opml"));
  // An earlier export is replaced whole.
  tb::test::WriteWholeFile(folder + "/old.opml", std::string(5000, 'x'));
  EXPECT_TRUE(ExportPodcastOpml(folder + "/old.opml", subscriptions));
  EXPECT_EQ(tb::test::ReadWholeFile(folder + "/old.opml"), PodcastOpmlText(subscriptions));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2);  // no temporary left
  tb::test::RemoveTree(folder);
}

std::string Feed(const std::string& title) {
  return "<rss><channel><title>" + title + "</title><item><title>E</title>"
         "<enclosure url=\"https://cdn.test/e.mp3\"/></item></channel></rss>";
}

TEST(OpmlImportTest, UnnamedEntriesAreNamedFromTheirFeeds) {
  tb::test::FixtureServer server;
  server.Route("/named.xml", tb::test::ServeBytes(Feed("Never Asked")));
  server.Route("/good.xml", tb::test::ServeBytes(Feed("Good &amp; Plenty\x07")));
  server.Route("/gone.xml", tb::test::ServeStatus(404, Feed("Error Page")));
  std::string why;
  ASSERT_TRUE(server.Start(&why)) << why;
  const std::vector<OpmlEntry> entries = {
      {"Named", server.Url("/named.xml")},
      {"", server.Url("/good.xml")},
      {"", server.Url("/gone.xml")},
      {"", "http://127.0.0.1:" + std::to_string(tb::test::RefusedPort()) + "/refused.xml"},
  };
  std::vector<std::pair<int, int>> progress;
  const OpmlImportPlan plan = PlanOpmlImport(
      entries, L"Unknown Podcast", OpmlImportLimits(),
      [&](int done, int total) { progress.emplace_back(done, total); }, nullptr);
  ASSERT_FALSE(plan.cancelled);
  EXPECT_EQ(Names(plan.subscriptions),
            (std::vector<std::wstring>{L"Named", L"Good & Plenty", L"Unknown Podcast", L"Unknown Podcast"}));
  EXPECT_EQ(plan.subscriptions[1].feedUrl, Utf8ToWide(server.Url("/good.xml")));
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
  for (const auto& request : server.Requests()) EXPECT_NE(request.path, "/named.xml");
}

// An address that carries a user name and password keeps them out of what is stored and
// exported: the plan holds the address without them, and the credentials apart for the keyring.
TEST(OpmlImportTest, CredentialsInAnAddressAreTakenOutOfIt) {
  const std::vector<OpmlEntry> entries = {
      {"Private", "https://jo%40home:s3cr%3At@feeds.test/private.xml"},
      {"Public", "https://feeds.test/public.xml"},
      {"Named only", "http://ann@feeds.test/plain.xml?a=1"},
  };
  const OpmlImportPlan plan = PlanOpmlImport(entries, L"Unknown", OpmlImportLimits(), nullptr, nullptr);
  ASSERT_FALSE(plan.cancelled);
  ASSERT_EQ(plan.subscriptions.size(), 3u);
  EXPECT_EQ(plan.subscriptions[0].feedUrl, L"https://feeds.test/private.xml");
  EXPECT_EQ(plan.subscriptions[1].feedUrl, L"https://feeds.test/public.xml");
  EXPECT_EQ(plan.subscriptions[2].feedUrl, L"http://feeds.test/plain.xml?a=1");
  ASSERT_EQ(plan.credentials.size(), 2u);
  EXPECT_EQ(plan.credentials[0].first, "https://feeds.test/private.xml");
  EXPECT_EQ(plan.credentials[0].second.userName, "jo@home");
  EXPECT_EQ(plan.credentials[0].second.password, "s3cr:t");
  EXPECT_FALSE(plan.credentials[0].second.plainHttpAllowed);
  EXPECT_EQ(plan.credentials[1].first, "http://feeds.test/plain.xml?a=1");
  EXPECT_EQ(plan.credentials[1].second.userName, "ann");
  EXPECT_FALSE(plan.credentials[1].second.plainHttpAllowed);
}

TEST(OpmlImportTest, StalledFeedsEndWithTheImportsBound) {
  tb::test::FixtureServer server;
  server.Route("/stall.xml", tb::test::Stall());
  std::string why;
  ASSERT_TRUE(server.Start(&why)) << why;
  const std::vector<OpmlEntry> entries = {{"", server.Url("/stall.xml")}, {"", server.Url("/stall.xml")}};
  OpmlImportLimits limits;
  limits.whole = 1500ms;
  const auto start = std::chrono::steady_clock::now();
  const OpmlImportPlan plan = PlanOpmlImport(entries, L"Unknown Podcast", limits, nullptr, nullptr);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(plan.cancelled);
  EXPECT_EQ(Names(plan.subscriptions), (std::vector<std::wstring>{L"Unknown Podcast", L"Unknown Podcast"}));
  // Both names within the bound of the whole import, not one stall time-out each.
  EXPECT_LT(took, 8s);
}

TEST(OpmlImportTest, CancelStopsTheImportAndKeepsNothing) {
  tb::test::FixtureServer server;
  server.Route("/good.xml", tb::test::ServeBytes(Feed("Good")));
  server.Route("/stall.xml", tb::test::Stall());
  std::string why;
  ASSERT_TRUE(server.Start(&why)) << why;
  const std::vector<OpmlEntry> entries = {
      {"", server.Url("/good.xml")}, {"", server.Url("/stall.xml")}, {"Named", server.Url("/good.xml")}};
  std::atomic<bool> cancelled = false;
  std::thread canceller;
  const auto start = std::chrono::steady_clock::now();
  const OpmlImportPlan plan = PlanOpmlImport(
      entries, L"Unknown Podcast", OpmlImportLimits(),
      [&](int done, int) {
        if (done == 1) {
          // Cancelled while the stalled feed is being read: once the server has its request.
          canceller = std::thread([&] {
            tb::test::WaitUntil([&] {
              const auto requests = server.Requests();
              return std::any_of(requests.begin(), requests.end(),
                                 [](const auto& r) { return r.path == "/stall.xml"; });
            });
            cancelled = true;
          });
        }
      },
      &cancelled);
  canceller.join();
  EXPECT_TRUE(plan.cancelled);
  EXPECT_TRUE(plan.subscriptions.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);  // the stall's own time-out is 10 s
}

// A large feed of the shape big hosts publish, read through a local server and turned into the
// lines of the episode list.
TEST(EpisodeLineTest, LargeGeneratedFeedThroughALocalServer) {
  tb::test::FixtureServer server;
  server.Route("/big.xml", tb::test::ServeBytes(tb::test::GeneratedFeed(3000),
                                                tb::test::BytesOptions("application/rss+xml")));
  std::string why;
  ASSERT_TRUE(server.Start(&why)) << why;
  FeedDiagnostics diagnostics;
  const FeedResult feed = FetchPodcastFeed(server.Url("/big.xml"), FeedCredentials(), &diagnostics, nullptr);
  ASSERT_EQ(feed.episodes.size(), 3000u) << diagnostics.errorText;
  EXPECT_EQ(feed.channelTitle, "Generated & Co");
  EXPECT_EQ(EpisodeLine(feed.episodes[7]), "Episode 7: Q&A (01 Jan 2024) - Notes for 7 & friends Links");
  EXPECT_EQ(EpisodeLine(feed.episodes[2999]),
            "Episode 2999: Q&A (01 Jan 2024) - Notes for 2999 & friends Links");
  EXPECT_EQ(feed.episodes[2999].chaptersUrl, "https://gen.test/c2999.json");
}

TEST(MoveSubscriptionTest, SwapsNeighboursAndStoresTheOrder) {
  StoreFolder store("podcast_order");
  ASSERT_GE(AddPodcastSubscription(L"Alpha", L"https://feeds.test/a", L""), 1);
  ASSERT_GE(AddPodcastSubscription(L"Beta", L"https://feeds.test/b", L""), 1);
  ASSERT_GE(AddPodcastSubscription(L"Gamma", L"https://feeds.test/c", L""), 1);
  std::vector<PodcastSubscription> list = GetPodcastSubscriptions();
  ASSERT_EQ(Names(list), (std::vector<std::wstring>{L"Alpha", L"Beta", L"Gamma"}));
  EXPECT_FALSE(MoveSubscription(list, 0, -1));  // the ends move nothing
  EXPECT_FALSE(MoveSubscription(list, 2, 3));
  EXPECT_TRUE(MoveSubscription(list, 0, 1));
  EXPECT_TRUE(MoveSubscription(list, 2, 1));
  EXPECT_EQ(Names(list), (std::vector<std::wstring>{L"Beta", L"Gamma", L"Alpha"}));
  EXPECT_EQ(Names(GetPodcastSubscriptions()), Names(list));
}

}  // namespace
}  // namespace tb::online
