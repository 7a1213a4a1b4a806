// The dialog layout audit. A control's need is GTK's own measure of it, which holds the text in the
// control's font together with what the theme draws around it (a button's padding, a check box's
// indicator), and which lets a label wrap within its height, so a control is listed exactly when
// GTK would clip it.
#include "app/shell/layout_audit.h"

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/control.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include <algorithm>
#include <cwchar>

#include "app/app_globals.h"
#include "app/dialog_builder.h"
#include "app/settings.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "platform/files/file_writer.h"
#include "platform/ini/ini.h"
#include "app/shell/global_hotkeys.h"
#include "app/shell/options_dialog.h"
#include "resources/dialog_list.h"

namespace {

// The Options dialog is built by its own controller, which adds its tabs, and the hotkey dialog
// by the code that owns its key-capture control; every other dialog is its template.
std::vector<AuditedDialog> EveryProgramDialog() {
  std::vector<AuditedDialog> dialogs;
  for (const DialogTemplate* dialog : kProgramDialogs) {
    const auto build = dialog->id == IDD_OPTIONS  ? BuildOptionsDialog
                       : dialog->id == IDD_HOTKEY ? BuildHotkeyDialog
                                                  : nullptr;
    dialogs.push_back({dialog, build});
  }
  return dialogs;
}

constexpr size_t kShownTextLength = 60;

// The controls whose whole content is their text.
bool IsTextControl(wxWindow* window) {
  return dynamic_cast<wxStaticText*>(window) || dynamic_cast<wxButton*>(window) ||
         dynamic_cast<wxCheckBox*>(window) || dynamic_cast<wxRadioButton*>(window) ||
         dynamic_cast<wxToggleButton*>(window) || dynamic_cast<wxStaticBox*>(window);
}

// Fields and drop-down lists show one line of text, which their height must hold.
bool IsOneLineField(wxWindow* window) {
  if (auto* text = dynamic_cast<wxTextCtrl*>(window)) return !text->IsMultiLine();
  return dynamic_cast<wxChoice*>(window) || dynamic_cast<wxComboBox*>(window) ||
         dynamic_cast<wxSpinCtrl*>(window);
}

// The height of a line of the control's text in its font.
int LineHeight(wxWindow* control, const wxString& text) {
  return control->GetTextExtent(text.empty() ? wxString("Ag") : text.BeforeFirst('\n')).y;
}

int TemplateIdOf(int wxId) {
  if (wxId == wxID_OK) return IDOK;
  if (wxId == wxID_CANCEL) return IDCANCEL;
  return wxId < 0 ? kNoControlId : wxId;
}

// The width the control needs for its text: GTK's natural width, or for a label that wraps, the
// least width at which its lines fit the label's height.
int NeededWidth(wxWindow* control) {
  GtkWidget* widget = control->GetHandle();
  gint minimum = 0;
  gint natural = 0;
  gtk_widget_get_preferred_width(widget, &minimum, &natural);
  if (!GTK_IS_LABEL(widget) || !gtk_label_get_line_wrap(GTK_LABEL(widget))) return natural;
  const int height = control->GetSize().GetHeight();
  const auto fits = [&](int width) {
    gint lowest = 0;
    gint wanted = 0;
    gtk_widget_get_preferred_height_for_width(widget, width, &lowest, &wanted);
    return wanted <= height;
  };
  if (!fits(natural)) return natural;
  int tooNarrow = minimum - 1;  // the width that fits lies in (tooNarrow, natural]
  while (natural - tooNarrow > 1) {
    const int middle = tooNarrow + (natural - tooNarrow) / 2;
    (fits(middle) ? natural : tooNarrow) = middle;
  }
  return natural;
}

void ShowEveryControl(wxWindow* window) {
  for (wxWindow* child : window->GetChildren()) {
    if (child->IsTopLevel()) continue;
    child->Show();
    ShowEveryControl(child);
  }
}

void Audit(wxWindow* window, std::vector<LayoutAuditEntry>& found) {
  for (wxWindow* child : window->GetChildren()) {
    if (child->IsTopLevel()) continue;
    const wxString text = child->GetLabel();
    const bool hasText = IsTextControl(child) && !text.empty();
    const auto add = [&](int available, int needed, bool height) {
      found.push_back({TemplateIdOf(child->GetId()), text.ToStdWstring(),
                       child->GetClassInfo()->GetClassName(), available, needed, height});
    };
    if (hasText) {
      const int available = child->GetSize().GetWidth();
      const int needed = NeededWidth(child);
      if (needed > available) add(available, needed, false);
    }
    if (hasText || IsOneLineField(child)) {
      const int available = child->GetSize().GetHeight();
      const int needed = LineHeight(child, hasText ? wxControl::RemoveMnemonics(text) : wxString());
      if (needed > available) add(available, needed, true);
    }
    Audit(child, found);
  }
}

// The dialog against the work area of the screen it opens on (its owner's, else the first).
void AuditScreenFit(wxWindow* dialog, std::vector<LayoutAuditEntry>& found) {
  const wxSize screen = WorkAreaFor(dialog->GetParent()).GetSize();
  const wxSize size = dialog->GetSize();
  const std::wstring caption = dialog->GetLabel().ToStdWstring();
  const int id = TemplateIdOf(dialog->GetId());
  if (size.x > screen.x) found.push_back({id, caption, L"wxDialog", screen.x, size.x, false});
  if (size.y > screen.y) found.push_back({id, caption, L"wxDialog", screen.y, size.y, true});
}

std::wstring ShortenedText(const std::wstring& text) {
  return text.size() > kShownTextLength ? text.substr(0, kShownTextLength - 3) + L"..." : text;
}

std::wstring EntryLine(const LayoutAuditEntry& entry) {
  wchar_t numbers[64];
  std::swprintf(numbers, 64, entry.height ? L" (needs %d px high, has %d px)\n"
                                          : L" (needs %d px, has %d px)\n",
                entry.needed, entry.available);
  return L"  [" + std::to_wstring(entry.id) + L"] " + entry.className + L" \u2014 \"" +
         ShortenedText(entry.text) + L"\"" + numbers;
}

bool BuildForAudit(const AuditedDialog& row, wxDialog* dialog, wxWindow* owner) {
  return row.build ? row.build(dialog, owner) : BuildDialog(dialog, owner, *row.dialogTemplate);
}

}  // namespace

