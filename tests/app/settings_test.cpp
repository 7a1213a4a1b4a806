// The settings file: its exact form, every key through a write-read-write cycle (also under a
// French numeric locale), the rules on load, damaged files, the data-folder rule and the stored
// form of the API key.
#include "app/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "app/speech_queue.h"
#include "app/task_runner.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "effects/effect_chain.h"
#include "effects/effect_params.h"
#include "effects/effect_settings.h"
#include "platform/ini/ini.h"
#include "platform/secret/secret_store.h"
#include "posted_tasks.h"
#include "test_support.h"
#include "youtube/ytdlp/ytdlp_locate.h"

namespace {

using namespace std::chrono_literals;

// The file SaveSettings writes from the defaults; @EXE@ is the executable's folder.
const char kDefaultFile[] = R"([Playback]
DeviceName=
RewindOnPauseMs=0
AllowAmplify=0
RememberState=0
RememberPosMinutes=0
BringToFront=1
MinimizeToTray=1
LoadFolder=0
RegisterFileTypes=0
VolumeStep=2
ShowTitleInWindow=1
Volume=100
Pitch=0.0
Tempo=0.0
Rate=1.00
Shuffle=0
AutoAdvance=1
RepeatMode=0
PlaylistFollow=1
CheckForUpdates=1
ReleaseHost=https://api.github.com
ReleasePath=/repos/fernhollowstudio/Tallowbrook/releases
AllowMultipleInstances=0

[Advanced]
BufferSize=500
UpdatePeriod=100
NetTimeout=30000
TempoAlgorithm=0
LegacyVolume=0
DisableBatchDelay=0
EQBassFreq=50.0
EQMidFreq=1000.0
EQTrebleFreq=12000.0

[SoundTouch]
AntiAliasFilter=1
AAFilterLength=32
QuickAlgorithm=0
SequenceMs=82
SeekWindowMs=28
OverlapMs=8
PreventClick=0
Algorithm=1

[Speedy]
NonlinearSpeedup=1

[Spectral]
Preset=0
TonalityLimit=0

[Effects]
ReverbAlgorithm=0
Volume=1
Pitch=0
Tempo=0
Rate=0
CurrentEffect=0
RateStepMode=0

[MIDI]
SoundFont=
MaxVoices=128
SincInterp=0

[YouTube]
YtdlpPath=@EXE@/yt-dlp
ApiKey=
VideoMode=0
ClearCacheOnExit=0
CacheLimitMB=0
YtdlpReleaseHost=https://api.github.com

[Downloads]
Path=
OrganizeByFeed=0
PodcastSearchHost=https://itunes.apple.com

[Recording]
Path=
Template=%Y-%m-%d_%H-%M-%S
Format=0
Bitrate=192

[Speech]
TrackChange=0
Volume=1
Effect=1
YTHybrid=1

[Movement]
Seek1s=0
Seek5s=1
Seek10s=0
Seek30s=0
Seek1m=0
Seek5m=0
Seek10m=0
Seek30m=0
Seek1h=0
Seek1t=0
Seek5t=0
Seek10t=0
ChapterSeek=1
CurrentSeek=1

[DSPEffects]
Reverb=0
Echo=0
EQ=0
Compressor=0
StereoWidth=0
CenterCancel=0
Convolution=0
ConvolutionIR=
SpatialAudio=0

[DSPParams]
ReverbMix=30.00
ReverbRoom=50.00
ReverbDamp=50.00
DX8ReverbTime=1000.00
DX8ReverbHFRatio=0.500
DX8ReverbMix=-10.00
I3DL2Room=-1000.00
I3DL2DecayTime=1.49
I3DL2Diffusion=100.00
I3DL2Density=100.00
EchoDelay=300.00
EchoFeedback=40.00
EchoMix=30.00
EQPreamp=0.00
EQBass=0.00
EQMid=0.00
EQTreble=0.00
CompThreshold=-20.00
CompRatio=4.00
CompAttack=20.00
CompRelease=200.00
CompGain=0.00
StereoWidth=100.00
CenterCancel=0.00
ConvolutionMix=50.00
ConvolutionGain=0.00
SpatialBlend=100.00
SpatialWidth=45.00
SpatialRotation=0.00
SpatialMode=0.00
SpatialRearCenter=1.00
SpatialX=0.00
SpatialY=0.00
SpatialZ=0.00

[RecentFiles]

[Video]
HardwareDecoding=1
VideoOutput=gpu

[General]
Language=en
)";

const std::array<bool, 12> kSeekPattern = {true, false, true, true, false, false,
                                           false, false, true, false, false, true};
const std::vector<std::wstring> kRecent = {L"/music/Caf\u00e9 del Mar.mp3", L"/music/b.flac",
                                           L"/tmp/x y.ogg"};

// A value in the parameter's range that two decimals write exactly.
float ExactValueFor(int id) {
  const EffectParam* p = FindEffectParam(id);
  const float v = std::round((p->minValue + (p->maxValue - p->minValue) * 0.3f) * 4) / 4;
  return std::clamp(v, p->minValue, p->maxValue);
}

// Sets every setting to a value other than its default.
void SetEverything() {
  DeviceName = L"Haut-parleurs \u00ab USB \u00bb";
  RewindOnPauseMs = 1500;
  AllowAmplify = true;
  RememberState = true;
  RememberPosMinutes = 10;
  BringToFront = false;
  MinimizeToTray = false;
  LoadFolder = true;
  RegisterFileTypes = true;
  VolumeStep = 0.05f;
  ShowTitleInWindow = false;
  PlaybackVolume = 2.5f;
  PlaybackPitch = -3.5f;
  PlaybackTempo = 25.5f;
  PlaybackRate = 0.75f;
  BufferSize = 1200;
  UpdatePeriod = 20;
  NetTimeout = 4500;
  TempoAlgorithm = 2;
  LegacyVolume = true;
  DisableBatchDelay = true;
  AntiAliasFilter = false;
  AAFilterLength = 64;
  QuickAlgorithm = true;
  SequenceMs = 40;
  SeekWindowMs = 15;
  OverlapMs = 12;
  PreventClick = true;
  SoundTouchAlgorithm = 2;
  NonlinearSpeedup = false;
  SpectralPreset = 1;
  TonalityLimit = 8000;
  ReverbAlgorithm = 2;
  SoundFont = L"/usr/share/sounds/sf2/TimGM6mb.sf2";
  MaxVoices = 256;
  SincInterp = true;
  EQBassFreq = 80.5f;
  EQMidFreq = 1500.0f;
  EQTrebleFreq = 9000.5f;
  DownloadsPath = L"/home/u/Podcasts";
  OrganizeByFeed = true;
  RecordingPath = L"/home/u/Rec";
  RecordingTemplate = L"rec_%H%M";
  RecordingFormat = 3;
  RecordingBitrate = 320;
  TrackChange = true;
  SpeechVolume = false;
  SpeechEffect = false;
  YTHybrid = false;
  Shuffle = true;
  AutoAdvance = false;
  RepeatMode = 2;
  PlaylistFollow = false;
  CheckForUpdates = false;
  AllowMultipleInstances = true;
  SeekUnitEnabled = kSeekPattern;
  ChapterSeek = false;
  CurrentSeek = 3;
  StreamParamInCycle = {false, true, true, false};
  CurrentEffect = 2;
  RateStepMode = 1;
  HardwareDecoding = false;
  VideoOutput = L"x11";
  ClearCacheOnExit = true;
  CacheLimitMB = 500;
  Language = "fr";
  ConvolutionIR = L"/ir/hall.wav";
  for (int g = 1; g < kEffectGroupCount; ++g) SetDspEffectEnabled(g, g % 2 == 1);
  for (int id = kFirstDspParam; id < kEffectParamCount; ++id) SetEffectParam(id, ExactValueFor(id));
  g_recentFiles = kRecent;
}

