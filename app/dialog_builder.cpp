// The dialog builder: template rows to wx controls, the label-to-control links that the screen
// reader and the mnemonics need (GTK's mnemonic widget and the ATK accessible name), and the size
// handler of resizable dialogs.
#include "app/dialog_builder.h"

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/datectrl.h>
#include <wx/display.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/scrolwin.h>
#include <wx/spinbutt.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/accessible.h"
#include "app/translation.h"
#include "app/virtual_list_box.h"

namespace {

std::map<ControlClass, ControlFactory>& Factories() {
  static std::map<ControlClass, ControlFactory> factories;
  return factories;
}

bool Has(ControlStyle style, ControlStyle flag) { return (style & flag) != 0; }

wxString TextOf(const ControlTemplate& control) {
  return control.text ? wxString::FromUTF8(control.text) : wxString();
}

// A static text of a dialog. The toolkit makes every static text the mnemonic label of the
// focusable control after it, and a screen reader reads a control by its mnemonic labels: a note
// before a check box or a button would be read as its name. Only a text given its control by
// SetLabelFor labels it.
class DialogText : public wxStaticText {
 public:
  using wxStaticText::wxStaticText;
  void MakeLabel() { labels_ = true; }

 protected:
  bool GTKWidgetNeedsMnemonic() const override { return labels_; }

