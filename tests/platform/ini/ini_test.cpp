// INI lookup rules, rewrites that keep what they do not touch, line-break safety, the
// temporary-file save (through symbolic links, killed part-way) and the removal of what a killed
// save left.
#include "platform/ini/ini.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/file_writer.h"
#include "test_support.h"

namespace {

// Written with LF; the tests also read it with CR LF line ends.
const char kSample[] =
    "; settings written by hand\n"
    "Orphan=before any section\n"
    "[Playback]\n"
    "  Volume =  80  \n"
    "volume=99\n"
    "Name=\"quoted value\"\n"
    "Single='x'\n"
    "Inner=a \"b\" c\n"
    "Half=\"abc\n"
    "Mixed=\"abc'\n"
    "JustQuote=\"\n"
    "TwoQuotes=\"\"\n"
    "Spaced=\"  kept  \"\n"
    "Empty=\n"
    "Blank=   \n"
    "NoEquals line\n"
    "; Hidden=comment\n"
    "Eq=a=b\n"
    "Num=  -12abc\n"
    "Plus=+7\n"
    "Sign=- 5\n"
    "Big=99999999999\n"
    "Neg=-99999999999\n"
    "Max=2147483647\n"
    "Min=-2147483648\n"
    "Garbage=abc\n"
    "QuotedNum=\"42\"\n"
    "Hex=0x10\n"
    "Unicode=\xC3\xA9\xC3\xA8\xE2\x82\xAC\xF0\x9F\x8E\xB5z\n"
    "[ other section ]\n"
    "Key=other\n"
    "[Broken\n"
    "Stray=after a broken header\n"
    "[a]b]\n"
    "Inside=brackets\n"
    "[PLAYBACK]\n"
    "Volume=1\n"
    "Late=only in the second copy\n";

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

struct StringCase {
  const char* section;
  const char* key;
  const char* defaultValue;
  size_t bufferSize;
  const char* expected;
};

const StringCase kStringCases[] = {
    {"Playback", "Volume", "", kIniNoLimit, "80"},
    {"playback", "VOLUME", "", kIniNoLimit, "80"},          // names ignore ASCII case
    {"Playback", "Name", "", kIniNoLimit, "quoted value"},  // one pair of quotes removed
    {"Playback", "Single", "", kIniNoLimit, "x"},
    {"Playback", "Inner", "", kIniNoLimit, "a \"b\" c"},
    {"Playback", "Half", "", kIniNoLimit, "\"abc"},
    {"Playback", "Mixed", "", kIniNoLimit, "\"abc'"},
    {"Playback", "JustQuote", "", kIniNoLimit, "\""},
    {"Playback", "TwoQuotes", "d", kIniNoLimit, ""},
    {"Playback", "Spaced", "", kIniNoLimit, "  kept  "},
    {"Playback", "Empty", "d", kIniNoLimit, ""},  // present but empty: not the default
    {"Playback", "Blank", "d", kIniNoLimit, ""},
    {"Playback", "NoEquals line", "d", kIniNoLimit, "d"},
    {"Playback", "Hidden", "d", kIniNoLimit, "d"},  // comments are never read
    {"Playback", "; Hidden", "d", kIniNoLimit, "d"},
    {"Playback", "Eq", "", kIniNoLimit, "a=b"},
    {"Playback", "Late", "d", kIniNoLimit, "d"},  // only the first matching section counts
    {"Playback", "Missing", "def  ", kIniNoLimit, "def"},  // trailing blanks of the default go
    {"Playback", "Missing", "  def", kIniNoLimit, "  def"},
    {"Nowhere", "Volume", "dflt", kIniNoLimit, "dflt"},
    {"", "Orphan", "d", kIniNoLimit, "d"},  // keys before the first section are never read
    {"other section", "Key", "", kIniNoLimit, "other"},  // section names are trimmed
    {" OTHER SECTION ", "key", "", kIniNoLimit, "other"},
    {"Broken", "Stray", "d", kIniNoLimit, "d"},
    {"other section", "Stray", "", kIniNoLimit, "after a broken header"},
    {"a]b", "Inside", "", kIniNoLimit, "brackets"},  // name runs to the last ']'
    // Buffer sizes count characters, keep n - 1 of them and never split a UTF-8 sequence.
    {"Playback", "Name", "", 6, "quote"},
    {"Playback", "Name", "", 1, ""},
    {"Playback", "Name", "", 0, ""},
    {"Playback", "Missing", "default", 4, "def"},
    {"Playback", "Unicode", "", 3, "\xC3\xA9\xC3\xA8"},
    {"Playback", "Unicode", "", 5, "\xC3\xA9\xC3\xA8\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
    {"Playback", "Unicode", "", 100, "\xC3\xA9\xC3\xA8\xE2\x82\xAC\xF0\x9F\x8E\xB5z"},
};

struct IntCase {
  const char* key;
  int defaultValue;
  int expected;
};

const IntCase kIntCases[] = {
    {"Volume", 5, 80},
    {"Num", 5, -12},  // reading stops at the first character that is no digit
    {"Plus", 5, 7},
    {"Sign", 5, 0},
    {"Garbage", 5, 0},
    {"Big", 5, INT_MAX},  // beyond 32 bits: the nearest end of the range
    {"Neg", 5, INT_MIN},
    {"Max", 5, INT_MAX},
    {"Min", 5, INT_MIN},
    {"QuotedNum", 5, 42},
    {"Hex", 5, 0},  // decimal digits only
    {"Empty", 5, 5},
    {"Blank", 5, 5},
    {"Missing", 5, 5},
    {"Name", 5, 0},
};

class IniLookup : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    text = kSample;
    if (GetParam()) text = "\xEF\xBB\xBF" + WithCrLf(text);
    file.Parse(text);
  }
  std::string text;
  IniFile file;
};

