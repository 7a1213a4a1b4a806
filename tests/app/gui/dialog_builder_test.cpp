// The dialog builder on real wx dialogs: geometry in the dialog's own units, ids, tab order,
// labels that name the next control (GTK mnemonic widget, ATK name and the AT-SPI view a screen
// reader gets), translation of the built dialog, and the size handler of resizable dialogs.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/datectrl.h>
#include <wx/choice.h>
#include <wx/evtloop.h>
#include <wx/listbox.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dialog_builder.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "app/virtual_list_box.h"
#include "resources/dialog_650_open_url.h"
#include "resources/dialog_660_jump_to_time.h"
#include "resources/dialog_810_bookmarks.h"
#include "resources/dialog_870_scheduler.h"
#include "resources/dialog_880_schedule_event.h"
#include "resources/dialog_910_text_viewer.h"
#include "resources/dialog_915_preset_name.h"
#include "resources/dialog_930_playlist_manager.h"
#include "resources/dialog_991_song_history.h"
#include "resources/string_table.h"
#include "desktop_font.h"
#include "dialog_driver.h"

namespace {

constexpr int kNameEdit = 101;
constexpr int kRepeatList = 102;
constexpr int kEvents = 103;
constexpr int kAmount = 104;
constexpr int kFollow = 105;

constexpr ControlTemplate kEventControls[] = {
    {kNoControlId, ControlClass::Static, 7, 7, 60, 10, kStyleNone, "&Name:"},
    {kNameEdit, ControlClass::Edit, 7, 19, 150, 14, kStyleNone, nullptr},
    {kNoControlId, ControlClass::Static, 7, 38, 60, 10, kStyleNone, "&Repeat:"},
    {kRepeatList, ControlClass::ComboBox, 7, 50, 120, 60, kDropDownList, nullptr},
    {kFollow, ControlClass::Button, 7, 70, 150, 10, kCheckBox, "&Follow playback in playlist dialog"},
    {kEvents, ControlClass::ListBox, 7, 84, 236, 60, kStyleNone, nullptr},
    {kNoControlId, ControlClass::Static, 165, 7, 60, 10, kStyleNone, "D&uration:"},
    {kAmount, ControlClass::Edit, 165, 19, 40, 14, kNumber, nullptr},
    {kNoControlId, ControlClass::Static, 7, 146, 120, 20, kStyleNone,
     "(Uses strftime format: %Y=year, %m=month, %d=day, %H=hour, %M=min, %S=sec)"},
    {IDOK, ControlClass::Button, 139, 150, 50, 14, kDefaultButton, "OK"},
    {IDCANCEL, ControlClass::Button, 193, 150, 50, 14, kStyleNone, "Cancel"},
};

constexpr DialogTemplate kEventDialog = {9001, "Add Scheduled Event", 250, 170, kDialogFixed,
                                         kEventControls};

class DialogBuilderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitTranslations(); }
  void SetUp() override { SetLanguage("en"); }
  void TearDown() override { SetLanguage("en"); }
};

// The accessible name that the screen reader reads for a control, from its focus widget.
std::string AccessibleNameOf(GtkWidget* widget) {
  const char* name = atk_object_get_name(gtk_widget_get_accessible(widget));
  return name ? name : "";
}

GtkWidget* MnemonicWidgetOf(wxWindow* label) {
  return gtk_label_get_mnemonic_widget(GTK_LABEL(label->GetHandle()));
}

