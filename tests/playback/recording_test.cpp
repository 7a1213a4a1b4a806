// Recording what is heard, on the "No sound" output: the file names the template gives (the
// placeholder table, codes of the formatter, refused and overlong templates), two recordings in
// the same second under two names, each format's file as ffprobe reads it at rate 1.5, the pitch
// and length of what was heard at rate 1.5 and at +50 % tempo, the recording ending with its
// stream, and the failures: no stream, a folder that cannot be made or written, a write that
// fails midway.
#include "playback/recording.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <regex>
#include <thread>

#include "app/settings.h"
#include "app/text_utils.h"
#include "playback/media_open.h"
#include "playback/playback_state.h"
#include "playback/tempo/tempo_processor.h"
#include "platform/audio/engine.h"
#include "spoken_support.h"
#include "test_support.h"

namespace audio = tb::audio;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  std::mktime(&t);
  return t;
}

TEST(RecordingFileName, TheTemplateTable) {
  const std::tm when = At(2026, 3, 3, 14, 5, 9);
  const std::wstring longText(300, L'a');
  const std::wstring longCjk(100, L'\u65e5');  // 100 characters, 300 bytes
  struct Case {
    std::wstring templ;
    int format;
    std::wstring name;
  };
  const Case cases[] = {
      {L"{year}-{mois}-{day} {hour}h{min}", 0, L"2026-03-03 14h05.wav"},
      {L"{sec}{second}", 1, L"0909.mp3"},
      {L"%Y-%m-%d_%H-%M-%S", 2, L"2026-03-03_14-05-09.ogg"},
      {L"{ann\u00e9e}{annee}-{jour}.{heure}.{minute}.{seconde}", 3, L"20262026-03.14.05.09.flac"},
      {L"{year}{month}{day}{hour}", 9, L"2026030314.wav"},  // any other format: WAV
      {L"Radio %Y{month}", 0, L"Radio 202603.wav"},          // words and codes mixed
      {L"{Year}{ year}", 0, L"{Year}{ year}.wav"},          // matched exactly, with case
      {L"\u6771\u4eac {day}", 0, L"\u6771\u4eac 03.wav"},
      {L"%-d.%-m", 0, L"3.3.wav"},                          // glibc's flags
      {L"%D", 0, L"03-03-26.wav"},                           // no folder made of a '/'
      // What cannot give a name gives the default one.
      {L"%Q{day}", 0, L"2026-03-03_14-05-09.wav"},
      {L"take %", 0, L"2026-03-03_14-05-09.wav"},
      {L"", 0, L"2026-03-03_14-05-09.wav"},
      {L"..", 0, L"2026-03-03_14-05-09.wav"},
      {longText, 0, L"2026-03-03_14-05-09.wav"},
      {longCjk, 3, L"2026-03-03_14-05-09.flac"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(MakeRecordingFileName(k.templ, k.format, when), k.name) << WideToUtf8(k.templ);
  }
  // The search for the next word goes on after the code put in.
  EXPECT_EQ(ExpandTemplatePlaceholders(L"{{year}year}{min}{minute}"), L"{%Yyear}%M%M");
}

TEST(RecordingFileName, TheFolderWithOrWithoutAFinalSlash) {
  RecordingPath = L"/tmp/takes/";
  const std::wstring with = RecordingFolder();
  RecordingPath = L"/tmp/takes";
  EXPECT_EQ(RecordingFolder(), with);
  EXPECT_EQ(with, L"/tmp/takes");
  RecordingPath.clear();
  EXPECT_FALSE(RecordingFolder().empty());
}

struct Probe {
  double duration = -1;
  int rate = 0;
};

Probe ProbeFile(const std::string& path) {
  std::string out;
  Probe p;
  if (tb::test::RunTool({"ffprobe", "-v", "error", "-show_entries",
                         "stream=sample_rate,duration,start_time", "-of", "json", path},
                        &out) != 0) {
    ADD_FAILURE() << "ffprobe: " << out;
    return p;
  }
  std::smatch m;
  auto field = [&](const char* pattern) {
    return std::regex_search(out, m, std::regex(pattern)) ? std::stod(m[1].str()) : 0.0;
  };
  p.rate = static_cast<int>(field(R"re("sample_rate": "(\d+)")re"));
  // MP3 declares its encoder's priming as its start time, and counts it in its duration.
  p.duration = field(R"re("duration": "([0-9.]+)")re") - field(R"re("start_time": "([0-9.]+)")re");
  return p;
}

// The first channel of a recorded file and its rate.
std::vector<float> FirstChannel(const std::string& path, int* rate) {
  std::vector<float> samples;
  const audio::Handle h = audio::CreateFileStream(path, audio::kStreamDecode);
  if (h == 0) {
    ADD_FAILURE() << "cannot decode " << path;
    return samples;
  }
  audio::ChannelInfo info;
  audio::GetChannelInfo(h, &info);
  *rate = info.frequency;
  std::vector<float> block(4096 * static_cast<size_t>(info.channels));
  const auto bytes = static_cast<uint32_t>(block.size() * 4);
  for (int64_t got; (got = audio::GetData(h, block.data(), bytes)) > 0;) {
    for (int64_t i = 0; i < got / 4; i += info.channels) {
      samples.push_back(block[static_cast<size_t>(i)]);
    }
  }
  audio::FreeStream(h);
  return samples;
}

struct Tone {
  double seconds = 0;  // from the first sounding sample to the last
  double hz = 0;       // by the zero crossings of the middle half
};

// The tone in a recorded file, without the silence a tempo processor may add before or after it.
Tone MeasureTone(const std::string& path) {
  int rate = 0;
  const std::vector<float> x = FirstChannel(path, &rate);
  size_t first = 0, end = x.size();
  while (first < end && std::fabs(x[first]) < 0.05f) ++first;
  while (end > first && std::fabs(x[end - 1]) < 0.05f) --end;
  if (rate == 0 || end - first < 4) return {};
  const size_t from = first + (end - first) / 4, to = end - (end - first) / 4;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) crossings += (x[i - 1] < 0) != (x[i] < 0);
  return {static_cast<double>(end - first) / rate,
          crossings / 2.0 / (static_cast<double>(to - from) / rate)};
}

