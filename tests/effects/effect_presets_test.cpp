// Effect presets in a real settings file: saved and loaded back, the list kept in order, a name
// differing only in case renamed in place, names that could add sections or keys made harmless,
// bad values refused, deletion, a save that cannot be written said, and saves, loads and deletes
// that answer while the INI worker is held inside another write.
#include "effects/effect_presets.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "app/settings.h"
#include "app/text_utils.h"
#include "effects/effect_chain.h"
#include "effects/effect_params.h"
#include "platform/ini/ini.h"
#include "played_stream_support.h"
#include "spoken_support.h"

namespace {

using namespace std::chrono_literals;

// Every write queued on the INI worker before the call has been made (or has failed), within a
// bound: a marker queued behind them reports.
void FileWritesDone(const std::string& path) {
  auto done = std::make_shared<std::promise<void>>();
  UpdateIniFileInBackground(path, [](IniFile&) {}, [done](bool) { done->set_value(); });
  ASSERT_EQ(done->get_future().wait_for(10s), std::future_status::ready)
      << "the INI worker did not finish the queued writes within 10 s";
}

// The INI worker held inside a write of `path` until Open, as a long playlist's save holds it.
class HeldIniWorker {
 public:
  explicit HeldIniWorker(const std::string& path) {
    auto entered = std::make_shared<std::promise<void>>();
    UpdateIniFileInBackground(path, [entered, gate = gate_](IniFile&) {
      entered->set_value();
      gate.wait();
    });
    held_ = entered->get_future().wait_for(10s) == std::future_status::ready;
  }
  ~HeldIniWorker() { Open(); }
  bool Held() const { return held_; }
  void Open() {
    if (!opened_) opener_.set_value();
    opened_ = true;
  }

 private:
  std::promise<void> opener_;
  std::shared_future<void> gate_ = opener_.get_future().share();
  bool held_ = false;
  bool opened_ = false;
};

class EffectPresets : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("tb-presets-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    g_iniPath = Utf8ToWide(SettingsFile());
    ResetState();
    LoadEffectPresets(IniFile());
  }
  void ResetState() {
    g_testStream = 0;
    ReverbAlgorithm = 0;
    StreamParamInCycle = {true, false, false, false};
    PlaybackPitch = PlaybackTempo = 0;
    PlaybackRate = 1;
    ResetEffectParams();
    g_dspGroupEnabled.fill(false);
  }
  void TearDown() override {
    FileWritesDone(SettingsFile());
    std::filesystem::remove_all(folder);
  }

  std::string SettingsFile() const { return (folder / "Tallowbrook.ini").string(); }

  // What a new run of the player keeps: the presets read again from the file once every queued
  // write has reached it.
  void Restart() {
    FileWritesDone(SettingsFile());
    IniFile settings;
    ASSERT_TRUE(settings.Load(SettingsFile()));
    LoadEffectPresets(settings);
  }