TEST_F(DialogBuilderTest, ControlsTakeTheTemplateIdsAndGeometryInDialogUnits) {
  wxDialog dialog;
  ASSERT_TRUE(BuildDialog(&dialog, nullptr, kEventDialog));
  EXPECT_EQ(dialog.GetId(), 9001);
  EXPECT_EQ(dialog.GetClientSize(), dialog.ConvertDialogToPixels(wxSize(250, 170)));

  // Creation order is the template's order, which the toolkit also uses for Tab.
  const wxWindowList& children = dialog.GetChildren();
  ASSERT_EQ(children.size(), std::size(kEventControls));
  size_t index = 0;
  for (wxWindow* child : children) {
    const ControlTemplate& row = kEventControls[index++];
    SCOPED_TRACE(row.text ? row.text : std::to_string(row.id));
    if (row.id != kNoControlId) {
      EXPECT_EQ(child->GetId(), WxIdOf(row.id));
    }
    EXPECT_EQ(child->GetPosition(), dialog.ConvertDialogToPixels(wxPoint(row.x, row.y)));
    const wxSize size = dialog.ConvertDialogToPixels(wxSize(row.width, row.height));
    EXPECT_EQ(child->GetSize().x, size.x);
    // A closed drop-down list keeps its own height; the template's is that of the open list.
    if (row.kind != ControlClass::ComboBox) {
      EXPECT_EQ(child->GetSize().y, size.y);
    }
  }

  auto* ok = DialogControl<wxButton>(&dialog, IDOK);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->GetId(), wxID_OK);
  EXPECT_EQ(dialog.GetDefaultItem(), ok);
  ASSERT_NE(DialogControl<wxButton>(&dialog, IDCANCEL), nullptr);
  EXPECT_EQ(DialogControl<wxButton>(&dialog, IDCANCEL)->GetId(), wxID_CANCEL);
  EXPECT_NE(DialogControl<wxTextCtrl>(&dialog, kNameEdit), nullptr);
  EXPECT_NE(DialogControl<wxChoice>(&dialog, kRepeatList), nullptr);
  EXPECT_NE(DialogControl<wxListBox>(&dialog, kEvents), nullptr);
  EXPECT_NE(DialogControl<wxCheckBox>(&dialog, kFollow), nullptr);
  // Asked for as the wrong type, or by an id the dialog lacks: nothing.
  EXPECT_EQ(DialogControl<wxListBox>(&dialog, kNameEdit), nullptr);
  EXPECT_EQ(DialogControl<wxTextCtrl>(&dialog, 4242), nullptr);
}

TEST_F(DialogBuilderTest, StaticTextNamesTheControlAfterIt) {
  wxDialog dialog;
  ASSERT_TRUE(BuildDialog(&dialog, nullptr, kEventDialog));
  wxWindowList::iterator it = dialog.GetChildren().begin();
  wxWindow* nameLabel = *it++;
  auto* name = DialogControl<wxTextCtrl>(&dialog, kNameEdit);
  ++it;
  wxWindow* repeatLabel = *it;
  auto* repeat = DialogControl<wxChoice>(&dialog, kRepeatList);

  // The mnemonic (Alt+N) and the screen reader's label both lead to the entry.
  EXPECT_EQ(MnemonicWidgetOf(nameLabel), name->GetHandle());
  EXPECT_EQ(AccessibleNameOf(name->GetHandle()), "Name:");
  EXPECT_EQ(MnemonicWidgetOf(repeatLabel), repeat->GetHandle());
  EXPECT_EQ(AccessibleNameOf(repeat->GetHandle()), "Repeat:");
  // A list box after a check box has no label of its own.
  auto* events = DialogControl<wxListBox>(&dialog, kEvents);
  GtkWidget* tree = gtk_bin_get_child(GTK_BIN(events->GetHandle()));
  EXPECT_EQ(AccessibleNameOf(tree), "");

  // A label changed later renames its control.
  nameLabel->SetLabel("&Title:");
  EXPECT_EQ(AccessibleNameOf(name->GetHandle()), "Title:");
}

