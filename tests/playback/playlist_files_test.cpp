#include "playback/playlist_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/text_utils.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

class PlaylistFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tb::test::MakeTempDir("playlist"); }
  void TearDown() override { tb::test::RemoveTree(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::wstring WPath(const std::string& name) const { return Utf8ToWide(Path(name)); }
  void Touch(const std::string& name) const {
    fs::create_directories(fs::path(Path(name)).parent_path());
    tb::test::WriteWholeFile(Path(name), "x");
  }

  std::string dir_;
};

TEST_F(PlaylistFiles, M3uEntriesAreResolvedAgainstThePlaylistFolder) {
  tb::test::WriteWholeFile(Path("list.m3u"),
                           "#EXTM3U\r\n"
                           "a.mp3\r\n"
                           "# a comment\r\n"
                           "  \tsub\\b.flac \t \r\n"
                           "/abs/x.ogg\n"
                           "D:\\x.ogg\n"
                           "HTTP://Radio.Example/STREAM\n"
                           "\n");
  const ItemList got = ReadPlaylistFile(WPath("list.m3u"));
  const ItemList want = {WPath("a.mp3"), WPath("sub/b.flac"), L"/abs/x.ogg", L"D:\\x.ogg",
                         L"HTTP://Radio.Example/STREAM"};
  EXPECT_EQ(got, want);
}

TEST_F(PlaylistFiles, M3uLinesAreUtf8OrWindows1252EachOnItsOwn) {
  tb::test::WriteWholeFile(Path("utf8.m3u8"), "\xEF\xBB\xBF" "caf\xC3\xA9.mp3\n");
  EXPECT_EQ(ReadPlaylistFile(WPath("utf8.m3u8")), ItemList{WPath("caf\xC3\xA9.mp3")});

  tb::test::WriteWholeFile(Path("ansi.m3u"), "caf\xE9.mp3\n\x80uro \xC3\xA9.mp3\n");
  EXPECT_EQ(ReadPlaylistFile(WPath("ansi.m3u")),
            (ItemList{WPath("caf\xC3\xA9.mp3"), WPath("\xE2\x82\xACuro \xC3\x83\xC2\xA9.mp3")}));
}

TEST_F(PlaylistFiles, AFolderEntryBecomesItsAudioFilesInNameOrder) {
  Touch("music/b.mp3");
  Touch("music/A.flac");
  Touch("music/notes.txt");
  Touch("music/inner/c.ogg");
  tb::test::WriteWholeFile(Path("list.m3u"), "music\nafter.mp3\n");
  const ItemList want = {WPath("music/A.flac"), WPath("music/b.mp3"), WPath("music/inner/c.ogg"),
                         WPath("after.mp3")};
  EXPECT_EQ(ReadPlaylistFile(WPath("list.m3u")), want);
}

TEST_F(PlaylistFiles, PlsStopsAtTheFirstGap) {
  tb::test::WriteWholeFile(Path("list.PLS"),
                           "[Playlist]\nNumberOfEntries=3\nFile1=one.mp3\nTitle1=One\n"
                           "file2=http://host:8000/live\nFile4=four.mp3\n");
  EXPECT_EQ(ReadPlaylistFile(WPath("list.PLS")),
            (ItemList{WPath("one.mp3"), L"http://host:8000/live"}));
}

TEST_F(PlaylistFiles, UnreadableOrNamelessPlaylistsGiveNothing) {
  EXPECT_TRUE(ReadPlaylistFile(WPath("missing.m3u")).empty());
  EXPECT_TRUE(ReadPlaylistFile(WPath("missing.pls")).empty());
  EXPECT_TRUE(ReadPlaylistFile(L"nodot").empty());
  EXPECT_TRUE(ReadPlaylistFile(L"").empty());
  tb::test::WriteWholeFile(Path("list.txt"), "a.mp3\n");
  EXPECT_EQ(ReadPlaylistFile(WPath("list.txt")), ItemList{WPath("a.mp3")});  // read as M3U
}

TEST(PlaylistExtensions, Table) {
  EXPECT_TRUE(IsPlaylistFile(L"/x/list.M3U"));
  EXPECT_TRUE(IsPlaylistFile(L"a.Pls"));
  EXPECT_TRUE(IsPlaylistFile(L"a.m3u8"));
  EXPECT_FALSE(IsPlaylistFile(L"a.mp3"));
  EXPECT_FALSE(IsPlaylistFile(L"m3u"));
  EXPECT_FALSE(IsPlaylistFile(L""));
  EXPECT_TRUE(IsAudioExtension(L".MP3"));
  EXPECT_TRUE(IsAudioExtension(L".dsf"));
  EXPECT_FALSE(IsAudioExtension(L".mp4"));
  EXPECT_FALSE(IsAudioExtension(L"mp3"));
}

TEST_F(PlaylistFiles, ScanReachesThirtyTwoLevelsAndNoDeeper) {
  std::string deep = "root";
  for (int i = 0; i < 32; ++i) deep += "/d";
  Touch(deep + "/level32.mp3");
  Touch(deep + "/d/level33.mp3");
  ItemList out;
  ScanFolder(WPath("root"), out, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], WPath(deep + "/level32.mp3"));
}

TEST_F(PlaylistFiles, ScanDoesNotFollowSymbolicLinks) {
  Touch("root/a.mp3");
  ASSERT_EQ(symlink(Path("root").c_str(), Path("root/loop").c_str()), 0);
  ASSERT_EQ(symlink(Path("root/a.mp3").c_str(), Path("root/link.mp3").c_str()), 0);
  ItemList out;
  ScanFolder(WPath("root"), out, 0);
  EXPECT_EQ(out, ItemList{WPath("root/a.mp3")});
}

TEST_F(PlaylistFiles, ListFolderOfFindsThePathAmongItsNeighbours) {
  Touch("m/a.mp3");
  Touch("m/b.mp3");
  Touch("m/B.mp3");
  Touch("m/c.txt");
  Touch("m/sub/d.mp3");
  ItemList out = {L"stale"};
  EXPECT_EQ(ListFolderOf(WPath("m/b.mp3"), out), 2);
  EXPECT_EQ(out, (ItemList{WPath("m/a.mp3"), WPath("m/B.mp3"), WPath("m/b.mp3")}));
  // Names compare exactly: a file name that differs only in case is another file.
  EXPECT_EQ(ListFolderOf(WPath("m/A.mp3"), out), 0);
  EXPECT_EQ(ListFolderOf(WPath("m/c.txt"), out), 0);
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(ListFolderOf(L"bare.mp3", out), 0);
  EXPECT_EQ(out, ItemList{L"bare.mp3"});
  EXPECT_EQ(ListFolderOf(WPath("gone/x.mp3"), out), 0);
  EXPECT_EQ(out, ItemList{WPath("gone/x.mp3")});
}

}  // namespace
