#pragma once
// Makes wx dialogs from the templates in resources/: every control with the template's id, text
// and rectangle (dialog units converted with the dialog's own base units), in template order,
// which is also the tab order. A static text names the control that follows it for the screen
// reader and for its mnemonic (a note describes it instead, or describes the control before it
// when the one after takes no label), the dialog is translated and has the dialog role for the
// screen reader, push buttons show their texts in the UI language (never the toolkit's stock
// texts), a focused push button takes Enter, and resizable dialogs re-place their controls in
// dialog units on every size change. UI thread only.
#include <wx/dialog.h>

class wxTextCtrl;

#include <functional>

#include "resources/dialog_template.h"

// The wx id of a template id: IDOK and IDCANCEL become wxID_OK and wxID_CANCEL (so the dialog's
// own Enter, Escape and close handling finds them), kNoControlId becomes wxID_ANY.
int WxIdOf(int templateId);

// The work area (less panels and docks) of the screen a dialog owned by `owner` opens on: the
// owner's, else the first.
wxRect WorkAreaFor(const wxWindow* owner);

// The name of the area that scrolls, and of the window in it that holds a dialog's controls, when
// the dialog at its template's size would not fit the screen (a large font).
inline constexpr char kScrollAreaName[] = "dialog scroll area";

// Creates `dialog` (constructed but not yet created) owned by `owner`, with the template's
// caption, client size and controls, then calls TranslateDialog on it. The dialog is not shown.
// A dialog larger than the screen it opens on is made to fit: a resizable one smaller, a fixed
// one with its controls in an area that scrolls (kScrollAreaName).
// False when the toolkit refuses the dialog or a control class has no maker (a hotkey control
// without a registered factory); the dialog then holds what was made so far and the caller
// destroys it.
bool BuildDialog(wxDialog* dialog, wxWindow* owner, const DialogTemplate& dialogTemplate);

// The control of `dialog` with the template id `templateId` as a T, or null when there is none
// or it is of another type.
template <class T>
T* DialogControl(wxWindow* dialog, int templateId) {
  return dialog ? dynamic_cast<T*>(dialog->FindWindow(WxIdOf(templateId))) : nullptr;
}

// The text field of `window` (itself, or the first one inside it, as in a date picker), or null.
wxTextCtrl* TextFieldOf(wxWindow* window);

// Makes a control of a class whose widget lives outside the builder (the hotkey control).
using ControlFactory = std::function<wxWindow*(wxWindow* parent, const ControlTemplate& control,
                                              const wxPoint& position, const wxSize& size)>;
void RegisterControlFactory(ControlClass kind, ControlFactory factory);

// Adds a tab named `name` to `tabStrip`, a tab strip the builder made. Its page is empty, as the
// dialog's controller shows the tab's own controls over it, and never takes the focus, so Tab
// goes from the strip to the first of them.
void AddTab(wxWindow* tabStrip, const wxString& name);

// Ctrl+Tab and Ctrl+Page Down select the next tab of `tabStrip`, Ctrl+Shift+Tab and Ctrl+Page Up
// the one before, round from the last to the first and back, from any control of `dialog`, as an
// arrow key on the strip does: the focus is on the strip, so the new tab is read, unless the
// dialog's own tab change moves it into the tab.
void TakeTabKeys(wxWindow* dialog, wxWindow* tabStrip);

// Moves and sizes the control with the template id `templateId`; all values in dialog units.
void PlaceControl(wxWindow* dialog, int templateId, int x, int y, int width, int height);

// Calls `layout` with the dialog's client size in dialog units each time the dialog is resized
// (not while it is minimised), then repaints it. The layout places the controls with PlaceControl.
using DialogLayout = std::function<void(wxWindow* dialog, wxSize clientInDialogUnits)>;
void SetDialogLayout(wxDialog* dialog, DialogLayout layout);

// Makes `label`, a static text, name `control` for the screen reader (its accessible name is the
// label's text without the mnemonic marker, following later changes of the label) and gives the
// label's mnemonic to it. BuildDialog does this for each static text and the control after it.
void SetLabelFor(wxWindow* label, wxWindow* control);

// Makes the text of `note`, a static text, the accessible description of `control`, following
// later changes of the note (a screen reader reads a new description of the focused control as it
// comes). The two are related both ways, so a screen reader takes the note for the control's
// description and does not read it as loose text of the dialog. BuildDialog does this for each
// note of a template.
void SetNoteFor(wxWindow* note, wxWindow* control);