TEST_F(DialogBuilderTest, MultiLineEditIsNamedThroughItsTextView) {
  static constexpr ControlTemplate controls[] = {
      {kNoControlId, ControlClass::Static, 7, 7, 100, 10, kStyleNone, "&Comment:"},
      {kNameEdit, ControlClass::Edit, 7, 19, 186, 40, kMultiLine | kReadOnly, nullptr},
  };
  constexpr DialogTemplate notes = {9002, "Tag", 200, 70, kDialogFixed, controls};
  wxDialog dialog;
  ASSERT_TRUE(BuildDialog(&dialog, nullptr, notes));
  auto* edit = DialogControl<wxTextCtrl>(&dialog, kNameEdit);
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->IsMultiLine());
  EXPECT_FALSE(edit->IsEditable());
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(edit->GetHandle()));
  ASSERT_TRUE(GTK_IS_TEXT_VIEW(view));
  EXPECT_EQ(MnemonicWidgetOf(dialog.GetChildren().front()), view);
  EXPECT_EQ(AccessibleNameOf(view), "Comment:");
}

TEST_F(DialogBuilderTest, BuiltDialogIsTranslatedAndItsNamesFollow) {
  SetLanguage("fr");
  wxDialog dialog;
  ASSERT_TRUE(BuildDialog(&dialog, nullptr, kEventDialog));
  EXPECT_EQ(dialog.GetTitle(), wxString(L"Ajouter un \u00e9v\u00e9nement planifi\u00e9"));
  EXPECT_EQ(dialog.GetChildren().front()->GetLabel(), "&Nom :");
  EXPECT_EQ(DialogControl<wxButton>(&dialog, IDCANCEL)->GetLabel(), "Annuler");
  EXPECT_EQ(DialogControl<wxCheckBox>(&dialog, kFollow)->GetLabel(),
            wxString(L"&Suivre la lecture dans la liste de lecture"));
  auto* name = DialogControl<wxTextCtrl>(&dialog, kNameEdit);
  EXPECT_EQ(AccessibleNameOf(name->GetHandle()), "Nom :");
  // The geometry stays that of the template although the texts changed.
  EXPECT_EQ(dialog.GetChildren().front()->GetSize(),
            dialog.ConvertDialogToPixels(wxSize(60, 10)));
}

TEST_F(DialogBuilderTest, EnglishDialogKeepsTheTemplateTexts) {
  wxDialog dialog;
  ASSERT_TRUE(BuildDialog(&dialog, nullptr, kEventDialog));
  EXPECT_EQ(dialog.GetTitle(), "Add Scheduled Event");
  EXPECT_EQ(dialog.GetChildren().front()->GetLabel(), "&Name:");
  EXPECT_EQ(DialogControl<wxButton>(&dialog, IDCANCEL)->GetLabel(), "Cancel");
}

TEST_F(DialogBuilderTest, HotkeyControlNeedsItsFactory) {
  static constexpr ControlTemplate controls[] = {
      {kNoControlId, ControlClass::Static, 7, 7, 100, 10, kStyleNone, "&Hotkey:"},
      {601, ControlClass::Hotkey, 7, 19, 100, 14, kStyleNone, nullptr},
  };
  constexpr DialogTemplate hotkey = {9003, "Assign Global Hotkey", 120, 40, kDialogFixed, controls};
  {
    wxDialog dialog;
    EXPECT_FALSE(BuildDialog(&dialog, nullptr, hotkey));
  }
  const ControlTemplate* asked = nullptr;
  RegisterControlFactory(ControlClass::Hotkey, [&asked](wxWindow* parent,
                                                        const ControlTemplate& control,
                                                        const wxPoint& position, const wxSize& size) {
    asked = &control;
    return new wxTextCtrl(parent, control.id, "", position, size);
  });
  wxDialog dialog;
  ASSERT_TRUE(BuildDialog(&dialog, nullptr, hotkey));
  EXPECT_EQ(asked, &controls[1]);
  auto* made = DialogControl<wxTextCtrl>(&dialog, 601);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetPosition(), dialog.ConvertDialogToPixels(wxPoint(7, 19)));
  EXPECT_EQ(AccessibleNameOf(made->GetHandle()), "Hotkey:");
  RegisterControlFactory(ControlClass::Hotkey, nullptr);
}