 private:
  bool labels_ = false;
};

wxWindow* MakeStatic(wxWindow* parent, const ControlTemplate& c, wxPoint pos, wxSize size) {
  // The template's rectangle is kept when the translation changes the text.
  long style = wxST_NO_AUTORESIZE;
  if (Has(c.style, kAlignCenter)) {
    style |= wxALIGN_CENTRE_HORIZONTAL;
  } else if (Has(c.style, kAlignRight)) {
    style |= wxALIGN_RIGHT;
  }
  auto* label = new DialogText(parent, WxIdOf(c.id), TextOf(c), pos, size, style);
  // Like a dialog's static text, a long note wraps inside its rectangle.
  if (GTK_IS_LABEL(label->GetHandle())) {
    gtk_label_set_line_wrap(GTK_LABEL(label->GetHandle()), TRUE);
  }
  return label;
}

// A tab strip whose pages are empty: the dialog's own controls show over its page area.
class TabStrip : public wxNotebook {
 public:
  using wxNotebook::wxNotebook;
  // GTK's accessible of each page the wxNotebook destructor removes asks the strip for the
  // page's tab, which the page no longer has (a critical warning per page), unless the strip
  // shows no tabs.
  ~TabStrip() override {
    if (GTK_IS_NOTEBOOK(GetHandle())) gtk_notebook_set_show_tabs(GTK_NOTEBOOK(GetHandle()), FALSE);
  }
};

gboolean SelectWholeText(gpointer entry) {
  if (gtk_widget_is_focus(GTK_WIDGET(entry))) {
    gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
  }
  return G_SOURCE_REMOVE;
}

// A field that takes the keyboard focus selects its whole text, as a dialog's edit field does, but
// only after the toolkit's second, delayed notice of the focus: a selection made between the two
// (as GTK's own select-on-focus does) makes the screen reader drop both and read the text without
// the field's label.
void SelectTextAfterFocus(wxTextCtrl* field) {
  GtkWidget* entry = FocusWidgetOf(field);
  if (entry == nullptr || !GTK_IS_ENTRY(entry)) return;
  field->Bind(wxEVT_SET_FOCUS, [entry](wxFocusEvent& event) {
    event.Skip();
    if (wxGetMouseState().LeftIsDown()) return;  // a click places the cursor instead
    g_idle_add_full(G_PRIORITY_LOW, SelectWholeText, g_object_ref(entry), g_object_unref);
  });
}

wxWindow* MakeEdit(wxWindow* parent, const ControlTemplate& c, wxPoint pos, wxSize size) {
  long style = 0;
  if (Has(c.style, kMultiLine)) {
    style |= wxTE_MULTILINE | (Has(c.style, kHScroll) ? wxHSCROLL : wxTE_WORDWRAP);
  }
  if (Has(c.style, kReadOnly)) style |= wxTE_READONLY;
  if (Has(c.style, kPassword)) style |= wxTE_PASSWORD;
  auto* edit = new wxTextCtrl(parent, WxIdOf(c.id), TextOf(c), pos, size, style);
  if (!Has(c.style, kMultiLine)) SelectTextAfterFocus(edit);
  if (Has(c.style, kNumber)) {
    // Typed characters other than digits are refused; pasted text is taken as it is and read
    // by the dialog as a number.
    edit->Bind(wxEVT_CHAR, [](wxKeyEvent& event) {
      const wxChar ch = event.GetUnicodeKey();
      const bool printable = ch >= 32 && ch != WXK_DELETE && !event.HasAnyModifiers();
      if (!printable || (ch >= '0' && ch <= '9')) event.Skip();
    });
  }
  return edit;
}

// Enter on a focused push button presses it, as Space does, before the dialog's own Enter
// handling (its default button, or a dialog that ends on Enter) sees the key.
void PressOnEnter(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  auto* button = dynamic_cast<wxButton*>(event.GetEventObject());
  if (button == nullptr || event.HasAnyModifiers() ||
      (key != WXK_RETURN && key != WXK_NUMPAD_ENTER)) {
    event.Skip();
    return;
  }
  wxCommandEvent click(wxEVT_BUTTON, button->GetId());
  click.SetEventObject(button);
  button->ProcessWindowEvent(click);
}

wxWindow* MakeButton(wxWindow* parent, const ControlTemplate& c, wxPoint pos, wxSize size) {
  const int id = WxIdOf(c.id);
  const wxString text = TextOf(c);
  if (Has(c.style, kGroupBox)) return new wxStaticBox(parent, id, text, pos, size);
  if (Has(c.style, kCheckBox)) {
    const long style =
        Has(c.style, kThreeState) ? wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER : wxCHK_2STATE;
    return new wxCheckBox(parent, id, text, pos, size, style);
  }
  if (Has(c.style, kRadio)) {
    return new wxRadioButton(parent, id, text, pos, size, Has(c.style, kGroupStart) ? wxRB_GROUP : 0);
  }
  auto* button = new wxButton(parent, id, text, pos, size);
  if (Has(c.style, kDefaultButton)) button->SetDefault();
  button->Bind(wxEVT_CHAR_HOOK, PressOnEnter);
  return button;
}

wxWindow* MakeListBox(wxWindow* parent, const ControlTemplate& c, wxPoint pos, wxSize size) {
  if (Has(c.style, kVirtualList)) {
    return new VirtualListBox(parent, WxIdOf(c.id), pos, size, Has(c.style, kMultiSelect));
  }
  long style = Has(c.style, kMultiSelect) ? wxLB_EXTENDED : wxLB_SINGLE;
  if (Has(c.style, kSorted)) style |= wxLB_SORT;
  return new wxListBox(parent, WxIdOf(c.id), pos, size, 0, nullptr, style);
}

// The button of a combo is an internal child of it, which only a walk over all children reaches.
void TakeNoFocusInButtons(GtkWidget* widget, gpointer) {
  if (GTK_IS_TOGGLE_BUTTON(widget)) gtk_widget_set_can_focus(widget, FALSE);
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), TakeNoFocusInButtons, nullptr);
  }
}

// An editable combo is one field to the keyboard: its button, which Alt+Down stands for, takes no
// Tab stop of its own (a screen reader heard the same combo twice), and the text is selected when
// the field gets the focus, so what is typed replaces it instead of joining it.
void TypeOverEditableCombo(wxComboBox* combo) {
  if (GtkWidget* handle = combo->GetHandle()) TakeNoFocusInButtons(handle, nullptr);
  combo->Bind(wxEVT_SET_FOCUS, [combo](wxFocusEvent& event) {
    combo->CallAfter([combo] { combo->SelectAll(); });
    event.Skip();
  });
}

