// The Bookmarks dialog on a real modal dialog under Xvfb with a real database: what a screen
// reader hears of the list through AT-SPI, and Delete pressed on the focused bookmark, after
// which the database agrees.
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/dialog.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_globals.h"
#include "app/dialog_builder.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "app/virtual_list_box.h"
#include "library/bookmarks.h"
#include "library/store/database.h"
#include "playback/playlist.h"
#include "resources/dialog_810_bookmarks.h"
#include "dialog_driver.h"
#include "test_support.h"

namespace {

using ListDriver = tb::test::DialogDriver<VirtualListBox>;

// Fixture giving each test a fresh database in its own temporary folder, in English, with the
// playlist emptied afterwards.
class BookmarksDialogTest : public ::testing::Test {
 protected:
  // Translations load once for the whole suite; each test then only picks its language.
  static void SetUpTestSuite() { InitTranslations(); }
  void SetUp() override {
    SetLanguage("en");
    folder_ = tb::test::MakeTempDir("bookmarks_dialog");
    // ASSERT here stops the test body from running without a database.
    ASSERT_TRUE(OpenDatabaseInFolder(Utf8ToWide(folder_)));
  }
  void TearDown() override {
    // The folder holding the database is removed only after the database is closed.
    CloseDatabase();
    tb::test::RemoveTree(folder_);
    // Tests fill the playlist, so it is emptied to keep the next test from seeing it.
    ReplacePlaylist({});
  }
  std::string folder_;
};

TEST_F(BookmarksDialogTest, ScreenReaderHearsTheCurrentFilesBookmarksAndDeleteRemovesOne) {
  // Two bookmarks on a.flac and one on b.flac; under the current-file filter only a.flac's two
  // should show, newest first.
  const int32_t first = AddBookmark(L"/music/a.flac", 61.0);
  ASSERT_GE(first, 0);
  ASSERT_GE(AddBookmark(L"/music/b.flac", 5.0), 0);
  const int32_t newest = AddBookmark(L"/music/a.flac", 125.0);
  ASSERT_GE(newest, 0);
  // Index 0 makes a.flac the current file, the one the "Current file" filter matches.
  ReplacePlaylist({L"/music/a.flac"}, 0);

  const std::string out = folder_ + "/view.txt";
  std::unique_ptr<tb::test::AtSpiDump> dump;
  std::string view;
  std::vector<wxString> shownBefore, shownAfter;
  wxString filter;

  // These steps act on the open dialog while ShowBookmarksDialog blocks in its modal loop, with a
  // 60-second limit.
  ListDriver driver(IDD_BOOKMARKS, IDC_BOOKMARK_LIST, {
      [&](wxDialog* dialog, VirtualListBox* list) {
        for (unsigned i = 0; i < list->GetCount(); ++i) shownBefore.push_back(list->GetString(i));
        filter = DialogControl<wxChoice>(dialog, IDC_BOOKMARK_FILTER)->GetStringSelection();
        // The AT-SPI dump finds the dialog by its title and writes what a screen reader gets to
        // view.txt.
        dump = std::make_unique<tb::test::AtSpiDump>(dialog->GetTitle().utf8_string(), out);
        EXPECT_TRUE(dump->Started());
        return true;
      },
      // The modal loop answers the script's questions while it runs.
      [&](wxDialog*, VirtualListBox*) {
        if (!dump->Ended()) return false;
        view = dump->Text();
        return true;
      },
      [&](wxDialog*, VirtualListBox* list) {
        // Row 0 is the newest bookmark, "a.flac @ 2:05", because the list shows newest first.
        list->SetSelection(0);
        return tb::test::PressKey(list, WXK_DELETE);
      },
      [&](wxDialog*, VirtualListBox* list) {
        // Checks only once the delete has left one row and keys reach the list again.
        if (list->GetCount() != 1 || !tb::test::KeysReach(list)) return false;
        for (unsigned i = 0; i < list->GetCount(); ++i) shownAfter.push_back(list->GetString(i));
        // After the delete, the selection stays on the first row.
        EXPECT_EQ(list->GetSelection(), 0);
        return tb::test::PressKey(list, WXK_ESCAPE);
      },
  }, std::chrono::seconds(60));
  ShowBookmarksDialog();
  dump.reset();
  EXPECT_TRUE(driver.AllStepsRan());
  // Escape closed the dialog, so no Bookmarks modal is left open.
  EXPECT_EQ(tb::test::OpenModalDialog(IDD_BOOKMARKS), nullptr);

  EXPECT_EQ(filter, "Current file");
  // The positions 125 s and 61 s show as 2:05 and 1:01.
  EXPECT_EQ(shownBefore, (std::vector<wxString>{"a.flac @ 2:05", "a.flac @ 1:01"}));
  EXPECT_NE(view.find("|a.flac @ 2:05|"), std::string::npos) << view;
  EXPECT_NE(view.find("|a.flac @ 1:01|"), std::string::npos) << view;
  // b.flac is filtered out, so the screen reader hears nothing of it.
  EXPECT_EQ(view.find("b.flac"), std::string::npos) << view;

  // Delete removed the newest, which had the focus; the database agrees.
  EXPECT_EQ(shownAfter, std::vector<wxString>{"a.flac @ 1:01"});
  std::vector<int32_t> ids;
  for (const Bookmark& bookmark : GetBookmarks()) ids.push_back(bookmark.id);
  EXPECT_EQ(ids.size(), 2u);
  // The newest id is gone and the first is kept; the second of the two remaining ids is b.flac's
  // bookmark.
  EXPECT_EQ(std::count(ids.begin(), ids.end(), newest), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), first), 1);
}

}  // namespace
