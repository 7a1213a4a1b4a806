// Saved state on real files, a real database and a real settings file: the resume rule, the
// recent files, and the last playlist written at exit and restored at the next start, also from
// a settings file whose numbers are absurd, from the settings file of older runs, and after saves
// killed part-way.
#include "app/shell/saved_state.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/shell/playback_services.h"
#include "app/task_runner.h"
#include "app/text_utils.h"
#include "library/store/database.h"
#include "platform/audio/engine.h"
#include "platform/ini/ini.h"
#include "playback/media_open.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/scan_worker.h"
#include "playback/transport.h"
#include "posted_tasks.h"
#include "test_support.h"

namespace audio = tb::audio;

namespace {

class SavedState : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = tb::test::MakeTempDir("saved_state");
    // Compressed silence keeps a 45-minute file small.
    const struct {
      const char* name;
      const char* seconds;
    } files[] = {{"nine.flac", "540"},
                 {"long.flac", "2700"},
                 {"a.flac", "100"},
                 {"b.flac", "100"},
                 {"c.flac", "100"}};
    for (const auto& f : files) {
      ASSERT_EQ(tb::test::RunTool({"sox", "-n", "-r", "8000", "-c", "1", folder_ + "/" + f.name,
                                   "trim", "0", f.seconds}),
                0);
    }
  }
  static void TearDownTestSuite() { tb::test::RemoveTree(folder_); }

  void SetUp() override {
    // Playback reaches the saved state through what the shell installs.
    InstallPlaybackDecisions();
    SetTaskPoster(ui_.Poster());
    ASSERT_TRUE(audio::InitEngine(0, 44100));
    data_ = tb::test::MakeTempDir("saved_state_data");
    ASSERT_TRUE(OpenDatabaseInFolder(Utf8ToWide(data_)));
    g_iniPath = Utf8ToWide(data_ + "/Tallowbrook.ini");
    ReplacePlaylist({});
    g_recentFiles.clear();
    RememberPosMinutes = 10;
    RememberState = true;
    PlaybackRate = 1.0f;
    RepeatMode = 0;
    Shuffle = false;
  }
  void TearDown() override {
    EXPECT_TRUE(WaitForTasks(std::chrono::seconds(30)));
    SetTaskPoster({});
    CloseCurrentAudio();
    audio::FreeEngine();
    CloseDatabase();
    g_iniPath.clear();
    tb::test::RemoveTree(data_);
  }

  static std::wstring Item(const char* name) { return Utf8ToWide(folder_ + "/" + name); }
  std::string Ini() const { return WideToUtf8(g_iniPath); }

  // The items the playlist file lists, as a restore reads them.
  ItemList SavedItems() const {
    IniFile state;
    state.Load(Ini());
    std::string list;
    ReadIniText(SavedPlaylistPath(), list);
    return ReadSavedSession(state, list).items;
  }
  // Which file is at the playlist file's path: a save replaces it by another.
  static ino_t PlaylistFileNode() {
    struct stat st {};
    return stat(SavedPlaylistPath().c_str(), &st) == 0 ? st.st_ino : 0;
  }
  void Restore() {
    CloseCurrentAudio();
    ReplacePlaylist({});
    LoadSessionState();
    FinishScans();
    Settle();
  }
  // An item opens once the look-up of where it was left has answered.
  void Settle() {
    EXPECT_TRUE(ui_.RunUntil([] { return !IsConnecting(); }, std::chrono::seconds(30)))
        << "the open never ended";
  }

  static std::string folder_;
  std::string data_;
  tb::test::PostedTasks ui_;
};
std::string SavedState::folder_;

