// What follows the Open, Add Folder and Paste dialogs, on real files played on the engine's
// "No sound" device, the Open filter's patterns, and the time texts of Jump to Time.
#include "playback/open_commands.h"
#include "playback/scan_worker.h"

#include <fnmatch.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/text_utils.h"
#include "playback/media_open.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "platform/audio/engine.h"
#include "spoken_support.h"
#include "test_support.h"

namespace audio = tb::audio;

namespace {

// The cases fix the accepted forms: up to three colon-separated whole parts read as hours, minutes
// and seconds, with no cap of 59 on a part ("1:75" is 60 + 75 = 135). Blanks around each part are
// allowed. A fraction or a leading "+" is accepted only on a lone seconds number.
TEST(ParseTimeText, FormsPartsAndRefusals) {
  const struct {
    const wchar_t* text;
    double seconds;  // -1: refused
  } cases[] = {
      {L"1:02:03", 3723},   {L"2:30", 150},       {L"90.5", 90.5},      {L"0", 0},
      {L"1:75", 135},       {L"0:0:90", 90},      {L" 2 : 30 ", 150},   {L"\t45\t", 45},
      {L"+10", 10},         {L".5", 0.5},         {L"5.", 5},           {L"100:00:00", 360000},
      {L"1:-30", 30},       {L"", -1},            {L"   ", -1},         {L"abc", -1},
      {L"1:02:03:04", -1},  {L"1::2", -1},        {L":30", -1},         {L"2:", -1},
      {L"1:30.5", -1},      {L"1:30abc", -1},     {L"90s", -1},         {L"-5", -1},
      {L"-1:30", -1},       {L"inf", -1},         {L"nan", -1},         {L"infinity", -1},
      {L"1e3", -1},         {L"0x10", -1},        {L"1.2.3", -1},       {L"90,5", -1},
      {L"99999999999:00", -1}, {L"1:2147483648", -1}, {L"+-5", -1},     {L"\u0661\u0662", -1},
      {L"2147483647:59:59", 2147483647.0 * 3600 + 59 * 60 + 59},
  };
  for (const auto& c : cases) {
    const std::optional<double> seconds = ParseTimeText(c.text);
    if (c.seconds < 0) {
      // value_or(0) puts a wrongly accepted value into the failure message without dereferencing
      // an empty optional.
      EXPECT_FALSE(seconds.has_value()) << WideToUtf8(c.text) << " gave " << seconds.value_or(0);
    } else {
      // ASSERT ends the test at a valid text that was refused, so the dereference below never
      // meets an empty optional.
      ASSERT_TRUE(seconds.has_value()) << WideToUtf8(c.text);
      // Exact equality on doubles holds because each expected value is exactly representable;
      // 2147483647 * 3600 + 3599 is about 7.7e12, far below 2^53.
      EXPECT_EQ(*seconds, c.seconds) << WideToUtf8(c.text);
    }
  }
  // A huge number of seconds is still a finite time; one past a double is refused.
  const std::wstring many(300, L'9');
  // 300 nines is about 1e300, still under the largest double (about 1.8e308), so it parses to a
  // finite value; a 1 followed by 400 zeros is 1e400, which overflows.
  ASSERT_TRUE(ParseTimeText(many).has_value());
  EXPECT_TRUE(std::isfinite(*ParseTimeText(many)));
  EXPECT_FALSE(ParseTimeText(L"1" + std::wstring(400, L'0')).has_value());
}

TEST(ParseTimeText, ReadsTheSameUnderAFrenchLocale) {
  // The name setlocale returns may be overwritten by the next call, so it is copied into a string
  // before the locale changes.
  const std::string old = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "fr_FR.UTF-8"), nullptr) << "locales-all is needed";
  // Under fr_FR the decimal separator is a comma, so these show the parse ignores the locale:
  // "90.5" still reads as 90.5 and "90,5" stays refused.
  EXPECT_EQ(ParseTimeText(L"90.5").value_or(-1), 90.5);
  EXPECT_EQ(ParseTimeText(L"1:02:03").value_or(-1), 3723);
  EXPECT_FALSE(ParseTimeText(L"90,5").has_value());
  // Reached even when an EXPECT above failed, since EXPECT does not leave the test, so later tests
  // in the process run under the old locale.
  std::setlocale(LC_ALL, old.c_str());
}

