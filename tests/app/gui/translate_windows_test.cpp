// TranslateDialog, TranslateMenu and TranslateMenuBar on real wx dialogs and menus, in both
// languages, with the program's own string table.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>

#include "app/translation.h"

namespace {

const wxString kStrftimeHint =
    "(Uses strftime format: %Y=year, %m=month, %d=day, %H=hour, %M=min, %S=sec)";

class TranslateWindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitTranslations(); }
  void TearDown() override { SetLanguage("en"); }
};

// A small scheduler-like dialog: direct children of several kinds and one text nested in a panel.
struct EventDialog {
  EventDialog() {
    dialog = new wxDialog(nullptr, wxID_ANY, "Add Scheduled Event");
    nameLabel = new wxStaticText(dialog, wxID_ANY, "&Name:");
    userName = new wxTextCtrl(dialog, wxID_ANY, "My evening show");
    userKey = new wxTextCtrl(dialog, wxID_ANY, "");
    browse = new wxButton(dialog, wxID_ANY, "&Browse...");
    hint = new wxStaticText(dialog, wxID_ANY, kStrftimeHint);
    noKey = new wxStaticText(dialog, wxID_ANY, "Nothing to translate here");
    const wxString items[] = {"Once", "Daily"};
    repeat = new wxChoice(dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize, 2, items);
    auto* panel = new wxPanel(dialog);
    nested = new wxStaticText(panel, wxID_ANY, "&File:");
  }
  ~EventDialog() { dialog->Destroy(); }

  wxDialog* dialog;
  wxStaticText* nameLabel;
  wxTextCtrl* userName;
  wxTextCtrl* userKey;
  wxButton* browse;
  wxStaticText* hint;
  wxStaticText* noKey;
  wxChoice* repeat;
  wxStaticText* nested;
};

TEST_F(TranslateWindowsTest, FrenchDialogTranslatesItsCaptionAndDirectChildren) {
  SetLanguage("fr");
  EventDialog d;
  TranslateDialog(d.dialog);
  EXPECT_EQ(d.dialog->GetTitle(), wxString(L"Ajouter un \u00e9v\u00e9nement planifi\u00e9"));
  EXPECT_EQ(d.nameLabel->GetLabel(), "&Nom :");
  EXPECT_EQ(d.browse->GetLabel(), "&Parcourir...");
  EXPECT_EQ(d.hint->GetLabel(),
            wxString(L"(Disponibles : {ann\u00e9e}, {mois}, {jour}, {heure}, {minute}, {seconde})"));
  // Texts that are no keys, list items and texts nested deeper stay as they are.
  EXPECT_EQ(d.userName->GetValue(), "My evening show");
  EXPECT_EQ(d.noKey->GetLabel(), "Nothing to translate here");
  EXPECT_EQ(d.repeat->GetString(0), "Once");
  EXPECT_EQ(d.nested->GetLabel(), "&File:");
}

TEST_F(TranslateWindowsTest, EnglishDialogKeepsItsTextsButTheRecordingHint) {
  SetLanguage("en");
  EventDialog d;
  TranslateDialog(d.dialog);
  EXPECT_EQ(d.dialog->GetTitle(), "Add Scheduled Event");
  EXPECT_EQ(d.nameLabel->GetLabel(), "&Name:");
  EXPECT_EQ(d.browse->GetLabel(), "&Browse...");
  EXPECT_EQ(d.hint->GetLabel(), "(Available: {year}, {month}, {day}, {hour}, {minute}, {second})");
  EXPECT_EQ(d.userName->GetValue(), "My evening show");
}

TEST_F(TranslateWindowsTest, UserTextPutInAfterTranslationIsNeverTranslated) {
  // Dialogs translate before they fill in user data, so an event named "Radio" keeps its name.
  SetLanguage("fr");
  EventDialog d;
  TranslateDialog(d.dialog);
  d.userKey->ChangeValue("Playback");
  EXPECT_EQ(d.userKey->GetValue(), "Playback");
  EXPECT_EQ(d.nameLabel->GetLabel(), "&Nom :");
}

TEST_F(TranslateWindowsTest, NullWindowsAndMenusChangeNothing) {
  // With French on, a window or menu that exists but was not named keeps its English texts: a
  // null argument never stands for "the active window" or "every menu".
  SetLanguage("fr");
  EventDialog d;
  d.dialog->Show();
  wxMenu menu;
  menu.Append(101, "&Open...\tCtrl+O");
  TranslateDialog(nullptr);
  TranslateMenu(nullptr);
  TranslateMenuBar(nullptr);
  EXPECT_EQ(d.dialog->GetTitle(), "Add Scheduled Event");
  EXPECT_EQ(d.nameLabel->GetLabel(), "&Name:");
  EXPECT_EQ(d.browse->GetLabel(), "&Browse...");
  EXPECT_EQ(menu.FindItem(101)->GetItemLabel(), "&Open...\tCtrl+O");
}

