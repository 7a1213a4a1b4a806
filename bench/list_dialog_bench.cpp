// The Bookmarks dialog over 10 000, 50 000 and 100 000 bookmarks in a real database: the time
// from the command until the dialog is up with its list and the UI is free again, and the memory
// the open dialog adds; for comparison, the same rows appended one by one to a plain wxListBox,
// as the dialog used to fill its list. The goal is under 200 ms at any size.
//
// Run with a display: `xvfb-run -a build/bench/list_dialog_bench`.
#include <sqlite3.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/listbox.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/text_utils.h"
#include "app/translation.h"
#include "bench/bench_measures.h"
#include "library/bookmarks.h"
#include "library/store/database.h"
#include "resources/dialog_810_bookmarks.h"
#include "test_support.h"

namespace {

using tb::bench::Clock;
using tb::bench::MsSince;
using tb::bench::ResidentMiB;

void AddBookmarks(int count) {
  sqlite3_exec(g_db, "BEGIN", nullptr, nullptr, nullptr);
  for (int i = 0; i < count; ++i) {
    AddBookmark(L"/home/listener/Books/Book " + std::to_wstring(i) + L".m4b", i % 7200);
  }
  sqlite3_exec(g_db, "COMMIT", nullptr, nullptr, nullptr);
}

// Ends the modal Bookmarks dialog at the first idle moment after it is on screen.
class EndWhenShown : public wxTimer {
 public:
  explicit EndWhenShown(Clock::time_point start) : start_(start) { Start(1); }
  double shownMs = -1;
  double residentMiB = 0;
  void Notify() override {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* dialog = dynamic_cast<wxDialog*>(window);
      if (dialog && dialog->GetId() == IDD_BOOKMARKS && dialog->IsModal() &&
          dialog->IsShownOnScreen()) {
        shownMs = MsSince(start_);
        residentMiB = ResidentMiB();
        Stop();
        dialog->EndModal(wxID_CANCEL);
        return;
      }
    }
  }

 private:
  Clock::time_point start_;
};

double AppendedListBoxMs(int count) {
  wxDialog dialog(nullptr, wxID_ANY, "list");
  auto* list = new wxListBox(&dialog, wxID_ANY);
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) list->Append(wxString(BookmarkDisplay(g_allBookmarks[i])));
  dialog.Show();
  wxTheApp->Yield();
  const double ms = MsSince(start);
  dialog.Hide();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "the toolkit needs a display: run under xvfb-run\n");
    return 1;
  }
  InitTranslations();
  SetLanguage("en");
  const std::string dir = tb::test::MakeTempDir("list-bench");
  if (!OpenDatabaseInFolder(Utf8ToWide(dir))) return 1;
  int total = 0;
  std::printf("%8s %16s %12s %22s\n", "rows", "dialog up (ms)", "added MiB", "wxListBox appends (ms)");
  for (const int rows : {10000, 50000, 100000}) {
    AddBookmarks(rows - total);
    total = rows;
    const double before = ResidentMiB();
    const auto start = Clock::now();
    EndWhenShown probe(start);
    ShowBookmarksDialog();
    if (probe.shownMs < 0 || static_cast<int>(g_shownBookmarks.size()) != rows) {
      std::fprintf(stderr, "the dialog did not show %d rows\n", rows);
      return 1;
    }
    const double appended = AppendedListBoxMs(rows);
    std::printf("%8d %16.1f %12.1f %22.1f\n", rows, probe.shownMs, probe.residentMiB - before,
                appended);
  }
  CloseDatabase();
  tb::test::RemoveTree(dir);
  wxEntryCleanup();
  return 0;
}