TEST_F(SavedState, ResumePositionFollowsTheLengthRule) {
  const struct {
    const char* name;
    int minutes;  // RememberPosMinutes
    const char* file;
    double leftAt;    // seconds when the item was left
    double startsAt;  // seconds where it starts next time
  } cases[] = {
      {"shorter than the minimum", 10, "nine.flac", 120, 0},
      {"long file left inside", 10, "long.flac", 720, 720},
      {"long file left at the start", 10, "long.flac", 0, 0},
      {"resume positions off", 0, "long.flac", 720, 0},
      {"long enough for a lower minimum", 9, "nine.flac", 120, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RememberPosMinutes = c.minutes;
    ReplacePlaylist({Item(c.file), Item("a.flac")});
    PlayIndex(0, true);
    Settle();
    ASSERT_NE(PlayStream(), 0u);
    SeekTo(c.leftAt);
    PlayIndex(1, true);  // leaving the item stores its position
    Settle();
    PlayIndex(0, true);
    Settle();
    EXPECT_NEAR(GetPlaybackPosition(), c.startsAt, 0.5);
    SeekTo(0);
    PlayIndex(1, true);  // back to the beginning for the next case
    Settle();
  }
}

TEST_F(SavedState, StoredPositionAtOrAfterTheEndIsIgnored) {
  const double stored[] = {2700.0, 2700.5, 99999.0, -4.0};
  for (double position : stored) {
    SCOPED_TRACE(position);
    SaveFilePosition(Item("long.flac"), position);
    bool opened = false;
    OpenItem(Item("long.flac"), [&](bool done) { opened = done; });
    Settle();
    ASSERT_TRUE(opened);
    EXPECT_EQ(GetResumePosition({position, 1}), 0.0);
    EXPECT_NEAR(GetPlaybackPosition(), 0.0, 0.5);
  }
  // The very end is stored as it is, and then ignored at the next open.
  ASSERT_TRUE(PlayFile(Item("long.flac")));
  SeekTo(2700);
  SaveResumePosition(Item("long.flac"));
  EXPECT_NEAR(GetFilePosition(Item("long.flac")), 2700.0, 0.5);
}

// While a long item plays its position is stored every period (the clock is the caller's); a
// pause stores it at once, nothing is stored while paused, and a stop stores the beginning.
TEST_F(SavedState, ResumePositionIsKeptWhilePlayingAndAtPauseAndStop) {
  const std::wstring item = Item("long.flac");
  ReplacePlaylist({item});
  PlayIndex(0, true);
  Settle();
  ASSERT_NE(PlayStream(), 0u);
  SeekTo(720);
  const long long start = 1'000'000'000;
  KeepResumePositionFresh(start);
  KeepResumePositionFresh(start + kResumeSavePeriodMs - 1);
  EXPECT_EQ(GetFilePosition(item), 0.0) << "stored before the period ended";
  KeepResumePositionFresh(start + kResumeSavePeriodMs);
  EXPECT_NEAR(GetFilePosition(item), 720.0, 1.0);
  SeekTo(900);
  KeepResumePositionFresh(start + kResumeSavePeriodMs + 1000);
  EXPECT_NEAR(GetFilePosition(item), 720.0, 1.0) << "stored again within the period";

  Pause();
  EXPECT_NEAR(GetFilePosition(item), 900.0, 1.0);
  SeekTo(1000);
  KeepResumePositionFresh(start + 10 * kResumeSavePeriodMs);
  EXPECT_NEAR(GetFilePosition(item), 900.0, 1.0) << "stored while paused";

  Stop();
  EXPECT_EQ(GetFilePosition(item), 0.0);
}

TEST_F(SavedState, RecentFilesKeepTenLocalPathsNewestFirst) {
  const struct {
    const char* name;
    std::vector<std::wstring> added;
    std::vector<std::wstring> expected;
  } cases[] = {
      {"same path twice", {L"/m/a.mp3", L"/m/b.mp3", L"/m/a.mp3"}, {L"/m/a.mp3", L"/m/b.mp3"}},
      {"names differing in case are different files",
       {L"/m/A.mp3", L"/m/a.mp3"},
       {L"/m/a.mp3", L"/m/A.mp3"}},
      {"streams and empty paths never listed",
       {L"/m/a.mp3", L"http://radio.example/live", L"https://x.example/a.mp3", L""},
       {L"/m/a.mp3"}},
      {"eleventh file pushes out the oldest",
       {L"/1", L"/2", L"/3", L"/4", L"/5", L"/6", L"/7", L"/8", L"/9", L"/10", L"/11"},
       {L"/11", L"/10", L"/9", L"/8", L"/7", L"/6", L"/5", L"/4", L"/3", L"/2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_recentFiles.clear();
    for (const std::wstring& path : c.added) AddRecentFile(path);
    EXPECT_EQ(g_recentFiles, c.expected);
  }
  // An item that opens through the playlist is listed; one that fails is not.
  g_recentFiles.clear();
  ReplacePlaylist({Item("gone.flac"), Item("b.flac")});
  PlayIndex(0, true);
  Settle();
  EXPECT_EQ(g_recentFiles, std::vector<std::wstring>{Item("b.flac")});
}

TEST_F(SavedState, LastPlaylistRestoresItsItemAndPosition) {
  RememberPosMinutes = 0;
  ReplacePlaylist({Item("a.flac"), Item("b.flac"), Item("c.flac")});
  PlayIndex(1, false);  // paused, so the position saved is the one sought
  Settle();
  SeekTo(83.45);
  SaveSessionState();
  EXPECT_EQ(IniReadString(Ini(), "State", "LastPosition", ""), "83.45");

  CloseCurrentAudio();
  ReplacePlaylist({});
  LoadSessionState();
  FinishScans();
  Settle();
  EXPECT_EQ(PlaylistItems(),
            (std::vector<std::wstring>{Item("a.flac"), Item("b.flac"), Item("c.flac")}));
  EXPECT_EQ(CurrentIndex(), 1);
  ASSERT_NE(PlayStream(), 0u);
  EXPECT_NEAR(GetPlaybackPosition(), 83.45, 0.1);
  // Restoring plays the item directly: no recent-files entry.
  EXPECT_TRUE(g_recentFiles.size() == 1 && g_recentFiles[0] == Item("b.flac"));
}

// A session that ends while the restored item is still opening (its resume look-up not answered
// yet) saves the restored place again, with the time it was saved at, not the start of an item
// that is not open yet.
TEST_F(SavedState, ASessionEndedWhileTheRestoredItemOpensKeepsItsPlace) {
  ReplacePlaylist({Item("a.flac"), Item("b.flac"), Item("c.flac")});
  PlayIndex(1, false);
  Settle();
  SeekTo(83.45);
  SaveSessionState();
  const std::string savedAt = IniReadString(Ini(), "State", "LastPositionTime", "");
  CloseCurrentAudio();
  ReplacePlaylist({});
  LoadSessionState();
  FinishScans();
  ASSERT_EQ(CurrentIndex(), 1);
  ASSERT_EQ(PlayStream(), 0u) << "the restored item opened without its look-up";
  SaveSessionState();
  EXPECT_EQ(IniReadString(Ini(), "State", "LastPosition", ""), "83.45");
  EXPECT_EQ(IniReadString(Ini(), "State", "LastPositionTime", ""), savedAt);
  Settle();
  ASSERT_NE(PlayStream(), 0u);
  EXPECT_NEAR(GetPlaybackPosition(), 83.45, 0.1);
}

// The start reads the last playlist before the window exists: it is restored only once the
// window asks, however early the reading ended, and not over what was opened meanwhile.
TEST_F(SavedState, AReadingStartedEarlyRestoresWhenAsked) {
  RememberPosMinutes = 0;
  ReplacePlaylist({Item("a.flac"), Item("b.flac"), Item("c.flac")});
  PlayIndex(2, false);
  Settle();
  SeekTo(12.5);
  SaveSessionState();
  for (const bool openedMeanwhile : {false, true}) {
    SCOPED_TRACE(openedMeanwhile);
    CloseCurrentAudio();
    ReplacePlaylist({});
    StartReadingSessionState();
    FinishScans();
    EXPECT_TRUE(PlaylistItems().empty()) << "restored before the window asked";
    EXPECT_EQ(PlayStream(), 0u);
    if (openedMeanwhile) ReplacePlaylist({Item("b.flac")});
    LoadSessionState();
    FinishScans();
    Settle();
    if (openedMeanwhile) {
      EXPECT_EQ(PlaylistItems(), ItemList{Item("b.flac")});
      EXPECT_EQ(PlayStream(), 0u);
      continue;
    }
    EXPECT_EQ(PlaylistItems(), (ItemList{Item("a.flac"), Item("b.flac"), Item("c.flac")}));
    EXPECT_EQ(CurrentIndex(), 2);
    ASSERT_NE(PlayStream(), 0u);
    EXPECT_NEAR(GetPlaybackPosition(), 12.5, 0.1);
  }
}

// A run killed after the playlist was saved kept the item's resume position while it played:
// of the position saved with the playlist and the one kept, the one stored last is where the
// restored item starts.
TEST_F(SavedState, TheNewestOfTheSavedAndTheKeptPositionWins) {
  const std::string nine = folder_ + "/nine.flac";
  const std::string longer = folder_ + "/long.flac";
  const struct {
    const char* name;
    std::string item;
    const char* savedAt;  // LastPositionTime, less the time the long item's position was kept
    double startsAt;
  } cases[] = {
      {"kept after the playlist was saved", longer, "-100", 900},
      {"kept before the playlist was saved", longer, "100", 600},
      {"kept in the second it was saved", longer, "0", 600},
      {"never kept", nine, "0", 500},
      {"saved without its time", longer, nullptr, 900},
  };
  RememberPosMinutes = 9;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CloseCurrentAudio();
    SaveFilePosition(Item("long.flac"), 900);  // kept while it played
    const long long kept = GetFilePositionTime(Item("long.flac"));
    ASSERT_GT(kept, 0);
    const std::string saved = c.item == nine ? "500" : "600";
    const std::string stamp =
        c.savedAt ? "\nLastPositionTime=" + std::to_string(kept + std::stoll(c.savedAt)) : "";
    tb::test::WriteWholeFile(Ini(), "[State]\nTrackCount=1\nCurrentTrack=0\nLastPosition=" +
                                        saved + stamp + "\n[Playlist]\nTrack0=" + c.item + "\n");
    ReplacePlaylist({});
    LoadSessionState();
    FinishScans();
    Settle();
    ASSERT_NE(PlayStream(), 0u);
    EXPECT_NEAR(GetPlaybackPosition(), c.startsAt, 0.5);
  }
  // What the next exit saves is stamped with its time.
  const long long before = std::time(nullptr);
  SaveSessionState();
  const long long stamp = std::stoll(IniReadString(Ini(), "State", "LastPositionTime", "0"));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, static_cast<long long>(std::time(nullptr)));
}

TEST_F(SavedState, NamesThatAreNotUtf8ComeBackByteForByte) {
  const std::string name = folder_ + "/caf\xE9 \xFF.flac";
  ASSERT_EQ(tb::test::RunTool({"cp", folder_ + "/a.flac", name}), 0);
  const std::wstring item = PathToWide(name);
  RememberPosMinutes = 1;
  ReplacePlaylist({item, Item("b.flac")});
  PlayIndex(0, true);
  Settle();
  ASSERT_NE(PlayStream(), 0u);
  SeekTo(42.0);
  SaveResumePosition(item);
  SaveSessionState();
  EXPECT_EQ(IniReadString(SavedPlaylistPath(), "Playlist", "Track0", ""), name);
  EXPECT_EQ(IniReadString(Ini(), "State", "LastFile", ""), name);
  EXPECT_EQ(g_recentFiles, std::vector<std::wstring>{item});

  CloseCurrentAudio();
  ReplacePlaylist({});
  LoadSessionState();
  FinishScans();
  Settle();
  ASSERT_EQ(PlaylistItems().size(), 2u);
  EXPECT_EQ(WideToPath(PlaylistItems()[0]), name);
  ASSERT_NE(PlayStream(), 0u) << "the restored item opens";
  EXPECT_NEAR(GetFilePosition(item), 42.0, 0.1);
}

// The items have a file of their own beside the settings file, written only when they changed:
// a long list costs a save nothing while it stays the same.
TEST_F(SavedState, TheItemsAreWrittenToTheirOwnFileOnlyWhenTheyChange) {
  RememberPosMinutes = 0;
  const ItemList three = {Item("a.flac"), Item("b.flac"), Item("c.flac")};
  ReplacePlaylist(three);
  PlayIndex(1, false);
  Settle();
  SaveSessionState();
  EXPECT_EQ(SavedItems(), three);
  EXPECT_EQ(IniReadString(Ini(), "State", "TrackCount", ""), "3");
  EXPECT_EQ(tb::test::ReadWholeFile(Ini()).find("[Playlist]"), std::string::npos);
  const ino_t written = PlaylistFileNode();
  ASSERT_NE(written, 0u);

  SeekTo(12);
  SaveSessionState();
  EXPECT_EQ(PlaylistFileNode(), written) << "written again with the same items";
  EXPECT_EQ(IniReadString(Ini(), "State", "LastPosition", ""), "12.00");

  Restore();  // the list read from the file is the list the file holds
  EXPECT_EQ(PlaylistItems(), three);
  EXPECT_EQ(CurrentIndex(), 1);
  SaveSessionState();
  EXPECT_EQ(PlaylistFileNode(), written) << "written again after the restore";

  RemoveFromPlaylist({0});
  SaveSessionState();
  EXPECT_NE(PlaylistFileNode(), written);
  EXPECT_EQ(SavedItems(), (ItemList{Item("b.flac"), Item("c.flac")}));
  EXPECT_EQ(IniReadString(Ini(), "State", "CurrentTrack", ""), "0");

  RememberState = false;  // nothing is remembered, in either file
  SaveSessionState();
  EXPECT_EQ(IniReadString(SavedPlaylistPath(), "Playlist", "Track0", "none"), "none");
  EXPECT_EQ(IniReadString(Ini(), "State", "TrackCount", ""), "0");
  RememberState = true;
  Restore();
  EXPECT_TRUE(PlaylistItems().empty());
}

// A settings file of older runs holds the items itself: they are restored from there, and the
// first save moves them to the playlist file and only then out of the settings file. When the
// playlist file cannot be written, they stay in the settings file and come back from there.
TEST_F(SavedState, ItemsInTheSettingsFileOfOlderRunsMoveToThePlaylistFile) {
  RememberPosMinutes = 0;
  const std::string older = "[General]\nLanguage=fr\n[State]\nTrackCount=3\nCurrentTrack=2\n"
                            "LastFile=" + folder_ + "/c.flac\nLastPosition=7\n[Playlist]\n"
                            "Track0=" + folder_ + "/a.flac\nTrack1=" + folder_ + "/b.flac\n"
                            "Track2=" + folder_ + "/c.flac\n[Hotkeys]\nEnabled=1\n";
  const ItemList three = {Item("a.flac"), Item("b.flac"), Item("c.flac")};
  // A playlist file of an even older save, which the items of the settings file outdate.
  tb::test::WriteWholeFile(SavedPlaylistPath(), "[Playlist]\nTrack0=/old/x.flac\n");
  tb::test::WriteWholeFile(Ini(), older);
  Restore();
  EXPECT_EQ(PlaylistItems(), three);
  EXPECT_EQ(CurrentIndex(), 2);
  ASSERT_NE(PlayStream(), 0u);
  EXPECT_NEAR(GetPlaybackPosition(), 7.0, 0.1);
  SaveSessionState();
  EXPECT_EQ(SavedItems(), three);
  const std::string settings = tb::test::ReadWholeFile(Ini());
  EXPECT_EQ(settings.find("[Playlist]"), std::string::npos) << settings;
  EXPECT_EQ(IniReadString(Ini(), "General", "Language", ""), "fr");
  EXPECT_EQ(IniReadString(Ini(), "Hotkeys", "Enabled", ""), "1");
  Restore();
  EXPECT_EQ(PlaylistItems(), three);
  EXPECT_EQ(CurrentIndex(), 2);

  // Something at the playlist file's path that no save can replace.
  std::filesystem::remove(SavedPlaylistPath());
  std::filesystem::create_directory(SavedPlaylistPath());
  tb::test::WriteWholeFile(Ini(), older);
  Restore();
  RemoveFromPlaylist({1});
  SaveSessionState();
  EXPECT_EQ(IniReadString(Ini(), "Playlist", "Track1", ""), folder_ + "/c.flac");
  Restore();
  EXPECT_EQ(PlaylistItems(), (ItemList{Item("a.flac"), Item("c.flac")}));
  EXPECT_EQ(CurrentIndex(), 1);
}

// A save killed at any moment leaves a whole playlist file, the one before it or its own, and
// the restore reads every item of it; the next start removes what the killed save left.
TEST_F(SavedState, KilledSavesLeaveAWholePlaylistFile) {
  constexpr int kItems = 3000;
  auto generation = [](int g) {
    ItemList items;
    for (int i = 0; i < kItems; ++i) {
      items.push_back(L"/music/run " + std::to_wstring(g) + L"/" + std::to_wstring(i) + L".flac");
    }
    return items;
  };
  auto generationOf = [](const std::wstring& item) {
    return std::stoi(item.substr(std::wstring(L"/music/run ").size()));
  };
  ReplacePlaylist(generation(0), 0);
  SaveSessionState();
  for (int round = 1; round <= 20; ++round) {
    int firstSave[2];
    ASSERT_EQ(pipe(firstSave), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int g = round * 1000;; ++g) {
        ReplacePlaylist(generation(g), 0);
        SaveSessionState();
        if (g == round * 1000) (void)!write(firstSave[1], "x", 1);
      }
    }
    close(firstSave[1]);
    // Killed within a later save, at a moment that differs from round to round.
    pollfd first{firstSave[0], POLLIN, 0};
    ASSERT_EQ(poll(&first, 1, 20000), 1) << "round " << round << ": no save ended in 20 s";
    close(firstSave[0]);
    usleep(static_cast<useconds_t>(1000 + (round * 1900) % 40000));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const ItemList saved = SavedItems();
    ASSERT_EQ(saved.size(), static_cast<size_t>(kItems)) << "round " << round;
    const int g = generationOf(saved.front());
    EXPECT_EQ(generationOf(saved.back()), g) << "round " << round;
    EXPECT_GE(g, round * 1000) << "round " << round;
  }
  ReplacePlaylist({});
  LoadSessionState();  // the start removes the temporary files of killed saves
  FinishScans();
  Settle();
  for (const auto& e : std::filesystem::directory_iterator(data_)) {
    if (e.path().string().find(".playlist.ini.saving-") != std::string::npos) {
      ADD_FAILURE() << "left " << e.path();
    }
  }
}

