// The Playlist Manager over playlists of 1 000, 10 000 and 100 000 items: the time from the
// command until the dialog is up with its list, the playing item focused, and the UI is free
// again, and the memory the open dialog adds. The goal is under 500 ms at 100 000 items, growing
// no faster than the item count.
//
// Run with a display: `xvfb-run -a build/bench/playlist_manager_bench`.
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "app/translation.h"
#include "app/virtual_list_box.h"
#include "bench/bench_measures.h"
#include "playback/playlist.h"
#include "playback/playlist_manager.h"
#include "resources/dialog_930_playlist_manager.h"

namespace {

using tb::bench::Clock;
using tb::bench::MsSince;
using tb::bench::ResidentMiB;

void MakePlaylist(int count) {
  ItemList items;
  items.reserve(count);
  for (int i = 0; i < count; ++i) {
    items.push_back(L"/home/listener/Music/Artist " + std::to_wstring(i / 100) + L"/Album/Track " +
                    std::to_wstring(i) + L".flac");
  }
  ReplacePlaylist(std::move(items), count / 2);
}

// Ends the modal dialog at the first idle moment after it is on screen with the current item
// focused.
class EndWhenShown : public wxTimer {
 public:
  explicit EndWhenShown(Clock::time_point start) : start_(start) { Start(1); }
  double shownMs = -1;
  double residentMiB = 0;
  int focusedRow = -1;
  void Notify() override {
    auto* dialog = dynamic_cast<wxDialog*>(g_playlistManager);
    if (dialog == nullptr || !dialog->IsShownOnScreen()) return;
    auto* list = dynamic_cast<VirtualListBox*>(dialog->FindWindow(IDC_PLAYLIST_LIST));
    if (list == nullptr) return;
    shownMs = MsSince(start_);
    residentMiB = ResidentMiB();
    focusedRow = list->GetFocusedRow();
    Stop();
    dialog->EndModal(wxID_CANCEL);
  }

 private:
  Clock::time_point start_;
};

}  // namespace

int main(int argc, char** argv) {
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "the toolkit needs a display: run under xvfb-run\n");
    return 1;
  }
  InitTranslations();
  SetLanguage("en");
  // The first dialog of the run also loads the toolkit's theme and accessibility: not counted.
  for (const int items : {10, 1000, 10000, 100000}) {
    MakePlaylist(items);
    const double before = ResidentMiB();
    const auto start = Clock::now();
    EndWhenShown probe(start);
    ShowPlaylistManager();
    if (probe.shownMs < 0 || probe.focusedRow != CurrentIndex()) {
      std::fprintf(stderr, "the dialog did not show %d items at the current one\n", items);
      return 1;
    }
    if (items == 10) {
      std::printf("%8s %16s %12s %14s\n", "items", "dialog up (ms)", "added MiB", "ms per 1000");
      continue;
    }
    std::printf("%8d %16.1f %12.1f %14.2f\n", items, probe.shownMs, probe.residentMiB - before,
                probe.shownMs * 1000.0 / items);
  }
  wxEntryCleanup();
  return 0;
}