wxWindow* MakeComboBox(wxWindow* parent, const ControlTemplate& c, wxPoint pos, wxSize size) {
  // The template's height is that of the open list; the closed control keeps its own height.
  size.y = wxDefaultCoord;
  const long sorted = Has(c.style, kSorted) ? wxCB_SORT : 0;
  if (Has(c.style, kDropDownList)) {
    auto* choice = new wxChoice(parent, WxIdOf(c.id), pos, size, 0, nullptr, sorted);
    // Made empty, the list would keep the height of no text, which cuts the text its items
    // bring later at a large font: it takes the height of a line of text.
    choice->Append("Ag");
    choice->SetSelection(0);
    choice->InvalidateBestSize();
    const int height = choice->GetBestSize().y;
    choice->Clear();
    choice->SetMinSize(wxSize(wxDefaultCoord, height));
    choice->SetSize(wxSize(choice->GetSize().x, height));
    return choice;
  }
  auto* combo = new wxComboBox(parent, WxIdOf(c.id), TextOf(c), pos, size, 0, nullptr,
                               wxCB_DROPDOWN | sorted);
  TypeOverEditableCombo(combo);
  return combo;
}

// wx's own time picker leaves its buttons over the time, and its field at the height the field
// had when made, which cuts the time in half at a large font: whenever the picker is sized, the
// field takes its height and its width less the buttons', the buttons its right end.
void PlacePickerParts(wxTimePickerCtrl* picker) {
  const auto place = [picker] {
    wxTextCtrl* field = TextFieldOf(picker);
    wxSpinButton* buttons = nullptr;
    for (wxWindow* child : picker->GetChildren()) {
      if (auto* spin = dynamic_cast<wxSpinButton*>(child)) buttons = spin;
    }
    if (field == nullptr || buttons == nullptr) return;
    const wxSize size = picker->GetClientSize();
    const wxSize spin = buttons->GetBestSize();
    field->SetSize(0, 0, std::max(size.x - spin.x, 1), size.y);
    buttons->SetSize(std::max(size.x - spin.x, 0), std::max((size.y - spin.y) / 2, 0), spin.x,
                     spin.y);
  };
  picker->Bind(wxEVT_SIZE, [picker, place](wxSizeEvent& event) {
    event.Skip();
    picker->CallAfter(place);
  });
  place();
}

wxWindow* MakeControl(wxWindow* parent, const ControlTemplate& c, wxPoint pos, wxSize size) {
  const int id = WxIdOf(c.id);
  switch (c.kind) {
    case ControlClass::Static:
      return MakeStatic(parent, c, pos, size);
    case ControlClass::Edit:
      return MakeEdit(parent, c, pos, size);
    case ControlClass::Button:
      return MakeButton(parent, c, pos, size);
    case ControlClass::ListBox:
      return MakeListBox(parent, c, pos, size);
    case ControlClass::ComboBox:
      return MakeComboBox(parent, c, pos, size);
    case ControlClass::Tab:
      return new TabStrip(parent, id, pos, size);
    case ControlClass::DatePicker: {
      auto* picker = new wxDatePickerCtrl(parent, id, wxDefaultDateTime, pos, size,
                                          wxDP_DROPDOWN | wxDP_SHOWCENTURY);
      if (wxTextCtrl* field = TextFieldOf(picker)) SelectTextAfterFocus(field);
      return picker;
    }
    case ControlClass::TimePicker: {
      auto* picker = new wxTimePickerCtrl(parent, id, wxDefaultDateTime, pos, size);
      PlacePickerParts(picker);
      return picker;
    }
    case ControlClass::Progress:
      return new wxGauge(parent, id, 100, pos, size);
    case ControlClass::Hotkey:
      break;
  }
  auto it = Factories().find(c.kind);
  return it != Factories().end() && it->second ? it->second(parent, c, pos, size) : nullptr;
}