// A save killed after it wrote the playlist file and before the settings file pairs a newer list
// with the older TrackCount, CurrentTrack and LastPosition: the whole newer list comes back, and
// the position goes only to the file it was saved for.
TEST_F(SavedState, ANewerListKeepsItsItemsAndTheOlderPositionStaysWithItsFile) {
  const std::string a = folder_ + "/a.flac";
  const std::string b = folder_ + "/b.flac";
  const std::string c = folder_ + "/c.flac";
  const struct {
    const char* name;
    std::vector<std::string> newer;  // the playlist file's items
    int current;
    double lowest, highest;  // where playback stands
  } cases[] = {
      {"items added before the saved file", {a, c, a, c, b, c}, 4, 41.9, 42.1},
      {"items removed before the saved file", {b, c}, 0, 41.9, 42.1},
      {"the saved file removed", {a, c}, 1, 0, 0.5},
      {"the same list", {a, b, c}, 1, 41.9, 42.1},
  };
  RememberPosMinutes = 0;
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    tb::test::WriteWholeFile(Ini(), "[State]\nTrackCount=3\nCurrentTrack=1\nLastFile=" + b +
                                        "\nLastPosition=42\n");
    std::string list = "[Playlist]\n";
    for (size_t i = 0; i < t.newer.size(); ++i) {
      list += "Track" + std::to_string(i) + "=" + t.newer[i] + "\n";
    }
    tb::test::WriteWholeFile(SavedPlaylistPath(), list);
    Restore();
    ItemList expected;
    for (const auto& item : t.newer) expected.push_back(Utf8ToWide(item));
    EXPECT_EQ(PlaylistItems(), expected);
    EXPECT_EQ(CurrentIndex(), t.current);
    ASSERT_NE(PlayStream(), 0u);
    const double position = GetPlaybackPosition();
    EXPECT_GE(position, t.lowest);
    EXPECT_LE(position, t.highest);
  }
}