  std::string FileText() {
    FileWritesDone(SettingsFile());
    return FileTextNow();
  }
  // The file as it stands, writes still queued or not.
  std::string FileTextNow() const {
    std::ifstream in(folder / "Tallowbrook.ini");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path folder;
};

TEST_F(EffectPresets, SavedStateComesBackThroughTheFile) {
  StreamParamInCycle = {true, true, false, true};
  SetEffectParam(1, -3);
  SetEffectParam(2, 25);
  SetEffectParam(3, 1.25f);
  ReverbAlgorithm = 3;
  g_dspGroupEnabled[1] = g_dspGroupEnabled[5] = true;
  SetEffectParam(static_cast<int>(EffectParamId::I3DL2DecayTime), 7.5f);
  SetEffectParam(static_cast<int>(EffectParamId::EchoMix), 65);
  SetEffectParam(static_cast<int>(EffectParamId::CenterCancel), -40);
  ASSERT_TRUE(SaveEffectPreset(L"  Salle [grande] = écho  "));
  ASSERT_TRUE(SaveEffectPreset(L"Second"));
  EXPECT_EQ(LoadEffectPresetNames(), (std::vector<std::wstring>{L"Salle _grande_ _ écho", L"Second"}));

  ResetState();  // everything back to defaults; only the file keeps the presets
  Restart();
  ASSERT_TRUE(LoadEffectPreset(L"Salle _grande_ _ écho"));
  EXPECT_EQ(StreamParamInCycle, (std::array<bool, 4>{true, true, false, true}));
  EXPECT_FLOAT_EQ(PlaybackPitch, -3);
  EXPECT_FLOAT_EQ(PlaybackTempo, 25);
  EXPECT_FLOAT_EQ(PlaybackRate, 1.25f);
  EXPECT_EQ(ReverbAlgorithm, 3);
  EXPECT_TRUE(g_dspGroupEnabled[1]);
  EXPECT_TRUE(g_dspGroupEnabled[5]);
  EXPECT_FALSE(g_dspGroupEnabled[2]);
  EXPECT_FLOAT_EQ(GetEffectParamValue(11), 7.5f);
  EXPECT_FLOAT_EQ(GetEffectParamValue(16), 65);
  EXPECT_FLOAT_EQ(GetEffectParamValue(27), -40);
  EXPECT_FALSE(LoadEffectPreset(L"Missing"));
  EXPECT_FALSE(LoadEffectPreset(L""));
  EXPECT_FALSE(SaveEffectPreset(L" \t "));
}

TEST_F(EffectPresets, ANameDifferingOnlyInCaseRenamesTheOneEntry) {
  ASSERT_TRUE(SaveEffectPreset(L"Rock"));
  ASSERT_TRUE(SaveEffectPreset(L"Jazz"));
  EXPECT_EQ(PresetNameDifferingInCase(L"ROCK"), L"Rock");
  EXPECT_EQ(PresetNameDifferingInCase(L"Rock"), L"");
  SetEffectParam(static_cast<int>(EffectParamId::EQBass), 9);
  ASSERT_TRUE(SaveEffectPreset(L"ROCK"));
  EXPECT_EQ(LoadEffectPresetNames(), (std::vector<std::wstring>{L"ROCK", L"Jazz"}));
  SetEffectParam(static_cast<int>(EffectParamId::EQBass), 0);
  ASSERT_TRUE(LoadEffectPreset(L"ROCK"));
  EXPECT_FLOAT_EQ(GetEffectParamValue(18), 9);
  // Saving the same name again keeps one entry and its place.
  ASSERT_TRUE(SaveEffectPreset(L"ROCK"));
  EXPECT_EQ(LoadEffectPresetNames(), (std::vector<std::wstring>{L"ROCK", L"Jazz"}));
}

// Accented capitals are a case too, whatever the locale (this process runs under "C"), though
// the file's sections match ASCII case only: the old spelling leaves no keys behind.
TEST_F(EffectPresets, AccentedLettersDifferingInCaseAreTheSameName) {
  ASSERT_TRUE(SaveEffectPreset(L"Caf\u00e9 \u00e9t\u00e9"));
  EXPECT_EQ(PresetNameDifferingInCase(L"CAF\u00c9 \u00c9T\u00c9"), L"Caf\u00e9 \u00e9t\u00e9");
  EXPECT_EQ(PresetNameDifferingInCase(L"Cafe \u00e9t\u00e9"), L"");
  ASSERT_TRUE(SaveEffectPreset(L"CAF\u00c9 \u00c9T\u00c9"));
  EXPECT_EQ(LoadEffectPresetNames(), (std::vector<std::wstring>{L"CAF\u00c9 \u00c9T\u00c9"}));
  FileWritesDone(SettingsFile());
  IniFile ini;
  ASSERT_TRUE(ini.Load(SettingsFile()));
  EXPECT_EQ(ini.GetString("Preset_Caf\xC3\xA9 \xC3\xA9t\xC3\xA9", "Pitch", "<none>"), "<none>");
  EXPECT_NE(ini.GetString("Preset_CAF\xC3\x89 \xC3\x89T\xC3\x89", "Pitch", "<none>"), "<none>");
}

TEST_F(EffectPresets, NamesNeverAddSectionsOrKeys) {
  EXPECT_EQ(CleanPresetName(L"a\nb\rc=d[e]f\tg\x01h\x7f"), L"a_b_c_d_e_f_g_h_");
  ASSERT_TRUE(SaveEffectPreset(L"x]\n[Playback]\nVolume=4"));
  FileWritesDone(SettingsFile());
  IniFile ini;
  ASSERT_TRUE(ini.Load(SettingsFile()));
  EXPECT_EQ(ini.GetString("Playback", "Volume", "<none>"), "<none>");
  EXPECT_EQ(LoadEffectPresetNames(), (std::vector<std::wstring>{L"x___Playback__Volume_4"}));
  EXPECT_EQ(CleanPresetName(std::wstring(300, L'n')).size(), 128u);
}

// Values beyond their range are clamped to it; what is no number, or no finite one, is refused
// and the current value kept.
TEST_F(EffectPresets, OutOfRangeValuesAreClampedAndTextRefused) {
  SetEffectParam(static_cast<int>(EffectParamId::EchoDelay), 500);
  SetEffectParam(static_cast<int>(EffectParamId::EQMid), 4);
  {
    std::ofstream out(folder / "Tallowbrook.ini");
    out << "[Presets]\nCount=1\nName0=Odd\n[Preset_Odd]\nPitch=nan\nTempo=1e9\nRate=0.5\n"
           "ReverbAlgorithm=9\nParam2=inf\nParam4=150\nParam14=garbage\nParam15=45\n"
           "Param26=-5\nParam19=\nParam29=-1e400\nParam33=0.4\n";
  }
  Restart();
  ASSERT_TRUE(LoadEffectPreset(L"Odd"));
  EXPECT_FLOAT_EQ(PlaybackPitch, 0);    // nan: refused
  EXPECT_FLOAT_EQ(PlaybackTempo, 200);  // Param2 refused: the Tempo key's value, clamped
  EXPECT_FLOAT_EQ(PlaybackRate, 0.5f);  // Param3 missing: the Rate key's value
  EXPECT_EQ(ReverbAlgorithm, 3);        // clamped to the last algorithm
  struct Case { EffectParamId id; float value; };
  for (const Case c : {Case{EffectParamId::ReverbMix, 100}, Case{EffectParamId::EchoDelay, 500},
                       Case{EffectParamId::EchoFeedback, 45}, Case{EffectParamId::StereoWidth, 0},
                       Case{EffectParamId::EQMid, 4}, Case{EffectParamId::ConvolutionGain, -20},
                       Case{EffectParamId::SpatialMode, 0.4f}}) {
    EXPECT_FLOAT_EQ(GetEffectParamValue(static_cast<int>(c.id)), c.value) << EffectParamKey(static_cast<int>(c.id));
  }
}

// Whatever quotes a name has at its ends, it is saved, listed, loaded and deleted as typed; a
// list written before, whose entries lost a pair of quotes on reading, reads as it always did.
TEST_F(EffectPresets, NamesWithQuotesAtBothEndsRoundTrip) {
  const std::vector<std::wstring> names = {L"\"Q\"", L"'Hall'", L"\"\"", L"\"a\" and \"b\"", L"\"open"};
  for (const std::wstring& name : names) ASSERT_TRUE(SaveEffectPreset(name));
  EXPECT_EQ(LoadEffectPresetNames(), names);
  for (const std::wstring& name : names) {
    SetEffectParam(static_cast<int>(EffectParamId::EchoMix), 10);
    ASSERT_TRUE(LoadEffectPreset(name)) << WideToUtf8(name);
    EXPECT_FLOAT_EQ(GetEffectParamValue(static_cast<int>(EffectParamId::EchoMix)), 30);
  }
  ASSERT_TRUE(DeleteEffectPreset(L"\"Q\""));
  EXPECT_EQ(LoadEffectPresetNames(), (std::vector<std::wstring>(names.begin() + 1, names.end())));
  EXPECT_FALSE(LoadEffectPreset(L"\"Q\""));
  FileWritesDone(SettingsFile());
  IniFile ini;
  ASSERT_TRUE(ini.Load(SettingsFile()));
  EXPECT_EQ(ini.GetString("Preset_\"Q\"", "Pitch", "<none>"), "<none>");

  {
    std::ofstream out(folder / "Tallowbrook.ini");
    out << "[Presets]\nCount=2\nName0=\"Old\"\nName1=Plain\n[Preset_Old]\nPitch=2\n";
  }
  Restart();
  EXPECT_EQ(LoadEffectPresetNames(), (std::vector<std::wstring>{L"Old", L"Plain"}));
  EXPECT_TRUE(LoadEffectPreset(L"Old"));
}

TEST_F(EffectPresets, DeleteRemovesEveryEntryOfTheName) {
  {
    std::ofstream out(folder / "Tallowbrook.ini");
    out << "[Presets]\nCount=3\nName0=A\nName1=B\nName2=A\n[Preset_A]\nPitch=2\n";
  }
  Restart();
  ASSERT_TRUE(DeleteEffectPreset(L"A"));
  EXPECT_EQ(LoadEffectPresetNames(), (std::vector<std::wstring>{L"B"}));
  EXPECT_FALSE(LoadEffectPreset(L"A"));
  EXPECT_FALSE(DeleteEffectPreset(L"A"));
  EXPECT_EQ(FileText().find("Name1"), std::string::npos);
}

// The change holds for the run and the file stays as it was; the user hears that it was not kept.
TEST_F(EffectPresets, ASaveOrDeleteThatCannotBeWrittenIsSaid) {
  SpokenTexts spoken;
  // A settings file that cannot be read or replaced (a folder stands at its name), even by root.
  std::filesystem::create_directory(folder / "Tallowbrook.ini");
  ASSERT_TRUE(SaveEffectPreset(L"Lost"));
  EXPECT_EQ(LoadEffectPresetNames(), (std::vector<std::wstring>{L"Lost"}));
  FileWritesDone(SettingsFile());
  EXPECT_EQ(spoken.Take(),
            (std::vector<std::string>{
                "+ Could not save the preset: the settings file cannot be written."}));
  ASSERT_TRUE(DeleteEffectPreset(L"Lost"));
  FileWritesDone(SettingsFile());
  EXPECT_EQ(spoken.Take(),
            (std::vector<std::string>{
                "+ Could not delete the preset from the settings file: it cannot be written."}));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "Tallowbrook.ini"));
  EXPECT_TRUE(LoadEffectPresetNames().empty());
}