TEST_F(DialogBuilderTest, ResizableDialogPlacesItsControlsInDialogUnits) {
  static constexpr ControlTemplate controls[] = {
      {kRepeatList, ControlClass::ComboBox, 35, 8, 120, 60, kDropDownList, nullptr},
      {kEvents, ControlClass::ListBox, 7, 26, 336, 198, kStyleNone, nullptr},
      {IDCANCEL, ControlClass::Button, 293, 230, 50, 14, kStyleNone, "Close"},
  };
  constexpr DialogTemplate bookmarks = {9004, "Bookmarks", 350, 250, kDialogResizable, controls};
  wxDialog dialog;
  ASSERT_TRUE(BuildDialog(&dialog, nullptr, bookmarks));
  EXPECT_TRUE(dialog.HasFlag(wxRESIZE_BORDER));
  std::vector<wxSize> seen;
  SetDialogLayout(&dialog, [&seen](wxWindow* d, wxSize client) {
    seen.push_back(client);
    PlaceControl(d, kRepeatList, 35, 8, 120, 60);
    PlaceControl(d, kEvents, 7, 26, client.x - 14, client.y - 52);
    PlaceControl(d, IDCANCEL, client.x - 57, client.y - 20, 50, 14);
  });

  // At the template's size the layout sees the template's units again.
  dialog.SendSizeEvent();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.back(), wxSize(350, 250));

  dialog.SetClientSize(dialog.ConvertDialogToPixels(wxSize(500, 300)));
  dialog.SendSizeEvent();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), wxSize(500, 300));
  auto* list = DialogControl<wxListBox>(&dialog, kEvents);
  EXPECT_EQ(list->GetPosition(), dialog.ConvertDialogToPixels(wxPoint(7, 26)));
  EXPECT_EQ(list->GetSize(), dialog.ConvertDialogToPixels(wxSize(486, 248)));
  auto* close = DialogControl<wxButton>(&dialog, IDCANCEL);
  EXPECT_EQ(close->GetPosition(), dialog.ConvertDialogToPixels(wxPoint(443, 280)));
  EXPECT_EQ(close->GetSize(), dialog.ConvertDialogToPixels(wxSize(50, 14)));
  auto* combo = DialogControl<wxChoice>(&dialog, kRepeatList);
  EXPECT_EQ(combo->GetSize().x, dialog.ConvertDialogToPixels(wxSize(120, 60)).x);
}

using tb::test::RunLoopUntil;

TEST_F(DialogBuilderTest, NumberEditTakesTypedDigitsOnly) {
  wxDialog dialog;
  ASSERT_TRUE(BuildDialog(&dialog, nullptr, kEventDialog));
  auto* amount = DialogControl<wxTextCtrl>(&dialog, kAmount);
  dialog.Show();
  amount->SetFocus();
  // Keys pressed through the X server arrive once the dialog has the keyboard.
  ASSERT_TRUE(RunLoopUntil(
      [&] {
        return wxWindow::FindFocus() == amount &&
               gtk_window_is_active(GTK_WINDOW(dialog.GetHandle()));
      },
      std::chrono::seconds(20)));
  wxUIActionSimulator keys;
  // The last digit arrives after every key before it.
  keys.Text("4a2-x7");
  ASSERT_TRUE(RunLoopUntil([&] { return amount->GetValue().EndsWith("7"); },
                           std::chrono::seconds(20)))
      << amount->GetValue();
  EXPECT_EQ(amount->GetValue(), "427");
}