// The filter's patterns, as a file chooser that honours them would match names.
std::vector<std::pair<std::string, std::string>> FilterEntries() {
  // The filter is a bar-separated list alternating description and patterns; "A|*.a|B|*.b" splits
  // into four parts and pairs into two entries.
  const std::string filter = WideToUtf8(OpenDialogFilter());
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t bar; (bar = filter.find('|', from)) != std::string::npos; from = bar + 1) {
    parts.push_back(filter.substr(from, bar - from));
  }
  // The text after the last bar is the final part; without this push the last pattern list would
  // be lost.
  parts.push_back(filter.substr(from));
  std::vector<std::pair<std::string, std::string>> entries;
  // Stepping by two pairs each description with the part after it; an odd leftover part, such as
  // an empty one after a trailing bar, forms no entry.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) entries.emplace_back(parts[i], parts[i + 1]);
  return entries;
}

// Tries each ';'-separated pattern with fnmatch and flags 0, so matching is case-sensitive and
// covers the whole name: the filter's own patterns must cover each letter case, and a trailing
// ".part" is not ignored.
bool Matches(const std::string& patterns, const std::string& name) {
  size_t from = 0;
  for (;;) {
    const size_t semicolon = patterns.find(';', from);
    // On the last pattern semicolon is npos, so the length npos - from is huge and substr takes
    // the rest of the string.
    const std::string pattern = patterns.substr(from, semicolon - from);
    if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
    if (semicolon == std::string::npos) return false;
    from = semicolon + 1;
  }
}

// One more pattern than semicolons: "*.a;*.b;*.c" counts 3, and an empty list still counts 1.
size_t PatternCount(const std::string& patterns) {
  return static_cast<size_t>(std::count(patterns.begin(), patterns.end(), ';')) + 1;
}

TEST(OpenDialogFilter, FiveEntriesMatchingEitherCase) {
  const auto entries = FilterEntries();
  ASSERT_EQ(entries.size(), 5u);
  const char* const descriptions[] = {"All Supported", "Audio Files", "Video Files", "Playlists",
                                      "All Files (*.*)"};
  const size_t counts[] = {53, 34, 17, 4, 1};
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].first, descriptions[i]);
    EXPECT_EQ(PatternCount(entries[i].second), counts[i]) << descriptions[i];
  }
  const struct {
    size_t entry;
    const char* name;
    bool matches;
  } cases[] = {
      {0, "song.mp3", true},   {0, "SONG.MP3", true},  {0, "Song.Mp3", true},
      {0, "list.M3U8", true},  {0, "clip.WmV", true},  {0, "notes.txt", false},
      {0, "song.mp3.part", false}, {1, "tune.KAR", true}, {1, "film.mkv", false},
      {2, "FILM.MKV", true},   {2, "song.mp3", false}, {3, "a.PLS", true},
      {0, "disc.Cue", true},   {3, "disc.CUE", true},
      {0, "live.mka", true},   {1, "live.MKA", true},  {1, "voice.WebM", true},
      {4, "README", true},     {4, "x.any", true},
  };
  // "README" has no dot yet must match entry 4, so under fnmatch that entry's single pattern
  // cannot be one that needs a dot.
  for (const auto& c : cases) {
    EXPECT_EQ(Matches(entries[c.entry].second, c.name), c.matches)
        << entries[c.entry].first << ": " << c.name;
  }
}

