// Open URL and Jump to Time on real modal dialogs under Xvfb, driven by real key presses, and
// Paste through the real clipboard. Message boxes are caught by a modal-dialog hook, which
// records their text and answers them at once.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_globals.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "playback/media_open.h"
#include "playback/open_commands.h"
#include "playback/scan_worker.h"
#include "playback/playlist.h"
#include "platform/audio/engine.h"
#include "resources/dialog_650_open_url.h"
#include "resources/dialog_660_jump_to_time.h"
#include "dialog_driver.h"
#include "test_support.h"

namespace {

using tb::test::MessageBoxCatcher;
using tb::test::OpenModalDialog;
using tb::test::Press;
using EditDriver = tb::test::DialogDriver<wxTextCtrl>;

// Wraps a check as a driver step that always returns true, so the check runs once and the driver
// moves on to the next step.
EditDriver::Step Expect(std::function<void(wxDialog*, wxTextCtrl*)> check) {
  return [check](wxDialog* dialog, wxTextCtrl* edit) {
    check(dialog, edit);
    return true;
  };
}

// Types nothing: the text is put in place, then Enter is pressed for real, so the dialog's
// default button takes it.
EditDriver::Step EnterText(const wxString& text) {
  return [text](wxDialog*, wxTextCtrl* edit) {
    // ChangeValue puts the text in without sending a text-changed event; only the real Enter below
    // reaches the dialog as input.
    edit->ChangeValue(text);
    return tb::test::PressKey(edit, WXK_RETURN);
  };
}

// A step that waits until the refusal came and the dialog is still there.
EditDriver::Step AfterRefusal(MessageBoxCatcher& boxes, const std::string& message) {
  // The catcher is captured by reference, so it must outlive the driver. Returning false while
  // nothing has been caught yet is how this step waits for the message box.
  return [&boxes, message](wxDialog* dialog, wxTextCtrl* edit) {
    std::vector<std::string> shown = boxes.Take();
    if (shown.empty()) return false;
    EXPECT_EQ(shown, std::vector<std::string>{message});
    EXPECT_TRUE(dialog->IsModal());
    long from = -1;
    long to = -1;
    edit->GetSelection(&from, &to);
    EXPECT_EQ(from, 0) << "the refused text is selected for retyping";
    EXPECT_EQ(to, edit->GetLastPosition());
    return true;
  };
}

// The clipboard takes ownership of data. Turning off the primary selection makes the text go to
// the regular clipboard rather than the X selection.
void SetClipboard(wxDataObject* data) {
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTheClipboard->UsePrimarySelection(false);
  ASSERT_TRUE(wxTheClipboard->SetData(data));
  wxTheClipboard->Close();
}

void SetClipboardText(const wxString& text) { SetClipboard(new wxTextDataObject(text)); }

// Called from TearDown, so a test's clipboard content cannot be offered to the Open URL dialog of
// the next test.
void ClearClipboard() {
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTheClipboard->Clear();
  wxTheClipboard->Close();
}

void ExpectSelectedAll(wxTextCtrl* edit) {
  long from = -1;
  long to = -1;
  edit->GetSelection(&from, &to);
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, edit->GetLastPosition());
}

class OpenCommandDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitTranslations(); }
  // The frame is shown and published through g_mainWindow before each test; TearDown clears the
  // global before destroying the frame.
  void SetUp() override {
    main_ = new wxFrame(nullptr, wxID_ANY, "Tallowbrook");
    g_mainWindow = main_;
    main_->Show();
  }
  void TearDown() override {
    // Tests that switch to French would otherwise leave the next test in French.
    SetLanguage("en");
    g_mainWindow = nullptr;
    main_->Destroy();
    ClearClipboard();
  }

  wxFrame* main_ = nullptr;
  // Records the text of each message box the code under test shows and answers it; Take returns
  // what was caught.
  MessageBoxCatcher boxes_;
};

TEST_F(OpenCommandDialogs, OpenUrlOffersTheClipboardsAddressAndRefusesOtherSchemes) {
  // Leading spaces and a trailing newline in the clipboard; the first step expects the field to
  // hold the address trimmed and fully selected.
  SetClipboardText("  https://127.0.0.1:8443/live.mp3 \n");
  std::string refusal = "Only http://, https:// and cdda:// addresses are supported.";
  // The ftp address, the bare path and the file address each get the same refusal with the dialog
  // left open. The last entry is accepted with its spaces removed and its upper-case scheme kept.
  EditDriver driver(IDD_OPEN_URL, IDC_OPEN_URL_EDIT,
                      {
                          Expect([](wxDialog* dialog, wxTextCtrl* edit) {
                            EXPECT_EQ(dialog->GetTitle(), "Open URL");
                            EXPECT_EQ(edit->GetValue(), "https://127.0.0.1:8443/live.mp3");
                            ExpectSelectedAll(edit);
                          }),
                          EnterText("ftp://127.0.0.1/file.mp3"),
                          AfterRefusal(boxes_, refusal),
                          EnterText("/home/user/music.mp3"),
                          AfterRefusal(boxes_, refusal),
                          EnterText("file:///etc/passwd"),
                          AfterRefusal(boxes_, refusal),
                          EnterText("  HTTP://127.0.0.1:8000/Radio  "),
                      });
  const std::optional<std::wstring> url = AskForStreamUrl(main_);
  EXPECT_TRUE(driver.AllStepsRan());
  EXPECT_EQ(url.value_or(L"(none)"), L"HTTP://127.0.0.1:8000/Radio");
  // Once AskForStreamUrl returns, no Open URL dialog is left open.
  EXPECT_EQ(OpenModalDialog(IDD_OPEN_URL), nullptr);
}