// File menu with a separator, a submenu and a submenu inside it, as the main menu nests them.
std::unique_ptr<wxMenu> MakeFileMenu(wxMenu*& recent, wxMenu*& inner) {
  auto menu = std::make_unique<wxMenu>();
  menu->Append(101, "&Open...\tCtrl+O");
  menu->AppendSeparator();
  recent = new wxMenu();
  recent->Append(102, "(Empty)");
  inner = new wxMenu();
  inner->Append(103, "Play/Pause\tSpace");
  inner->Append(104, "Seek &Backward\tLeft");
  inner->Append(107, "&Play\tX");
  recent->AppendSubMenu(inner, "Not a key");
  menu->AppendSubMenu(recent, "Recent &Files");
  menu->Append(105, "&Unlisted sample item");
  menu->Append(106, "E&xit\tAlt+F4");
  return menu;
}

TEST_F(TranslateWindowsTest, FrenchMenuReachesNestedSubmenusAndKeepsAccelerators) {
  SetLanguage("fr");
  wxMenu* recent = nullptr;
  wxMenu* inner = nullptr;
  auto menu = MakeFileMenu(recent, inner);
  ASSERT_EQ(menu->FindItem(101)->GetItemLabel(), "&Open...\tCtrl+O");
  // wxGTK keeps only accelerators that GTK can take: "Left" and French key names such as
  // "Espace" are dropped from the text, while "Ctrl+O", "Space" or a plain letter stay. A text
  // that lost its accelerator still finds its key and gets the French name before the tab.
  auto hasFrench = [](wxMenuItem* item, const wxString& french) {
    const wxString label = item->GetItemLabel();
    return label == french || label == french.BeforeFirst('\t');
  };
  TranslateMenu(menu.get());
  EXPECT_EQ(menu->FindItem(101)->GetItemLabel(), "&Ouvrir...\tCtrl+O");
  EXPECT_EQ(menu->FindItemByPosition(2)->GetItemLabel(), wxString(L"Fichiers r\u00e9c&ents"));
  EXPECT_EQ(recent->FindItemByPosition(0)->GetItemLabel(), "(Vide)");
  EXPECT_EQ(recent->FindItemByPosition(1)->GetItemLabel(), "Not a key");
  EXPECT_PRED2(hasFrench, inner->FindItemByPosition(0), "Lecture/Pause\tEspace");
  EXPECT_PRED2(hasFrench, inner->FindItemByPosition(1), "&Reculer\tGauche");
  EXPECT_PRED2(hasFrench, inner->FindItemByPosition(2), "&Lecture\tX");
  // No row carries this mnemonic form, so it stays English.
  EXPECT_EQ(menu->FindItem(105)->GetItemLabel(), "&Unlisted sample item");
  EXPECT_EQ(menu->FindItem(106)->GetItemLabel(), "&Quitter\tAlt+F4");
  EXPECT_TRUE(menu->FindItemByPosition(1)->IsSeparator());

  // French texts are no keys: switching back to English leaves the menu as it is.
  SetLanguage("en");
  TranslateMenu(menu.get());
  EXPECT_EQ(menu->FindItem(101)->GetItemLabel(), "&Ouvrir...\tCtrl+O");
}

TEST_F(TranslateWindowsTest, EnglishMenuKeepsItsTexts) {
  SetLanguage("en");
  wxMenu* recent = nullptr;
  wxMenu* inner = nullptr;
  auto menu = MakeFileMenu(recent, inner);
  TranslateMenu(menu.get());
  EXPECT_EQ(menu->FindItem(101)->GetItemLabel(), "&Open...\tCtrl+O");
  const wxString playPause = inner->FindItemByPosition(0)->GetItemLabel();
  EXPECT_TRUE(playPause == "Play/Pause" || playPause == "Play/Pause\tSpace") << playPause;
  EXPECT_EQ(recent->FindItemByPosition(0)->GetItemLabel(), "(Empty)");
}

TEST_F(TranslateWindowsTest, FrenchMenuBarTranslatesTitlesAndMenus) {
  SetLanguage("fr");
  wxMenuBar bar;
  const char* titles[] = {"&File", "&Playback", "&Video", "&Help"};
  for (const char* title : titles) {
    auto* menu = new wxMenu();
    menu->Append(wxID_ANY, "&Manual\tF1");
    bar.Append(menu, title);
  }
  TranslateMenuBar(&bar);
  EXPECT_EQ(bar.GetMenuLabel(0), "&Fichier");
  EXPECT_EQ(bar.GetMenuLabel(1), "&Lecture");
  EXPECT_EQ(bar.GetMenuLabel(2), wxString(L"&Vid\u00e9o"));
  EXPECT_EQ(bar.GetMenuLabel(3), "&Aide");
  for (size_t i = 0; i < bar.GetMenuCount(); ++i) {
    EXPECT_EQ(bar.GetMenu(i)->FindItemByPosition(0)->GetItemLabel(), "&Manuel\tF1");
  }
}

}  // namespace
