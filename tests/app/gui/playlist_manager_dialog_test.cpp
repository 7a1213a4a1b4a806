// The Playlist Manager on a real modal dialog under Xvfb with real keys: Ctrl+V puts the copied
// files after the focused item, a change that something else makes to the playlist while the
// dialog is open is shown before a key acts on it, and the list follows the current item only
// when PlaylistFollow is on.
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dialog.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "app/virtual_list_box.h"
#include "playback/playlist.h"
#include "playback/playlist_manager.h"
#include "playback/scan_worker.h"
#include "resources/dialog_930_playlist_manager.h"
#include "dialog_driver.h"
#include "test_support.h"

namespace {

using tb::test::PressKey;

// The manager with the focus in its list.
class ManagerDriver : public tb::test::DialogDriver<VirtualListBox> {
 public:
  explicit ManagerDriver(std::vector<Step> steps)
      : DialogDriver(IDD_PLAYLIST_MANAGER, IDC_PLAYLIST_LIST, std::move(steps)) {}
};

ItemList Numbered(const std::wstring& prefix, int count) {
  ItemList items;
  for (int i = 0; i < count; ++i) items.push_back(prefix + std::to_wstring(i) + L".mp3");
  return items;
}

std::vector<wxString> Rows(VirtualListBox* list) {
  std::vector<wxString> rows;
  for (unsigned i = 0; i < list->GetCount(); ++i) rows.push_back(list->GetString(i));
  return rows;
}

class PlaylistManagerDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitTranslations(); }
  void SetUp() override { SetLanguage("en"); }
  void TearDown() override {
    FinishScans();
    ReplacePlaylist({});
    PlaylistFollow = true;
  }
};

TEST_F(PlaylistManagerDialog, PastedFilesGoAfterTheFocusedItem) {
  const std::string folder = tb::test::MakeTempDir("playlist_paste");
  const std::string first = folder + "/p1.wav", second = folder + "/p\xC3\xA9 2.wav";
  tb::test::WriteWholeFile(first, "x");
  tb::test::WriteWholeFile(second, "x");
  {
    wxClipboardLocker locker;
    ASSERT_TRUE(!!locker);
    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(first + "\n" + second)));
  }
  ReplacePlaylist(Numbered(L"/music/", 10), 8);

  std::vector<wxString> rows;
  int focused = -1;
  ManagerDriver driver({
      [](wxDialog*, VirtualListBox* list) {
        list->SetSelection(5);
        return PressKey(list, 'V', wxMOD_CONTROL);
      },
      [&](wxDialog*, VirtualListBox* list) {
        if (list->GetCount() != 12) return false;
        rows = Rows(list);
        focused = list->GetFocusedRow();
        return PressKey(list, WXK_ESCAPE);
      },
  });
  ShowPlaylistManager();
  EXPECT_TRUE(driver.AllStepsRan());
  EXPECT_EQ(g_playlistManager, nullptr);
  wxTheClipboard->Clear();

  ASSERT_EQ(PlaylistItems().size(), 12u);
  EXPECT_EQ(WideToPath(PlaylistItems()[6]), first);
  EXPECT_EQ(WideToPath(PlaylistItems()[7]), second);
  EXPECT_EQ(PlaylistItems()[8], L"/music/6.mp3");
  EXPECT_EQ(CurrentIndex(), 10);  // still /music/8.mp3
  EXPECT_EQ(*CurrentItem(), L"/music/8.mp3");
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[6], "7. p1.wav");
  EXPECT_EQ(rows[7], wxString::FromUTF8("8. p\xC3\xA9 2.wav"));
  EXPECT_EQ(rows[11], "12. 9.mp3");
  EXPECT_EQ(focused, 6);
  tb::test::RemoveTree(folder);
}

TEST_F(PlaylistManagerDialog, AChangeMadeElsewhereIsShownBeforeAKeyActsOnIt) {
  ReplacePlaylist(Numbered(L"/old/", 5), 4);

  std::vector<wxString> before, after;
  ManagerDriver driver({
      [&](wxDialog*, VirtualListBox* list) {
        before = Rows(list);
        // A scheduled event replaces the playlist while the dialog is open.
        ReplacePlaylist(Numbered(L"/new/", 3), 1);
        return true;
      },
      [&](wxDialog*, VirtualListBox* list) {
        if (list->GetCount() != 3 || !tb::test::KeysReach(list)) return false;
        after = Rows(list);
        EXPECT_EQ(list->GetFocusedRow(), 1);  // the new current item
        list->SetSelection(2);
        return PressKey(list, WXK_DELETE);
      },
      [&](wxDialog*, VirtualListBox* list) {
        if (list->GetCount() != 2) return false;
        return PressKey(list, WXK_ESCAPE);
      },
  });
  ShowPlaylistManager();
  EXPECT_TRUE(driver.AllStepsRan());

  EXPECT_EQ(before, (std::vector<wxString>{"1. 0.mp3", "2. 1.mp3", "3. 2.mp3", "4. 3.mp3",
                                           "5. 4.mp3"}));
  EXPECT_EQ(after, (std::vector<wxString>{"1. 0.mp3", "2. 1.mp3", "3. 2.mp3"}));
  EXPECT_EQ(PlaylistItems(), (ItemList{L"/new/0.mp3", L"/new/1.mp3"}));
  EXPECT_EQ(CurrentIndex(), 1);
}

TEST_F(PlaylistManagerDialog, TheListFollowsTheCurrentItemOnlyWithPlaylistFollow) {
  for (const bool follow : {true, false}) {
    PlaylistFollow = follow;
    ReplacePlaylist(Numbered(L"/music/", 6), 0);
    int focusedAfter = -1;
    bool changeSeen = false;
    ManagerDriver driver({
        [&](wxDialog* dialog, VirtualListBox* list) {
          EXPECT_EQ(list->GetFocusedRow(), 0);
          SetCurrentIndex(4);  // as the next track starts
          // The dialog's follow-up is queued on it by now: this call runs after it.
          dialog->CallAfter([&] { changeSeen = true; });
          return true;
        },
        [&](wxDialog*, VirtualListBox* list) {
          if (!changeSeen) return false;
          focusedAfter = list->GetFocusedRow();
          return PressKey(list, WXK_ESCAPE);
        },
    });
    ShowPlaylistManager();
    EXPECT_TRUE(driver.AllStepsRan());
    EXPECT_EQ(focusedAfter, follow ? 4 : 0) << "PlaylistFollow " << follow;
  }
}

}  // namespace