// Enter on a focused push button presses that button, not the default one, in a dialog that
// also ends on Enter itself (as Song History does); Enter elsewhere is left to the dialog.
TEST_F(DialogBuilderTest, FocusedPushButtonTakesEnter) {
  wxDialog dialog;
  ASSERT_TRUE(BuildDialog(&dialog, nullptr, kEventDialog));
  std::vector<int> pressed;
  int dialogEnters = 0;
  dialog.Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) { pressed.push_back(event.GetId()); });
  dialog.Bind(wxEVT_CHAR_HOOK, [&](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_RETURN) {
      ++dialogEnters;
      return;
    }
    event.Skip();
  });
  dialog.Show();
  wxUIActionSimulator keys;
  struct Case {
    wxWindow* focus;
    std::vector<int> pressed;
    int dialogEnters;
  };
  const Case cases[] = {
      {DialogControl<wxButton>(&dialog, IDCANCEL), {wxID_CANCEL}, 0},
      {DialogControl<wxButton>(&dialog, IDOK), {wxID_CANCEL, wxID_OK}, 0},
      {DialogControl<wxTextCtrl>(&dialog, kNameEdit), {wxID_CANCEL, wxID_OK}, 1},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.focus, nullptr);
    c.focus->SetFocus();
    ASSERT_TRUE(RunLoopUntil(
        [&] {
          return wxWindow::FindFocus() == c.focus &&
                 gtk_window_is_active(GTK_WINDOW(dialog.GetHandle()));
        },
        std::chrono::seconds(20)));
    keys.Char(WXK_RETURN);
    ASSERT_TRUE(RunLoopUntil(
        [&] { return pressed.size() + dialogEnters == c.pressed.size() + c.dialogEnters; },
        std::chrono::seconds(20)));
    EXPECT_EQ(pressed, c.pressed);
    EXPECT_EQ(dialogEnters, c.dialogEnters);
  }
}

// A screen reader announces a built dialog as a dialog; a note describes the control after it,
// in the dialog's language, and leaves its name to the controller.
TEST_F(DialogBuilderTest, DialogHasTheDialogRoleAndANoteDescribesItsControl) {
  SetLanguage("fr");
  wxDialog dialog;
  ASSERT_TRUE(BuildDialog(&dialog, nullptr, kBookmarksDialog));
  EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(dialog.GetHandle())), ATK_ROLE_DIALOG);
  auto* list = DialogControl<VirtualListBox>(&dialog, IDC_BOOKMARK_LIST);
  ASSERT_NE(list, nullptr);
  AtkObject* accessible = gtk_widget_get_accessible(gtk_bin_get_child(GTK_BIN(list->GetHandle())));
  const char* description = atk_object_get_description(accessible);
  EXPECT_STREQ(description, "Entr\xc3\xa9" "e = aller, Suppr = supprimer, \xc3\x89" "chap = fermer");
  EXPECT_EQ(AccessibleNameOf(gtk_bin_get_child(GTK_BIN(list->GetHandle()))), "");
  AtkRelationSet* relations = atk_object_ref_relation_set(accessible);
  EXPECT_FALSE(atk_relation_set_contains(relations, ATK_RELATION_LABELLED_BY));
  g_object_unref(relations);
}

// The accessible tree that AT-SPI gives a screen reader for this process, as the script prints it.
std::string AtSpiView(const wxString& title) {
  const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                    ("atspi_view_" + std::to_string(getpid()) + ".txt");
  const std::string view = tb::test::AtSpiView(title.utf8_string(), out);
  std::filesystem::remove(out);
  return view;
}

TEST_F(DialogBuilderTest, ScreenReaderHearsTheLabelAsTheEditsName) {
  SetLanguage("fr");
  wxDialog dialog;
  ASSERT_TRUE(BuildDialog(&dialog, nullptr, kEventDialog));
  dialog.Show();
  const std::string view = AtSpiView(dialog.GetTitle());
  // One line per accessible: role, then its name, then the names of its "labelled by" targets.
  EXPECT_NE(view.find("text|Nom :|labelled-by=Nom :\n"), std::string::npos) << view;
  EXPECT_NE(view.find("combo box|R\xc3\xa9p\xc3\xa9tition :|labelled-by=R\xc3\xa9p\xc3\xa9tition :\n"),
            std::string::npos)
      << view;
}

