// The message about a damaged database that was replaced.
#include "library/database_notice.h"

#include <wx/msgdlg.h>

#include <string>

#include "app/app_globals.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "library/database.h"

// The name of the kept damaged file decides everything: an empty name means there is no
// replacement to report, and no message box appears.
void ReportReplacedDatabase() {
  const std::wstring kept = TakeReplacedDatabaseName();
  if (kept.empty()) return;
  wxMessageBox(wxString(Tr("The database file was damaged and could not be read. A new, empty "
                           "database was made; the damaged file was kept as:") +
                        L"\n" + ShownText(kept)),
               "Tallowbrook", wxOK | wxICON_WARNING, GetMessageBoxOwner());
}