// Real files in a temporary folder; the engine plays on its "No sound" device.
class OpenCommands : public ::testing::Test {
 protected:
  // Runs once for the suite, so every test shares these files; the tests shown only read them.
  static void SetUpTestSuite() {
    folder_ = tb::test::MakeTempDir("opencmds");
    for (const char* name : {"a.wav", "B.wav", "c.WAV", "sub/d.wav", "sub/deeper/e.flac"}) {
      const std::string path = folder_ + "/" + name;
      // mkdir -p makes the parent folders of the nested names; for a top-level name the parent is
      // the test folder itself and the call does nothing.
      tb::test::RunTool({"mkdir", "-p", path.substr(0, path.rfind('/'))});
      // sox synthesizes 2 s of a 440 Hz sine, mono at 8000 Hz, in the format the extension names.
      ASSERT_EQ(tb::test::RunTool({"sox", "-n", "-r", "8000", "-c", "1", path, "synth", "2",
                                   "sine", "440"}),
                0)
          << name;
    }
    // An MPEG layer 2 file that the folder listing of a chosen file and the folder scan both leave
    // out, as the last chosen-files case and the five-file count show.
    ASSERT_EQ(tb::test::RunTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                 "sine=frequency=440:duration=1", "-c:a", "mp2",
                                 folder_ + "/layer2.mp2"}),
              0);
    tb::test::WriteWholeFile(folder_ + "/film.mkv", "not really a film");
    tb::test::WriteWholeFile(folder_ + "/notes.txt", "words");
    tb::test::WriteWholeFile(folder_ + "/noextension", "data");
    // One relative entry, resolved against the playlist's folder, and one absolute: opening
    // two.m3u gives sub/d.wav, then a.wav.
    tb::test::WriteWholeFile(folder_ + "/two.m3u", "sub/d.wav\n" + folder_ + "/a.wav\n");
    tb::test::WriteWholeFile(folder_ + "/empty.m3u", "# nothing\n");
  }
  static void TearDownTestSuite() { tb::test::RemoveTree(folder_); }

  void SetUp() override {
    // Device 0 at 44100 Hz; the engine is made fresh for each test and freed in TearDown.
    ASSERT_TRUE(audio::InitEngine(0, 44100));
    // LoadFolder is global state read by OpenChosenFiles; resetting it keeps a case that set it
    // from leaking into the next test.
    LoadFolder = false;
    ReplacePlaylist({});
    // Discards anything said before the test, so each Take below sees only what this test caused
    // to be said.
    spoken_.Take();
  }
  void TearDown() override {
    // The stream is closed and the playlist emptied before the engine is freed, so no test starts
    // with a stream or items left by another.
    CloseCurrentAudio();
    ReplacePlaylist({});
    audio::FreeEngine();
  }

  static std::wstring Path(const std::string& name) { return Utf8ToWide(folder_ + "/" + name); }
  static ItemList Paths(std::initializer_list<const char*> names) {
    ItemList paths;
    for (const char* name : names) paths.push_back(Path(name));
    return paths;
  }

  static std::string folder_;
  SpokenTexts spoken_;
};
std::string OpenCommands::folder_;