// The program's own templates: every text is a key of the string table, so each translates, and
// in French each label names the field after it.
const DialogTemplate* const kProgramDialogs[] = {&kOpenUrlDialog, &kJumpToTimeDialog,
                                                 &kTextViewerDialog};

bool IsStringTableKey(const char* text) {
  for (const StringTableRow& row : StringTableRows()) {
    if (std::string_view(row.key) == text) return true;
  }
  return false;
}

TEST_F(DialogBuilderTest, ProgramTemplatesTranslateAndNameTheirFields) {
  SetLanguage("fr");
  for (const DialogTemplate* dialogTemplate : kProgramDialogs) {
    SCOPED_TRACE(dialogTemplate->id);
    EXPECT_TRUE(IsStringTableKey(dialogTemplate->caption)) << dialogTemplate->caption;
    for (const ControlTemplate& control : dialogTemplate->controls) {
      if (control.text) {
        EXPECT_TRUE(IsStringTableKey(control.text)) << control.text;
      }
    }
    wxDialog dialog;
    ASSERT_TRUE(BuildDialog(&dialog, nullptr, *dialogTemplate));
    EXPECT_EQ(dialog.GetTitle(), wxString(Tr(dialogTemplate->caption)));
    const auto& controls = dialogTemplate->controls;
    for (size_t i = 0; i + 1 < controls.size(); ++i) {
      if (controls[i].kind != ControlClass::Static) continue;
      auto* field = DialogControl<wxTextCtrl>(&dialog, controls[i + 1].id);
      ASSERT_NE(field, nullptr);
      wxString expected = wxString(Tr(controls[i].text));
      expected.Replace("&", "");
      EXPECT_EQ(wxString::FromUTF8(AccessibleNameOf(field->GetHandle())), expected);
    }
    if (auto* ok = DialogControl<wxButton>(&dialog, IDOK)) {
      EXPECT_EQ(dialog.GetDefaultItem(), ok);
    }
  }
}

// Every dialog of the program, whatever the language and the process locale: each push button
// shows, and the screen reader reads, the button's text in the UI language. (The toolkit turns an
// OK or Cancel button into a stock button whose text follows the process locale instead.)
const DialogTemplate* const kEveryProgramDialog[] = {
    &kOpenUrlDialog,      &kJumpToTimeDialog,  &kBookmarksDialog,        &kSchedulerDialog,
    &kScheduleEventDialog, &kTextViewerDialog, &kPresetNameDialog,       &kPlaylistManagerDialog,
    &kSongHistoryDialog};

std::string WithoutMnemonic(std::string text, char marker) {
  std::erase(text, marker);
  return text;
}

TEST_F(DialogBuilderTest, EveryDialogShowsItsButtonsInTheUiLanguage) {
  for (const char* language : {"fr", "en"}) {
    SCOPED_TRACE(language);
    SetLanguage(language);
    LoadToolkitTranslations();
    int buttons = 0;
    for (const DialogTemplate* dialogTemplate : kEveryProgramDialog) {
      SCOPED_TRACE(dialogTemplate->id);
      wxDialog dialog;
      ASSERT_TRUE(BuildDialog(&dialog, nullptr, *dialogTemplate));
      for (const ControlTemplate& control : dialogTemplate->controls) {
        if (control.kind != ControlClass::Button || control.text == nullptr ||
            (control.style & (kCheckBox | kRadio | kGroupBox)) != 0) {
          continue;
        }
        auto* button = DialogControl<wxButton>(&dialog, control.id);
        ASSERT_NE(button, nullptr) << control.text;
        const std::string wanted = WithoutMnemonic(WideToUtf8(Tr(control.text)), '&');
        GtkButton* widget = GTK_BUTTON(button->GetHandle());
        EXPECT_EQ(WithoutMnemonic(gtk_button_get_label(widget), '_'), wanted) << control.text;
        EXPECT_EQ(AccessibleNameOf(GTK_WIDGET(widget)), wanted) << control.text;
        ++buttons;
      }
    }
    EXPECT_EQ(buttons, 18);
  }
}