void ApplyCommonStyle(wxWindow* window, ControlStyle style) {
  if (Has(style, kHidden)) window->Hide();
  if (Has(style, kDisabled)) window->Disable();
  if (Has(style, kNoTabStop)) window->DisableFocusFromKeyboard();
}

// Classes whose controls carry no text of their own and take the name of the label before them.
bool TakesLabel(ControlClass kind) {
  switch (kind) {
    case ControlClass::Edit:
    case ControlClass::ListBox:
    case ControlClass::ComboBox:
    case ControlClass::Hotkey:
    case ControlClass::DatePicker:
    case ControlClass::TimePicker:
    case ControlClass::Progress:
      return true;
    default:
      return false;
  }
}

// A button whose text is wider than its rectangle shows the text cut, as a dialog's button does,
// instead of asking for more room than the template gives it.
void LetButtonTextBeCut(wxWindow* button) {
  GtkWidget* handle = button->GetHandle();
  if (handle == nullptr || !GTK_IS_BUTTON(handle)) return;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(handle));
  if (child && GTK_IS_LABEL(child)) gtk_label_set_ellipsize(GTK_LABEL(child), PANGO_ELLIPSIZE_END);
}

GtkWidget* LabelWidgetOf(wxWindow* label) {
  GtkWidget* handle = label->GetHandle();
  if (handle == nullptr) return nullptr;
  return FirstGtkDescendant(handle,
                            [](GtkWidget* w) { return static_cast<bool>(GTK_IS_LABEL(w)); });
}

void CopyLabelToAccessibleName(GtkLabel* label, GParamSpec*, gpointer target) {
  // The label's text is without the mnemonic marker.
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(target)), gtk_label_get_text(label));
}

// Hands the focus a scrolled window took on to the view inside it (a list's rows, a text).
void PassFocusToView(GtkWidget*, gpointer view) { gtk_widget_grab_focus(GTK_WIDGET(view)); }

void CopyLabelToAccessibleDescription(GtkLabel* label, GParamSpec*, gpointer target) {
  atk_object_set_description(gtk_widget_get_accessible(GTK_WIDGET(target)),
                             gtk_label_get_text(label));
}

// The control a note describes: the one after it, else (a note that ends a row, such as the unit
// after a number field) the one before it; null when neither takes a label.
wxWindow* DescribedByNote(const DialogTemplate& dialogTemplate, const std::vector<wxWindow*>& made,
                          size_t note) {
  const auto& controls = dialogTemplate.controls;
  if (note + 1 < made.size() && TakesLabel(controls[note + 1].kind)) return made[note + 1];
  if (note > 0 && TakesLabel(controls[note - 1].kind)) return made[note - 1];
  return nullptr;
}

// GTK's mnemonic marker is '_' where wx writes '&' ("&&" being a plain '&').
std::string GtkMnemonicText(const wxString& text) {
  std::string out;
  const std::string utf8 = text.utf8_string();
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '&') {
      if (i + 1 < utf8.size() && utf8[i + 1] == '&') {
        out += '&';
        ++i;
      } else {
        out += '_';
      }
    } else if (utf8[i] == '_') {
      out += "__";
    } else {
      out += utf8[i];
    }
  }
  return out;
}

// wxGTK turns a push button whose id and text make a stock pair (OK, Cancel) into GTK's stock
// button, whose text then follows the process locale instead of the UI language: such a button
// shows its own text again.
void ShowOwnButtonText(wxWindow* window) {
  auto* button = dynamic_cast<wxButton*>(window);
  GtkWidget* handle = button ? button->GetHandle() : nullptr;
  if (handle == nullptr || !GTK_IS_BUTTON(handle)) return;
  gboolean stock = FALSE;
  g_object_get(handle, "use-stock", &stock, nullptr);
  if (!stock) return;
  g_object_set(handle, "use-stock", FALSE, nullptr);
  gtk_button_set_use_underline(GTK_BUTTON(handle), TRUE);
  gtk_button_set_label(GTK_BUTTON(handle), GtkMnemonicText(button->GetLabel()).c_str());
}