void ExpectEverything() {
  EXPECT_EQ(DeviceName, L"Haut-parleurs \u00ab USB \u00bb");
  EXPECT_EQ(RewindOnPauseMs, 1500);
  EXPECT_TRUE(AllowAmplify);
  EXPECT_TRUE(RememberState);
  EXPECT_EQ(RememberPosMinutes, 10);
  EXPECT_FALSE(BringToFront);
  EXPECT_FALSE(MinimizeToTray);
  EXPECT_TRUE(LoadFolder);
  EXPECT_TRUE(RegisterFileTypes);
  EXPECT_FLOAT_EQ(VolumeStep, 0.05f);
  EXPECT_FALSE(ShowTitleInWindow);
  EXPECT_FLOAT_EQ(PlaybackVolume.load(), 2.5f);
  EXPECT_FLOAT_EQ(PlaybackPitch, -3.5f);
  EXPECT_FLOAT_EQ(PlaybackTempo, 25.5f);
  EXPECT_FLOAT_EQ(PlaybackRate, 0.75f);
  EXPECT_EQ(BufferSize, 1200);
  EXPECT_EQ(UpdatePeriod, 20);
  EXPECT_EQ(NetTimeout, 4500);
  EXPECT_EQ(TempoAlgorithm, 2);
  EXPECT_TRUE(LegacyVolume);
  EXPECT_TRUE(DisableBatchDelay);
  EXPECT_FALSE(AntiAliasFilter);
  EXPECT_EQ(AAFilterLength, 64);
  EXPECT_TRUE(QuickAlgorithm);
  EXPECT_EQ(SequenceMs, 40);
  EXPECT_EQ(SeekWindowMs, 15);
  EXPECT_EQ(OverlapMs, 12);
  EXPECT_TRUE(PreventClick);
  EXPECT_EQ(SoundTouchAlgorithm, 2);
  EXPECT_FALSE(NonlinearSpeedup);
  EXPECT_EQ(SpectralPreset, 1);
  EXPECT_EQ(TonalityLimit, 8000);
  EXPECT_EQ(ReverbAlgorithm, 2);
  EXPECT_EQ(SoundFont, L"/usr/share/sounds/sf2/TimGM6mb.sf2");
  EXPECT_EQ(MaxVoices, 256);
  EXPECT_TRUE(SincInterp);
  EXPECT_FLOAT_EQ(EQBassFreq, 80.5f);
  EXPECT_FLOAT_EQ(EQMidFreq, 1500.0f);
  EXPECT_FLOAT_EQ(EQTrebleFreq, 9000.5f);
  EXPECT_EQ(DownloadsPath, L"/home/u/Podcasts");
  EXPECT_TRUE(OrganizeByFeed);
  EXPECT_EQ(RecordingPath, L"/home/u/Rec");
  EXPECT_EQ(RecordingTemplate, L"rec_%H%M");
  EXPECT_EQ(RecordingFormat, 3);
  EXPECT_EQ(RecordingBitrate, 320);
  EXPECT_TRUE(TrackChange);
  EXPECT_FALSE(SpeechVolume);
  EXPECT_FALSE(SpeechEffect);
  EXPECT_FALSE(YTHybrid);
  EXPECT_TRUE(Shuffle);
  EXPECT_FALSE(AutoAdvance);
  EXPECT_EQ(RepeatMode, 2);
  EXPECT_FALSE(PlaylistFollow);
  EXPECT_FALSE(CheckForUpdates);
  EXPECT_TRUE(AllowMultipleInstances);
  EXPECT_EQ(SeekUnitEnabled, kSeekPattern);
  EXPECT_FALSE(ChapterSeek);
  EXPECT_EQ(CurrentSeek, 3);
  EXPECT_EQ(StreamParamInCycle, (std::array<bool, 4>{false, true, true, false}));
  EXPECT_EQ(CurrentEffect, 2);
  EXPECT_EQ(RateStepMode, 1);
  EXPECT_FALSE(HardwareDecoding);
  EXPECT_EQ(VideoOutput, L"x11");
  EXPECT_TRUE(ClearCacheOnExit);
  EXPECT_EQ(CacheLimitMB, 500);
  EXPECT_EQ(Language, "fr");
  EXPECT_EQ(GetLanguage(), "fr");
  EXPECT_EQ(ConvolutionIR, L"/ir/hall.wav");
  for (int g = 1; g < kEffectGroupCount; ++g) EXPECT_EQ(IsDspEffectEnabled(g), g % 2 == 1) << g;
  EXPECT_TRUE(IsDspEffectEnabled(0));
  for (int id = kFirstDspParam; id < kEffectParamCount; ++id) {
    EXPECT_FLOAT_EQ(GetEffectParamValue(id), ExactValueFor(id)) << EffectParamKey(id);
  }
  EXPECT_EQ(g_recentFiles, kRecent);
}