// Read through once, a section gives every key line GetString looks in, in the file's order: the
// first of each name is what GetString finds.
TEST_P(IniLookup, ReadingThroughFindsWhatTheIndexFinds) {
  const struct {
    const char* section;
    std::vector<std::string> names;  // every key line of the section, in order
  } cases[] = {
      {"playback",
       {"Volume", "volume", "Name", "Single", "Inner", "Half", "Mixed", "JustQuote", "TwoQuotes",
        "Spaced", "Empty", "Blank", "Eq", "Num", "Plus", "Sign", "Big", "Neg", "Max", "Min",
        "Garbage", "QuotedNum", "Hex", "Unicode"}},
      {" Other Section ", {"Key", "Stray"}},
      {"a]b", {"Inside"}},
      {"Nowhere", {}},
      {"", {}},  // keys before the first section are never read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    std::vector<std::string> names;
    ForEachIniKey(text, c.section, [&](std::string_view name, std::string_view value) {
      const bool first = std::none_of(names.begin(), names.end(), [&](const std::string& seen) {
        return strcasecmp(seen.c_str(), std::string(name).c_str()) == 0;
      });
      if (first) {
        EXPECT_EQ(value, file.GetString(c.section, name, "<missing>")) << name;
      }
      names.emplace_back(name);
    });
    EXPECT_EQ(names, c.names);
  }
  EXPECT_EQ(IniLineCount(text), file.LineCount());
  for (const char* other : {"", "a", "a\n", "\n\n", "a\r\nb", "\xEF\xBB\xBF"}) {
    IniFile parsed;
    parsed.Parse(other);
    EXPECT_EQ(IniLineCount(other), parsed.LineCount()) << other;
  }
}

TEST_P(IniLookup, StringRules) {
  for (const StringCase& c : kStringCases) {
    EXPECT_EQ(file.GetString(c.section, c.key, c.defaultValue, c.bufferSize), c.expected)
        << "[" << c.section << "] " << c.key << " buffer " << c.bufferSize;
  }
}

TEST_P(IniLookup, IntRules) {
  for (const IntCase& c : kIntCases) {
    EXPECT_EQ(file.GetInt("Playback", c.key, c.defaultValue), c.expected) << c.key;
  }
}

TEST_P(IniLookup, UnchangedFileIsWrittenBackAsItWas) {
  std::string expected = kSample;
  if (GetParam()) expected = "\xEF\xBB\xBF" + WithCrLf(expected);
  EXPECT_EQ(file.Text(), expected);
}