class Recording : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixtures_ = tb::test::MakeTempDir("recording-fixtures");
    ASSERT_EQ(tb::test::RunTool({"sox", "-n", "-r", "44100", "-c", "2", fixtures_ + "/tone.wav",
                                 "synth", "1.5", "sine", "1000", "vol", "0.5"}),
              0);
  }
  static void TearDownTestSuite() { tb::test::RemoveTree(fixtures_); }

  void SetUp() override {
    if (!tb::test::HasTool("ffprobe") || !tb::test::HasTool("sox")) GTEST_SKIP();
    dir_ = tb::test::MakeTempDir("recording") + "/\u00e9t\u00e9 \u9332\u97f3";
    RecordingPath = PathToWide(dir_);  // made by the first recording
    RecordingTemplate = L"take";
    RecordingFormat = 0;
    RecordingBitrate = 192;
    PlaybackRate = 1.0f;
    PlaybackTempo = 0.0f;
    TempoAlgorithm = 0;
    ASSERT_TRUE(audio::InitEngine(0, 44100));
  }
  void TearDown() override {
    if (dir_.empty()) return;
    StopRecording();
    CloseCurrentAudio();
    audio::FreeEngine();
    RunRecordingEndNotices();
    PlaybackRate = 1.0f;
    PlaybackTempo = 0.0f;
    RecordingPath.clear();
    RecordingTemplate = L"%Y-%m-%d_%H-%M-%S";
    tb::test::RemoveTree(fs::path(dir_).parent_path());
  }

  // Opens the tone and holds it at its start with nothing buffered, so that a recording started
  // now hears all of it once it plays.
  void OpenTone() {
    ASSERT_TRUE(PlayFile(PathToWide(fixtures_ + "/tone.wav")));
    ASSERT_TRUE(audio::Pause(PlayStream()));
    GetTempoProcessor()->Seek(0);
  }

  // Plays the stream to its end (hang guard 10 s).
  void PlayToEnd() {
    ASSERT_TRUE(audio::Play(PlayStream(), false));
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (audio::GetActiveState(PlayStream()) != audio::ActiveState::Stopped) {
      ASSERT_LT(Clock::now(), deadline);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Waits until the files of the folder are all whole (no temporary name left) and the writer's
  // notices are handled; returns the names.
  std::vector<std::string> FinishedFiles() {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
      RunRecordingEndNotices();
      std::vector<std::string> names;
      bool partial = false;
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(dir_, error)) {
        names.push_back(entry.path().filename());
        partial = partial || names.back().ends_with(".part");
      }
      std::sort(names.begin(), names.end());
      if (!partial || Clock::now() > deadline) return names;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::string File(const std::string& name) const { return dir_ + "/" + name; }

  static std::string fixtures_;
  std::string dir_;
};
std::string Recording::fixtures_;

TEST_F(Recording, EachFormatAtRateOneAndAHalfIsAsLongAsWhatWasHeard) {
  PlaybackRate = 1.5f;
  const char* names[] = {"take.wav", "take.mp3", "take.ogg", "take.flac"};
  for (int format = 0; format < 4; ++format) {
    SCOPED_TRACE(names[format]);
    RecordingFormat = format;
    OpenTone();
    SpokenTexts spoken;
    ASSERT_TRUE(StartRecording());
    EXPECT_TRUE(IsRecording());
    EXPECT_EQ(spoken.Take(), std::vector<std::string>{"! Recording started"});
    PlayToEnd();
    StopRecording();
    EXPECT_FALSE(IsRecording());
    EXPECT_EQ(spoken.Take(), std::vector<std::string>{"! Recording stopped"});
    FinishedFiles();
    const Probe p = ProbeFile(File(names[format]));
    EXPECT_NEAR(p.duration, 1.0, 0.03);  // 1.5 s of the tone, heard in 1 s
    EXPECT_EQ(p.rate, 44100);
    EXPECT_TRUE(spoken.Take().empty());  // the file was finished whole
  }
}

TEST_F(Recording, TheToneIsRecordedAtThePitchItWasHeardAt) {
  struct Case {
    int algorithm;
    float rate;
    float tempo;
    double seconds;
    double hz;
  };
  for (const Case k : {Case{0, 1.5f, 0.0f, 1.0, 1500.0}, Case{0, 1.0f, 50.0f, 1.0, 1000.0},
                       Case{1, 1.0f, 50.0f, 1.0, 1000.0}, Case{2, 1.5f, 50.0f, 1.0 / 1.5, 1500.0},
                       Case{0, 1.0f, 0.0f, 1.5, 1000.0}}) {
    SCOPED_TRACE(testing::Message() << "algorithm " << k.algorithm << ", rate " << k.rate
                                    << ", tempo " << k.tempo);
    TempoAlgorithm = k.algorithm;
    ReleaseTempoProcessor();
    PlaybackRate = k.rate;
    PlaybackTempo = k.tempo;
    const std::string name = "take " + std::to_string(k.algorithm) + " " +
                             std::to_string(k.rate) + " " + std::to_string(k.tempo);
    RecordingTemplate = PathToWide(name);
    OpenTone();
    ASSERT_TRUE(StartRecording());
    PlayToEnd();
    StopRecording();
    FinishedFiles();
    const Tone tone = MeasureTone(File(name + ".wav"));
    EXPECT_NEAR(tone.seconds, k.seconds, 0.03);
    EXPECT_NEAR(tone.hz, k.hz, k.hz * 0.01);
    CloseCurrentAudio();
  }
}

TEST_F(Recording, RecordingsStartedInOneSecondNeverOverwriteOneAnother) {
  RecordingTemplate = L"%Y-%m-%d_%H-%M-%S";
  OpenTone();
  ASSERT_TRUE(audio::Play(PlayStream(), false));
  // Each starts while the one before is still being finished under a temporary name.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(StartRecording());
    StopRecording();
  }
  const std::vector<std::string> files = FinishedFiles();
  ASSERT_EQ(files.size(), 3u);
  const std::regex name(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d( \([23]\))?\.wav)");
  for (const std::string& file : files) {
    EXPECT_TRUE(std::regex_match(file, name)) << file;
    EXPECT_EQ(ProbeFile(File(file)).rate, 44100) << file;
  }
}