// Every setting that has a range is inside it.
void ExpectInRange() {
  auto within = [](double v, float lo, float hi, const char* what) {
    EXPECT_TRUE(std::isfinite(v) && v >= lo && v <= hi) << what << " = " << v;
  };
  within(VolumeStep, 0.01, 0.25, "VolumeStep");
  within(PlaybackVolume.load(), 0, 4, "PlaybackVolume");
  within(PlaybackPitch, -12, 12, "PlaybackPitch");
  within(PlaybackTempo, -75, 200, "PlaybackTempo");
  within(PlaybackRate, 0.25, 4, "PlaybackRate");
  within(RewindOnPauseMs, 0, static_cast<float>(INT_MAX), "RewindOnPauseMs");
  within(BufferSize, 100, 5000, "BufferSize");
  within(UpdatePeriod, 5, 500, "UpdatePeriod");
  within(NetTimeout, 1000, 300000, "NetTimeout");
  within(TempoAlgorithm, 0, 2, "TempoAlgorithm");
  within(AAFilterLength, 8, 128, "AAFilterLength");
  within(SequenceMs, 0, 200, "SequenceMs");
  within(SeekWindowMs, 0, 100, "SeekWindowMs");
  within(OverlapMs, 0, 50, "OverlapMs");
  within(SoundTouchAlgorithm, 0, 2, "SoundTouchAlgorithm");
  within(SpectralPreset, 0, 1, "SpectralPreset");
  within(TonalityLimit, 0, 20000, "TonalityLimit");
  within(ReverbAlgorithm, 0, 3, "ReverbAlgorithm");
  within(MaxVoices, 1, 1000, "MaxVoices");
  within(EQBassFreq, -1e38, 1e38, "EQBassFreq");
  within(EQMidFreq, -1e38, 1e38, "EQMidFreq");
  within(EQTrebleFreq, -1e38, 1e38, "EQTrebleFreq");
  within(RecordingFormat, 0, 3, "RecordingFormat");
  within(RepeatMode, 0, 2, "RepeatMode");
  within(CurrentSeek, 0, 11, "CurrentSeek");
  within(CurrentEffect, 0, 3, "CurrentEffect");
  within(RateStepMode, 0, 1, "RateStepMode");
  within(CacheLimitMB, 0, static_cast<float>(INT_MAX), "CacheLimitMB");
  EXPECT_LE(Language.size(), 7u);
  EXPECT_FALSE(Language.empty());
  EXPECT_LE(g_recentFiles.size(), 10u);
  for (int id = kFirstDspParam; id < kEffectParamCount; ++id) {
    within(GetEffectParamValue(id), FindEffectParam(id)->minValue, FindEffectParam(id)->maxValue,
           EffectParamKey(id));
  }
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tb::test::MakeTempDir("settings");
    chmod(dir_.c_str(), 0755);  // the unprivileged child of one test must reach it
    exe_ = dir_ + "/exe";
    std::filesystem::create_directories(exe_);
    std::filesystem::create_directories(dir_ + "/bin");
    tb::test::WriteWholeFile(exe_ + "/yt-dlp", "#!/bin/sh\n");
    OverrideExeFolder(Utf8ToWide(exe_));
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
    setenv("HOME", (dir_ + "/home").c_str(), 1);
    setenv("PATH", (dir_ + "/bin").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir_ + "/no-bus").c_str(), 1);
    setenv("LC_ALL", "C", 1);
    language_ = GetLanguage();
    SetTaskPoster(Ui().Poster());
    LoadAll();  // every setting back to its default
  }
  void TearDown() override {
    SettleTasks();
    WaitForIniUpdates();  // a save's end reads the settings path, which is reset below
    SetTaskPoster({});
    SetLanguage(language_.c_str());
    OverrideExeFolder(L"");
    g_iniPath.clear();
    chmod(exe_.c_str(), 0755);
    tb::test::RemoveTree(dir_);
  }

  // The UI thread's event loop, where the Secret Service's answers arrive.
  static tb::test::PostedTasks& Ui() {
    static tb::test::PostedTasks* ui = new tb::test::PostedTasks;
    return *ui;
  }
  // Until the jobs of the task runner have ended and the UI thread has taken what they gave.
  static void SettleTasks() {
    for (;;) {
      ASSERT_TRUE(WaitForTasks(30s)) << "a job of the settings never ended";
      if (Ui().Waiting() == 0) return;
      Ui().RunUntil([] { return Ui().Waiting() == 0; }, 0ms);
    }
  }
  // As the start does: the settings, then the subsystems' own keys; then the stored API key as
  // it comes back.
  static void LoadAll() {
    LoadSettings();
    LocateYtdlpAtStart();
    ResetEffectParams();
    LoadEffectSettings(StartupSettings());
    EndStartupReading();
    SettleTasks();
  }
  std::string IniPath() const { return exe_ + "/Tallowbrook.ini"; }
  // What the file holds once the saves queued so far are written.
  std::string FileText() const {
    SettleTasks();
    WaitForIniUpdates();
    return tb::test::ReadWholeFile(IniPath());
  }
  void WriteFile(const std::string& text) const {
    WaitForIniUpdates();
    tb::test::WriteWholeFile(IniPath(), text);
  }
  std::string DefaultFile() const {
    std::string text = kDefaultFile;
    text.replace(text.find("@EXE@"), 5, exe_);
    return text;
  }
  // Writes everything, reads it back and writes again: the two files must match.
  std::string RoundTrip() {
    WriteFile("[YouTube]\nVideoMode=1\n");
    LoadAll();
    SetEverything();
    SaveSettings();
    const std::string first = FileText();
    WriteFile("");
    LoadAll();
    EXPECT_EQ(BufferSize, 500);  // really back at the defaults in between
    WriteFile(first);
    LoadAll();
    ExpectEverything();
    SaveSettings();
    EXPECT_EQ(FileText(), first);
    return first;
  }

  std::string dir_, exe_, language_;
  tb::test::ScopedEnv config_{"XDG_CONFIG_HOME", nullptr}, data_{"XDG_DATA_HOME", nullptr};
  tb::test::ScopedEnv home_{"HOME", nullptr}, path_{"PATH", nullptr};
  tb::test::ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", nullptr}, lcAll_{"LC_ALL", nullptr};
};

