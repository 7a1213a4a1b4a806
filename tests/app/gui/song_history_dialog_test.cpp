// The Song History dialog on a real modal dialog under Xvfb with a real database: titles with
// their local times, newest first without immediate repeats, Ctrl+C copying the title alone to
// the clipboard, and Escape closing it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/clipbrd.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/text_utils.h"
#include "app/translation.h"
#include "app/virtual_list_box.h"
#include "library/database.h"
#include "library/song_history.h"
#include "resources/dialog_991_song_history.h"
#include "test_support.h"

namespace {

wxDialog* OpenSongHistoryDialog() {
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = dynamic_cast<wxDialog*>(window);
    if (dialog && dialog->GetId() == IDD_SONG_HISTORY && dialog->IsModal()) return dialog;
  }
  return nullptr;
}

// Runs steps from a timer of the dialog's modal loop once the list has the focus and the dialog
// the keyboard; a step returns false to be asked again. The hang guard ends a dialog left open.
class DialogDriver : public wxTimer {
 public:
  using Step = std::function<bool(wxDialog* dialog, VirtualListBox* list)>;
  explicit DialogDriver(std::vector<Step> steps) : steps_(std::move(steps)) { Start(20); }
  ~DialogDriver() override { Stop(); }
  bool AllStepsRan() const { return next_ == steps_.size(); }

  void Notify() override {
    wxDialog* dialog = OpenSongHistoryDialog();
    if (++ticks_ > 1500) {  // 30 s
      ADD_FAILURE() << "the dialog did not close";
      if (dialog) dialog->EndModal(wxID_ABORT);
      Stop();
      return;
    }
    if (dialog == nullptr) return;
    auto* list = dynamic_cast<VirtualListBox*>(dialog->FindWindow(IDC_SONG_HISTORY_LIST));
    if (list == nullptr || wxWindow::FindFocus() != list ||
        !gtk_window_is_active(GTK_WINDOW(dialog->GetHandle()))) {
      return;
    }
    if (next_ < steps_.size() && steps_[next_](dialog, list)) ++next_;
  }

 private:
  std::vector<Step> steps_;
  size_t next_ = 0;
  int ticks_ = 0;
};

wxString ClipboardText() {
  wxString text;
  if (wxTheClipboard->Open()) {
    wxTextDataObject data;
    if (wxTheClipboard->GetData(data)) text = data.GetText();
    wxTheClipboard->Close();
  }
  return text;
}

class SongHistoryDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitTranslations(); }
  void SetUp() override {
    SetLanguage("en");
    folder_ = tb::test::MakeTempDir("song_history_dialog");
    ASSERT_TRUE(OpenDatabaseInFolder(Utf8ToWide(folder_)));
  }
  void TearDown() override {
    CloseDatabase();
    tb::test::RemoveTree(folder_);
  }
  std::string folder_;
};

TEST(SongHistoryLineTest, TitleTabAndLocalTime) {
  // 1 March 2025 21:05:09 in the zone the test sets.
  const char* zone = getenv("TZ");
  const std::string saved = zone ? zone : "";
  setenv("TZ", "UTC", 1);
  tzset();
  const SongHistoryEntry entry{1, L"Artist - Song", 1740863109};
  EXPECT_EQ(SongHistoryLine(entry), L"Artist - Song\t2025-03-01 21:05:09");
  if (zone) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(SongHistoryDialogTest, ListsTitlesNewestFirstAndCtrlCCopiesTheTitleOnly) {
  for (const wchar_t* title : {L"First", L"", L"Second", L"Second", L"First"}) {
    RecordStreamTitle(title);
  }
  wxTheClipboard->Open();
  wxTheClipboard->Clear();
  wxTheClipboard->Close();

  std::vector<wxString> lines;
  wxString copied;
  DialogDriver driver({
      [&](wxDialog*, VirtualListBox* list) {
        for (unsigned i = 0; i < list->GetCount(); ++i) lines.push_back(list->GetString(i));
        EXPECT_EQ(list->GetSelection(), 0);
        list->SetSelection(1);
        wxUIActionSimulator().Char('c', wxMOD_CONTROL);
        return true;
      },
      [&](wxDialog*, VirtualListBox*) {
        copied = ClipboardText();
        if (copied.empty()) return false;
        wxUIActionSimulator().Char(WXK_ESCAPE);
        return true;
      },
  });
  ShowSongHistory();
  EXPECT_TRUE(driver.AllStepsRan());
  EXPECT_EQ(OpenSongHistoryDialog(), nullptr);

  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].StartsWith("First\t"));
  EXPECT_TRUE(lines[1].StartsWith("Second\t"));
  EXPECT_TRUE(lines[2].StartsWith("First\t"));
  EXPECT_EQ(copied, "Second");
}

}  // namespace