wxSize DialogBaseUnits(const wxWindow* dialog);

// The room a dialog's inside has on the screen it opens on: the display's work area less the
// window manager's frame, as the program's windows already shown have it (a title bar's
// allowance before any was).
wxSize InsideRoom(wxDialog* dialog, wxWindow* owner) {
  const wxRect area = WorkAreaFor(owner);
  const wxSize frame = dialog->GetSize() - dialog->GetClientSize();
  return area.GetSize() - wxSize(std::max(frame.x, 8), std::max(frame.y, 48));
}

// Where the controls go: the dialog itself when its template fits the screen; else, for a dialog
// of fixed size, a window of the template's size in an area that scrolls (to the focused control
// too), the dialog as large as the screen allows. A resizable dialog is made no larger than the screen and lays itself out.
wxWindow* ControlsParent(wxDialog* dialog, wxWindow* owner, wxSize wanted, bool resizable) {
  const wxSize room = InsideRoom(dialog, owner);
  if (wanted.x <= room.x && wanted.y <= room.y) {
    dialog->SetClientSize(wanted);
    return dialog;
  }
  if (resizable) {
    wanted.DecTo(room);
    dialog->SetClientSize(wanted);
    return dialog;
  }
  const int bar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, dialog);
  wxSize shown = wanted;
  if (shown.y > room.y) shown.x += bar;
  if (shown.x > room.x) shown.y += bar;
  shown.DecTo(room);
  dialog->SetClientSize(shown);
  auto* area = new wxScrolledWindow(dialog, wxID_ANY, wxPoint(0, 0), shown, wxHSCROLL | wxVSCROLL,
                                    kScrollAreaName);
  const wxSize base = DialogBaseUnits(dialog);
  area->SetScrollbars(base.x, base.y, (wanted.x + base.x - 1) / base.x,
                      (wanted.y + base.y - 1) / base.y);
  // The controls lie on one window that the area moves: scrolled directly, the hidden controls
  // of the other tabs would be moved too, a critical warning each. A plain window, not a panel,
  // so the area hears which control took the focus and scrolls it into view.
  // Neither takes the focus itself, which only its controls do.
  area->SetCanFocus(false);
  auto* canvas = new wxWindow(area, wxID_ANY, wxPoint(0, 0), wanted, 0, kScrollAreaName);
  canvas->SetCanFocus(false);
  return canvas;
}

wxSize DialogBaseUnits(const wxWindow* dialog) {
  // One dialog unit is a quarter of the average character width and an eighth of its height.
  return dialog->ConvertDialogToPixels(wxSize(4, 8));
}

}  // namespace

wxRect WorkAreaFor(const wxWindow* owner) {
  const int index = owner ? wxDisplay::GetFromWindow(owner) : wxNOT_FOUND;
  return wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
}

int WxIdOf(int templateId) {
  switch (templateId) {
    case IDOK:
      return wxID_OK;
    case IDCANCEL:
      return wxID_CANCEL;
    case kNoControlId:
      return wxID_ANY;
    default:
      return templateId;
  }
}

void RegisterControlFactory(ControlClass kind, ControlFactory factory) {
  Factories()[kind] = std::move(factory);
}

void SetNoteFor(wxWindow* note, wxWindow* control) {
  GtkWidget* noteWidget = LabelWidgetOf(note);
  GtkWidget* target = FocusWidgetOf(control);
  if (noteWidget == nullptr || target == nullptr) return;
  CopyLabelToAccessibleDescription(GTK_LABEL(noteWidget), nullptr, target);
  g_signal_connect_object(noteWidget, "notify::label",
                          G_CALLBACK(CopyLabelToAccessibleDescription), target, GConnectFlags(0));
  AtkObject* noteAccessible = gtk_widget_get_accessible(noteWidget);
  AtkObject* targetAccessible = gtk_widget_get_accessible(target);
  atk_object_add_relationship(noteAccessible, ATK_RELATION_DESCRIPTION_FOR, targetAccessible);
  atk_object_add_relationship(targetAccessible, ATK_RELATION_DESCRIBED_BY, noteAccessible);
}

