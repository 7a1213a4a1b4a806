// Episode download planning: names made safe and bounded whatever the title's script (or its
// lack of UTF-8), the extension of the enclosure, numbering within a request, and "already
// downloaded" decided by the URL the download recorded, so that two episodes with one title
// never stand for each other; the spoken line of each outcome.
#include "online/episode_planning.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/text_utils.h"
#include "fixture_server.h"
#include "posted_tasks.h"
#include "test_support.h"

namespace tb::online {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(EpisodeNames, SanitizedNamesAreSafeAndKeepTheirScript) {
  struct Case {
    std::string title;
    std::string name;
  } cases[] = {
      {"What? A/B:", "What_ A_B_"},
      {"a\\b*c\"d<e>f|g", "a_b_c_d_e_f_g"},
      {"...", ""},
      {".", ""},
      {"..", ""},
      {"  . .", ""},
      {".hidden show", "hidden show"},
      {"Trailing dots. . .", "Trailing dots"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"tab\tline\nbell\x07 del\x7F", "tab_line_bell_ del_"},
      {"C1 \xC2\x85 next", "C1 _ next"},
      {"Caf\xC3\xA9 cr\xC3\xA8me \xC3\xA0 la fran\xC3\xA7" "aise", "Caf\xC3\xA9 cr\xC3\xA8me \xC3\xA0 la fran\xC3\xA7" "aise"},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE7\x95\xAA\xE7\xB5\x84",
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE7\x95\xAA\xE7\xB5\x84"},
      {"\xF0\x9F\x8E\x99\xEF\xB8\x8F Show: live", "\xF0\x9F\x8E\x99\xEF\xB8\x8F Show_ live"},
      {"Latin-1 caf\xE9 \xAB" "crude\xBB", "Latin-1 caf\xE9 \xAB" "crude\xBB"},  // bytes kept
  };
  for (const Case& c : cases) EXPECT_EQ(SanitizeFileName(c.title), c.name) << c.title;
}

TEST(EpisodeNames, BoundedWithoutSplittingACharacter) {
  struct Case {
    const char* what;
    std::string title;
    size_t bytes;  // of the bounded name
  } cases[] = {
      {"accents", Repeat("\xC3\xA9", 300), 250},
      {"CJK", Repeat("\xE8\xAA\x9E", 100), 249},
      {"emoji", Repeat("\xF0\x9F\x98\x80", 70), 248},
      {"ASCII then CJK at the cut", Repeat("a", 248) + Repeat("\xE8\xAA\x9E", 5), 248},
      {"not UTF-8: one byte a character", Repeat("\xE9", 300), 250},
      {"a cut before a trailing space", Repeat("b", 249) + " tail", 249},
  };
  for (const Case& c : cases) {
    const std::string name = SanitizeFileName(c.title);
    EXPECT_EQ(name.size(), c.bytes) << c.what;
    EXPECT_EQ(c.title.compare(0, name.size(), name), 0) << c.what;
  }
}

TEST(EpisodeNames, ExtensionComesFromTheEnclosure) {
  struct Case {
    const char* url;
    const char* extension;
  } cases[] = {
      {"https://cdn.test/shows/audio.m4a?x=1", ".m4a"},
      {"https://cdn.test/download?id=3", ".mp3"},
      {"https://cdn.example.com/episode", ".mp3"},  // the only dot is in the host name
      {"https://cdn.test/ep.opus", ".opus"},
      {"https://cdn.test/ep.OGG#t=30", ".OGG"},  // a fragment is not part of the file
      {"https://cdn.test/ep.", ".mp3"},
      {"https://cdn.test/ep.m4a%20copy", ".mp3"},
      {"https://cdn.test/ep.m4a;jsessionid=1", ".mp3"},
      {"https://cdn.test/ep.averyverylongextension", ".mp3"},
      {"nothing-here.mp4", ".mp3"},
  };
  for (const Case& c : cases) EXPECT_EQ(EpisodeFileExtension(c.url), c.extension) << c.url;
}

TEST(EpisodeNames, FolderPerFeed) {
  EXPECT_EQ(EpisodeFolder({"/d", true, "Tech: News"}), "/d/Tech_ News/");
  EXPECT_EQ(EpisodeFolder({"/d/", true, "Tech: News"}), "/d/Tech_ News/");
  EXPECT_EQ(EpisodeFolder({"/d/", false, "Tech: News"}), "/d/");
  EXPECT_EQ(EpisodeFolder({"/d", true, ""}), "/d/");
  EXPECT_EQ(EpisodeFolder({"/d", true, ".."}), "/d/") << "a feed never names a folder above";
  EXPECT_EQ(EpisodeFolder({"", true, "Feed"}), "");
}

class EpisodePlanningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Route("/a/", test::ServeBytes(std::string(3000, 'a'), test::BytesOptions("audio/mpeg")));
    server_.Route("/b/", test::ServeBytes(std::string(2000, 'b'), test::BytesOptions("audio/mpeg")));
    std::string why;
    ASSERT_TRUE(server_.Start(&why)) << why;
    dir_ = test::MakeTempDir("planning") + "/";
    manager_ = std::make_unique<DownloadManager>(
        tasks_.Poster(), [this](const std::wstring& text) { summaries_.push_back(text); });
  }
  void TearDown() override {
    manager_.reset();
    test::RemoveTree(dir_);
  }

  PodcastEpisode Episode(const std::string& title, const std::string& url) {
    PodcastEpisode e;
    e.title = title;
    e.enclosureUrl = url;
    return e;
  }
  std::vector<std::string> Names(const DownloadPlan& plan) {
    std::vector<std::string> names;
    for (const EpisodeJob& job : plan.jobs) names.push_back(job.path.substr(dir_.size()));
    return names;
  }
  DownloadPlan Plan(const std::vector<PodcastEpisode>& episodes) {
    std::vector<const PodcastEpisode*> taken;
    for (const PodcastEpisode& e : episodes) taken.push_back(&e);
    return PlanEpisodeDownloads(dir_, taken);
  }
  void MakeFile(const std::string& name, const char* originUrl) {
    const std::string path = dir_ + name;
    std::ofstream(path) << "x";
    if (originUrl) {
      ASSERT_EQ(setxattr(path.c_str(), kOriginUrlAttribute, originUrl, strlen(originUrl), 0), 0);
    }
  }
  bool RunDownloads() {
    return tasks_.RunUntil([&] { return manager_->Running() == 0 && manager_->Waiting() == 0; }, 10s);
  }

  test::FixtureServer server_;
  test::PostedTasks tasks_;
  std::vector<std::wstring> summaries_;
  std::unique_ptr<DownloadManager> manager_;
  std::string dir_;
};

