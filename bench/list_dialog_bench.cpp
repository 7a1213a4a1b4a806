// The Bookmarks dialog over 10 000, 50 000 and 100 000 bookmarks in a real database: the time
// from the command until the dialog is up with its list and the UI is free again, and the memory
// the open dialog adds; for comparison, the same rows appended one by one to a plain wxListBox,
// as the dialog used to fill its list. At each size the two alternate (dialog then list box, then
// the other way round); reported are the medians, the median of the round ratios and the
// machine's load average. The goal is under 200 ms at any size.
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
#include <cstdlib>
#include <string>
#include <vector>

#include "app/text_utils.h"
#include "app/translation.h"
#include "bench/bench_measures.h"
#include "library/bookmarks.h"
#include "library/store/database.h"
#include "resources/dialog_810_bookmarks.h"
#include "test_support.h"

namespace {

using tb::bench::Clock;
using tb::bench::Median;
using tb::bench::MsSince;

constexpr int kRounds = 6;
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

// The dialog's time to be up with `rows` rows, and the memory it added; shownMs < 0 when it did
// not show them.
struct DialogFigures {
  double shownMs = -1;
  double addedMiB = 0;
};

DialogFigures ShownDialog(int rows) {
  const double before = ResidentMiB();
  const auto start = Clock::now();
  EndWhenShown probe(start);
  ShowBookmarksDialog();
  if (static_cast<int>(g_shownBookmarks.size()) != rows) return {};
  return {probe.shownMs, probe.residentMiB - before};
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
  std::printf("%8s %16s %12s %22s %12s\n", "rows", "dialog up (ms)", "added MiB",
              "wxListBox appends (ms)", "ratio");
  for (const int rows : {10000, 50000, 100000}) {
    AddBookmarks(rows - total);
    total = rows;
    std::vector<double> shown, appended, ratios;
    double addedMiB = 0;  // the first opening's: later ones reuse what it freed
    for (int round = 0; round < kRounds; ++round) {
      DialogFigures dialog;
      double listBox = 0;
      if (round % 2 == 0) {
        dialog = ShownDialog(rows);
        listBox = AppendedListBoxMs(rows);
      } else {
        listBox = AppendedListBoxMs(rows);
        dialog = ShownDialog(rows);
      }
      if (dialog.shownMs < 0) {
        std::fprintf(stderr, "the dialog did not show %d rows\n", rows);
        return 1;
      }
      if (round == 0) addedMiB = dialog.addedMiB;
      shown.push_back(dialog.shownMs);
      appended.push_back(listBox);
      ratios.push_back(dialog.shownMs / listBox);
    }
    std::printf("%8d %16.1f %12.1f %22.1f %12.3f\n", rows, Median(shown), addedMiB,
                Median(appended), Median(ratios));
  }
  double load[3] = {};
  if (getloadavg(load, 3) == 3) {
    std::printf("medians of %d rounds, alternating; load average %.1f %.1f %.1f\n", kRounds,
                load[0], load[1], load[2]);
  }
  CloseDatabase();
  tb::test::RemoveTree(dir);
  wxEntryCleanup();
  return 0;
}