TEST_P(IniLookup, ChangingOneKeyChangesOnlyItsLine) {
  ASSERT_TRUE(file.SetString("PLAYBACK", "VOLUME", "55"));
  std::string expected = kSample;
  expected.replace(expected.find("  Volume =  80  \n"), 17, "Volume=55\n");
  if (GetParam()) expected = "\xEF\xBB\xBF" + WithCrLf(expected);
  EXPECT_EQ(file.Text(), expected);
  EXPECT_EQ(file.GetInt("Playback", "Volume", 0), 55);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, IniLookup, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CrLfWithMark" : "Lf"; });

TEST(IniWrite, NewKeysAndSectionsGoWhereWindowsPutsThem) {
  IniFile file;
  file.Parse("[A]\nx=1\n; about B\n\n[B]\n");
  ASSERT_TRUE(file.SetString("a", "y", "2"));
  ASSERT_TRUE(file.SetString("B", "z", "3"));
  ASSERT_TRUE(file.SetString("C", "w", "4"));
  ASSERT_TRUE(file.SetString("C", "v", "5"));
  EXPECT_EQ(file.Text(), "[A]\nx=1\ny=2\n; about B\n\n[B]\nz=3\n\n[C]\nw=4\nv=5\n");

  IniFile fresh;
  ASSERT_TRUE(fresh.SetString("S", "k", "v"));
  EXPECT_EQ(fresh.Text(), "[S]\nk=v\n");
}

TEST(IniWrite, LineBreakCannotAddKeyOrSection) {
  IniFile file;
  ASSERT_TRUE(file.SetString("S", "Path", "/music/a\r\nEvil=1\n[Other]\nX=2"));
  ASSERT_TRUE(file.SetString("S", "Lf", "one\ntwo=2"));
  ASSERT_TRUE(file.SetString("S", "Cr", "one\rthree=3"));
  ASSERT_TRUE(file.SetString("S", "Nul", std::string("one\0four=4", 10)));
  ASSERT_TRUE(file.SetString("S\nInjected=1", "k", "v"));
  ASSERT_TRUE(file.ReplaceSection("R", {{"a", "x\nb=y"}, {"c\nd", "z"}}));
  EXPECT_EQ(file.Text(), "[S]\nPath=/music/a\nLf=one\nCr=one\nNul=one\nk=v\n\n[R]\na=x\nc=z\n");
  EXPECT_EQ(file.GetString("S", "Evil", "none"), "none");
  EXPECT_EQ(file.GetString("Other", "X", "none"), "none");
  EXPECT_EQ(file.GetString("S", "Injected", "none"), "none");

  // Key names that could not be read back are refused.
  for (const char* key : {"", "a=b", "[x]", "; c", "  ", "\nk"}) {
    EXPECT_FALSE(file.SetString("S", key, "v")) << key;
  }
  EXPECT_FALSE(file.SetString("", "k", "v"));
  EXPECT_FALSE(file.SetString("\r\n", "k", "v"));
}

TEST(IniWrite, ValuesWithQuotesAndBlanksReadBackTheWindowsWay) {
  IniFile file;
  ASSERT_TRUE(file.SetString("S", "a", "  padded  "));
  ASSERT_TRUE(file.SetString("S", "b", "\"quoted\""));
  ASSERT_TRUE(file.SetString("S", "c", "%Y-%m-%d_%H-%M-%S"));
  EXPECT_EQ(file.GetString("S", "a", ""), "padded");
  EXPECT_EQ(file.GetString("S", "b", ""), "quoted");
  EXPECT_EQ(file.GetString("S", "c", ""), "%Y-%m-%d_%H-%M-%S");
}

// Every text written through IniValueReadingAs reads back as it was; texts that reading leaves
// alone are written as they are, so files written before read the same.
TEST(IniWrite, ValuesReadingAsTheirTextRoundTrip) {
  struct Case { const char* text; const char* written; };
  const Case cases[] = {
      {"plain", "plain"},       {"\"Q\"", "\"\"Q\"\""},   {"'x'", "\"'x'\""},
      {"\"\"", "\"\"\"\""},     {"\"a\" b \"c\"", "\"\"a\" b \"c\"\""}, {"\"open", "\"open"},
      {"it's", "it's"},         {" pad ", "\" pad \""},      {"\t", "\"\t\""},
      {"\"", "\""},             {"", ""},                  {"caf\xC3\xA9 \"", "caf\xC3\xA9 \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IniValueReadingAs(c.text), c.written);
    IniFile file;
    ASSERT_TRUE(file.SetString("S", "k", IniValueReadingAs(c.text)));
    IniFile reread;
    reread.Parse(file.Text());
    EXPECT_EQ(reread.GetString("S", "k", "<none>"), c.text);
  }
}

TEST(IniWrite, DeleteKey) {
  IniFile file;
  file.Parse("[S]\na=1\nb=2\n[T]\na=3\n");
  EXPECT_TRUE(file.DeleteKey("s", "A"));
  EXPECT_FALSE(file.DeleteKey("S", "a"));
  EXPECT_FALSE(file.DeleteKey("Missing", "a"));
  EXPECT_EQ(file.Text(), "[S]\nb=2\n[T]\na=3\n");
}

TEST(IniWrite, ReplaceSectionKeepsCommentsAndOtherSections) {
  IniFile file;
  file.Parse("[Recent]\n; newest first\nFile0=/a\nFile1=/b\n\n[Next]\nFile0=/keep\n");
  ASSERT_TRUE(file.ReplaceSection("RECENT", {}));
  EXPECT_EQ(file.Text(), "[Recent]\n; newest first\n\n[Next]\nFile0=/keep\n");
  ASSERT_TRUE(file.ReplaceSection("Recent", {{"File0", "/c"}, {"File1", "/d"}}));
  EXPECT_EQ(file.Text(), "[Recent]\nFile0=/c\nFile1=/d\n; newest first\n\n[Next]\nFile0=/keep\n");

  IniFile empty;
  ASSERT_TRUE(empty.ReplaceSection("New", {}));
  EXPECT_EQ(empty.Text(), "[New]\n");
  EXPECT_FALSE(empty.ReplaceSection(" ", {}));
}

// The section text built a key at a time is what ReplaceSection gives on an empty file, the
// same keys refused and the same values cut, and it reads back as written.
TEST(IniWrite, SectionTextIsTheReplacedSectionOfAnEmptyFile) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"Track0", "/music/Café 日本 🎵.flac"}, {" Track1 ", "  blanks kept on write "},
      {"Track2", "/a\nEvil=1\n[Other]"},      {"a=b", "refused"},
      {"[x]", "refused"},                      {"; c", "refused"},
      {"Track3", std::string("one\0two", 7)},  {"Track4", "\"quoted\""},
      {"Track5", ""}};
  IniFile replaced;
  ASSERT_TRUE(replaced.ReplaceSection("Playlist", pairs));
  IniSectionText built("Playlist", 4);
  for (const auto& [key, value] : pairs) built.Add(key, value);
  EXPECT_EQ(built.Text(), replaced.Text());

  IniFile read;
  read.Parse(built.Text());
  EXPECT_EQ(read.GetString("Playlist", "Track0", ""), "/music/Café 日本 🎵.flac");
  EXPECT_EQ(read.GetString("Playlist", "Track2", ""), "/a");
  EXPECT_EQ(read.GetString("Playlist", "Evil", "none"), "none");
  EXPECT_EQ(read.GetString("Other", "Track0", "none"), "none");
  EXPECT_EQ(read.LineCount(), 7u);
}