TEST_F(EpisodePlanningTest, OneTitleIsNumberedWithinARequest) {
  const DownloadPlan plan = Plan({Episode("Episode 1", "https://h/1.mp3"),
                                  Episode("Episode 1", "https://h/2.mp3"),
                                  Episode("Episode 1", "https://h/3.mp3"),
                                  Episode("...", "https://h/download?id=4")});
  EXPECT_EQ(Names(plan), (std::vector<std::string>{"Episode 1.mp3", "Episode 1 (2).mp3",
                                                    "Episode 1 (3).mp3", "episode.mp3"}));
  EXPECT_EQ(plan.skipped, 0);
  EXPECT_EQ(plan.jobs[1].url, "https://h/2.mp3");

  // A numbered name at the bound keeps its number and extension and stays whole UTF-8.
  const std::string longTitle = Repeat("\xE8\xAA\x9E", 120);
  const DownloadPlan bounded = Plan({Episode(longTitle, "https://h/x.flac"),
                                     Episode(longTitle, "https://h/y.flac")});
  ASSERT_EQ(bounded.jobs.size(), 2u);
  const std::string second = Names(bounded)[1];
  EXPECT_LE(second.size(), kMaxEpisodeNameBytes);
  EXPECT_TRUE(second.ends_with(" (2).flac")) << second;
  EXPECT_EQ((second.size() - std::string(" (2).flac").size()) % 3, 0u);
}

