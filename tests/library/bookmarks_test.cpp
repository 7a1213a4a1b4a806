// Bookmarks on real files and a real database: adding one at the current position, and jumping
// to one, which seeks in the bookmark's own item only.
#include "library/bookmarks.h"

#include <gtest/gtest.h>

#include "app/task_runner.h"
#include "app/text_utils.h"
#include "library/store/database.h"
#include "platform/audio/engine.h"
#include "playback/media_open.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/transport.h"
#include "test_support.h"

namespace audio = tb::audio;

namespace {

// The suite makes three 60-second silent mono 8 kHz FLAC files once; each test then gets a fresh
// audio engine, its own database folder and an empty playlist.
class Bookmarks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = tb::test::MakeTempDir("bookmark_files");
    for (const char* name : {"a.flac", "b.flac", "c.flac"}) {
      // Each file is made by sox, and the tool must exit with 0 or the suite stops.
      ASSERT_EQ(tb::test::RunTool(
                    {"sox", "-n", "-r", "8000", "-c", "1", files_ + "/" + name, "trim", "0", "60"}),
                0);
    }
  }
  static void TearDownTestSuite() { tb::test::RemoveTree(files_); }

  void SetUp() override {
    ASSERT_TRUE(audio::InitEngine(0, 44100));
    data_ = tb::test::MakeTempDir("bookmark_data");
    ASSERT_TRUE(OpenDatabaseInFolder(Utf8ToWide(data_)));
    ReplacePlaylist({});
  }
  // The current audio is closed before the engine is freed, and the database is closed before its
  // folder is removed.
  void TearDown() override {
    CloseCurrentAudio();
    audio::FreeEngine();
    CloseDatabase();
    tb::test::RemoveTree(data_);
  }

  static std::wstring Item(const char* name) { return Utf8ToWide(files_ + "/" + name); }

  static std::string files_;
  std::string data_;
};
std::string Bookmarks::files_;

TEST_F(Bookmarks, AddedAtTheCurrentPositionOnlyWithACurrentItem) {
  AddCurrentBookmark();  // empty playlist: nothing
  // Waiting for the background tasks comes before reading the bookmarks, since storing happens off
  // this thread.
  ASSERT_TRUE(WaitForTasks(std::chrono::seconds(30)));
  EXPECT_TRUE(GetBookmarks().empty());
  ReplacePlaylist({Item("a.flac")});
  PlayIndex(0, true);
  SeekTo(12.5);
  AddCurrentBookmark();  // stored on the store's writer
  ASSERT_TRUE(WaitForTasks(std::chrono::seconds(30))) << "the bookmark was never stored";
  const std::vector<Bookmark> all = GetBookmarks();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].path, Item("a.flac"));
  EXPECT_NEAR(all[0].position, 12.5, 0.2);
  // The display shows the file name and the position as m:ss with the seconds truncated, so 12.5
  // shows as 0:12.
  EXPECT_EQ(BookmarkDisplay(all[0]), L"a.flac @ 0:12");
}

TEST_F(Bookmarks, JumpPlaysTheBookmarksItemAndSeeks) {
  const struct {
    const char* name;
    const char* bookmarked;
    size_t playlistSize;  // after the jump
    int index;
  } cases[] = {
      {"the item already playing", "a.flac", 3, 0},
      {"another item of the playlist", "c.flac", 3, 2},
      {"a file not in the playlist", "b.flac", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Index 1 names a file that does not exist; b.flac is outside this playlist, and jumping to it
    // leaves a playlist of only that item.
    ReplacePlaylist({Item("a.flac"), Item("x/missing.flac"), Item("c.flac")});
    PlayIndex(0, true);
    // The handle taken before the jump shows whether the already playing item was reopened or only
    // sought.
    const audio::Handle before = PlayStream();
    Bookmark bookmark;
    bookmark.path = Item(c.bookmarked);
    bookmark.position = 42.0;
    EXPECT_TRUE(JumpToBookmark(bookmark));
    EXPECT_EQ(PlaylistItems().size(), c.playlistSize);
    EXPECT_EQ(CurrentIndex(), c.index);
    EXPECT_EQ(*CurrentItem(), Item(c.bookmarked));
    EXPECT_NEAR(GetPlaybackPosition(), 42.0, 0.2);
    if (c.index == 0 && c.playlistSize == 3) {
      EXPECT_EQ(PlayStream(), before);  // only sought, not reopened
    }
  }
}

}  // namespace