TEST(IniWrite, RemoveSectionTakesEverySectionOfThatName) {
  IniFile file;
  file.Parse("top=1\n[A]\nx=1\n[Playlist]\nTrack0=/a\n; note\n[B]\ny=2\n[playlist]\nTrack1=/b\n");
  ASSERT_TRUE(file.RemoveSection(" PLAYLIST "));
  EXPECT_EQ(file.Text(), "top=1\n[A]\nx=1\n[B]\ny=2\n");
  EXPECT_EQ(file.GetString("Playlist", "Track0", "gone"), "gone");
  // The sections after it are still found, and take new keys in their place.
  EXPECT_EQ(file.GetString("b", "y", ""), "2");
  ASSERT_TRUE(file.SetString("B", "z", "3"));
  ASSERT_TRUE(file.SetString("A", "w", "4"));
  EXPECT_EQ(file.Text(), "top=1\n[A]\nx=1\nw=4\n[B]\ny=2\nz=3\n");
  EXPECT_FALSE(file.RemoveSection("Playlist"));
  EXPECT_FALSE(file.RemoveSection(""));
}

TEST(IniWrite, RandomBytesNeverCrashAndStillTakeKeys) {
  std::mt19937 random(1234);
  for (int round = 0; round < 50; ++round) {
    std::string bytes(4096, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    if (round % 2) bytes.insert(0, "[S]\n");
    IniFile file;
    file.Parse(bytes);
    (void)file.GetString("S", "k", "d", 16);
    (void)file.GetInt("S", "k", 1);
    ASSERT_TRUE(file.SetString("Settings", "Key", "value"));
    IniFile again;
    again.Parse(file.Text());
    EXPECT_EQ(again.GetString("Settings", "Key", ""), "value");
    EXPECT_EQ(again.Text(), file.Text());
  }
}

class IniFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir = tb::test::MakeTempDir("ini"); }
  void TearDown() override {
    chmod(dir.c_str(), 0700);
    tb::test::RemoveTree(dir);
  }
  size_t EntriesInDir() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
  }
  std::string dir;
};