void SetLabelFor(wxWindow* label, wxWindow* control) {
  if (label == nullptr || control == nullptr) return;
  GtkWidget* labelWidget = LabelWidgetOf(label);
  GtkWidget* target = FocusWidgetOf(control);
  if (labelWidget == nullptr || target == nullptr) return;
  if (auto* text = dynamic_cast<DialogText*>(label)) text->MakeLabel();
  gtk_label_set_mnemonic_widget(GTK_LABEL(labelWidget), target);
  // The toolkit later points the label's mnemonic at the control's own widget, for a list or a
  // multi-line field the scrolled window around the view, which can hold the focus itself: there
  // the arrows would not reach the rows and the screen reader would say only "scroll pane".
  GtkWidget* handle = control->GetHandle();
  if (handle != target && GTK_IS_SCROLLED_WINDOW(handle)) {
    g_signal_connect_object(handle, "grab-focus", G_CALLBACK(PassFocusToView), target,
                            G_CONNECT_AFTER);
  }
  CopyLabelToAccessibleName(GTK_LABEL(labelWidget), nullptr, target);
  // The name follows the label when it changes later; the connection ends with the control.
  g_signal_connect_object(labelWidget, "notify::label", G_CALLBACK(CopyLabelToAccessibleName),
                          target, GConnectFlags(0));
}

wxTextCtrl* TextFieldOf(wxWindow* window) {
  if (window == nullptr) return nullptr;
  if (auto* text = dynamic_cast<wxTextCtrl*>(window)) return text;
  for (wxWindow* child : window->GetChildren()) {
    if (wxTextCtrl* text = TextFieldOf(child)) return text;
  }
  return nullptr;
}

bool BuildDialog(wxDialog* dialog, wxWindow* owner, const DialogTemplate& dialogTemplate) {
  if (dialog == nullptr) return false;
  // The fields select their text themselves (SelectTextAfterFocus).
  g_object_set(gtk_settings_get_default(), "gtk-entry-select-on-focus", FALSE, nullptr);
  long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
  if (dialogTemplate.style & kDialogResizable) style |= wxRESIZE_BORDER;
  if (!dialog->Create(owner, dialogTemplate.id, wxString::FromUTF8(dialogTemplate.caption),
                      wxDefaultPosition, wxDefaultSize, style)) {
    return false;
  }
  // A GTK window is a frame to the screen reader unless told otherwise.
  SetAccessibleRole(dialog, ATK_ROLE_DIALOG);
  // The desktop's font as it is now: wx keeps the one it first saw for its dialog units, which
  // cuts every text once the user has made the desktop's font larger.
  dialog->SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  wxWindow* parent = ControlsParent(
      dialog, owner,
      dialog->ConvertDialogToPixels(wxSize(dialogTemplate.width, dialogTemplate.height)),
      (dialogTemplate.style & kDialogResizable) != 0);

  std::vector<wxWindow*> made;
  made.reserve(dialogTemplate.controls.size());
  for (const ControlTemplate& control : dialogTemplate.controls) {
    const wxPoint position = dialog->ConvertDialogToPixels(wxPoint(control.x, control.y));
    const wxSize size = dialog->ConvertDialogToPixels(wxSize(control.width, control.height));
    wxWindow* window = MakeControl(parent, control, position, size);
    if (window == nullptr) return false;
    ApplyCommonStyle(window, control.style);
    made.push_back(window);
  }
  for (size_t i = 0; i < made.size(); ++i) {
    const ControlTemplate& control = dialogTemplate.controls[i];
    if (control.kind != ControlClass::Static) continue;
    if (Has(control.style, kNote)) {
      SetNoteFor(made[i], DescribedByNote(dialogTemplate, made, i));
    } else if (i + 1 < made.size() && TakesLabel(dialogTemplate.controls[i + 1].kind)) {
      SetLabelFor(made[i], made[i + 1]);
    }
  }
  TranslateDialog(dialog);
  // After the translation, which may give a push button a new label widget.
  for (wxWindow* window : made) {
    ShowOwnButtonText(window);
    LetButtonTextBeCut(window);
  }
  dialog->CentreOnParent();
  return true;
}