// The unit after the duration field is a note on that field: its description, related to it both
// ways, so a screen reader neither reads it as loose text of the dialog nor as the field's name.
TEST_F(DialogBuilderTest, NoteAfterItsFieldDescribesThatField) {
  wxDialog dialog;
  ASSERT_TRUE(BuildDialog(&dialog, nullptr, kScheduleEventDialog));
  auto* duration = DialogControl<wxTextCtrl>(&dialog, IDC_EVENT_DURATION);
  ASSERT_NE(duration, nullptr);
  AtkObject* field = gtk_widget_get_accessible(duration->GetHandle());
  EXPECT_STREQ(atk_object_get_description(field), "minutes (0 = no limit)");
  EXPECT_EQ(AccessibleNameOf(duration->GetHandle()), "Duration:");
  AtkRelationSet* relations = atk_object_ref_relation_set(field);
  AtkRelation* describedBy =
      atk_relation_set_get_relation_by_type(relations, ATK_RELATION_DESCRIBED_BY);
  ASSERT_NE(describedBy, nullptr);
  GPtrArray* notes = atk_relation_get_target(describedBy);
  ASSERT_EQ(notes->len, 1u);
  AtkObject* note = ATK_OBJECT(g_ptr_array_index(notes, 0));
  EXPECT_STREQ(atk_object_get_name(note), "minutes (0 = no limit)");
  AtkRelationSet* noteRelations = atk_object_ref_relation_set(note);
  EXPECT_TRUE(atk_relation_set_contains_target(noteRelations, ATK_RELATION_DESCRIPTION_FOR, field));
  g_object_unref(noteRelations);
  g_object_unref(relations);
}

// The date field writes the date in the order of the UI language; the process keeps its locale
// but for its messages, which follow the UI language so that the toolkit's own texts do.
TEST_F(DialogBuilderTest, DateFieldWritesTheDateInTheUiLanguagesOrder) {
  const int kept[] = {LC_CTYPE, LC_NUMERIC, LC_TIME, LC_COLLATE, LC_MONETARY};
  std::vector<std::string> processLocale;
  for (const int category : kept) processLocale.emplace_back(std::setlocale(category, nullptr));
  const struct {
    const char* language;
    const char* shown;
    const char* messages;
  } cases[] = {{"fr", "16/12/2026", "fr_FR.UTF-8"}, {"en", "12/16/2026", "C"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    SetLanguage(c.language);
    LoadToolkitTranslations();
    for (size_t i = 0; i < std::size(kept); ++i) {
      EXPECT_EQ(std::setlocale(kept[i], nullptr), processLocale[i]);
    }
    EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), c.messages);
    wxDialog dialog;
    ASSERT_TRUE(BuildDialog(&dialog, nullptr, kScheduleEventDialog));
    auto* date = DialogControl<wxDatePickerCtrl>(&dialog, IDC_EVENT_DATE);
    ASSERT_NE(date, nullptr);
    date->SetValue(wxDateTime(16, wxDateTime::Dec, 2026));
    ASSERT_NE(TextFieldOf(date), nullptr);
    EXPECT_EQ(TextFieldOf(date)->GetValue(), c.shown);
    EXPECT_EQ(date->GetValue().GetDay(), 16);
  }
}