// A long playlist's save can hold the INI worker for seconds: the presets answer from what they
// keep meanwhile, the file gets every change once the worker is free, and a new run reads them.
TEST_F(EffectPresets, SaveLoadAndDeleteAnswerWhileTheIniWorkerIsHeld) {
  SetEffectParam(static_cast<int>(EffectParamId::EchoMix), 65);
  HeldIniWorker worker(SettingsFile());
  ASSERT_TRUE(worker.Held()) << "the held write never began on the INI worker";
  const std::string before = FileTextNow();

  std::atomic<const char*> step{"nothing yet"};
  auto answers = std::async(std::launch::async, [&] {
    std::vector<std::string> seen;
    step = "SaveEffectPreset Hall";
    seen.push_back(SaveEffectPreset(L"Hall") ? "saved Hall" : "Hall not saved");
    step = "SaveEffectPreset Gone";
    seen.push_back(SaveEffectPreset(L"Gone") ? "saved Gone" : "Gone not saved");
    SetEffectParam(static_cast<int>(EffectParamId::EchoMix), 10);
    step = "LoadEffectPreset Hall";
    seen.push_back(LoadEffectPreset(L"Hall") ? "loaded Hall" : "Hall not loaded");
    step = "DeleteEffectPreset Gone";
    seen.push_back(DeleteEffectPreset(L"Gone") ? "deleted Gone" : "Gone not deleted");
    step = "LoadEffectPresetNames";
    for (const std::wstring& name : LoadEffectPresetNames()) seen.push_back(WideToUtf8(name));
    step = "done";
    return seen;
  });
  if (answers.wait_for(5s) != std::future_status::ready) {
    const std::string stuck = step.load();
    worker.Open();
    FAIL() << "the presets waited for the held INI worker, in " << stuck;
  }
  EXPECT_EQ(answers.get(), (std::vector<std::string>{"saved Hall", "saved Gone", "loaded Hall",
                                                     "deleted Gone", "Hall"}));
  EXPECT_FLOAT_EQ(GetEffectParamValue(static_cast<int>(EffectParamId::EchoMix)), 65);
  EXPECT_EQ(FileTextNow(), before) << "the file changed while its writer was held";

  worker.Open();
  ResetState();
  Restart();
  EXPECT_EQ(LoadEffectPresetNames(), (std::vector<std::wstring>{L"Hall"}));
  ASSERT_TRUE(LoadEffectPreset(L"Hall"));
  EXPECT_FLOAT_EQ(GetEffectParamValue(static_cast<int>(EffectParamId::EchoMix)), 65);
  EXPECT_FALSE(LoadEffectPreset(L"Gone"));
}

}  // namespace