std::span<const AuditedDialog> AuditedDialogs() {
  static const std::vector<AuditedDialog> dialogs = EveryProgramDialog();
  return dialogs;
}

std::vector<LayoutAuditEntry> AuditWindowLayout(wxWindow* dialog) {
  std::vector<LayoutAuditEntry> found;
  ShowEveryControl(dialog);
  Audit(dialog, found);
  AuditScreenFit(dialog, found);
  return found;
}

std::wstring LayoutReportText(const std::vector<DialogAudit>& dialogs) {
  std::wstring text = Tr("Truncated controls:") + L"\n\n";
  for (const DialogAudit& dialog : dialogs) {
    if (dialog.truncated.empty()) continue;
    text += dialog.caption + L" (" + std::to_wstring(dialog.dialogId) + L")\n";
    for (const LayoutAuditEntry& entry : dialog.truncated) text += EntryLine(entry);
  }
  return text;
}

LayoutAuditResult RunLayoutAudit(std::span<const AuditedDialog> dialogs, wxWindow* owner,
                                 const std::wstring& reportPath) {
  LayoutAuditResult result;
  bool anyTruncated = false;
  for (const AuditedDialog& row : dialogs) {
    // A dialog made and destroyed here, never shown.
    wxDialog dialog;
    if (!BuildForAudit(row, &dialog, owner)) {
      result.unbuilt = Tr(row.dialogTemplate->caption);
      return result;
    }
    DialogAudit audit{row.dialogTemplate->id, dialog.GetTitle().ToStdWstring(),
                      AuditWindowLayout(&dialog)};
    anyTruncated = anyTruncated || !audit.truncated.empty();
    result.dialogs.push_back(std::move(audit));
  }
  if (!anyTruncated) return result;
  const std::string report = WideToUtf8(LayoutReportText(result.dialogs));
  if (tb::files::SaveWholeFile(WideToPath(reportPath), report, 0600)) {
    result.reportPath = reportPath;
  } else {
    result.unsavedPath = reportPath;
  }
  return result;
}

void AuditDialogLayout() {
  const LayoutAuditResult result =
      RunLayoutAudit(AuditedDialogs(), g_mainWindow, GetDataFolder() + L"/layout_audit.txt");
  const wxString caption(Tr("Layout audit"));
  if (!result.unbuilt.empty()) {
    wxMessageBox(wxString(Tr("Could not create this dialog for the audit:") + L" " + result.unbuilt),
                 caption, wxOK | wxICON_ERROR, g_mainWindow);
    return;
  }
  const bool clean = std::all_of(result.dialogs.begin(), result.dialogs.end(),
                                 [](const DialogAudit& d) { return d.truncated.empty(); });
  if (clean) {
    wxMessageBox(wxString(Tr("No truncated controls found.")), caption, wxOK | wxICON_INFORMATION,
                 g_mainWindow);
    return;
  }
  // Where the report is, or where it could not be written, is said as well as shown.
  const std::wstring where =
      result.reportPath.empty()
          ? Tr("The report could not be saved to:") + L"\n" + ShownText(result.unsavedPath)
          : Tr("Report saved to:") + L"\n" + ShownText(result.reportPath);
  SpeakWide(where, true);
  const std::wstring message = LayoutReportText(result.dialogs) + L"\n" + where;
  wxMessageBox(wxString(message), caption, wxOK | wxICON_WARNING, g_mainWindow);
}