TEST_F(IniFiles, SaveCreatesPrivateFileAndLoadReadsIt) {
  const std::string path = dir + "/Settings.ini";
  IniFile missing;
  EXPECT_TRUE(missing.Load(path));  // a missing file is an empty one
  EXPECT_EQ(missing.Text(), "");
  ASSERT_TRUE(missing.SetString("S", "k", "v"));
  ASSERT_TRUE(missing.Save(path));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(tb::test::ReadWholeFile(path), "[S]\nk=v\n");
  EXPECT_EQ(EntriesInDir(), 1u);  // no temporary file left

  IniFile loaded;
  ASSERT_TRUE(loaded.Load(path));
  EXPECT_EQ(loaded.GetString("s", "K", ""), "v");
}

TEST_F(IniFiles, UnreadablePathIsReportedAndNeverOverwritten) {
  const std::string folder = dir + "/folder.ini";
  std::filesystem::create_directory(folder);
  tb::test::WriteWholeFile(folder + "/inside", "x");
  IniFile file;
  EXPECT_FALSE(file.Load(folder));
  EXPECT_FALSE(file.Save(folder));  // rename over a non-empty folder fails
  EXPECT_FALSE(IniWriteString(folder, "S", "k", "v"));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(EntriesInDir(), 1u);  // the temporary file was removed
}

