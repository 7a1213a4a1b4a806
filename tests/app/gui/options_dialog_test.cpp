// The Options dialog on a real modal dialog under Xvfb, with a real settings file: a change on
// each tab, OK pressed with a real key, then the file and the running setting; a number out of
// its range refused with a message naming the field, which gets the focus; Cancel changing
// nothing; values that equal UI texts kept as they are in French; the impulse-response file
// checked and loaded at once.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/dialog_builder.h"
#include "app/settings.h"
#include "app/shell/options_dialog.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "effects/convolution.h"
#include "effects/effect_builds.h"
#include "effects/effect_chain.h"
#include "effects/effect_settings.h"
#include "platform/audio/engine.h"
#include "platform/ini/ini.h"
#include "playback/recording.h"
#include "resources/dialog_500_options.h"
#include "dialog_driver.h"
#include "test_support.h"

namespace {

using tb::test::MessageBoxCatcher;
using tb::test::OpenModalDialog;

// Steps on the open Options dialog, whichever control has the focus.
class OptionsDriver : public tb::test::ModalDialogSteps {
 public:
  // Every step gets the open Options dialog and returns true once it has acted. The later steps in
  // these tests return false while what they wait for, such as a caught message box or a loaded
  // file, is still missing.
  explicit OptionsDriver(std::vector<Step> steps) : ModalDialogSteps(IDD_OPTIONS, std::move(steps)) {}
};

template <class T>
T* Control(wxDialog& dialog, int id) {
  // This uses EXPECT rather than ASSERT because the function returns a value. A missing control is
  // reported with its id, and the caller still gets the null pointer.
  T* control = DialogControl<T>(&dialog, id);
  EXPECT_NE(control, nullptr) << "control " << id;
  return control;
}

// Shows `tab` as the user's choice of it does; the control must then be the one shown.
void ShowTab(wxDialog& dialog, int tab, int control) {
  // Changing the notebook selection switches the page the same way the user's choice of a tab
  // would.
  Control<wxNotebook>(dialog, IDC_OPTIONS_TABS)->SetSelection(tab);
  EXPECT_TRUE(dialog.FindWindow(control)->IsShown()) << "control " << control << " on tab " << tab;
  // A control known to sit on another page must be hidden. IDC_OPT_DEVICE lives on tab 0, so it is
  // the check for every other tab, and IDC_OPT_SINC is the check when tab 0 is shown. A notebook
  // that showed all of its pages at once would fail here.
  EXPECT_FALSE(dialog.FindWindow(tab == 0 ? IDC_OPT_SINC : IDC_OPT_DEVICE)->IsShown());
}

// SetValue on a checkbox sends no event, so the dialog can only learn of the change by reading the
// control when OK is pressed.
void SetCheck(wxDialog& dialog, int id, bool on) { Control<wxCheckBox>(dialog, id)->SetValue(on); }
void SetText(wxDialog& dialog, int id, const char* text) {
  // ChangeValue, unlike SetValue, sends no text event, so the value is taken only when OK
  // validates the fields.
  Control<wxTextCtrl>(dialog, id)->ChangeValue(wxString::FromUTF8(text));
}
void Select(wxDialog& dialog, int id, const char* item) {
  wxChoice* list = Control<wxChoice>(dialog, id);
  // Items are looked up by their shown English text, which is why SetUp fixes the language to
  // English. An unknown text stops the current test function here.
  const int at = list->FindString(wxString::FromUTF8(item));
  ASSERT_NE(at, wxNOT_FOUND) << item;
  list->SetSelection(at);
}

// Focuses OK and presses Enter on it for real.
OptionsDriver::Step PressOk() {
  return [](wxDialog& dialog) {
    wxWindow* ok = dialog.FindWindow(wxID_OK);
    // The focus is moved only when needed, so that Enter goes to OK itself rather than to
    // whichever control had the focus.
    if (wxWindow::FindFocus() != ok) ok->SetFocus();
    return tb::test::PressKey(ok, WXK_RETURN);
  };
}

OptionsDriver::Step Change(std::function<void(wxDialog&)> change) {
  // This wraps a change that completes in one call: it always returns true, so the driver moves on
  // to the next step at once.
  return [change = std::move(change)](wxDialog& dialog) {
    change(dialog);
    return true;
  };
}

// One expected entry in the settings file, compared as the text stored under that section and key.
struct Saved {
  const char* section;
  const char* key;
  const char* value;
};

// One test case: the tab index to show, a control that must then be visible, the edits to make,
// the entries expected in the file, and an optional check of the running state, which may be null.
struct TabCase {
  const char* name;
  int tab;
  int control;
  std::function<void(wxDialog&)> change;
  std::vector<Saved> saved;
  std::function<void()> effect;  // checks the running setting
};

class OptionsDialogTest : public ::testing::TestWithParam<TabCase> {
 protected:
  // Translations are loaded once for the whole suite, while each test picks its own language.
  static void SetUpTestSuite() { InitTranslations(); }
  void SetUp() override {
    SetLanguage("en");
    Language = "en";
    // The settings file goes into a fresh temporary folder. OverrideExeFolder must run before
    // GetIniPath so that g_iniPath points into that folder. The refusal and Cancel tests rely on
    // ini_ not existing until something is saved.
    folder_ = tb::test::MakeTempDir("options_dialog");
    OverrideExeFolder(Utf8ToWide(folder_));
    GetIniPath();
    ini_ = WideToPath(g_iniPath);
    // These globals are set to values that differ from what the cases choose, so a case can tell a
    // saved change from an untouched one. For example, SequenceMs is 82 and EQBassFreq is 50.
    AllowAmplify = true;
    // A volume of 2.5 is above 100% and is kept only while AllowAmplify is on. The amplify-off
    // case therefore expects 1.0 and "100" in the file.
    PlaybackVolume = 2.5f;
    VolumeStep = 0.02f;
    // Only seek unit 1 is enabled, and it is also the current unit. The seek case switches it off
    // to force a move to another unit.
    SeekUnitEnabled = {};
    SeekUnitEnabled[1] = true;
    CurrentSeek = 1;
    // Only stream parameter 0 is in the cycle, and it is also the current one, mirroring the seek
    // setup.
    StreamParamInCycle = {true, false, false, false};
    CurrentEffect = 0;
    RememberPosMinutes = 0;
    RecordingPath = L"/tmp";
    RecordingTemplate = L"%Y-%m-%d_%H-%M-%S";
    RecordingFormat = 0;
    ReverbAlgorithm = 0;
    LegacyVolume = false;
    EQBassFreq = 50.0f;
    SequenceMs = 82;
    DownloadsPath.clear();
    ConvolutionIR.clear();
  }
  void TearDown() override {
    // Read waits for pending writes before reading, which shows that saving can complete later.
    // Waiting here lets those writes finish before the folder is removed.
    WaitForIniUpdates();
    SetLanguage("en");
    Language = "en";
    OverrideExeFolder(L"");
    tb::test::RemoveTree(folder_);
  }