// The time field shows its time whole beside its buttons, at the usual font and a large one: the
// toolkit's own picker left the buttons over the time and the field at its first height.
TEST_F(DialogBuilderTest, TimeFieldShowsItsTimeBesideItsButtons) {
  for (const char* font : {"Sans 10", "Sans 22"}) {
    SCOPED_TRACE(font);
    tb::test::DesktopFont desktop(font);
    wxDialog dialog;
    ASSERT_TRUE(BuildDialog(&dialog, nullptr, kScheduleEventDialog));
    dialog.Show();
    auto* picker = DialogControl<wxTimePickerCtrl>(&dialog, IDC_EVENT_TIME);
    ASSERT_NE(picker, nullptr);
    wxTextCtrl* field = TextFieldOf(picker);
    wxSpinButton* buttons = nullptr;
    for (wxWindow* child : picker->GetChildren()) {
      if (auto* spin = dynamic_cast<wxSpinButton*>(child)) buttons = spin;
    }
    ASSERT_TRUE(field && buttons);
    const auto placed = [&] {
      return !field->GetRect().Intersects(buttons->GetRect()) &&
             field->GetSize().y == picker->GetClientSize().y;
    };
    EXPECT_TRUE(tb::test::RunLoopUntil(placed, std::chrono::seconds(10)))
        << "field " << field->GetRect().x << "," << field->GetRect().width << "x"
        << field->GetRect().height << ", buttons at " << buttons->GetRect().x << ", picker "
        << picker->GetClientSize().y << " high";
    EXPECT_GE(field->GetSize().x, field->GetTextExtent("88:88").x);
    EXPECT_GE(field->GetSize().y, field->GetTextExtent("88:88").y);
    dialog.Hide();
  }
}

// Each field is announced twice by the toolkit as it takes the focus, the second time a moment
// later. A selection made between the two makes the screen reader drop both and read the text
// without the field's label, so the field selects its text only after the second.
TEST_F(DialogBuilderTest, FieldSelectsItsTextAfterTheFocusIsAnnounced) {
  wxDialog dialog;
  ASSERT_TRUE(BuildDialog(&dialog, nullptr, kScheduleEventDialog));
  for (const int id : {IDC_EVENT_DURATION, IDC_EVENT_DATE}) {
    SCOPED_TRACE(id);
    wxTextCtrl* field = TextFieldOf(dialog.FindWindow(WxIdOf(id)));
    ASSERT_NE(field, nullptr);
    if (field->IsEmpty()) field->ChangeValue("15");
    AtkObject* accessible = gtk_widget_get_accessible(field->GetHandle());
    std::vector<std::string> events;
    const gulong focusHandler = g_signal_connect(
        accessible, "state-change",
        G_CALLBACK(+[](AtkObject*, gchar* state, gboolean set, gpointer out) {
          if (set && std::string_view(state) == "focused") {
            static_cast<std::vector<std::string>*>(out)->push_back("focused");
          }
        }),
        &events);
    const gulong selectionHandler = g_signal_connect(
        accessible, "text-selection-changed", G_CALLBACK(+[](AtkObject*, gpointer out) {
          static_cast<std::vector<std::string>*>(out)->push_back("selection");
        }),
        &events);
    dialog.Show();
    dialog.FindWindow(WxIdOf(IDC_EVENT_NAME))->SetFocus();
    // A second of the toolkit's loop, for the name field's own focus notices to pass.
    RunLoopUntil([] { return false; }, std::chrono::seconds(1));
    events.clear();
    field->SetFocus();
    RunLoopUntil(
        [&] {
          long from = 0, to = 0;
          field->GetSelection(&from, &to);
          return to > from && to == field->GetLastPosition();
        },
        std::chrono::seconds(10));
    g_signal_handler_disconnect(accessible, focusHandler);
    g_signal_handler_disconnect(accessible, selectionHandler);
    ASSERT_FALSE(events.empty());
    const auto firstSelection = std::find(events.begin(), events.end(), "selection");
    ASSERT_NE(firstSelection, events.end()) << "the text was never selected";
    EXPECT_GE(std::count(events.begin(), firstSelection, "focused"), 2)
        << testing::PrintToString(events);
  }
}

}  // namespace