TEST_F(IniFiles, WhatIsNoFileReadsAsUnreadableWithoutBeingOpened) {
  const std::string fifo = dir + "/Settings.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socketPath = dir + "/Socket.ini";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const std::string device = dir + "/Device.ini";
  ASSERT_EQ(symlink("/dev/zero", device.c_str()), 0);
  for (const std::string& path : {fifo, socketPath, device}) {
    IniFile file;
    // The FIFO: no writer ever comes, so a blocking open would never return.
    EXPECT_FALSE(file.Load(path)) << path;
    EXPECT_EQ(file.Text(), "") << path;
    std::string text = "left from before";
    EXPECT_FALSE(ReadIniText(path, text)) << path;
    EXPECT_EQ(text, "") << path;
    EXPECT_FALSE(IniWriteString(path, "S", "k", "v")) << path;
  }
  tb::test::FileOpenWatch opens(fifo);
  IniFile file;
  EXPECT_FALSE(file.Load(fifo));
  EXPECT_EQ(opens.Opens(), 0);
  EXPECT_FALSE(opens.WaitForOpens(1, std::chrono::milliseconds(0))) << "the FIFO was opened";
  close(listener);
  struct stat st {};
  EXPECT_TRUE(stat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "left as it was";
}

TEST_F(IniFiles, ABackgroundUpdateTellsWhetherItSaved) {
  const std::string path = dir + "/Settings.ini";
  tb::test::WriteWholeFile(path, "[S]\nk=old\n");
  chmod(dir.c_str(), 0777);
  const auto saves = [&](mode_t mode) {
    chmod(path.c_str(), mode);
    return tb::test::RunUnprivileged([&] {
      std::atomic<int> told{-1};
      UpdateIniFileInBackground(
          path, [](IniFile& file) { file.SetString("S", "k", "new"); },
          [&](bool saved) { told = saved ? 1 : 0; });
      WaitForIniUpdates();
      return told.load();
    });
  };
  EXPECT_EQ(saves(0444), 0) << "a read-only file is not replaced";
  EXPECT_EQ(tb::test::ReadWholeFile(path), "[S]\nk=old\n");
  EXPECT_EQ(saves(0666), 1);
  EXPECT_EQ(tb::test::ReadWholeFile(path), "[S]\nk=new\n");
  chmod(dir.c_str(), 0700);
}

TEST_F(IniFiles, SaveIntoReadOnlyFolderFailsAndKeepsOldFile) {
  const std::string path = dir + "/Settings.ini";
  tb::test::WriteWholeFile(path, "[S]\nk=old\n");
  chmod(path.c_str(), 0644);
  chmod(dir.c_str(), 0555);
  const int result = tb::test::RunUnprivileged([&] {
    IniFile file;
    if (!file.Load(path) || file.GetString("S", "k", "") != "old") return 2;
    file.SetString("S", "k", "new");
    if (file.Save(path)) return 3;
    if (IniWriteString(path, "S", "k", "new")) return 4;
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(tb::test::ReadWholeFile(path), "[S]\nk=old\n");
  EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(IniFiles, ConcurrentSingleWritesLoseNothing) {
  const std::string path = dir + "/Settings.ini";
  constexpr int kThreads = 8;
  constexpr int kKeysEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < kKeysEach; ++k) {
        IniWriteString(path, "T" + std::to_string(t), "K" + std::to_string(k), std::to_string(k));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  IniFile file;
  ASSERT_TRUE(file.Load(path));
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeysEach; ++k) {
      EXPECT_EQ(file.GetInt("T" + std::to_string(t), "K" + std::to_string(k), -1), k);
    }
  }
  EXPECT_EQ(IniReadInt(path, "T3", "K7", -1), 7);
  EXPECT_EQ(IniReadString(path, "T3", "K7", ""), "7");
}

TEST_F(IniFiles, SaveThroughSymbolicLinksReplacesTheFileTheyLeadTo) {
  std::filesystem::create_directories(dir + "/dotfiles/sub");
  const std::string real = dir + "/dotfiles/sub/Settings.ini";
  tb::test::WriteWholeFile(real, "[S]\nk=old\n");
  // A relative link to a relative link, as dotfile managers make them.
  symlink("sub/Settings.ini", (dir + "/dotfiles/link.ini").c_str());
  const std::string path = dir + "/Settings.ini";
  symlink("dotfiles/link.ini", path.c_str());

  ASSERT_TRUE(IniWriteString(path, "S", "k", "new"));
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat((dir + "/dotfiles/link.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(tb::test::ReadWholeFile(real), "[S]\nk=new\n");
  EXPECT_EQ(IniReadString(path, "S", "k", ""), "new");
  for (const std::string& folder : {dir, dir + "/dotfiles", dir + "/dotfiles/sub"}) {
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      EXPECT_EQ(e.path().filename().string().find(".saving-"), std::string::npos) << e.path();
    }
  }

  // A link to a file not there yet creates it; a loop of links saves nothing.
  symlink("dotfiles/sub/New.ini", (dir + "/New.ini").c_str());
  ASSERT_TRUE(IniWriteString(dir + "/New.ini", "S", "k", "v"));
  EXPECT_EQ(tb::test::ReadWholeFile(dir + "/dotfiles/sub/New.ini"), "[S]\nk=v\n");
  symlink("loop2.ini", (dir + "/loop1.ini").c_str());
  symlink("loop1.ini", (dir + "/loop2.ini").c_str());
  EXPECT_FALSE(IniWriteString(dir + "/loop1.ini", "S", "k", "v"));
}

// A program killed at any point of a save leaves the old file or the new one, whole; what it
// leaves beside it goes at the next start, while the file of a save still running stays.
TEST_F(IniFiles, KilledSavesLeaveAWholeFileAndTheirTemporariesGoNextTime) {
  const std::string path = dir + "/Settings.ini";
  auto content = [](int generation) {
    IniFile file;
    file.SetString("State", "Generation", std::to_string(generation));
    std::vector<std::pair<std::string, std::string>> items;
    for (int i = 0; i < 3000; ++i) items.emplace_back("Track" + std::to_string(i), "/music/x.flac");
    file.ReplaceSection("Playlist", items);
    file.SetString("State", "End", std::to_string(generation));
    return file;
  };
  ASSERT_TRUE(content(0).Save(path));
  int lastSeen = 0;
  for (int round = 1; round <= 30; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int g = round * 1000;; ++g) content(g).Save(path);
    }
    usleep(static_cast<useconds_t>(2000 + (round * 700) % 9000));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    IniFile file;
    ASSERT_TRUE(file.Load(path));
    const int generation = file.GetInt("State", "Generation", -1);
    EXPECT_EQ(file.GetInt("State", "End", -2), generation) << "round " << round;
    EXPECT_EQ(file.GetString("Playlist", "Track2999", ""), "/music/x.flac") << "round " << round;
    EXPECT_GE(generation, lastSeen);
    lastSeen = generation;
  }
  // A kill between naming and renaming leaves a file, more often the slower the machine: the
  // next start removes those, however many there are.
  tb::files::RemoveAbandonedSaveFiles(path);

  // What a save killed between naming and renaming leaves, and one that is still being written.
  const std::string abandoned = path + ".saving-Ab12Cd";
  tb::test::WriteWholeFile(abandoned, "[State]\nGeneration=half");
  const std::string busy = path + ".saving-Zz9Yy8";
  const int busyFd = open(busy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(busyFd, 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {  // another instance in the middle of its save
    flock(busyFd, LOCK_EX);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  close(busyFd);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  // Names that are not ours stay whatever their age.
  const std::vector<std::string> others = {path + ".backup", path + ".saving-short",
                                           dir + "/Other.ini.saving-Ab12Cd", path + ".Ab12Cd"};
  for (const std::string& other : others) tb::test::WriteWholeFile(other, "keep");

  EXPECT_EQ(tb::files::RemoveAbandonedSaveFiles(path), 1);
  EXPECT_FALSE(std::filesystem::exists(abandoned));
  EXPECT_TRUE(std::filesystem::exists(busy));
  for (const std::string& other : others) EXPECT_TRUE(std::filesystem::exists(other)) << other;
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(tb::files::RemoveAbandonedSaveFiles(path), 1);  // its writer is gone now
  EXPECT_FALSE(std::filesystem::exists(busy));
  // Nothing but the file and the names that are not ours.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir)) left.push_back(e.path().string());
  std::vector<std::string> expected = others;
  expected.push_back(path);
  std::sort(left.begin(), left.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

// Sections and keys are found through the index: a large section keeps the lookup rules.
TEST(IniWrite, LargeSectionsKeepTheLookupRules) {
  IniFile file;
  std::vector<std::pair<std::string, std::string>> items;
  for (int i = 0; i < 20000; ++i) items.emplace_back("Track" + std::to_string(i), std::to_string(i));
  items.emplace_back("track5", "second copy");  // the first of a repeated key wins
  ASSERT_TRUE(file.ReplaceSection("Playlist", items));
  ASSERT_TRUE(file.SetString("State", "Count", "20000"));
  IniFile again;
  again.Parse(file.Text());
  EXPECT_EQ(again.LineCount(), 20005u);  // two headers, a blank line between, 20002 keys
  for (int i = 0; i < 20000; i += 997) {
    EXPECT_EQ(again.GetInt("PLAYLIST", "track" + std::to_string(i), -1), i);
  }
  EXPECT_EQ(again.GetString("Playlist", "Track5", ""), "5");
  ASSERT_TRUE(again.DeleteKey("Playlist", "Track5"));
  EXPECT_EQ(again.GetString("Playlist", "Track5", ""), "second copy");
  ASSERT_TRUE(again.SetString("Playlist", "Added", "x"));
  EXPECT_EQ(again.GetString("playlist", "added", ""), "x");
  EXPECT_NE(again.Text().find("Track19999=19999\ntrack5=second copy\nAdded=x\n"),
            std::string::npos);
}

}  // namespace