void AddTab(wxWindow* tabStrip, const wxString& name) {
  auto* tabs = dynamic_cast<TabStrip*>(tabStrip);
  if (tabs == nullptr) return;
  auto* page = new wxWindow(tabs, wxID_ANY);
  page->SetCanFocus(false);
  tabs->AddPage(page, name);
}

namespace {

// The tab a key moves to from `tab` of `count`, wrapping round: Ctrl+Tab and Ctrl+Page Down the
// next, Ctrl+Shift+Tab and Ctrl+Page Up the one before; -1 for any other key.
int TabAfterKey(const wxKeyEvent& key, int tab, int count) {
  if (count <= 0 || (key.GetModifiers() != wxMOD_CONTROL &&
                     key.GetModifiers() != (wxMOD_CONTROL | wxMOD_SHIFT))) {
    return -1;
  }
  const bool shift = key.ShiftDown();
  int step = 0;
  switch (key.GetKeyCode()) {
    case WXK_TAB:
      step = shift ? -1 : 1;
      break;
    case WXK_PAGEDOWN:
      step = shift ? 0 : 1;
      break;
    case WXK_PAGEUP:
      step = shift ? 0 : -1;
      break;
    default:
      break;
  }
  return step == 0 ? -1 : (tab + step + count) % count;
}

}  // namespace

void TakeTabKeys(wxWindow* dialog, wxWindow* tabStrip) {
  auto* tabs = dynamic_cast<TabStrip*>(tabStrip);
  if (dialog == nullptr || tabs == nullptr) return;
  dialog->Bind(wxEVT_CHAR_HOOK, [tabs](wxKeyEvent& key) {
    const int tab = TabAfterKey(key, tabs->GetSelection(), static_cast<int>(tabs->GetPageCount()));
    if (tab < 0) {
      key.Skip();
      return;
    }
    // As an arrow key on the strip would: the strip has the focus first, so no control the new
    // tab hides keeps it, and the dialog's own tab change may move it on into the tab.
    tabs->SetFocus();
    tabs->SetSelection(tab);
  });
}

void PlaceControl(wxWindow* dialog, int templateId, int x, int y, int width, int height) {
  if (dialog == nullptr) return;
  wxWindow* control = dialog->FindWindow(WxIdOf(templateId));
  if (control == nullptr) return;
  const wxPoint position = dialog->ConvertDialogToPixels(wxPoint(x, y));
  wxSize size = dialog->ConvertDialogToPixels(wxSize(width, height));
  if (dynamic_cast<wxChoice*>(control) || dynamic_cast<wxComboBox*>(control)) {
    size.y = wxDefaultCoord;
  }
  control->SetSize(wxRect(position, size));
}

void SetDialogLayout(wxDialog* dialog, DialogLayout layout) {
  if (dialog == nullptr || !layout) return;
  dialog->Bind(wxEVT_SIZE, [dialog, layout = std::move(layout)](wxSizeEvent& event) {
    event.Skip();
    if (dialog->IsIconized()) return;
    // Rounded to the nearest unit, so a dialog at its template size gets the template's size back.
    const wxSize base = DialogBaseUnits(dialog);
    const wxSize client = dialog->GetClientSize();
    if (base.x <= 0 || base.y <= 0) return;
    const wxSize units(static_cast<int>(std::lround(client.x * 4.0 / base.x)),
                       static_cast<int>(std::lround(client.y * 8.0 / base.y)));
    layout(dialog, units);
    dialog->Refresh();
  });
}