  std::string Read(const char* section, const char* key) {
    WaitForIniUpdates();
    // The "<missing>" default makes an absent key fail the comparison and appear by that text in
    // the failure message.
    return IniReadString(ini_, section, key, "<missing>");
  }

  std::string folder_;
  std::string ini_;
  // This catches the message boxes the dialog shows. Take returns their texts, and several tests
  // expect it to be empty until a box appears.
  MessageBoxCatcher boxes_;
};

TEST_P(OptionsDialogTest, ChangeOnATabIsSavedAndTakesEffectOnOk) {
  const TabCase& c = GetParam();
  OptionsDriver driver({
      Change([&](wxDialog& dialog) {
        ShowTab(dialog, c.tab, c.control);
        c.change(dialog);
      }),
      PressOk(),
  });
  // ShowOptions runs the modal dialog and returns only after the driver's last step has closed it.
  ShowOptions();
  EXPECT_TRUE(driver.AllStepsRan());
  // After OK, no Options dialog may still be open.
  EXPECT_EQ(OpenModalDialog(IDD_OPTIONS), nullptr);
  for (const Saved& saved : c.saved) {
    EXPECT_EQ(Read(saved.section, saved.key), saved.value) << saved.section << " " << saved.key;
  }
  // A case with no effect check only tests what was written to the file.
  if (c.effect) c.effect();
}

INSTANTIATE_TEST_SUITE_P(
    EveryTab, OptionsDialogTest,
    ::testing::Values(
        TabCase{"VolumeStep", 0, IDC_OPT_VOLUME_STEP,
                [](wxDialog& d) { Select(d, IDC_OPT_VOLUME_STEP, "10%"); },
                {{"Playback", "VolumeStep", "10"}},
                [] { EXPECT_FLOAT_EQ(VolumeStep, 0.10f); }},
        TabCase{"RememberPositionsFromOffToAnHour", 0, IDC_OPT_REMEMBER_POS,
                [](wxDialog& d) {
                  wxChoice* list = Control<wxChoice>(d, IDC_OPT_REMEMBER_POS);
                  // Starting from RememberPosMinutes 0, the list shows "Off", and its last entry
                  // is "60 minutes", so the range runs from off to an hour.
                  EXPECT_EQ(list->GetStringSelection(), "Off");
                  EXPECT_EQ(list->GetString(list->GetCount() - 1), "60 minutes");
                  Select(d, IDC_OPT_REMEMBER_POS, "10 minutes");
                },
                {{"Playback", "RememberPosMinutes", "10"}},
                [] { EXPECT_EQ(RememberPosMinutes, 10); }},
        TabCase{"AmplifyOffBringsTheVolumeTo100", 0, IDC_OPT_ALLOW_AMPLIFY,
                [](wxDialog& d) { SetCheck(d, IDC_OPT_ALLOW_AMPLIFY, false); },
                {{"Playback", "AllowAmplify", "0"}, {"Playback", "Volume", "100"}},
                [] { EXPECT_FLOAT_EQ(PlaybackVolume.load(), 1.0f); }},
        TabCase{"RecordingFormatAndBitrate", 1, IDC_OPT_RECORDING_FORMAT,
                [](wxDialog& d) {
                  Select(d, IDC_OPT_RECORDING_FORMAT, "MP3");
                  Select(d, IDC_OPT_RECORDING_BITRATE, "320 kbps");
                },
                {{"Recording", "Format", "1"}, {"Recording", "Bitrate", "320"}},
                nullptr},
        TabCase{"OrganizeByFeed", 2, IDC_OPT_ORGANIZE_BY_FEED,
                [](wxDialog& d) { SetCheck(d, IDC_OPT_ORGANIZE_BY_FEED, true); },
                {{"Downloads", "OrganizeByFeed", "1"}},
                [] { EXPECT_TRUE(OrganizeByFeed); }},
        TabCase{"TrackChange", 3, IDC_OPT_SPEAK_TRACK_CHANGE,
                [](wxDialog& d) { SetCheck(d, IDC_OPT_SPEAK_TRACK_CHANGE, true); },
                {{"Speech", "TrackChange", "1"}},
                nullptr},
        TabCase{"CurrentSeekUnitSwitchedOffMovesToTheFirstOn", 4, kSeekUnitCheckIds[1],
                [](wxDialog& d) {
                  // Unit 1 is the current unit, set in SetUp. With it switched off and units 2 and
                  // 9 switched on, CurrentSeek becomes 2, the lowest unit still on, and the file
                  // shows Seek5s "0" and Seek10s "1".
                  SetCheck(d, kSeekUnitCheckIds[1], false);
                  SetCheck(d, kSeekUnitCheckIds[2], true);
                  SetCheck(d, kSeekUnitCheckIds[9], true);
                },
                {{"Movement", "Seek5s", "0"}, {"Movement", "Seek10s", "1"},
                 {"Movement", "CurrentSeek", "2"}},
                [] { EXPECT_EQ(CurrentSeek, 2); }},
        TabCase{"CurrentParameterTakenOutOfTheCycleMovesToTheFirstIn", 6, kStreamParamCheckIds[0],
                [](wxDialog& d) {
                  // The same rule applies to stream parameters. Parameter 0 was current, and once
                  // it leaves the cycle, CurrentEffect becomes 2, the lowest parameter still in
                  // it.
                  SetCheck(d, kStreamParamCheckIds[0], false);
                  SetCheck(d, kStreamParamCheckIds[2], true);
                  SetCheck(d, kStreamParamCheckIds[3], true);
                },
                {{"Effects", "Volume", "0"}, {"Effects", "Tempo", "1"},
                 {"Effects", "CurrentEffect", "2"}},
                [] { EXPECT_EQ(CurrentEffect, 2); }},
        TabCase{"ReverbAnd3DAudio", 6, 566,
                [](wxDialog& d) {
                  Select(d, IDC_OPT_REVERB, "Freeverb (Musical)");
                  // The control with id 566 switches on DSP effect 7, which the check below reads.
                  SetCheck(d, 566, true);
                },
                {{"Effects", "ReverbAlgorithm", "1"}},
                [] {
                  EXPECT_EQ(ReverbAlgorithm, 1);
                  EXPECT_TRUE(IsDspEffectEnabled(7));
                  // This switches the effect off again, so later cases do not start with it
                  // enabled.
                  SetDspEffectEnabled(7, false);
                }},
        TabCase{"BufferAppliedAtOnceLegacyVolumeAndTheLowestBass", 7, IDC_OPT_BUFFER_SIZE,
                [](wxDialog& d) {
                  Select(d, IDC_OPT_BUFFER_SIZE, "1000 ms");
                  SetCheck(d, IDC_OPT_LEGACY_VOLUME, true);
                  // The value 20 is the lowest bass frequency accepted (10 is refused below), and
                  // it is stored in the file as "20.0".
                  SetText(d, IDC_OPT_EQ_BASS, "20");
                },
                {{"Advanced", "BufferSize", "1000"}, {"Advanced", "LegacyVolume", "1"},
                 {"Advanced", "EQBassFreq", "20.0"}},
                [] {
                  // The buffer size must already be active in the audio engine's config, not only
                  // saved to the file.
                  EXPECT_EQ(tb::audio::GetConfig(tb::audio::ConfigId::BufferMs), 1000);
                  EXPECT_TRUE(LegacyVolume);
                }},
        TabCase{"YouTubeCache", 8, IDC_OPT_CACHE_LIMIT,
                [](wxDialog& d) {
                  // The leading space is accepted, and the file holds "250", so the text is
                  // trimmed before it is read as a number.
                  SetText(d, IDC_OPT_CACHE_LIMIT, " 250");
                  SetCheck(d, IDC_OPT_CLEAR_CACHE_ON_EXIT, true);
                },
                {{"YouTube", "CacheLimitMB", "250"}, {"YouTube", "ClearCacheOnExit", "1"}},
                nullptr},
        TabCase{"SoundTouch", 9, IDC_OPT_SEQUENCE,
                [](wxDialog& d) {
                  // The value 120 lies inside the 0 to 200 range named in the refusal message
                  // below.
                  SetText(d, IDC_OPT_SEQUENCE, "120");
                  Select(d, IDC_OPT_INTERPOLATION, "Shannon");
                },
                {{"SoundTouch", "SequenceMs", "120"}, {"SoundTouch", "Algorithm", "2"}},
                nullptr},
        TabCase{"Speedy", 10, IDC_OPT_NONLINEAR,
                [](wxDialog& d) { SetCheck(d, IDC_OPT_NONLINEAR, false); },
                {{"Speedy", "NonlinearSpeedup", "0"}},
                nullptr},
        TabCase{"Spectral", 11, IDC_OPT_TONALITY,
                [](wxDialog& d) { SetText(d, IDC_OPT_TONALITY, "8000"); },
                {{"Spectral", "TonalityLimit", "8000"}},
                nullptr},
        TabCase{"Midi", 12, IDC_OPT_MAX_VOICES,
                [](wxDialog& d) {
                  SetText(d, IDC_OPT_MAX_VOICES, "256");
                  // A non-ASCII path must be saved to the file byte for byte as UTF-8.
                  SetText(d, IDC_OPT_SOUNDFONT, "/usr/share/sounds/sf2/T\xc3\xa9st.sf2");
                },
                {{"MIDI", "MaxVoices", "256"}, {"MIDI", "SoundFont", "/usr/share/sounds/sf2/T\xc3\xa9st.sf2"}},
                nullptr}),
    [](const ::testing::TestParamInfo<TabCase>& info) { return std::string(info.param.name); });

TEST_F(OptionsDialogTest, ChoosingFrenchSaysTheRestartNoteInFrench) {
  OptionsDriver driver({
      Change([](wxDialog& d) { Select(d, IDC_OPT_LANGUAGE, "Fran\xc3\xa7" "ais"); }),
      PressOk(),
  });
  ShowOptions();
  EXPECT_TRUE(driver.AllStepsRan());
  EXPECT_EQ(Read("General", "Language"), "fr");
  // The language switch takes effect at once, so the restart note is already shown in French.
  EXPECT_EQ(GetLanguage(), "fr");
  EXPECT_EQ(boxes_.Take(), std::vector<std::string>{
                               "Le changement de langue sera enti\xc3\xa8rement appliqu\xc3\xa9 au "
                               "prochain d\xc3\xa9marrage."});
}

// One refused entry: the field and its tab, the text typed into it, the UI language, and the exact
// message expected.
struct Refusal {
  int field;
  int tab;
  const char* typed;
  const char* language;
  const char* message;
};

TEST_F(OptionsDialogTest, NumberOutOfRangeIsRefusedNamingTheFieldWhichGetsTheFocus) {
  // An empty text is refused just like a number out of range. 99999999999 is refused even though
  // it is not negative; it is larger than a 32-bit int can hold.
  const Refusal refusals[] = {
      {IDC_OPT_EQ_BASS, 7, "10", "en", "Bass (20-500): enter a number from 20 to 500."},
      {IDC_OPT_SEQUENCE, 9, "300", "en", "Sequence (ms): enter a number from 0 to 200."},
      {IDC_OPT_MAX_VOICES, 12, "", "en", "Max voices (polyphony): enter a number from 1 to 1000."},
      {IDC_OPT_REWIND_ON_PAUSE, 0, "99999999999", "fr",
       "Reculer \xc3\xa0 la pause (ms) : entrez un nombre entier \xc3\xa9gal ou sup\xc3\xa9rieur \xc3\xa0 0."},
  };
  for (const Refusal& r : refusals) {
    // The trace labels any failure with the message of the row being tested.
    SCOPED_TRACE(r.message);
    // The language is set per row so that the French row's message appears in French. TearDown
    // switches back to English.
    SetLanguage(r.language);
    OptionsDriver driver({
        Change([&](wxDialog& d) {
          // Shown on another tab than the field's, so the refusal must bring the field's tab.
          ShowTab(d, r.tab == 0 ? 1 : 0, r.tab == 0 ? IDC_OPT_RECORDING_PATH : IDC_OPT_DEVICE);
          SetText(d, r.field, r.typed);
        }),
        PressOk(),
        [&](wxDialog& d) {
          const std::vector<std::string> shown = boxes_.Take();
          // This returns false until the refusal's message box has been caught, so the check waits
          // for it.
          if (shown.empty()) return false;
          EXPECT_EQ(shown, std::vector<std::string>{r.message});
          // A refused OK leaves the dialog open and modal.
          EXPECT_TRUE(d.IsModal());
          EXPECT_EQ(Control<wxNotebook>(d, IDC_OPTIONS_TABS)->GetSelection(), r.tab);
          EXPECT_TRUE(d.FindWindow(r.field)->IsShown());
          // Escape cancels the dialog so that the next row starts from a fresh one.
          return tb::test::PressKey(d.FindWindow(r.field), WXK_ESCAPE);
        },
    });
    ShowOptions();
    EXPECT_TRUE(driver.AllStepsRan());
    EXPECT_EQ(OpenModalDialog(IDD_OPTIONS), nullptr);
  }
  // After every refusal and cancel, the running values are unchanged and no settings file was
  // written.
  EXPECT_FLOAT_EQ(EQBassFreq, 50.0f);
  EXPECT_EQ(SequenceMs, 82);
  WaitForIniUpdates();
  EXPECT_FALSE(std::filesystem::exists(ini_)) << "nothing saved";
}

TEST_F(OptionsDialogTest, CancelChangesNothingButTheRecordingFolderOfAnEmptySetting) {
  // With an empty setting, RecordingFolder gives a non-empty default. The test expects
  // RecordingPath to end up equal to that default even after Cancel.
  RecordingPath.clear();
  const std::wstring recordings = RecordingFolder();
  ASSERT_FALSE(recordings.empty());
  OptionsDriver driver({
      Change([](wxDialog& d) {
        // Edits are made on several tabs without showing them; Escape on the notebook must then
        // discard every one of them.
        SetCheck(d, IDC_OPT_ALLOW_AMPLIFY, false);
        Select(d, IDC_OPT_VOLUME_STEP, "25%");
        Select(d, IDC_OPT_REVERB, "I3DL2 (Environmental)");
        SetText(d, IDC_OPT_SEQUENCE, "100");
        Select(d, IDC_OPT_LANGUAGE, "Fran\xc3\xa7" "ais");
      }),
      [](wxDialog& d) { return tb::test::PressKey(d.FindWindow(IDC_OPTIONS_TABS), WXK_ESCAPE); },
  });
  ShowOptions();
  EXPECT_TRUE(driver.AllStepsRan());
  EXPECT_TRUE(AllowAmplify);
  EXPECT_FLOAT_EQ(PlaybackVolume.load(), 2.5f);
  EXPECT_FLOAT_EQ(VolumeStep, 0.02f);
  EXPECT_EQ(ReverbAlgorithm, 0);
  EXPECT_EQ(SequenceMs, 82);
  // The French choice is also undone, so the language stays English.
  EXPECT_EQ(GetLanguage(), "en");
  EXPECT_EQ(RecordingPath, recordings);
  WaitForIniUpdates();
  EXPECT_FALSE(std::filesystem::exists(ini_));
}

TEST_F(OptionsDialogTest, ValuesEqualToUiTextsAreKeptInFrench) {
  SetLanguage("fr");
  Language = "fr";
  // Because the template equals a UI text, a translation step could turn it into its French form.
  // Both the shown value and the saved value must stay as typed.
  RecordingTemplate = L"Speech";  // "Parole" in French
  RecordingPath = L"Downloads";
  wxString shown;
  OptionsDriver driver({
      Change([&](wxDialog& d) { shown = Control<wxTextCtrl>(d, IDC_OPT_RECORDING_TEMPLATE)->GetValue(); }),
      PressOk(),
  });
  ShowOptions();
  EXPECT_TRUE(driver.AllStepsRan());
  EXPECT_EQ(shown, "Speech");
  EXPECT_EQ(Read("Recording", "Template"), "Speech");
  EXPECT_EQ(Read("Recording", "Path"), "Downloads");
  EXPECT_EQ(RecordingTemplate, L"Speech");
}

// A mono 16-bit WAV of `frames` samples of a decaying click.
std::string ResponseWav(int frames) {
  // This appends the value in little-endian order, one byte at a time, for `bytes` bytes.
  auto le = [](std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  std::string wav = "RIFF";
  // The RIFF size counts everything after this field: 4 bytes of "WAVE", 24 bytes of the fmt chunk
  // and 8 bytes of the data header, which makes 36, plus the samples. For 4410 frames that gives
  // 36 + 8820 = 8856.
  le(wav, 36 + frames * 2, 4);
  wav += "WAVEfmt ";
  le(wav, 16, 4);
  // The format is PCM, with one channel at 44100 Hz. The byte rate is 44100 × 2 = 88200 and the
  // block size is 2 bytes, for 16-bit samples.
  le(wav, 1, 2);
  le(wav, 1, 2);
  le(wav, 44100, 4);
  le(wav, 88200, 4);
  le(wav, 2, 2);
  le(wav, 16, 2);
  wav += "data";
  le(wav, frames * 2, 4);
  for (int i = 0; i < frames; ++i) {
    // Each sample is 20000·e^(−i/200): 20000 at i=0, about 7357 at i=200, and near 0 by the end.
    // The cast to int16_t and then uint16_t keeps the two's-complement bits.
    le(wav, static_cast<uint16_t>(static_cast<int16_t>(20000 * std::exp(-i / 200.0))), 2);
  }
  return wav;
}

TEST_F(OptionsDialogTest, ImpulseResponseIsCheckedAndLoadedAtOnceAndStaysAfterCancel) {
  ASSERT_TRUE(tb::audio::InitEngine(0, 44100));
  // Convolution is reset so the test starts with no impulse response loaded.
  ResetConvolution();
  const std::string good = folder_ + "/H\xc3\xa4ll.wav";
  // 4410 frames at 44100 Hz give a tenth of a second of response, and the file name is non-ASCII.
  tb::test::WriteWholeFile(good, ResponseWav(4410));
  const std::string bad = folder_ + "/not-audio.wav";
  tb::test::WriteWholeFile(bad, "this is no sound");
  bool refused = false;
  bool taken = false;
  wxString shownName;
  OptionsDriver driver({
      Change([&](wxDialog& d) {
        // A file that is not audio is refused, and neither the setting nor the name field may
        // change.
        refused = !ChooseImpulseResponse(d, PathToWide(bad));
        EXPECT_TRUE(ConvolutionIR.empty());
        EXPECT_TRUE(Control<wxTextCtrl>(d, IDC_OPT_IR_FILE)->GetValue().empty());
        taken = ChooseImpulseResponse(d, PathToWide(good));
      }),
      [&](wxDialog& d) {
        // This waits until the response has actually loaded, then records the name shown: the file
        // name alone, without its folder.
        if (!HasImpulseResponse()) return false;
        shownName = Control<wxTextCtrl>(d, IDC_OPT_IR_FILE)->GetValue();
        // Cancelling after the load must still leave the response and ConvolutionIR set, as the
        // checks below require.
        return tb::test::PressKey(d.FindWindow(IDC_OPTIONS_TABS), WXK_ESCAPE);
      },
  });
  ShowOptions();
  EXPECT_TRUE(driver.AllStepsRan());
  EXPECT_TRUE(refused);
  EXPECT_TRUE(taken);
  EXPECT_EQ(shownName, wxString::FromUTF8("H\xc3\xa4ll.wav"));
  EXPECT_EQ(ConvolutionIR, PathToWide(good));
  EXPECT_TRUE(HasImpulseResponse());
  // Pending effect builds are finished before the convolution is reset and the engine is freed.
  FinishEffectBuilds();
  ResetConvolution();
  ConvolutionIR.clear();
  tb::audio::FreeEngine();
}

}  // namespace