// The playlist file is read through once rather than parsed and looked up a key at a time: a
// file edited by hand, or left by another writer, still gives the items the lookup rules give.
TEST_F(SavedState, PlaylistFileReadsAsTheLookupRulesHaveIt) {
  const struct {
    const char* name;
    std::string text;
    ItemList items;
  } cases[] = {
      {"names in any case, blanks and quotes",
       "[playlist]\n  track1 = /b.flac \nTRACK0=\"/a b.flac\"\n; Track2=/comment.flac\n",
       {L"/a b.flac", L"/b.flac"}},
      {"the first of a repeated name wins", "[Playlist]\nTrack0=/a.flac\ntrack0=/again.flac\n",
       {L"/a.flac"}},
      {"numbers not as a save writes them", "[Playlist]\nTrack01=/x.flac\nTrack+1=/y.flac\n"
       "Track-1=/z.flac\nTrack 1=/w.flac\nTrack1=/b.flac\n", {L"/b.flac"}},
      {"numbers past the file's lines",
       "[Playlist]\nTrack0=/a.flac\nTrack4=/e.flac\nTrack99=/z.flac\n", {L"/a.flac"}},  // 4 lines
      {"other sections and what comes before them",
       "Track0=/orphan.flac\n[Other]\nTrack0=/other.flac\n[Playlist]\nTrack1=/b.flac\n"
       "[Playlist]\nTrack0=/second.flac\n", {L"/b.flac"}},
      {"a byte-order mark and CR LF",
       "\xEF\xBB\xBF[Playlist]\r\nTrack0=/Caf\xC3\xA9 \xE6\x97\xA5.flac\r\nTrack1=/b.flac",
       {L"/Caf\u00e9 \u65e5.flac", L"/b.flac"}},
      {"a name that is no UTF-8", "[Playlist]\nTrack0=/caf\xE9.flac\n",
       {PathToWide("/caf\xE9.flac")}},
      {"no playlist", "", {}},
  };
  IniFile noState;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IniFile parsed;
    parsed.Parse(c.text);
    ItemList lookedUp;  // what a lookup of each key, Track0 to the last line, finds
    for (size_t i = 0; i < parsed.LineCount(); ++i) {
      const std::string item = parsed.GetString("Playlist", "Track" + std::to_string(i), "");
      if (!item.empty()) lookedUp.push_back(PathToWide(item));
    }
    EXPECT_EQ(lookedUp, c.items) << "the case itself";
    EXPECT_EQ(ReadSavedSession(noState, c.text).items, c.items);
  }
}