TEST_F(EpisodePlanningTest, AlreadyDownloadedMeansThisEpisodesFile) {
  MakeFile("Same.mp3", "https://h/first.mp3");
  MakeFile("Mine.mp3", nullptr);         // no record: taken as the episode's own
  MakeFile("Running.mp3.part", nullptr);  // a download of that name is under way
  const DownloadPlan plan = Plan({Episode("Same", "https://h/first.mp3"),
                                  Episode("Same", "https://h/second.mp3"),
                                  Episode("Mine", "https://h/mine.mp3"),
                                  Episode("Running", "https://h/other.mp3")});
  EXPECT_EQ(plan.skipped, 2);
  EXPECT_EQ(Names(plan), (std::vector<std::string>{"Same (2).mp3", "Running (2).mp3"}));
  EXPECT_EQ(plan.jobs[0].url, "https://h/second.mp3");
}

// Downloaded for real, then planned again: each episode finds its own file and only its own.
TEST_F(EpisodePlanningTest, TwoEpisodesWithOneTitleNeverStandForEachOther) {
  const PodcastEpisode first = Episode("Weekly: news", server_.Url("/a/ep.mp3"));
  const PodcastEpisode second = Episode("Weekly: news", server_.Url("/b/ep.mp3"));
  const EpisodeDownloadTarget target{dir_, true, "The Feed"};
  EXPECT_EQ(DownloadAllEpisodes(*manager_, target, {first}), L"Downloading 1 episodes");
  ASSERT_TRUE(RunDownloads());
  const std::string folder = dir_ + "The Feed/";
  ASSERT_EQ(fs::file_size(folder + "Weekly_ news.mp3"), 3000u) << "the feed's folder was made";

  EXPECT_EQ(DownloadSelectedEpisodes(*manager_, target, {first, second}, {0}),
            L"All selected episodes already downloaded");
  EXPECT_EQ(DownloadSelectedEpisodes(*manager_, target, {first, second}, {1, 0}),
            L"Downloading");
  ASSERT_TRUE(RunDownloads());
  EXPECT_EQ(fs::file_size(folder + "Weekly_ news (2).mp3"), 2000u);
  EXPECT_EQ(DownloadAllEpisodes(*manager_, target, {first, second}), L"No episodes to download");
  EXPECT_EQ(summaries_, (std::vector<std::wstring>{L"Download complete", L"Download complete"}));
}

TEST_F(EpisodePlanningTest, EachRequestSaysWhatItDid) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::RefusedPort());
  const std::vector<PodcastEpisode> episodes = {Episode("A", refused + "/a.mp3"),
                                                Episode("B", refused + "/b.mp3"),
                                                Episode("C", refused + "/c.mp3")};
  const EpisodeDownloadTarget target{dir_, false, ""};
  const EpisodeDownloadTarget noFolder{"", false, ""};
  MakeFile("B.mp3", nullptr);
  struct Case {
    const char* what;
    std::wstring spoken;
    std::wstring expected;
  } cases[] = {
      {"nothing selected", DownloadSelectedEpisodes(*manager_, target, episodes, {}),
       L"No episode selected"},
      {"no folder", DownloadSelectedEpisodes(*manager_, noFolder, episodes, {0}),
       L"Please set a downloads folder in Options"},
      {"rows outside the list", DownloadSelectedEpisodes(*manager_, target, episodes, {7, -1}),
       L"No episodes to download"},
      {"the one selected is there", DownloadSelectedEpisodes(*manager_, target, episodes, {1}),
       L"All selected episodes already downloaded"},
      {"three, one there", DownloadSelectedEpisodes(*manager_, target, episodes, {2, 1, 0}),
       L"Downloading 2 episodes, 1 skipped"},
      {"none loaded", DownloadAllEpisodes(*manager_, target, {}), L"No episodes loaded"},
      {"all, no folder", DownloadAllEpisodes(*manager_, noFolder, episodes),
       L"Please set a downloads folder in Options"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.spoken, c.expected) << c.what;
  ASSERT_TRUE(RunDownloads());
  EXPECT_EQ(summaries_, std::vector<std::wstring>{L"0 complete, 2 failed"});
  EXPECT_FALSE(fs::exists(dir_ + "A.mp3"));
}

}  // namespace
}  // namespace tb::online