TEST_F(Recording, TheRecordingEndsWithItsStreamAndTheNextOneStartsAfresh) {
  OpenTone();
  ASSERT_TRUE(audio::Play(PlayStream(), false));
  ASSERT_TRUE(StartRecording());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  SpokenTexts spoken;
  CloseCurrentAudio();  // as another item, a device switch or a live stream's end do
  EXPECT_EQ(FinishedFiles(), std::vector<std::string>{"take.wav"});
  // The writer renames the file, then tells the recording it ended.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (IsRecording() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    RunRecordingEndNotices();
  }
  EXPECT_FALSE(IsRecording());
  EXPECT_EQ(spoken.Take(), std::vector<std::string>{"+ Recording stopped"});
  EXPECT_GT(ProbeFile(File("take.wav")).duration, 0.1);

  ASSERT_FALSE(StartRecording());  // nothing plays now
  EXPECT_EQ(spoken.Take(), std::vector<std::string>{"! Nothing to record"});
  OpenTone();
  ASSERT_TRUE(StartRecording());
  EXPECT_EQ(spoken.Take(), std::vector<std::string>{"! Recording started"});
  ToggleRecording();
  EXPECT_EQ(spoken.Take(), std::vector<std::string>{"! Recording stopped"});
  EXPECT_EQ(FinishedFiles(), (std::vector<std::string>{"take (2).wav", "take.wav"}));
}