TEST_F(SettingsTest, DefaultsGiveExactlyThisFileTwice) {
  EXPECT_EQ(WideToUtf8(g_iniPath), IniPath());
  SaveSettings();
  EXPECT_EQ(FileText(), DefaultFile());
  struct stat st {};
  ASSERT_EQ(stat(IniPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  LoadAll();
  SaveSettings();
  EXPECT_EQ(FileText(), DefaultFile());
}

TEST_F(SettingsTest, EveryKeyRoundTripsByteForByte) {
  const std::string file = RoundTrip();
  IniFile ini;
  ini.Parse(file);
  const struct {
    const char* section;
    const char* key;
    const char* text;
  } lines[] = {
      {"Playback", "Volume", "250"},        {"Playback", "VolumeStep", "5"},
      {"Playback", "Pitch", "-3.5"},        {"Playback", "Tempo", "25.5"},
      {"Playback", "Rate", "0.75"},         {"Advanced", "EQTrebleFreq", "9000.5"},
      {"DSPParams", "DX8ReverbHFRatio", "0.250"}, {"DSPParams", "I3DL2Room", "-7000.00"},
      {"DSPEffects", "Reverb", "1"},        {"DSPEffects", "Echo", "1"},
      {"DSPEffects", "EQ", "0"},
      {"RecentFiles", "File0", "/music/Caf\xC3\xA9 del Mar.mp3"},
      {"RecentFiles", "File2", "/tmp/x y.ogg"}, {"Movement", "CurrentSeek", "3"},
      {"YouTube", "VideoMode", "1"},        {"General", "Language", "fr"},
      {"Playback", "DeviceName", "Haut-parleurs \xC2\xAB USB \xC2\xBB"},
  };
  for (const auto& l : lines) {
    EXPECT_EQ(ini.GetString(l.section, l.key, "<missing>"), l.text) << l.section << " " << l.key;
  }
}

TEST_F(SettingsTest, RoundTripUnderFrenchLocale) {
  ASSERT_NE(std::setlocale(LC_ALL, "fr_FR.UTF-8"), nullptr) << "locales-all is needed";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.2f", 0.75);
  EXPECT_STREQ(probe, "0,75");  // the locale really has a decimal comma
  const std::string file = RoundTrip();
  std::setlocale(LC_ALL, "C");
  EXPECT_NE(file.find("\nRate=0.75\n"), std::string::npos);
  EXPECT_NE(file.find("\nPitch=-3.5\n"), std::string::npos);
  EXPECT_EQ(file.find("0,75"), std::string::npos);
  EXPECT_EQ(file.find(",5\n"), std::string::npos);
}

struct LoadCase {
  const char* name;
  const char* file;
  std::function<void()> check;
};

TEST_F(SettingsTest, RulesOnLoad) {
  const float one = 1.0f;
  const LoadCase cases[] = {
      {"volume held at 100 %", "[Playback]\nVolume=250\n",
       [&] { EXPECT_FLOAT_EQ(PlaybackVolume.load(), one); }},
      {"volume amplified", "[Playback]\nAllowAmplify=1\nVolume=250\n",
       [] { EXPECT_FLOAT_EQ(PlaybackVolume.load(), 2.5f); }},
      {"negative volume", "[Playback]\nVolume=-20\n",
       [] { EXPECT_FLOAT_EQ(PlaybackVolume.load(), 0.0f); }},
      {"volume step 0", "[Playback]\nVolumeStep=0\n",
       [] { EXPECT_FLOAT_EQ(VolumeStep, 0.01f); }},
      {"volume step negative", "[Playback]\nVolumeStep=-5\n",
       [] { EXPECT_FLOAT_EQ(VolumeStep, 0.01f); }},
      {"volume step 90", "[Playback]\nVolumeStep=90\n",
       [] { EXPECT_FLOAT_EQ(VolumeStep, 0.25f); }},
      {"pitch not a number", "[Playback]\nPitch=abc\n",
       [] { EXPECT_FLOAT_EQ(PlaybackPitch, 0.0f); }},
      {"pitch with trailing text", "[Playback]\nPitch=  3.5xyz\n",
       [] { EXPECT_FLOAT_EQ(PlaybackPitch, 3.5f); }},
      {"pitch above range", "[Playback]\nPitch=15\n",
       [] { EXPECT_FLOAT_EQ(PlaybackPitch, 12.0f); }},
      {"pitch with exponent", "[Playback]\nPitch=-1e1\n",
       [] { EXPECT_FLOAT_EQ(PlaybackPitch, -10.0f); }},
      {"pitch with comma", "[Playback]\nPitch=2,5\n",
       [] { EXPECT_FLOAT_EQ(PlaybackPitch, 2.0f); }},
      {"rate below range", "[Playback]\nRate=0.1\n",
       [] { EXPECT_FLOAT_EQ(PlaybackRate, 0.25f); }},
      {"rate empty", "[Playback]\nRate=\n",
       [] { EXPECT_FLOAT_EQ(PlaybackRate, 0.25f); }},  // an empty real reads as 0
      {"rate NaN", "[Playback]\nRate=nan\n", [] { EXPECT_FLOAT_EQ(PlaybackRate, 1.0f); }},
      {"rate infinite", "[Playback]\nRate=inf\n", [] { EXPECT_FLOAT_EQ(PlaybackRate, 1.0f); }},
      {"rate too large for a float", "[Playback]\nRate=1e39\n",
       [] { EXPECT_FLOAT_EQ(PlaybackRate, 1.0f); }},
      {"tempo minus infinity", "[Playback]\nTempo=-infinity\n",
       [] { EXPECT_FLOAT_EQ(PlaybackTempo, 0.0f); }},
      {"tempo below range", "[Playback]\nTempo=-100\n",
       [] { EXPECT_FLOAT_EQ(PlaybackTempo, -75.0f); }},
      {"real cut at 31 characters", "[Playback]\nTempo=0.0000000000000000000000000000019\n",
       [] { EXPECT_FLOAT_EQ(PlaybackTempo, 0.0f); }},
      {"EQ frequency NaN", "[Advanced]\nEQBassFreq=NaN\nEQMidFreq=-5\n",
       [] {
         EXPECT_FLOAT_EQ(EQBassFreq, 50.0f);
         EXPECT_FLOAT_EQ(EQMidFreq, -5.0f);  // no range
       }},
      {"chapter seek not restored", "[Movement]\nSeek10s=1\nSeek5s=0\nCurrentSeek=12\n",
       [] { EXPECT_EQ(CurrentSeek, 2); }},
      {"chapter seek, default units", "[Movement]\nCurrentSeek=12\n",
       [] { EXPECT_EQ(CurrentSeek, 1); }},
      {"all units off", "[Movement]\nSeek5s=0\nCurrentSeek=3\n", [] { EXPECT_EQ(CurrentSeek, 1); }},
      {"unit switched off", "[Movement]\nSeek1s=1\nCurrentSeek=4\n",
       [] { EXPECT_EQ(CurrentSeek, 0); }},
      {"unit kept", "[Movement]\nSeek1h=1\nCurrentSeek=8\n", [] { EXPECT_EQ(CurrentSeek, 8); }},
      {"repeat -1", "[Playback]\nRepeatMode=-1\n", [] { EXPECT_EQ(RepeatMode, 0); }},
      {"repeat 3", "[Playback]\nRepeatMode=3\n", [] { EXPECT_EQ(RepeatMode, 0); }},
      {"repeat 2", "[Playback]\nRepeatMode=2\n", [] { EXPECT_EQ(RepeatMode, 2); }},
      {"tempo algorithm 3", "[Advanced]\nTempoAlgorithm=3\n", [] { EXPECT_EQ(TempoAlgorithm, 0); }},
      {"rate step 2", "[Effects]\nRateStepMode=2\n", [] { EXPECT_EQ(RateStepMode, 0); }},
      {"buffer clamps", "[Advanced]\nBufferSize=50\nUpdatePeriod=99999999999\n",
       [] {
         EXPECT_EQ(BufferSize, 100);
         EXPECT_EQ(UpdatePeriod, 500);
       }},
      {"integers with garbage", "[Advanced]\nBufferSize=abc\n[MIDI]\nMaxVoices=12voices\n",
       [] {
         EXPECT_EQ(BufferSize, 100);  // 0, then clamped
         EXPECT_EQ(MaxVoices, 12);
       }},
      {"below-zero rules", "[Playback]\nRewindOnPauseMs=-5\n[YouTube]\nCacheLimitMB=-1\n",
       [] {
         EXPECT_EQ(RewindOnPauseMs, 0);
         EXPECT_EQ(CacheLimitMB, 0);
       }},
      {"current effect in cycle", "[Effects]\nTempo=1\nCurrentEffect=2\n",
       [] { EXPECT_EQ(CurrentEffect, 2); }},
      {"current effect out of cycle", "[Effects]\nCurrentEffect=2\n",
       [] { EXPECT_EQ(CurrentEffect, 0); }},
      {"current effect, cycle empty", "[Effects]\nVolume=0\nCurrentEffect=5\n",
       [] { EXPECT_EQ(CurrentEffect, 0); }},
      {"current effect, first in cycle", "[Effects]\nVolume=0\nRate=1\nCurrentEffect=7\n",
       [] { EXPECT_EQ(CurrentEffect, 3); }},
      {"language de", "[General]\nLanguage=de\n",
       [] {
         EXPECT_EQ(Language, "de");
         EXPECT_EQ(GetLanguage(), "en");
       }},
      {"language fr", "[General]\nLanguage=fr\n", [] { EXPECT_EQ(GetLanguage(), "fr"); }},
      {"language of 7 characters, 7 bytes",
       "[General]\nLanguage=\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9z\n",
       [] { EXPECT_EQ(Language, "\xC3\xA9\xC3\xA9\xC3\xA9"); }},
      {"language empty takes the locale's", "[General]\nLanguage=\n",
       [] { EXPECT_EQ(Language, "en"); }},
      {"quoted texts", "[Playback]\nDeviceName=\"  My Device  \"\n[Video]\nVideoOutput='x11'\n",
       [] {
         EXPECT_EQ(DeviceName, L"  My Device  ");
         EXPECT_EQ(VideoOutput, L"x11");
       }},
      {"DSP values out of range clamped, not numbers refused",
       "[DSPParams]\nReverbMix=150\nEchoDelay=garbage\nReverbRoom=\nDX8ReverbHFRatio=nan\n"
       "SpatialRotation=-1e30\nEchoMix=\"75\"\nCompRatio=1e999\nEchoFeedback=inf\n"
       "SpatialWidth= 60 deg\n",
       [] {
         EXPECT_FLOAT_EQ(GetEffectParamValue(4), 100.0f);
         EXPECT_FLOAT_EQ(GetEffectParamValue(14), 300.0f);
         EXPECT_FLOAT_EQ(GetEffectParamValue(5), 50.0f);
         EXPECT_FLOAT_EQ(GetEffectParamValue(8), 0.5f);
         EXPECT_FLOAT_EQ(GetEffectParamValue(32), -180.0f);
         EXPECT_FLOAT_EQ(GetEffectParamValue(16), 75.0f);
         EXPECT_FLOAT_EQ(GetEffectParamValue(22), 20.0f);
         EXPECT_FLOAT_EQ(GetEffectParamValue(15), 40.0f);
         EXPECT_FLOAT_EQ(GetEffectParamValue(31), 60.0f);
       }},
      {"DSP switches",
       "[DSPEffects]\nReverb=1\nEcho=1\nSpatialAudio=7\n[Effects]\nReverbAlgorithm=9\n",
       [] {
         EXPECT_EQ(ReverbAlgorithm, 3);
         EXPECT_TRUE(g_dspGroupEnabled[0]);
         EXPECT_TRUE(IsDspEffectEnabled(1));
         EXPECT_FALSE(IsDspEffectEnabled(2));
         EXPECT_TRUE(IsDspEffectEnabled(7));
       }},
      {"recent files close up", "[RecentFiles]\nFile1=\nFile0=/a\nFile2=/c\nFile9=/j\nFile10=/k\n",
       [] { EXPECT_EQ(g_recentFiles, (std::vector<std::wstring>{L"/a", L"/c", L"/j"})); }},
      {"names without regard to case", "[playback]\nvolume=50\n[GENERAL]\nLANGUAGE=fr\n",
       [] {
         EXPECT_FLOAT_EQ(PlaybackVolume.load(), 0.5f);
         EXPECT_EQ(Language, "fr");
       }},
      {"missing sections", "[Speech]\nTrackChange=1\n",
       [] {
         EXPECT_TRUE(TrackChange);
         EXPECT_EQ(BufferSize, 500);
         EXPECT_FLOAT_EQ(PlaybackRate, 1.0f);
         EXPECT_EQ(RecordingTemplate, L"%Y-%m-%d_%H-%M-%S");
         EXPECT_EQ(VideoOutput, L"gpu");
       }},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.file);
    LoadAll();
    c.check();
    ExpectInRange();
  }

  // Texts that are no paths keep the reading limits; paths are never cut.
  const std::string longName(300, 'd');
  const std::string longPath = "/" + std::string(600, 'p');
  WriteFile("[Playback]\nDeviceName=" + longName + "\n[MIDI]\nSoundFont=" + longPath +
            "\n[Video]\nVideoOutput=" + longName + "\n[RecentFiles]\nFile0=" + longPath + "\n");
  LoadAll();
  EXPECT_EQ(DeviceName.size(), 255u);
  EXPECT_EQ(VideoOutput.size(), 63u);
  EXPECT_EQ(WideToUtf8(SoundFont), longPath);
  ASSERT_EQ(g_recentFiles.size(), 1u);
  EXPECT_EQ(WideToUtf8(g_recentFiles[0]), longPath);
}

TEST_F(SettingsTest, WrittenFormsOfLoadRules) {
  WriteFile("[Playback]\nVolumeStep=0\nVolume=33\n[Movement]\nCurrentSeek=12\n");
  LoadAll();
  SaveSettings();
  IniFile ini;
  ini.Parse(FileText());
  EXPECT_EQ(ini.GetString("Playback", "VolumeStep", ""), "1");
  EXPECT_EQ(ini.GetString("Playback", "Volume", ""), "33");
  EXPECT_EQ(ini.GetString("Movement", "CurrentSeek", ""), "1");
  // A chapter seek chosen while running is written as 12.
  CurrentSeek = 12;
  PlaybackPitch = -0.04f;
  PlaybackRate = 1.0594631f;
  SaveSettings();
  ini.Parse(FileText());
  EXPECT_EQ(ini.GetString("Movement", "CurrentSeek", ""), "12");
  EXPECT_EQ(ini.GetString("Playback", "Pitch", ""), "-0.0");
  EXPECT_EQ(ini.GetString("Playback", "Rate", ""), "1.06");
}

// Each key alone given another value in the file: the save gives back the defaults with that one
// line changed, so every key is read from its own name into its own setting and written from
// it. Left out: the keys that other keys repair, the reverb choice (which is also the reverb's
// switch), the yt-dlp path (looked up, never read), the API key and the language, whose rules
// have tests of their own, and the effects' sections.
TEST_F(SettingsTest, EachKeyAloneReachesItsOwnSetting) {
  const std::string defaults = DefaultFile();
  const std::set<std::string> leftOut = {"Movement/CurrentSeek", "Effects/CurrentEffect",
                                         "Effects/ReverbAlgorithm", "YouTube/YtdlpPath",
                                         "YouTube/ApiKey", "General/Language"};
  // Another value that every key takes as it is: a switch flipped, a whole number one less
  // (1 and 0 swapped), a real one more, a text lengthened.
  const auto otherValue = [](const std::string& value) -> std::string {
    if (value.empty()) return "/x";
    if (value.find_first_not_of("-0123456789.") != std::string::npos) return value + "x";
    const size_t point = value.find('.');
    if (point != std::string::npos) {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%.*f", int(value.size() - point - 1),
                    std::strtod(value.c_str(), nullptr) + 1);
      return buffer;
    }
    const int number = std::stoi(value);
    return std::to_string(number == 0 ? 1 : number - 1);
  };
  std::string section;
  size_t checked = 0;
  for (size_t start = 0, end; start < defaults.size(); start = end + 1) {
    end = defaults.find('\n', start);
    const std::string line = defaults.substr(start, end - start);
    if (!line.empty() && line.front() == '[') section = line.substr(1, line.size() - 2);
    const size_t equals = line.find('=');
    if (equals == std::string::npos || section == "DSPEffects" || section == "DSPParams") continue;
    const std::string key = line.substr(0, equals);
    if (leftOut.count(section + "/" + key)) continue;
    const std::string changed = key + "=" + otherValue(line.substr(equals + 1));
    SCOPED_TRACE(section + ": " + changed);
    std::string expected = defaults;
    expected.replace(start, line.size(), changed);
    WriteFile("[" + section + "]\n" + changed + "\n");
    LoadAll();
    SaveSettings();
    WriteFile("");  // what the save gave, ordered as a fresh file is
    SaveSettings();
    EXPECT_EQ(FileText(), expected);
    ++checked;
  }
  EXPECT_EQ(checked, 81u);
}

