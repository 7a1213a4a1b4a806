// What the user learns of the database file: a damaged one replaced, or one that cannot be
// opened at all.
#include "library/store/database_notice.h"

#include <wx/msgdlg.h>

#include <string>

#include "app/app_globals.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "library/store/database.h"

void ReportReplacedDatabase() {
  const std::wstring kept = TakeReplacedDatabaseName();
  if (kept.empty()) return;
  wxMessageBox(wxString(Tr("The database file was damaged and could not be read. A new, empty "
                           "database was made; the damaged file was kept as:") +
                        L"\n" + ShownText(kept)),
               "Tallowbrook", wxOK | wxICON_WARNING, GetMessageBoxOwner());
}

namespace {

// `key` names what can't be done with the file; the file's name follows.
void SayOfDatabaseFile(const char* key) {
  SpeakWide(Tr(key) + L" " + ShownText(g_dbPath), false);
}

}  // namespace

void ReportUnopenedDatabase() {
  SayOfDatabaseFile("The database file cannot be opened, so no resume position, bookmark, "
                    "favourite or scheduled event will be kept:");
}

void ReportUnwritableDatabase() {
  SayOfDatabaseFile("The database file cannot be written, so no resume position, bookmark, "
                    "favourite or scheduled event will be kept:");
}