TEST_F(OpenCommandDialogs, OpenUrlTakesACdTrack) {
  EditDriver driver(IDD_OPEN_URL, IDC_OPEN_URL_EDIT, {EnterText(" CDDA:///music/disc.cue#2 ")});
  const std::optional<std::wstring> url = AskForStreamUrl(main_);
  EXPECT_TRUE(driver.AllStepsRan());
  EXPECT_EQ(url.value_or(L"(none)"), L"CDDA:///music/disc.cue#2");
  EXPECT_TRUE(boxes_.Take().empty());
}

TEST_F(OpenCommandDialogs, OpenUrlEmptyOrCancelledGivesNothing) {
  const struct {
    const char* name;
    const char* clipboard;
    EditDriver::Step last;
  } cases[] = {
      {"OK on an empty field", "not an address", EnterText("   ")},
      {"Escape", "http://127.0.0.1/a", Press(WXK_ESCAPE)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetClipboardText(c.clipboard);
    // Only a clipboard text that starts with "http" is expected in the field. Here "not an
    // address" leaves it empty, and a field of blanks then gives no URL and no message box.
    const bool offered = std::string(c.clipboard).rfind("http", 0) == 0;
    EditDriver driver(IDD_OPEN_URL, IDC_OPEN_URL_EDIT,
                        {Expect([&](wxDialog*, wxTextCtrl* edit) {
                           EXPECT_EQ(edit->GetValue(), offered ? c.clipboard : "");
                         }),
                         c.last});
    EXPECT_FALSE(AskForStreamUrl(main_).has_value());
    EXPECT_TRUE(driver.AllStepsRan());
    EXPECT_TRUE(boxes_.Take().empty());
  }
}

TEST_F(OpenCommandDialogs, JumpToTimeShowsThePositionAndRefusesWhatIsNoTime) {
  const struct {
    double position;
    const char* shown;
  } positions[] = {{75.9, "1:15"}, {-3, "0:00"}, {3725, "1:02:05"}};
  for (const auto& p : positions) {
    EditDriver driver(IDD_JUMP_TO_TIME, IDC_JUMP_TO_TIME_EDIT,
                        {Expect([&p](wxDialog*, wxTextCtrl* edit) {
                           EXPECT_EQ(edit->GetValue(), p.shown);
                           ExpectSelectedAll(edit);
                         }),
                         Press(WXK_ESCAPE)});
    EXPECT_FALSE(AskForJumpTime(main_, p.position).has_value()) << p.shown;
    EXPECT_TRUE(driver.AllStepsRan());
  }

  // In French, so the refusal is the translated label.
  SetLanguage("fr");
  // The refusal repeats the dialog's French label text.
  const std::string refusal = "Saisissez la position (mm:ss ou hh:mm:ss) :";
  std::vector<EditDriver::Step> steps;
  // Words, infinity, NaN, a negative number, trailing letters, an hour count too large, and a
  // comma decimal are each refused in turn.
  for (const char* bad : {"abc", "inf", "nan", "-5", "1:30abc", "99999999999:00", "90,5"}) {
    steps.push_back(EnterText(bad));
    steps.push_back(AfterRefusal(boxes_, refusal));
  }
  steps.push_back(EnterText("1:02:03"));
  EditDriver driver(IDD_JUMP_TO_TIME, IDC_JUMP_TO_TIME_EDIT, steps);
  // 1:02:03 is 3600 + 120 + 3 = 3723 seconds; the starting position of 10 only sets what the field
  // first shows.
  EXPECT_EQ(AskForJumpTime(main_, 10).value_or(-1), 3723);
  EXPECT_TRUE(driver.AllStepsRan());
}

// Paste through the real clipboard, with real files and the engine on its "No sound" device.
class PasteCommand : public OpenCommandDialogs {
 protected:
  // The files are made once for the whole suite. sox writes a two-second, 8000 Hz, mono, 440 Hz
  // sine; mkdir -p makes sub first. notes.txt is a file that is not media.
  static void SetUpTestSuite() {
    OpenCommandDialogs::SetUpTestSuite();
    folder_ = tb::test::MakeTempDir("paste");
    for (const char* name : {"a.wav", "sub/b.wav"}) {
      const std::string path = folder_ + "/" + name;
      tb::test::RunTool({"mkdir", "-p", path.substr(0, path.rfind('/'))});
      ASSERT_EQ(tb::test::RunTool({"sox", "-n", "-r", "8000", "-c", "1", path, "synth", "2",
                                   "sine", "440"}),
                0);
    }
    tb::test::WriteWholeFile(folder_ + "/notes.txt", "words");
  }
  static void TearDownTestSuite() { tb::test::RemoveTree(folder_); }

  void SetUp() override {
    OpenCommandDialogs::SetUp();
    // The speech-dispatcher address names a socket that does not exist, and the drain poster does
    // nothing; the spoken texts are read from g_speechQueue by Spoken.
    setenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/tallowbrook-tests.sock", 1);
    InitSpeechQueue();
    SetSpeechDrainPoster([] {});
    // The engine runs at 44100 Hz; each test starts with an empty playlist.
    ASSERT_TRUE(tb::audio::InitEngine(0, 44100));
    ReplacePlaylist({});
  }
  void TearDown() override {
    // Audio is closed before the engine is freed, and speech is shut down before the base TearDown
    // destroys the frame.
    CloseCurrentAudio();
    tb::audio::FreeEngine();
    ReplacePlaylist({});
    SetSpeechDrainPoster({});
    ShutdownSpeechQueue();
    OpenCommandDialogs::TearDown();
  }

  // Copies the queued texts under g_speechLock and empties the queue, so each call returns only
  // what was spoken since the previous call.
  static std::vector<std::string> Spoken() {
    std::lock_guard<std::mutex> guard(g_speechLock);
    std::vector<std::string> texts;
    for (const SpeechItem& item : g_speechQueue) texts.push_back(WideToUtf8(item.text));
    g_speechQueue.clear();
    return texts;
  }
  static std::wstring Path(const char* name) { return Utf8ToWide(folder_ + "/" + name); }

  static std::string folder_;
};
std::string PasteCommand::folder_;

TEST_F(PasteCommand, CopiedFilesComeFirst) {
  auto* files = new wxFileDataObject;
  // notes.txt is dropped as not media, and the folder sub is replaced by its b.wav. The expected
  // order puts b.wav before a.wav even though a.wav was copied last.
  for (const char* name : {"notes.txt", "sub", "a.wav"}) files->AddFile(folder_ + "/" + name);
  SetClipboard(files);
  EXPECT_EQ(PastedItems(ReadClipboard()), ItemList({Path("sub/b.wav"), Path("a.wav")}));

  PasteAndPlay();

  // Waits for the scans that PasteAndPlay started, so the playlist and the spoken count are final.
  // Playback is expected at index 0.
  FinishScans();
  EXPECT_EQ(PlaylistItems(), ItemList({Path("sub/b.wav"), Path("a.wav")}));
  EXPECT_EQ(CurrentIndex(), 0);
  EXPECT_EQ(Spoken(), std::vector<std::string>{"2 items pasted"});
}

TEST_F(PasteCommand, TextLinesWithAddressesAndRelativePaths) {
  // getcwd allocates the buffer that is freed at the end; the working folder changes so that the
  // relative line a.wav resolves inside folder_.
  char* cwd = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(folder_.c_str()), 0);
  // CRLF line ends, an empty line, a tab and a trailing space surround the entries. Only a.wav and
  // the lower-case address are expected, giving two items.
  SetClipboardText("a.wav\r\n\r\n\thttp://127.0.0.1:1/stream \nHTTP://127.0.0.1:1/caps\nnotes.txt\n");
  PasteAndPlay();
  FinishScans();
  EXPECT_EQ(PlaylistItems(), ItemList({Path("a.wav"), L"http://127.0.0.1:1/stream"}));
  EXPECT_EQ(Spoken(), std::vector<std::string>{"2 items pasted"});

  SetLanguage("fr");
  // The ./ and .. parts resolve to sub/b.wav. The playlist then holds only that item, and the
  // count is spoken in French.
  SetClipboardText("./sub/../sub/b.wav");
  PasteAndPlay();
  FinishScans();
  EXPECT_EQ(PlaylistItems(), ItemList({Path("sub/b.wav")}));
  EXPECT_EQ(Spoken(), std::vector<std::string>{"1 élément collé"});
  // Puts back the working folder that later tests rely on.
  ASSERT_EQ(chdir(cwd), 0);
  free(cwd);
}

TEST_F(PasteCommand, NothingUsableLeavesThePlaylist) {
  ReplacePlaylist({Path("a.wav")});
  // Text with no usable entry and an empty text both leave the one-item playlist unchanged and
  // announce that no media was found.
  for (const char* text : {"notes.txt and more words", ""}) {
    SetClipboardText(text);
    PasteAndPlay();
    FinishScans();
    EXPECT_EQ(PlaylistItems(), ItemList({Path("a.wav")})) << text;
    EXPECT_EQ(Spoken(), std::vector<std::string>{"No media in clipboard"}) << text;
  }
  // An emptied clipboard gets the same announcement, and no message box is shown in any of the
  // three cases.
  ClearClipboard();
  PasteAndPlay();
  FinishScans();
  EXPECT_EQ(Spoken(), std::vector<std::string>{"No media in clipboard"});
  EXPECT_TRUE(boxes_.Take().empty());
}

}  // namespace
