// The Song History dialog on a real modal dialog under Xvfb with a real database: titles with
// their local times, newest first without immediate repeats, Ctrl+C copying the title alone to
// the clipboard, Clear emptying it off the UI thread, and Escape closing it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dialog.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/task_runner.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "app/virtual_list_box.h"
#include "library/store/database.h"
#include "library/song_history.h"
#include "resources/dialog_991_song_history.h"
#include "dialog_driver.h"
#include "test_support.h"

namespace {

using ListDriver = tb::test::DialogDriver<VirtualListBox>;
using namespace std::chrono_literals;

// Another program's connection holding the database locked for writing until it is let go.
class WriteLockOfAnotherProgram {
 public:
  explicit WriteLockOfAnotherProgram(const std::string& file) {
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ~WriteLockOfAnotherProgram() { Release(); }
  void Release() {
    if (db_ == nullptr) return;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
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
  ASSERT_TRUE(WaitForTasks(std::chrono::seconds(30))) << "the titles were never stored";
  wxTheClipboard->Open();
  wxTheClipboard->Clear();
  wxTheClipboard->Close();

  std::vector<wxString> lines;
  wxString copied;
  ListDriver driver(IDD_SONG_HISTORY, IDC_SONG_HISTORY_LIST, {
      [&](wxDialog*, VirtualListBox* list) {
        if (!tb::test::KeysReach(list)) return false;
        for (unsigned i = 0; i < list->GetCount(); ++i) lines.push_back(list->GetString(i));
        EXPECT_EQ(list->GetSelection(), 0);
        list->SetSelection(1);
        return tb::test::PressKey(list, 'c', wxMOD_CONTROL);
      },
      [&](wxDialog*, VirtualListBox* list) {
        copied = ClipboardText();
        if (copied.empty()) return false;
        return tb::test::PressKey(list, WXK_ESCAPE);
      },
  });
  ShowSongHistory();
  EXPECT_TRUE(driver.AllStepsRan());
  EXPECT_EQ(tb::test::OpenModalDialog(IDD_SONG_HISTORY), nullptr);

  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].StartsWith("First\t"));
  EXPECT_TRUE(lines[1].StartsWith("Second\t"));
  EXPECT_TRUE(lines[2].StartsWith("First\t"));
  EXPECT_EQ(copied, "Second");
}

// Clear, answered Yes while another program holds the database: the click returns with the list
// as it was, the dialog goes on taking keys, and the list empties once the lock goes.
TEST_F(SongHistoryDialogTest, ClearWaitsForALockOffTheUiThreadAndEmptiesTheList) {
  for (const wchar_t* title : {L"Café del Mar – Ibiza", L"東京 Radio 🎵"}) RecordStreamTitle(title);
  ASSERT_TRUE(WaitForTasks(30s)) << "the titles were never stored";
  tb::test::MessageBoxCatcher boxes(wxID_YES);
  std::optional<WriteLockOfAnotherProgram> lock;
  unsigned rowsAfterClick = 0;
  bool movedMeanwhile = false;
  unsigned rowsAtEnd = 99;
  ListDriver driver(IDD_SONG_HISTORY, IDC_SONG_HISTORY_LIST, {
      [&](wxDialog* dialog, VirtualListBox* list) {
        if (!tb::test::KeysReach(list)) return false;
        lock.emplace(WideToUtf8(g_dbPath));
        wxCommandEvent click(wxEVT_BUTTON, IDC_SONG_HISTORY_CLEAR);
        click.SetEventObject(dialog->FindWindow(IDC_SONG_HISTORY_CLEAR));
        dialog->ProcessWindowEvent(click);
        rowsAfterClick = list->GetCount();
        list->SetFocus();
        return true;
      },
      // The dialog takes keys while the clear waits for the lock.
      tb::test::Press(WXK_DOWN),
      [&](wxDialog*, VirtualListBox* list) {
        if (list->GetSelection() != 1) return false;
        movedMeanwhile = list->GetCount() == 2;
        lock->Release();
        return true;
      },
      [&](wxDialog*, VirtualListBox* list) {
        if (list->GetCount() != 0) return false;
        rowsAtEnd = list->GetCount();
        return tb::test::PressKey(list, WXK_ESCAPE);
      },
  });
  ShowSongHistory();
  EXPECT_TRUE(driver.AllStepsRan());
  EXPECT_EQ(boxes.Take(), std::vector<std::string>{"Clear all song history?"});
  EXPECT_EQ(rowsAfterClick, 2u) << "the clear went through while the lock was held";
  EXPECT_TRUE(movedMeanwhile) << "the list changed before the lock went";
  EXPECT_EQ(rowsAtEnd, 0u);
  EXPECT_TRUE(GetSongHistory().empty());
}

}  // namespace
