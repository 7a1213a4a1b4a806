// The recent-files submenu on a real menu bar: one item per file with its mnemonic number and
// command id, file names shown literally (an ampersand stays an ampersand), and "(Empty)" in
// English also when the menus are French.
#include <gtest/gtest.h>
#include <wx/menu.h>

#include <string>
#include <vector>

#include "app/settings.h"
#include "app/shell/saved_state.h"
#include "app/translation.h"
#include "resources/command_ids.h"

namespace {

// A File menu as the main menu has it: items, then the recent-files popup.
wxMenuBar* MakeMenuBar() {
  auto* bar = new wxMenuBar;
  auto* file = new wxMenu;
  file->Append(IDM_OPEN, "&Open...\tCtrl+O");
  auto* recent = new wxMenu;
  recent->Append(wxID_ANY, "(Empty)")->Enable(false);
  file->AppendSubMenu(recent, "Recent &Files");
  bar->Append(file, "&File");
  return bar;
}

class RecentFilesMenu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitTranslations(); }
  void TearDown() override {
    g_recentFiles.clear();
    SetLanguage("en");
  }
};

TEST_F(RecentFilesMenu, ListsEachFileByNameWithItsNumberAndId) {
  const struct {
    const char* language;
    std::vector<std::wstring> files;
    std::vector<wxString> labels;  // as the menu shows them, mnemonics resolved
    std::vector<int> ids;
  } cases[] = {
      {"en", {}, {"(Empty)"}, {}},
      {"fr", {}, {"(Empty)"}, {}},
      {"fr",
       {L"/music/Tom & Jerry.mp3", L"/music/a&&b.flac", L"plain.ogg"},
       {"1 Tom & Jerry.mp3", "2 a&&b.flac", "3 plain.ogg"},
       {IDM_RECENT_FIRST, IDM_RECENT_FIRST + 1, IDM_RECENT_FIRST + 2}},
      {"en",
       {L"/1", L"/2", L"/3", L"/4", L"/5", L"/6", L"/7", L"/8", L"/9", L"/10"},
       {"1 1", "2 2", "3 3", "4 4", "5 5", "6 6", "7 7", "8 8", "9 9", "0 10"},
       {6000, 6001, 6002, 6003, 6004, 6005, 6006, 6007, 6008, 6009}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.files.size()));
    SetLanguage(c.language);
    wxMenuBar* bar = MakeMenuBar();
    TranslateMenuBar(bar);
    g_recentFiles = c.files;
    UpdateRecentFilesMenu(bar);
    UpdateRecentFilesMenu(bar);  // rebuilt, never appended to
    wxMenu* recent = bar->GetMenu(0)->FindItemByPosition(1)->GetSubMenu();
    ASSERT_NE(recent, nullptr);
    ASSERT_EQ(recent->GetMenuItemCount(), c.labels.size());
    for (size_t i = 0; i < c.labels.size(); ++i) {
      wxMenuItem* item = recent->FindItemByPosition(i);
      EXPECT_EQ(wxMenuItem::GetLabelText(item->GetItemLabel()), c.labels[i]);
      if (c.files.empty()) {
        EXPECT_FALSE(item->IsEnabled());
      } else {
        EXPECT_EQ(item->GetId(), c.ids[i]);
        EXPECT_TRUE(item->IsEnabled());
      }
    }
    delete bar;
  }
}

}  // namespace