// At each end of a number's range: the end itself is kept, one beyond gives the end (or 0 for a
// choice), as the file is read.
TEST_F(SettingsTest, EachRangeHoldsAtBothEnds) {
  const struct {
    const char* section;
    const char* key;
    const char* low;
    const char* belowGives;
    const char* high;
    const char* aboveGives;
  } ranges[] = {
      {"Playback", "RewindOnPauseMs", "0", "0", "2147483647", "2147483647"},
      {"Playback", "VolumeStep", "1", "1", "25", "25"},
      {"Playback", "Volume", "0", "0", "100", "100"},
      {"Playback", "Pitch", "-12.0", "-12.0", "12.0", "12.0"},
      {"Playback", "Tempo", "-75.0", "-75.0", "200.0", "200.0"},
      {"Playback", "Rate", "0.25", "0.25", "4.00", "4.00"},
      {"Playback", "RepeatMode", "0", "0", "2", "0"},
      {"Advanced", "BufferSize", "100", "100", "5000", "5000"},
      {"Advanced", "UpdatePeriod", "5", "5", "500", "500"},
      {"Advanced", "NetTimeout", "1000", "1000", "300000", "300000"},
      {"Advanced", "TempoAlgorithm", "0", "0", "2", "0"},
      {"SoundTouch", "AAFilterLength", "8", "8", "128", "128"},
      {"SoundTouch", "SequenceMs", "0", "0", "200", "200"},
      {"SoundTouch", "SeekWindowMs", "0", "0", "100", "100"},
      {"SoundTouch", "OverlapMs", "0", "0", "50", "50"},
      {"SoundTouch", "Algorithm", "0", "0", "2", "2"},
      {"Spectral", "Preset", "0", "0", "1", "1"},
      {"Spectral", "TonalityLimit", "0", "0", "20000", "20000"},
      {"Effects", "ReverbAlgorithm", "0", "0", "3", "3"},
      {"Effects", "RateStepMode", "0", "0", "1", "0"},
      {"MIDI", "MaxVoices", "1", "1", "1000", "1000"},
      {"Recording", "Format", "0", "0", "3", "3"},
      {"YouTube", "CacheLimitMB", "0", "0", "2147483647", "2147483647"},
  };
  // One beyond an end: a whole number one further, a real a tenth further.
  const auto beyond = [](const std::string& end, int direction) {
    if (end.find('.') == std::string::npos) {
      return std::to_string(std::stoll(end) + direction);
    }
    return std::to_string(std::strtod(end.c_str(), nullptr) + 0.1 * direction);
  };
  for (const auto& r : ranges) {
    const struct {
      std::string given;
      const char* written;
    } values[] = {{r.low, r.low},
                  {beyond(r.low, -1), r.belowGives},
                  {r.high, r.high},
                  {beyond(r.high, 1), r.aboveGives}};
    for (const auto& v : values) {
      SCOPED_TRACE(std::string(r.section) + " " + r.key + "=" + v.given);
      WriteFile(std::string("[") + r.section + "]\n" + r.key + "=" + v.given + "\n");
      LoadAll();
      SaveSettings();
      IniFile ini;
      ini.Parse(FileText());
      EXPECT_EQ(ini.GetString(r.section, r.key, "<missing>"), v.written);
    }
  }
}