TEST_F(Recording, AFolderThatCannotBeMadeOrWrittenIsSaid) {
  OpenTone();
  SpokenTexts spoken;
  RecordingPath = L"/dev/full/takes";
  EXPECT_FALSE(StartRecording());
  EXPECT_EQ(spoken.Take(),
            std::vector<std::string>{"! Cannot create the recording folder: /dev/full/takes"});
  EXPECT_FALSE(IsRecording());

  if (geteuid() == 0) return;  // permissions do not bind root
  fs::create_directories(dir_);
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  RecordingPath = PathToWide(dir_);
  EXPECT_FALSE(StartRecording());
  EXPECT_EQ(spoken.Take(),
            std::vector<std::string>{"! Cannot write to the recording folder: " + dir_});
  EXPECT_FALSE(IsRecording());
  fs::permissions(dir_, fs::perms::owner_all);
}

TEST_F(Recording, AWriteThatFailsMidwayEndsTheRecordingAndLeavesNothing) {
  OpenTone();
  SpokenTexts spoken;
  {
    const tb::test::FileSizeLimit limit(64 * 1024);  // full after a third of a second
    ASSERT_TRUE(StartRecording());
    ASSERT_TRUE(audio::Play(PlayStream(), false));
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (IsRecording() && Clock::now() < deadline) {
      RunRecordingEndNotices();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  EXPECT_FALSE(IsRecording());
  EXPECT_EQ(spoken.Take(), (std::vector<std::string>{
                               "! Recording started",
                               "! Recording failed: the file could not be written (is the disk "
                               "full?). Nothing was saved."}));
  EXPECT_TRUE(FinishedFiles().empty());
  // The player goes on, and the next recording works.
  ASSERT_TRUE(StartRecording());
  StopRecording();
  EXPECT_EQ(FinishedFiles(), std::vector<std::string>{"take.wav"});
}

}  // namespace
