#include "playback/playlist_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "app/text_utils.h"
#include "app/translation.h"
#include "playback/media_open.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/track_info.h"
#include "playback/transport.h"
#include "platform/audio/engine.h"
#include "spoken_support.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// UTF-8 text as UTF-16 with its byte-order mark, in either byte order.
std::string Utf16WithBom(const std::string& utf8, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  const auto unit = [&](char32_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  };
  for (const wchar_t c : Utf8ToWide(utf8)) {
    const auto v = static_cast<char32_t>(c);
    if (v >= 0x10000) {
      unit(0xD800 + ((v - 0x10000) >> 10));
      unit(0xDC00 + ((v - 0x10000) & 0x3FF));
    } else {
      unit(v);
    }
  }
  return out;
}

// The items as the bytes the system is given: local paths through WideToPath.
std::vector<std::string> ItemBytes(const ItemList& items) {
  std::vector<std::string> out;
  for (const std::wstring& item : items) out.push_back(WideToPath(item));
  return out;
}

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

// Entries as file managers and other players write them. "@" stands for the test folder.
TEST_F(PlaylistFiles, EntryFormsTable) {
  const std::string d = dir_;
  const struct {
    const char* what;
    std::string line;
    std::vector<std::string> items;
  } cases[] = {
      {"accents", "file://" + d + "/M%C3%BAsica/caf%C3%A9.flac", {d + "/M\xC3\xBAsica/caf\xC3\xA9.flac"}},
      {"CJK", "file://" + d + "/%E6%97%A5%E6%9C%AC%E8%AA%9E.flac", {d + "/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.flac"}},
      {"emoji", "file://" + d + "/%F0%9F%8E%B5%20x.mp3", {d + "/\xF0\x9F\x8E\xB5 x.mp3"}},
      {"lower-case escapes, raw UTF-8", "file://" + d + "/caf%c3%a9 \xC3\xA9.ogg", {d + "/caf\xC3\xA9 \xC3\xA9.ogg"}},
      {"localhost", "file://localhost" + d + "/a%20b.mp3", {d + "/a b.mp3"}},
      {"LOCALHOST, FILE:", "FILE://LOCALHOST" + d + "/c.mp3", {d + "/c.mp3"}},
      {"single slash", "file:" + d + "/e.mp3", {d + "/e.mp3"}},
      {"a name that is not UTF-8", "file://" + d + "/caf%E9.mp3", {d + "/caf\xE9.mp3"}},
      {"Windows drive", "file:///C:/Music/a.mp3", {"C:/Music/a.mp3"}},
      {"another host", "file://server/share/a.mp3", {}},
      {"escaped slash", "file://" + d + "/a%2Fb.mp3", {}},
      {"escaped NUL", "file://" + d + "/a%00b.mp3", {}},
      {"bad escape", "file://" + d + "/bad%G1.mp3", {}},
      {"cut escape", "file://" + d + "/cut%4", {}},
      {"relative", "sub/x.mp3", {d + "/sub/x.mp3"}},
      {"relative with dots", "../up.mp3", {d + "/../up.mp3"}},
      {"URL", "HTTPS://Host/Live", {"HTTPS://Host/Live"}},
      {"CD track", "cdda:///dev/sr0#3", {"cdda:///dev/sr0#3"}},
      {"other protocols", "rtmp://host/x", {}},
      {"smb", "smb://host/share/a.mp3", {}},
      {"a colon is no scheme", "pipe:cat", {d + "/pipe:cat"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tb::test::WriteWholeFile(Path("list.m3u"), c.line + "\n");
    EXPECT_EQ(ItemBytes(ReadPlaylistFile(WPath("list.m3u"))), c.items);
    tb::test::WriteWholeFile(Path("list.pls"), "[playlist]\nFile1=" + c.line + "\n");
    EXPECT_EQ(ItemBytes(ReadPlaylistFile(WPath("list.pls"))), c.items);
  }
}

TEST_F(PlaylistFiles, Utf16PlaylistsInBothByteOrders) {
  const std::string names[] = {"caf\xC3\xA9.mp3", "\xE6\x97\xA5\xE6\x9C\xAC.flac",
                               "\xF0\x9F\x8E\xB5.ogg"};
  const std::vector<std::string> want = {Path(names[0]), Path(names[1]), Path(names[2]),
                                         "http://h/s"};
  const std::string m3u =
      "#EXTM3U\r\n" + names[0] + "\r\n#EXTINF:1,x\r\n" + names[1] + "\r\n" + names[2] + "\r\nhttp://h/s\r\n";
  const std::string pls = "[playlist]\r\nFile1=" + names[0] + "\r\nFile2=" + names[1] +
                          "\r\nFile3=" + names[2] + "\r\nFile4=http://h/s\r\nNumberOfEntries=4\r\n";
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    tb::test::WriteWholeFile(Path("u.m3u"), Utf16WithBom(m3u, bigEndian));
    EXPECT_EQ(ItemBytes(ReadPlaylistFile(WPath("u.m3u"))), want);
    tb::test::WriteWholeFile(Path("u.pls"), Utf16WithBom(pls, bigEndian));
    EXPECT_EQ(ItemBytes(ReadPlaylistFile(WPath("u.pls"))), want);
  }
}

// Names that are not UTF-8 keep their bytes; Windows-1252 is only the fallback of a playlist
// that does not say it is UTF-8, for a line whose bytes name no file.
TEST_F(PlaylistFiles, NamesThatAreNotUtf8KeepTheirBytes) {
  Touch("caf\xE9.mp3");
  tb::test::WriteWholeFile(Path("ansi.m3u"), "caf\xE9.mp3\nna\xEFve.mp3\n");
  EXPECT_EQ(ItemBytes(ReadPlaylistFile(WPath("ansi.m3u"))),
            (std::vector<std::string>{Path("caf\xE9.mp3"), Path("na\xC3\xAFve.mp3")}));
  tb::test::WriteWholeFile(Path("bom.m3u"), "\xEF\xBB\xBFna\xEFve.mp3\n");
  EXPECT_EQ(ItemBytes(ReadPlaylistFile(WPath("bom.m3u"))), std::vector<std::string>{Path("na\xEFve.mp3")});
  tb::test::WriteWholeFile(Path("list.m3u8"), "na\xEFve.mp3\n");
  EXPECT_EQ(ItemBytes(ReadPlaylistFile(WPath("list.m3u8"))), std::vector<std::string>{Path("na\xEFve.mp3")});
  // A playlist in a folder whose name is not UTF-8 resolves its entries there.
  Touch("d\xFF/x.mp3");
  tb::test::WriteWholeFile(Path("d\xFF/in.m3u"), "x.mp3\n");
  EXPECT_EQ(ItemBytes(ReadPlaylistFile(PathToWide(Path("d\xFF/in.m3u")))),
            std::vector<std::string>{Path("d\xFF/x.mp3")});
}

// Entries in folders that are not here are kept as they are, and a missing folder found once
// hides no folder that exists: neither one beside it, nor one an entry names after it by another
// spelling of its path, nor one in a folder that holds files.
TEST_F(PlaylistFiles, EntriesInMissingFoldersAreKeptAndExistingFoldersStillExpand) {
  Touch("music/inner/c.ogg");
  Touch("music/a.mp3");
  Touch("file.mp3");
  tb::test::WriteWholeFile(Path("list.m3u"),
                           "gone/x.mp3\n"
                           "gone/deeper/y.mp3\n"
                           "gone\\x.mp3\n"
                           "gone/../music/inner\n"
                           "music/missing.mp3\n"
                           "music/inner\n"
                           "file.mp3/z.mp3\n"
                           "music\n"
                           "gone/w.mp3\n");
  const std::vector<std::string> want = {
      Path("gone/x.mp3"),          Path("gone/deeper/y.mp3"), Path("gone/x.mp3"),
      Path("gone/../music/inner"), Path("music/missing.mp3"), Path("music/inner/c.ogg"),
      Path("file.mp3/z.mp3"),      Path("music/a.mp3"),       Path("music/inner/c.ogg"),
      Path("gone/w.mp3")};
  EXPECT_EQ(ItemBytes(ReadPlaylistFile(WPath("list.m3u"))), want);
  // "gone/../music/inner" names no folder while "gone" is missing; once it is there, it does.
  Touch("gone/x.mp3");
  const ItemList again = ReadPlaylistFile(WPath("list.m3u"));
  ASSERT_GE(again.size(), 4u);
  EXPECT_EQ(WideToPath(again[3]), Path("gone/../music/inner/c.ogg"));
}

// A playlist that is no regular file (a pipe a program writes into) is read to its end.
TEST_F(PlaylistFiles, APlaylistReadFromAPipeIsReadWhole) {
  ASSERT_EQ(mkfifo(Path("fifo.m3u").c_str(), 0600), 0);
  std::string text = "\xEF\xBB\xBF#EXTM3U\n";
  for (int i = 0; i < 20000; ++i) text += "#EXTINF:1,T\xC3\xAFtre " + std::to_string(i) + "\nsong" + std::to_string(i) + ".mp3\n";
  // The writer waits at most 10 s for the reader to open the pipe, so a reader that never opens
  // it fails the test instead of hanging it.
  const auto oldPipeHandler = std::signal(SIGPIPE, SIG_IGN);
  bool written = false;
  std::thread writer([&] {
    int fd = -1;
    for (int i = 0; i < 1000 && fd < 0; ++i) {
      fd = open(Path("fifo.m3u").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0) return;
    fcntl(fd, F_SETFL, 0);
    size_t done = 0;
    for (ssize_t n = 0; done < text.size() && (n = write(fd, text.data() + done, text.size() - done)) > 0;) {
      done += static_cast<size_t>(n);
    }
    written = done == text.size();
    close(fd);
  });
  const ItemList got = ReadPlaylistFile(WPath("fifo.m3u"));
  writer.join();
  std::signal(SIGPIPE, oldPipeHandler);
  EXPECT_TRUE(written) << "the reader never took the whole text";
  ASSERT_EQ(got.size(), 20000u);
  EXPECT_EQ(WideToPath(got.front()), Path("song0.mp3"));
  EXPECT_EQ(WideToPath(got.back()), Path("song19999.mp3"));
}

TEST_F(PlaylistFiles, LongLinesAreNotCut) {
  const std::string name(6000, 'n');
  tb::test::WriteWholeFile(Path("long.m3u"), name + ".mp3\nnext.mp3\n");
  EXPECT_EQ(ItemBytes(ReadPlaylistFile(WPath("long.m3u"))),
            (std::vector<std::string>{Path(name + ".mp3"), Path("next.mp3")}));
}

// What the Playlist Manager saves: one line per item however odd its name, read back whole.
TEST_F(PlaylistFiles, SavedM3uReadsBackAsTheSameItems) {
  const ItemList items = {
      L"http://radio.example/live?x=1&y=2",
      PathToWide(Path("Téléchargements/日本語.flac")),
      PathToWide(Path("caf\xE9.mp3")),           // not UTF-8: its bytes as they are
      PathToWide(Path("two\nlines.mp3")),        // a line feed in a file name
      PathToWide(Path("cr\r.mp3")),
      PathToWide(Path("tab\tand %41 percent.ogg")),
      PathToWide(Path("trailing blank.mp3 ")),
      PathToWide(Path("#hash.mp3")),
      L"cdda://3",
  };
  ASSERT_TRUE(WriteM3u(WPath("saved.m3u"), items));
  const std::string text = tb::test::ReadWholeFile(Path("saved.m3u"));
  EXPECT_EQ(text.substr(0, 12), "\xEF\xBB\xBF#EXTM3U\r\n");
  // One CR LF line per item after the header, and no other line break anywhere.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(items.size() + 1));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), static_cast<long>(items.size() + 1));
  EXPECT_NE(text.find("\r\n" + Path("caf\xE9.mp3") + "\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nhttp://radio.example/live?x=1&y=2\r\n"), std::string::npos);
  EXPECT_EQ(ItemBytes(ReadPlaylistFile(WPath("saved.m3u"))), ItemBytes(items));
}

TEST_F(PlaylistFiles, AnAddressWithALineBreakStaysOnOneLine) {
  ASSERT_TRUE(WriteM3u(WPath("url.m3u"), {L"http://a.example/x\ny", L"https://b.example/ z"}));
  EXPECT_EQ(tb::test::ReadWholeFile(Path("url.m3u")),
            "\xEF\xBB\xBF#EXTM3U\r\nhttp://a.example/x%0Ay\r\nhttps://b.example/ z\r\n");
}

TEST_F(PlaylistFiles, AFailedSaveLeavesTheOldFileWhole) {
  EXPECT_FALSE(WriteM3u(WPath("no such folder/list.m3u"), {L"http://a.example/"}));
  tb::test::WriteWholeFile(Path("old.m3u"), "old\n");
  ASSERT_TRUE(fs::create_directory(Path("old.m3u.d")));
  // A folder in the way of the rename: the save fails and touches nothing.
  EXPECT_FALSE(WriteM3u(WPath("old.m3u.d"), {L"http://a.example/"}));
  EXPECT_TRUE(fs::is_directory(Path("old.m3u.d")));
  EXPECT_EQ(tb::test::ReadWholeFile(Path("old.m3u")), "old\n");
  ASSERT_TRUE(WriteM3u(WPath("old.m3u"), {L"http://a.example/"}));
  EXPECT_EQ(tb::test::ReadWholeFile(Path("old.m3u")), "\xEF\xBB\xBF#EXTM3U\r\nhttp://a.example/\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(PlaylistFiles, APlaylistCutAtTheItemLimitSaysSo) {
  InitTranslations();
  SetLanguage("en");
  SpokenTexts spoken;
  const auto lines = [](size_t n, const char* prefix) {
    std::string text;
    for (size_t i = 1; i <= n; ++i) text += prefix + std::to_string(i) + "=" + std::to_string(i) + ".mp3\n";
    return text;
  };
  std::string m3u;
  for (size_t i = 0; i <= kMaxScanItems; ++i) m3u += std::to_string(i) + ".mp3\n";
  tb::test::WriteWholeFile(Path("big.m3u"), m3u);
  EXPECT_EQ(ReadPlaylistFile(WPath("big.m3u")).size(), kMaxScanItems);
  EXPECT_EQ(spoken.Take(), std::vector<std::string>{"! Playlist too long, only the first 100000 items were loaded"});

  tb::test::WriteWholeFile(Path("big.pls"), "[playlist]\n" + lines(kMaxPlsEntries + 1, "File"));
  EXPECT_EQ(ReadPlaylistFile(WPath("big.pls")).size(), static_cast<size_t>(kMaxPlsEntries));
  EXPECT_EQ(spoken.Take(), std::vector<std::string>{"! Playlist too long, only the first 1000 items were loaded"});

  // Exactly at the limit nothing is cut.
  tb::test::WriteWholeFile(Path("full.pls"), "[playlist]\n" + lines(kMaxPlsEntries, "File"));
  EXPECT_EQ(ReadPlaylistFile(WPath("full.pls")).size(), static_cast<size_t>(kMaxPlsEntries));
  m3u.erase(m3u.rfind('\n', m3u.size() - 2) + 1);
  tb::test::WriteWholeFile(Path("full.m3u"), m3u + "# a comment after the last entry\n");
  EXPECT_EQ(ReadPlaylistFile(WPath("full.m3u")).size(), kMaxScanItems);
  EXPECT_TRUE(spoken.Take().empty());
}

TEST(PlaylistExtensions, Table) {
  EXPECT_TRUE(IsPlaylistFile(L"/x/disc.CUE"));
  EXPECT_TRUE(IsCdItem(L"CDDA://3"));
  EXPECT_FALSE(IsCdItem(L"/music/cdda/a.mp3"));
  EXPECT_TRUE(IsPlaylistFile(L"/x/list.M3U"));
  EXPECT_TRUE(IsPlaylistFile(L"a.Pls"));
  EXPECT_TRUE(IsPlaylistFile(L"a.m3u8"));
  EXPECT_FALSE(IsPlaylistFile(L"a.mp3"));
  EXPECT_FALSE(IsPlaylistFile(L"m3u"));
  EXPECT_FALSE(IsPlaylistFile(L""));
  EXPECT_TRUE(IsAudioExtension(L".MP3"));
  EXPECT_TRUE(IsAudioExtension(L".dsf"));
  EXPECT_TRUE(IsAudioExtension(L".MKA"));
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

// A FIFO waits in its open until a writer comes: one in a scanned folder, named as a sheet or as
// audio, is left out rather than holding the scan (and the exit that waits for it).
TEST_F(PlaylistFiles, ScanLeavesOutFifos) {
  Touch("root/a.mp3");
  for (const char* name : {"root/pipe.cue", "root/pipe.mp3"}) {
    ASSERT_EQ(mkfifo(Path(name).c_str(), 0600), 0) << name;
  }
  auto scan = std::async(std::launch::async, [this] {
    ItemList scanned, neighbours;
    ScanFolder(WPath("root"), scanned, 0);
    ListFolderOf(WPath("root/a.mp3"), neighbours);
    return std::make_pair(scanned, neighbours);
  });
  if (scan.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    for (const char* name : {"root/pipe.cue", "root/pipe.mp3"}) {  // lets the waiting open go
      close(open(Path(name).c_str(), O_WRONLY | O_NONBLOCK));
    }
    FAIL() << "the scan still waited on a FIFO after 20 s";
  }
  const auto [scanned, neighbours] = scan.get();
  EXPECT_EQ(scanned, ItemList{WPath("root/a.mp3")});
  EXPECT_EQ(neighbours, ItemList{WPath("root/a.mp3")});
}

// Once the program stops, the folders a playlist names are no longer read: shut-down does not wait
// for a listing of each (the watches count the opening of each folder).
TEST_F(PlaylistFiles, AStoppedScanReadsNoFolderThePlaylistNames) {
  const std::vector<std::string> folders = {"a", "b", "c"};
  for (const std::string& folder : folders) Touch(folder + "/in.mp3");
  tb::test::WriteWholeFile(Path("list.m3u"), "a\nb\nc\nafter.mp3\n");
  const auto opensWhileReading = [&] {
    std::vector<std::unique_ptr<tb::test::FileOpenWatch>> watches;
    for (const std::string& folder : folders) {
      watches.push_back(std::make_unique<tb::test::FileOpenWatch>(Path(folder)));
    }
    const ItemList items = ReadPlaylistFile(WPath("list.m3u"));
    int opens = 0;
    for (const auto& watch : watches) {
      watch->WaitForOpens(1, std::chrono::milliseconds(50));  // reads what was already queued
      opens += watch->Opens();
    }
    return std::make_pair(items, opens);
  };
  EXPECT_EQ(opensWhileReading(),
            std::make_pair(ItemList{WPath("a/in.mp3"), WPath("b/in.mp3"), WPath("c/in.mp3"),
                                    WPath("after.mp3")},
                           3));
  SetScanCheck([] { return false; });
  const auto stopped = opensWhileReading();
  SetScanCheck(nullptr);
  EXPECT_EQ(stopped, std::make_pair(ItemList{WPath("after.mp3")}, 0));
}

// A name that is not UTF-8, of a file or of a folder, is scanned and listed with its bytes.
TEST_F(PlaylistFiles, FolderScansKeepNamesThatAreNotUtf8) {
  Touch("m/caf\xE9.mp3");
  Touch("m/d\xFF/in.ogg");
  Touch("m/z.mka");
  ItemList out;
  ScanFolder(PathToWide(Path("m")), out, 0);
  EXPECT_EQ(ItemBytes(out), (std::vector<std::string>{Path("m/caf\xE9.mp3"), Path("m/d\xFF/in.ogg"),
                                                      Path("m/z.mka")}));
  EXPECT_EQ(ListFolderOf(PathToWide(Path("m/z.mka")), out), 1);
  EXPECT_EQ(ItemBytes(out), (std::vector<std::string>{Path("m/caf\xE9.mp3"), Path("m/z.mka")}));
  tb::test::WriteWholeFile(Path("list.m3u"), "m/d\xFF\n");
  EXPECT_EQ(ItemBytes(ReadPlaylistFile(WPath("list.m3u"))),
            std::vector<std::string>{Path("m/d\xFF/in.ogg")});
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

// A BIN/CUE image made here: two audio tracks (3 s and 2 s of CD-DA from sox) and a data track,
// with CUE titles, opened the ways a user opens one.
class CueSheets : public PlaylistFiles {
 protected:
  void SetUp() override {
    PlaylistFiles::SetUp();
    if (!tb::test::HasTool("sox")) GTEST_SKIP() << "sox is needed to make the disc image";
    ASSERT_EQ(tb::test::RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e",
                                 "signed-integer", "-L", "-t", "raw", Path("disc.bin"), "synth",
                                 "6", "sine", "440"}),
              0);
    tb::test::WriteWholeFile(Path("disc.cue"), kSheet);
    InitTranslations();
    SetLanguage("en");
  }

  static constexpr const char* kSheet =
      "PERFORMER \"Bj\xC3\xB6rk\"\r\n"
      "TITLE \"\xC3\x81lbum\"\r\n"
      "FILE \"disc.bin\" BINARY\r\n"
      "  TRACK 01 AUDIO\r\n"
      "    TITLE \"Caf\xC3\xA9\"\r\n"
      "    INDEX 01 00:00:00\r\n"
      "  TRACK 02 AUDIO\r\n"
      "    TITLE \"\xE6\x97\xA5\xE6\x9C\xAC\"\r\n"
      "    PERFORMER \"Other\"\r\n"
      "    INDEX 01 00:03:00\r\n"
      "  TRACK 03 MODE1/2352\r\n"
      "    INDEX 01 00:05:00\r\n";

  std::wstring Track(int n) const { return L"cdda://" + WPath("disc.cue") + L"#" + std::to_wstring(n); }
  SpokenTexts spoken_;
};

TEST_F(CueSheets, ASheetGivesItsAudioTracks) {
  const ItemList tracks = {Track(1), Track(2)};
  EXPECT_EQ(ReadPlaylistFile(WPath("disc.cue")), tracks);
  // Named by a playlist, relative or as a file URI, the sheet gives its tracks there.
  tb::test::WriteWholeFile(Path("list.m3u"), "before.mp3\ndisc.cue\nfile://" + dir_ + "/disc.cue\n");
  ItemList want = {WPath("before.mp3")};
  want.insert(want.end(), tracks.begin(), tracks.end());
  want.insert(want.end(), tracks.begin(), tracks.end());
  EXPECT_EQ(ReadPlaylistFile(WPath("list.m3u")), want);
  EXPECT_TRUE(spoken_.Take().empty());
}

TEST_F(CueSheets, ASheetTheImageReaderCannotPlayIsSaid) {
  const struct {
    const char* name;
    std::string sheet;
    const char* said;
  } cases[] = {
      {"other.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
       "! Cannot play file: other.cue, Unsupported file format."},
      {"empty.cue", "REM nothing here\n", "! Cannot play file: empty.cue, Could not open the file."},
      {"missing.cue", "", "! Cannot play file: missing.cue, Could not open the file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.sheet.empty()) tb::test::WriteWholeFile(Path(c.name), c.sheet);
    EXPECT_TRUE(ReadPlaylistFile(WPath(c.name)).empty());
    EXPECT_EQ(spoken_.Take(), std::vector<std::string>{c.said});
  }
}

// The player opens a CD item through the engine's CD reader and shows the sheet's texts.
TEST_F(CueSheets, TheTracksPlayThroughThePlayer) {
  ASSERT_TRUE(tb::audio::InitEngine(0, 44100));
  ReplacePlaylist(ReadPlaylistFile(WPath("disc.cue")));
  ASSERT_EQ(PlaylistItems().size(), 2u);
  PlayIndex(1, true);
  EXPECT_EQ(CurrentIndex(), 1);
  ASSERT_NE(PlayStream(), 0u);
  EXPECT_EQ(tb::audio::GetActiveState(PlayStream()), tb::audio::ActiveState::Playing);
  EXPECT_EQ(GetTitleText(), L"Other - \x65E5\x672C");
  EXPECT_EQ(GetTrackText(), L"2");
  EXPECT_EQ(GetAlbumText(), L"\x00C1lbum");
  EXPECT_EQ(GetDurationText(), L"0:02");
  PlayIndex(0, true);
  EXPECT_EQ(GetTitleText(), L"Bj\x00F6rk - Caf\x00E9");
  EXPECT_EQ(GetDurationText(), L"0:03");
  // The default drive is absent here: the item fails like a missing file.
  ReplacePlaylist({L"cdda://1", Track(2)});
  PlayIndex(0, true);
  EXPECT_EQ(CurrentIndex(), 1);
  EXPECT_NE(PlayStream(), 0u);
  CloseCurrentAudio();
  tb::audio::FreeEngine();
  ReplacePlaylist({});
}

// A folder of rips as a ripper leaves it: a sheet beside the FLAC it cuts, a BIN image with its
// sheet in a subfolder, a sheet whose file is gone, and WebM files with and without a picture.
TEST_F(CueSheets, AFolderScanListsTheSheetsTracksInPlaceOfTheirFiles) {
  fs::create_directories(Path("rips/image"));
  fs::copy_file(Path("disc.bin"), Path("rips/image/disc.bin"));
  fs::copy_file(Path("disc.cue"), Path("rips/image/disc.cue"));
  ASSERT_EQ(tb::test::RunTool({"sox", "-n", "-r", "44100", "-c", "2", Path("rips/Album.flac"),
                               "synth", "3", "sine", "440"}),
            0);
  tb::test::WriteWholeFile(Path("rips/Album.cue"),
                           "FILE \"Album.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                           "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
  tb::test::WriteWholeFile(Path("rips/broken.cue"),
                           "FILE \"nothing.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  Touch("rips/a.mp3");
  Touch("rips/z.mp3");
  ASSERT_EQ(tb::test::RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=0.3", "-c:a",
                               "libopus", Path("rips/voice.webm")}),
            0);
  ASSERT_EQ(tb::test::RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                               "testsrc=d=0.3:s=32x32", "-c:v", "libvpx", Path("rips/film.webm")}),
            0);
  const auto cd = [this](const std::string& sheet, int n) {
    return L"cdda://" + WPath(sheet) + L"#" + std::to_wstring(n);
  };
  const ItemList want = {WPath("rips/a.mp3"),          cd("rips/Album.cue", 1),
                         cd("rips/Album.cue", 2),      cd("rips/image/disc.cue", 1),
                         cd("rips/image/disc.cue", 2), WPath("rips/voice.webm"),
                         WPath("rips/z.mp3")};
  ItemList out;
  ScanFolder(WPath("rips"), out, 0);
  EXPECT_EQ(out, want);
  EXPECT_TRUE(spoken_.Take().empty());
  // The folder of one file opened with its neighbours keeps the sound-only WebM too.
  EXPECT_EQ(ListFolderOf(WPath("rips/z.mp3"), out), 3);
  EXPECT_EQ(out, (ItemList{WPath("rips/a.mp3"), WPath("rips/Album.flac"), WPath("rips/voice.webm"),
                           WPath("rips/z.mp3")}));
}

// A sheet is outside input: a file it names outside its folder is never read there, and that is
// said when the sheet is opened, unless the file is found beside the sheet.
TEST_F(CueSheets, ASheetNamingAFileOutsideItsFolderSaysSo) {
  fs::create_directories(Path("sheets"));
  ASSERT_EQ(tb::test::RunTool({"sox", "-n", "-r", "44100", "-c", "2", Path("x.flac"), "synth",
                               "1", "sine", "440"}),
            0);
  tb::test::WriteWholeFile(Path("sheets/out.cue"),
                           "FILE \"..\\x.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  EXPECT_EQ(ReadPlaylistFile(WPath("sheets/out.cue")).size(), 1u);
  EXPECT_EQ(spoken_.Take(), std::vector<std::string>{
                                "! Cannot play file: out.cue, The sheet names a file outside its "
                                "folder."});
  fs::copy_file(Path("x.flac"), Path("sheets/x.flac"));
  EXPECT_EQ(ReadPlaylistFile(WPath("sheets/out.cue")).size(), 1u);
  EXPECT_TRUE(spoken_.Take().empty());
}

// The usual rip: one FLAC with a Latin-1 sheet that still names the WAV it was made from, and
// a track whose file is gone. The sheet gives every audio track; each plays with the sheet's
// texts and its own length, and the missing one gives way to the next item.
TEST_F(CueSheets, ARipToAnAudioFilePlaysItsTracks) {
  ASSERT_EQ(tb::test::RunTool({"sox", "-n", "-r", "44100", "-c", "2", Path("rip.flac"), "synth",
                               "3", "sine", "440"}),
            0);
  tb::test::WriteWholeFile(Path("rip.cue"),
                           "PERFORMER \"Interpr\xE8te\"\nTITLE \"\xC9t\xE9\"\nFILE \"rip.wav\" WAVE\n"
                           "  TRACK 01 AUDIO\n    TITLE \"Caf\xE9\"\n    INDEX 01 00:00:00\n"
                           "  TRACK 02 AUDIO\n    TITLE \"Deux\"\n    INDEX 01 00:01:00\n"
                           "FILE \"gone.flac\" WAVE\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
  const auto track = [this](int n) { return L"cdda://" + WPath("rip.cue") + L"#" + std::to_wstring(n); };
  EXPECT_EQ(ReadPlaylistFile(WPath("rip.cue")), (ItemList{track(1), track(2), track(3)}));
  EXPECT_TRUE(spoken_.Take().empty());
  ASSERT_TRUE(tb::audio::InitEngine(0, 44100));
  ReplacePlaylist(ReadPlaylistFile(WPath("rip.cue")));
  PlayIndex(1, true);
  ASSERT_NE(PlayStream(), 0u);
  EXPECT_EQ(GetTitleText(), L"Interpr\x00E8te - Deux");
  EXPECT_EQ(GetTrackText(), L"2");
  EXPECT_EQ(GetAlbumText(), L"\x00C9t\x00E9");
  EXPECT_EQ(GetDurationText(), L"0:02");
  ReplacePlaylist({track(3), track(1)});
  PlayIndex(0, true);
  EXPECT_EQ(CurrentIndex(), 1);
  ASSERT_NE(PlayStream(), 0u);
  EXPECT_EQ(GetTitleText(), L"Interpr\x00E8te - Caf\x00E9");
  EXPECT_EQ(GetDurationText(), L"0:01");
  CloseCurrentAudio();
  tb::audio::FreeEngine();
  ReplacePlaylist({});
}

// A name typed in the Save chooser without an extension gets ".m3u"; a dot in a folder's name is
// not the file's extension.
TEST(PlaylistFileNames, AnM3uNameWithoutExtensionGetsOne) {
  const struct {
    const wchar_t* typed;
    const wchar_t* saved;
  } cases[] = {
      {L"/home/u/Radios pr\x00E9" L"f\x00E9r\x00E9" L"es",
       L"/home/u/Radios pr\x00E9" L"f\x00E9r\x00E9" L"es.m3u"},
      {L"/home/u/favoris.m3u", L"/home/u/favoris.m3u"},
      {L"/home/u/list.M3U8", L"/home/u/list.M3U8"},
      {L"/home/u/\x00E9t\x00E9.v2/radio", L"/home/u/\x00E9t\x00E9.v2/radio.m3u"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithM3uExtension(c.typed), c.saved) << c.typed;
}

}  // namespace