TEST_F(SettingsTest, DamagedFilesGiveDefaultsAndNoCrash) {
  const std::string full = RoundTrip();
  for (size_t cut = 0; cut < full.size(); cut += 37) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    WriteFile(full.substr(0, cut));
    LoadAll();
    ExpectInRange();
  }
  std::mt19937 random(99);
  for (int round = 0; round < 20; ++round) {
    std::string bytes(8192, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    WriteFile(bytes);
    LoadAll();
    ExpectInRange();
    EXPECT_EQ(BufferSize, 500);
    EXPECT_FLOAT_EQ(PlaybackVolume.load(), 1.0f);
    SaveSettings();  // the unknown bytes stay, our keys are added
    LoadAll();
    EXPECT_EQ(BufferSize, 500);
  }
}

// With RememberState on, what the start read of the file is kept, once, for the restore of the
// last playlist, so that a long list is read from disk once; with it off it is let go.
TEST_F(SettingsTest, TheStartsReadingIsKeptOnceForTheLastPlaylist) {
  for (const bool remember : {true, false}) {
    SCOPED_TRACE(remember);
    WriteFile(std::string("[Playback]\nRememberState=") + (remember ? "1" : "0") +
              "\n[Playlist]\nTrack0=/m/a.flac\n");
    LoadAll();
    EXPECT_EQ(TakeStartupReading(IniPath() + ".other"), nullptr) << "another file";
    const std::unique_ptr<IniFile> read = TakeStartupReading(IniPath());
    ASSERT_EQ(read != nullptr, remember);
    if (read) {
      EXPECT_EQ(read->GetString("Playlist", "Track0", ""), "/m/a.flac");
    }
    EXPECT_EQ(TakeStartupReading(IniPath()), nullptr) << "taken twice";
  }
  // The next start reads the file anew.
  WriteFile("[Playback]\nRememberState=1\nVolumeStep=5\n");
  LoadAll();
  EXPECT_FLOAT_EQ(VolumeStep, 0.05f);
}

TEST_F(SettingsTest, LineBreaksCannotAddKeys) {
  DeviceName = L"Speakers\nBufferSize=5000\r\n[Advanced]\nUpdatePeriod=5";
  RecordingTemplate = L"a\rTempoAlgorithm=2";
  g_recentFiles = {L"/music/a\nFile1=/evil", L"/music/b"};
  SaveSettings();
  const std::string file = FileText();
  EXPECT_EQ(file.find("BufferSize=5000"), std::string::npos);
  EXPECT_EQ(file.find("UpdatePeriod=5\n"), std::string::npos);
  EXPECT_EQ(file.find("/evil"), std::string::npos);
  LoadAll();
  EXPECT_EQ(DeviceName, L"Speakers");
  EXPECT_EQ(RecordingTemplate, L"a");
  EXPECT_EQ(BufferSize, 500);
  EXPECT_EQ(UpdatePeriod, 100);
  EXPECT_EQ(TempoAlgorithm, 0);
  EXPECT_EQ(g_recentFiles, (std::vector<std::wstring>{L"/music/a", L"/music/b"}));
}