TEST_F(SavedState, EmptyPlaylistOrStateOffRestoresNothing) {
  for (bool remember : {true, false}) {
    SCOPED_TRACE(remember);
    RememberState = true;
    ReplacePlaylist({Item("a.flac")});
    PlayIndex(0, true);
    Settle();
    SaveSessionState();
    RememberState = remember;
    CloseCurrentAudio();
    ReplacePlaylist({});
    SaveSessionState();
    EXPECT_EQ(IniReadString(Ini(), "State", "CurrentTrack", ""), remember ? "-1" : "0");
    RememberState = true;
    LoadSessionState();
    FinishScans();
    Settle();
    EXPECT_TRUE(PlaylistItems().empty());
    EXPECT_EQ(PlayStream(), 0u);
  }
}

TEST_F(SavedState, AbsurdNumbersInTheFileAreBounded) {
  const std::string a = folder_ + "/a.flac";
  const std::string b = folder_ + "/b.flac";
  const struct {
    const char* name;
    std::string state;     // the [State] lines
    std::string playlist;  // the [Playlist] lines
    size_t items;
    int current;
    double lowest, highest;  // where playback stands
  } cases[] = {
      {"huge TrackCount", "TrackCount=2147483647\nCurrentTrack=1\nLastPosition=5",
       "Track0=" + a + "\nTrack1=" + b, 2, 1, 4.9, 5.1},
      {"negative TrackCount falls back to LastFile",
       "TrackCount=-3\nLastFile=" + b + "\nLastPosition=7", "Track0=" + a, 1, 0, 6.9, 7.1},
      {"CurrentTrack past the end", "TrackCount=2\nCurrentTrack=99",
       "Track0=" + a + "\nTrack1=" + b, 2, 0, 0, 0.5},
      {"negative CurrentTrack", "TrackCount=2\nCurrentTrack=-2147483648",
       "Track0=" + a + "\nTrack1=" + b, 2, 0, 0, 0.5},
      {"missing and empty tracks skipped", "TrackCount=4\nCurrentTrack=1",
       "Track1=\nTrack2=" + a + "\nTrack3=" + b, 2, 1, 0, 0.5},
      {"position not a number", "TrackCount=1\nLastPosition=nan", "Track0=" + a, 1, 0, 0, 0.5},
      {"infinite position", "TrackCount=1\nLastPosition=inf", "Track0=" + a, 1, 0, 0, 0.5},
      {"negative position", "TrackCount=1\nLastPosition=-30", "Track0=" + a, 1, 0, 0, 0.5},
      {"position past the end held at the end", "TrackCount=1\nLastPosition=1e300", "Track0=" + a,
       1, 0, 99, 100.01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tb::test::WriteWholeFile(Ini(), "[State]\n" + c.state + "\n[Playlist]\n" + c.playlist + "\n");
    CloseCurrentAudio();
    ReplacePlaylist({});
    LoadSessionState();
    FinishScans();
    Settle();
    EXPECT_EQ(PlaylistItems().size(), c.items);
    EXPECT_EQ(CurrentIndex(), c.current);
    ASSERT_NE(PlayStream(), 0u);
    const double position = GetPlaybackPosition();
    EXPECT_GE(position, c.lowest);
    EXPECT_LE(position, c.highest);
  }
}

}  // namespace