TEST_F(OpenCommands, ChosenFilesBecomeThePlaylist) {
  struct Case {
    const char* name;
    bool loadFolder;
    ItemList chosen;
    ItemList playlist;
    int index;
  };
  // In the first case two.m3u expands in place and a.wav appears twice, so duplicates are kept.
  // With LoadFolder, the chosen c.WAV brings only its folder's top-level WAVs, ordered a, B, c
  // regardless of case, and play starts at index 2.
  const Case cases[] = {
      {"files and a playlist in the chosen order",
       false,
       Paths({"c.WAV", "two.m3u", "a.wav"}),
       Paths({"c.WAV", "sub/d.wav", "a.wav", "a.wav"}),
       0},
      {"one file", false, Paths({"B.wav"}), Paths({"B.wav"}), 0},
      {"one playlist", false, Paths({"two.m3u"}), Paths({"sub/d.wav", "a.wav"}), 0},
      {"one file with its folder, started at it",
       true,
       Paths({"c.WAV"}),
       Paths({"a.wav", "B.wav", "c.WAV"}),
       2},
      {"one playlist is not replaced by its folder", true, Paths({"two.m3u"}),
       Paths({"sub/d.wav", "a.wav"}), 0},
      {"a file the folder listing leaves out plays alone", true, Paths({"layer2.mp2"}),
       Paths({"layer2.mp2"}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadFolder = c.loadFolder;
    OpenChosenFiles(c.chosen);
    FinishScans();
    EXPECT_EQ(PlaylistItems(), c.playlist);
    EXPECT_EQ(CurrentIndex(), c.index);
    EXPECT_EQ(audio::GetActiveState(PlayStream()), audio::ActiveState::Playing);
    EXPECT_TRUE(spoken_.Take().empty()) << "opening says nothing itself";
    // Each case closes its stream, so the next open starts with no audio playing.
    CloseCurrentAudio();
  }
}

TEST_F(OpenCommands, NothingChosenOrAnEmptyPlaylistFile) {
  ReplacePlaylist(Paths({"a.wav"}), 0);
  // An empty choice is what a cancelled dialog passes; the playlist set above must survive it.
  OpenChosenFiles({});
  FinishScans();
  EXPECT_EQ(PlaylistItems(), Paths({"a.wav"})) << "a cancelled dialog changes nothing";

  // A playlist file with no items, unlike a cancel, does replace the list: it ends empty, with
  // index -1, stream 0 and nothing said.
  OpenChosenFiles(Paths({"empty.m3u"}));

  FinishScans();
  EXPECT_TRUE(PlaylistItems().empty());
  EXPECT_EQ(CurrentIndex(), -1);
  EXPECT_EQ(PlayStream(), 0u);
  EXPECT_TRUE(spoken_.Take().empty());
}

TEST_F(OpenCommands, AFolderPlaysSortedByCodePointAndSaysItsCount) {
  PlayFolder(Utf8ToWide(folder_ + "/"));
  FinishScans();
  // Unlike the folder of a chosen file, this order is by code point, so "B.wav" (0x42) comes
  // before "a.wav" (0x61). Nested subfolders are included, while layer2.mp2, the playlists and the
  // non-audio files are left out.
  EXPECT_EQ(PlaylistItems(), Paths({"B.wav", "a.wav", "c.WAV", "sub/d.wav", "sub/deeper/e.flac"}));
  EXPECT_EQ(CurrentIndex(), 0);
  EXPECT_EQ(spoken_.Take(), std::vector<std::string>{"! 5 files loaded"});

  const std::string empty = tb::test::MakeTempDir("opencmds-empty");
  // An empty folder says so and leaves the five items from the first scan in place.
  PlayFolder(Utf8ToWide(empty));
  FinishScans();
  EXPECT_EQ(PlaylistItems().size(), 5u) << "the playlist stays";
  EXPECT_EQ(spoken_.Take(), std::vector<std::string>{"! No audio files found"});
  tb::test::RemoveTree(empty);
}

TEST_F(OpenCommands, CopiedFilesKeepAudioVideoAndScannedFolders) {
  const struct {
    const char* name;
    ItemList copied;
    ItemList items;
  } cases[] = {
      {"a video and a text file", Paths({"film.mkv", "notes.txt"}), Paths({"film.mkv"})},
      {"a folder is scanned", Paths({"sub", "a.wav"}),
       Paths({"sub/d.wav", "sub/deeper/e.flac", "a.wav"})},
      {"no extension, missing and empty paths",
       {Path("noextension"), Path("gone.wav"), L""},
       {}},
      {"extensions in either case", Paths({"c.WAV"}), Paths({"c.WAV"})},
  };
  // Copied files keep video, unlike pasted text below, which skips film.mkv. A copied folder is
  // replaced in place by its scanned audio, ahead of a.wav, and extensionless, missing and empty
  // paths are dropped.
  for (const auto& c : cases) {
    EXPECT_EQ(ItemsFromCopiedFiles(c.copied), c.items) << c.name;
  }
}

TEST_F(OpenCommands, TextLinesKeepAddressesAndExistingAudio) {
  // getcwd with a null buffer allocates the string that is freed at the end; the working folder
  // moves to the test folder so relative lines resolve there, and it is moved back afterwards.
  char* cwd = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(folder_.c_str()), 0);
  const struct {
    const char* name;
    std::wstring text;
    ItemList items;
  } cases[] = {
      {"addresses as they stand",
       L"http://127.0.0.1/a.mp3\r\n\r\n  https://127.0.0.1/b \t\nmms://host/c\nrtsp://host/d",
       {L"http://127.0.0.1/a.mp3", L"https://127.0.0.1/b", L"mms://host/c", L"rtsp://host/d"}},
      {"schemes in capitals are no addresses", L"HTTP://127.0.0.1/a.mp3\nHttps://x/y", {}},
      {"relative paths from the working folder", L"a.wav\n./sub/../B.wav\r\nsub",
       Paths({"a.wav", "B.wav", "sub/d.wav", "sub/deeper/e.flac"})},
      {"video, text and missing files are skipped",
       Utf8ToWide(folder_ + "/film.mkv\n" + folder_ + "/notes.txt\nmissing.wav\nnoextension"),
       {}},
      {"absolute paths with blanks around", Utf8ToWide("\t " + folder_ + "/c.WAV \t"),
       Paths({"c.WAV"})},
      {"empty text", L"", {}},
  };
  // Lines are trimmed of blanks and CR, and blank lines are dropped. Only lower-case http, https,
  // mms and rtsp schemes count as addresses. "./sub/../B.wav" comes out as the plain path of
  // B.wav, and the line "sub" becomes its two scanned files.
  for (const auto& c : cases) {
    EXPECT_EQ(ItemsFromText(c.text), c.items) << c.name;
  }
  ASSERT_EQ(chdir(cwd), 0);
  free(cwd);
}

}  // namespace