TEST_F(SettingsTest, OtherSectionsAndCommentsSurviveASave) {
  WriteFile("; my notes\n[Hotkeys]\nEnabled=1\nCount=1\nHotkey0=1,2,3\n[State]\nLastFile=/x.mp3\n"
            "[Playlist]\nTrack0=/x.mp3\n[Presets]\nCount=0\n[YouTube]\nYtdlpVersion=2024.01.01\n"
            "[RecentFiles]\nFile0=/old\nFile5=/older\n");
  LoadAll();
  g_recentFiles = {L"/new"};
  SaveSettings();
  IniFile ini;
  ini.Parse(FileText());
  const std::string untouched = "; my notes\n[Hotkeys]\nEnabled=1\nCount=1\nHotkey0=1,2,3\n[State]\n";
  EXPECT_EQ(FileText().rfind(untouched, 0), 0u);
  EXPECT_EQ(ini.GetString("State", "LastFile", ""), "/x.mp3");
  EXPECT_EQ(ini.GetString("Playlist", "Track0", ""), "/x.mp3");
  EXPECT_EQ(ini.GetString("YouTube", "YtdlpVersion", ""), "2024.01.01");
  EXPECT_EQ(ini.GetString("RecentFiles", "File0", ""), "/new");
  EXPECT_EQ(ini.GetString("RecentFiles", "File5", "gone"), "gone");
}

