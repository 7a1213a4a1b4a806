#pragma once
// The dialog layout audit (Help > Audit dialog layout...): every dialog of the program is built
// unseen in the interface language and font, and each label, button, check box, radio button
// and group box whose text needs more width than its control has, each of those and each field
// and drop-down list lower than a line of its text, and each dialog larger than the screen it
// opens on, is listed, in a message box and in "layout_audit.txt" in the data folder. UI thread
// only.
#include <span>
#include <string>
#include <vector>

#include "resources/dialog_template.h"

class wxDialog;
class wxWindow;

// One control whose text does not fit, or a dialog that does not fit its screen.
struct LayoutAuditEntry {
  int id;                  // the template id; -1 for a control the code never asks for
  std::wstring text;       // as set, mnemonic markers included (a dialog's caption)
  std::wstring className;  // the toolkit's class ("wxButton", "wxDialog")
  int available;           // pixels: the control's width (a dialog's: the screen's)
  int needed;              // pixels: the width the toolkit asks for its text, indicator, padding
  bool height = false;     // available and needed are heights: a line of the text, the dialog
};

struct DialogAudit {
  int dialogId;
  std::wstring caption;  // translated
  std::vector<LayoutAuditEntry> truncated;
};

// A dialog the audit builds: from its template alone, or by `build` where a controller fills it
// (tabs, texts) before it is shown. `build` creates `dialog` owned by `owner`, not shown.
struct AuditedDialog {
  const DialogTemplate* dialogTemplate;
  bool (*build)(wxDialog* dialog, wxWindow* owner);
};

// Every dialog of the program, one row each.
std::span<const AuditedDialog> AuditedDialogs();

// Shows every control under `dialog` (those of hidden tab pages too, as the audit looks at all of
// them) and lists the ones whose text does not fit, in window order, then the dialog itself when
// it is wider or higher than the work area of the screen it opens on.
std::vector<LayoutAuditEntry> AuditWindowLayout(wxWindow* dialog);

// "Truncated controls:", a blank line, then per dialog with entries its caption and number and a
// line per control: "  [id] class — "text" (needs N px, has M px)" ("needs N px high" for a
// height), a text longer than 60 characters cut to 57 and "...".
std::wstring LayoutReportText(const std::vector<DialogAudit>& dialogs);

struct LayoutAuditResult {
  std::vector<DialogAudit> dialogs;  // every dialog audited, with or without entries
  std::wstring unbuilt;              // the caption of a dialog the toolkit refused; audit stopped
  std::wstring reportPath;           // the file written; empty when nothing was truncated or
                                     // the file could not be written
  std::wstring unsavedPath;          // the file that could not be written, else empty
};

// Builds, audits and destroys each dialog of `dialogs`; with truncated controls, writes the
// report to `reportPath` (whole, replacing an earlier one).
LayoutAuditResult RunLayoutAudit(std::span<const AuditedDialog> dialogs, wxWindow* owner,
                                 const std::wstring& reportPath);

// The command: the audit of every dialog, the report in the data folder, where it is said and
// shown in a message box with the list.
void AuditDialogLayout();
