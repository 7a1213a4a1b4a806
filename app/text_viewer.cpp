// Dialog 910 and its controller: built from its template, translated, then given the caller's
// caption and text; Escape and Enter end it.
#include "app/text_viewer.h"

#include <wx/textctrl.h>

#include "app/accessible.h"
#include "app/dialog_builder.h"
#include "app/text_utils.h"
#include "resources/dialog_910_text_viewer.h"

namespace {

// GTK shows "\r\n" as one line break but counts both characters; a copy of the text should carry
// this system's line ends.
wxString WithLineFeeds(const std::wstring& text) {
  wxString shown(ShownText(text));
  shown.Replace("\r\n", "\n");
  shown.Replace("\r", "\n");
  return shown;
}

}  // namespace

void ShowTextDialog(const std::wstring& caption, const std::wstring& text) {
  wxDialog dialog;
  if (!BuildDialog(&dialog, GetMessageBoxOwner(), kTextViewerDialog)) return;
  dialog.SetTitle(wxString(caption));
  auto* edit = DialogControl<wxTextCtrl>(&dialog, IDC_TEXT_VIEWER_EDIT);
  if (edit) {
    // The caption names the text, which has no label of its own.
    SetAccessibleName(edit, dialog.GetTitle());
    edit->ChangeValue(WithLineFeeds(text));
    edit->SetSelection(-1, -1);
    edit->SetFocus();
  }
  // There are no buttons: Escape and Enter, wherever the focus is, end the dialog.
  dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (key == WXK_ESCAPE || key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
      dialog.EndModal(wxID_CANCEL);
      return;
    }
    event.Skip();
  });
  dialog.ShowModal();
}