TEST_F(SettingsTest, SaveIntoReadOnlyFolderKeepsTheOldFile) {
  SaveSettings();
  const std::string before = FileText();
  chmod(IniPath().c_str(), 0644);
  chmod(exe_.c_str(), 0555);
  const int result = tb::test::RunUnprivileged([] {
    LoadSettings();
    BufferSize = 4000;
    SaveSettings();  // fails without a word
    return BufferSize == 4000 ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(FileText(), before);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(exe_)) ++entries;
  EXPECT_EQ(entries, 2u);  // the file and yt-dlp; no temporary file left
}

TEST_F(SettingsTest, DataFolderRule) {
  const std::string config = dir_ + "/config";
  const std::string home = dir_ + "/home";
  const std::string home2 = dir_ + "/home2";
  const std::string underFile = dir_ + "/plainfile/config";
  tb::test::WriteWholeFile(dir_ + "/plainfile", "x");
  struct Case {
    const char* name;
    bool installed;
    const char* xdgConfig;  // null: unset
    const char* home;       // null: unset
    std::string expected;
  };
  const Case cases[] = {
      {"portable", false, config.c_str(), "/h", exe_ + "/Tallowbrook.ini"},
      {"installed", true, config.c_str(), "/h", config + "/Tallowbrook/Tallowbrook.ini"},
      {"installed, XDG unset", true, nullptr, home.c_str(),
       home + "/.config/Tallowbrook/Tallowbrook.ini"},
      {"installed, XDG relative", true, "relative/config", home2.c_str(),
       home2 + "/.config/Tallowbrook/Tallowbrook.ini"},
      {"installed, no folder at all", true, nullptr, nullptr, exe_ + "/Tallowbrook.ini"},
      {"installed, folder cannot be made", true, underFile.c_str(), nullptr,
       exe_ + "/Tallowbrook.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(exe_ + "/installed.txt");
    if (c.installed) tb::test::WriteWholeFile(exe_ + "/installed.txt", "");
    EXPECT_EQ(IsInstalledCopy(), c.installed);
    tb::test::ScopedEnv xdg("XDG_CONFIG_HOME", c.xdgConfig);
    tb::test::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(WideToUtf8(GetIniPath()), c.expected);
    EXPECT_EQ(WideToUtf8(g_iniPath), c.expected);
    if (c.expected != exe_ + "/Tallowbrook.ini") {
      struct stat st {};
      const std::string folder = c.expected.substr(0, c.expected.rfind('/'));
      ASSERT_EQ(stat(folder.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
  }
  // A folder named installed.txt marks an installed copy too.
  std::filesystem::remove(exe_ + "/installed.txt");
  std::filesystem::create_directory(exe_ + "/installed.txt");
  EXPECT_TRUE(IsInstalledCopy());

  // Settings written by an installed copy land in its folder, created 0600.
  LoadAll();
  SaveSettings();
  WaitForIniUpdates();
  struct stat st {};
  ASSERT_EQ(stat((config + "/Tallowbrook/Tallowbrook.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ExeFolder, IsTheFolderOfTheRunningProgram) {
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string path = self;
  EXPECT_EQ(WideToUtf8(GetExeFolder()), path.substr(0, path.rfind('/')));
  OverrideExeFolder(L"/opt/tb");
  EXPECT_EQ(GetExeFolder(), L"/opt/tb");
  OverrideExeFolder(L"");
  EXPECT_EQ(WideToUtf8(GetExeFolder()), path.substr(0, path.rfind('/')));
}

TEST_F(SettingsTest, FileNamesKeepTheirBytesInAFolderThatIsNotUtf8) {
  // A portable copy unpacked into a folder whose name is not UTF-8.
  const std::string exe = dir_ + "/T\xE9l\xE9" "chargements";
  std::filesystem::create_directories(exe);
  OverrideExeFolder(PathToWide(exe));
  const std::string font = "/fonts/caf\xE9.sf2";
  const std::string recent = "/music/\xE6\x97\xA5\xE6\x9C\xAC \xFF.flac";
  tb::test::WriteWholeFile(exe + "/Tallowbrook.ini", "[MIDI]\nSoundFont=" + font +
                                                         "\n[RecentFiles]\nFile0=" + recent +
                                                         "\n[Downloads]\nPath=/d/\xE9\n");
  LoadAll();
  EXPECT_EQ(WideToPath(g_iniPath), exe + "/Tallowbrook.ini");
  EXPECT_EQ(WideToPath(SoundFont), font);
  ASSERT_EQ(g_recentFiles.size(), 1u);
  EXPECT_EQ(WideToPath(g_recentFiles[0]), recent);
  EXPECT_EQ(WideToPath(DownloadsPath), "/d/\xE9");
  SaveSettings();
  const std::string saved = tb::test::ReadWholeFile(exe + "/Tallowbrook.ini");
  EXPECT_NE(saved.find("SoundFont=" + font + "\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("File0=" + recent + "\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Path=/d/\xE9\n"), std::string::npos) << saved;
}

// How many times the user has been told that the key lives for this run only (the speech queue
// holds what was said, as nothing drains it here).
int TimesToldKeptForRun() {
  std::lock_guard lock(g_speechLock);
  return static_cast<int>(std::ranges::count_if(g_speechQueue, [](const SpeechItem& item) {
    return item.text.find(L"kept for this run only") != std::wstring::npos;
  }));
}

// Speech goes to a queue that the test reads, and to no speech server.
class SpeechHeard {
 public:
  SpeechHeard() {
    InitSpeechQueue();
    SetSpeechDrainPoster([] {});
  }
  ~SpeechHeard() {
    SetSpeechDrainPoster({});
    ShutdownSpeechQueue();
  }

 private:
  tb::test::ScopedEnv speechd_{"SPEECHD_ADDRESS", "unix_socket:/nonexistent/speechd.sock"};
};

TEST_F(SettingsTest, ApiKeyWithoutSecretServiceIsNeverWritten) {
  SpeechHeard speech;
  const std::string key = "AIzaSyTestKey_0123456789-abcdefghijklmn";
  WriteFile("[YouTube]\nApiKey=" + key + "\n");
  LoadAll();
  EXPECT_EQ(WideToUtf8(ApiKey), key);  // a plain key of an older file is taken
  SaveSettings();
  EXPECT_EQ(FileText().find(key), std::string::npos);
  IniFile ini;
  ini.Parse(FileText());
  EXPECT_EQ(ini.GetString("YouTube", "ApiKey", "<missing>"), "");
  EXPECT_EQ(WideToUtf8(ApiKey), key);  // kept for the run
  EXPECT_EQ(TimesToldKeptForRun(), 1);
  SaveSettings();  // the next save (the H key) neither tries again nor tells again
  FileText();
  EXPECT_EQ(TimesToldKeptForRun(), 1);

  // A file naming a stored key that cannot be fetched keeps saying so.
  WriteFile("[YouTube]\nApiKey=<secret-service>\n");
  LoadAll();
  EXPECT_EQ(ApiKey, L"");
  SaveSettings();
  ini.Parse(FileText());
  EXPECT_EQ(ini.GetString("YouTube", "ApiKey", ""), "<secret-service>");
}

TEST_F(SettingsTest, ApiKeyMovesIntoTheSecretService) {
  tb::test::ScopedEnv path("PATH", "/usr/bin:/bin");  // for dbus-daemon and gnome-keyring
  if (!tb::test::HasTool("gnome-keyring-daemon")) GTEST_SKIP() << "gnome-keyring is not installed";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a process of its own: a process keeps the first session bus it reaches.
  EXPECT_EXIT(
      {
        tb::test::SecretServiceSession session;
        auto require = [&](bool ok, const char* step) {
          if (!ok) {
            std::fprintf(stderr, "failed: %s\n", step);
            tb::test::StopSecretServiceSession(session);
            tb::test::RemoveTree(dir_);
            std::exit(1);
          }
        };
        std::string why;
        const bool started = tb::test::StartSecretServiceSession(dir_ + "/keyring", session, &why);
        require(started, why.c_str());
        const std::string key = "AIzaSyTestKey_0123456789-abcdefghijklmn";
        WriteFile("[YouTube]\nApiKey=" + key + "\n");
        LoadAll();
        require(WideToUtf8(ApiKey) == key, "plain key read");
        SaveSettings();
        require(FileText().find(key) == std::string::npos, "key not in the file");
        require(FileText().find("\nApiKey=<secret-service>\n") != std::string::npos, "marker");
        require(LookupSecret("youtube-data-api-key", 10s).value == key, "key in the service");
        const std::string saved = FileText();
        ApiKey.clear();
        LoadAll();
        require(WideToUtf8(ApiKey) == key, "key fetched at load");
        SaveSettings();
        require(FileText() == saved, "unchanged key, unchanged file");
        ApiKey = L"AIzaNewKey";
        SaveSettings();
        LoadAll();
        require(ApiKey == L"AIzaNewKey", "changed key");
        ApiKey.clear();
        SaveSettings();
        require(FileText().find("\nApiKey=\n") != std::string::npos, "cleared in the file");
        require(LookupSecret("youtube-data-api-key", 10s).status == SecretStatus::kNotFound,
                "cleared in the service");
        LoadAll();
        require(ApiKey.empty(), "no key after clearing");
        tb::test::StopSecretServiceSession(session);
        tb::test::RemoveTree(dir_);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A Secret Service that owns its name and never answers: no save and no start waits for it, the
// stored key is never overwritten with nothing, and a key it cannot take is kept for the run
// with the user told once.
TEST_F(SettingsTest, ApiKeyWithASecretServiceThatNeverAnswers) {
  tb::test::ScopedEnv path("PATH", "/usr/bin:/bin");  // for dbus-daemon and gnome-keyring
  if (!tb::test::HasTool("gnome-keyring-daemon")) GTEST_SKIP() << "gnome-keyring is not installed";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SpeechHeard speech;
        tb::test::SecretServiceSession session;
        auto require = [&](bool ok, const char* step) {
          if (ok) return;
          std::fprintf(stderr, "failed: %s\n", step);
          kill(session.keyringPid, SIGCONT);
          tb::test::StopSecretServiceSession(session);
          tb::test::RemoveTree(dir_);
          std::exit(1);
        };
        std::string why;
        require(tb::test::StartSecretServiceSession(dir_ + "/keyring", session, &why), why.c_str());
        const std::string key = "AIzaSyStoredKey_0123456789-abcdefghij";
        WriteFile("[YouTube]\nApiKey=" + key + "\n");
        LoadAll();
        SaveSettings();
        const std::string stored = FileText();
        require(stored.find("\nApiKey=<secret-service>\n") != std::string::npos, "key stored");

        kill(session.keyringPid, SIGSTOP);  // owns the name, never answers
        LoadSettings();  // the start: the look-up goes on after LoadSettings has returned
        EndStartupReading();
        require(!WaitForTasks(0ms), "the start waited for the look-up");
        SaveSettings();  // a save meanwhile: the file still names the stored key
        require(FileText() == stored, "the stored key was overwritten");
        require(ApiKey.empty() && TimesToldKeptForRun() == 0, "a look-up that failed");

        ApiKey = L"AIzaSyTypedKey_ÄÖ_東京";  // typed into Options, then OK
        SaveSettings();
        require(!WaitForTasks(0ms), "the save waited for the store");
        const std::string afterTyped = FileText();
        require(afterTyped == stored, "the file changed with a key the service did not take");
        require(afterTyped.find("Typed") == std::string::npos, "the key in the file");
        require(TimesToldKeptForRun() == 1, "told once that the key is kept for this run");
        require(ApiKey == L"AIzaSyTypedKey_ÄÖ_東京", "the key kept for the run");
        SaveSettings();  // H, then the window's close
        require(WaitForTasks(0ms), "the same key handed over again");
        SaveSettings();
        require(FileText() == stored && TimesToldKeptForRun() == 1, "told again");

        // A restart with the service back: it may still carry out the store it was sent while
        // stopped, so the typed key may be the one kept; either way a key comes back.
        kill(session.keyringPid, SIGCONT);
        LoadAll();
        require(WideToUtf8(ApiKey) == key || ApiKey == L"AIzaSyTypedKey_ÄÖ_東京",
                "the stored key was lost");
        tb::test::StopSecretServiceSession(session);
        tb::test::RemoveTree(dir_);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
