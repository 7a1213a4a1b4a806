// Restore and save of the last playlist as the settings file and the playlist file keep it, and a
// settings save (the H and E keys) with that playlist saved: 10 000, 50 000 and 100 000 items of realistic
// paths. Prints each time and its cost per item: the per-item cost stays flat when the time grows
// with the size of the list. At start-up the restore is read on the scan worker: the UI thread
// only queues it. Every time should stay under one second at 100 000 items; the
// settings save returns to its caller at once and is written on the INI worker.
//
// Run from anywhere: ./bench/session_state_bench
#include <chrono>
#include <cstdio>
#include <string>

#include "app/settings.h"
#include "app/shell/saved_state.h"
#include "app/text_utils.h"
#include "bench/bench_measures.h"
#include "platform/ini/ini.h"
#include "playback/playlist.h"
#include "playback/scan_worker.h"
#include "test_support.h"

namespace {

using tb::bench::Clock;
using tb::bench::MsSince;

std::wstring ItemPath(int i) {
  return L"/home/listener/Music/Artist " + std::to_wstring(i % 500) + L"/Album " +
         std::to_wstring(i % 37) + L"/" + std::to_wstring(i) + L" Caf\u00e9 \u65e5\u672c.flac";
}

void PrintRow(const char* what, int items, double ms) {
  std::printf("%-34s %7d items %9.1f ms %7.2f us/item\n", what, items, ms, ms * 1000.0 / items);
}

}  // namespace

int main() {
  const std::string dir = tb::test::MakeTempDir("session-bench");
  OverrideExeFolder(Utf8ToWide(dir));  // a portable copy: the settings file lies in `dir`
  GetIniPath();
  RememberState = true;
  bool allUnderOneSecond = true;
  for (const int items : {10000, 50000, 100000}) {
    ItemList made;
    for (int i = 0; i < items; ++i) made.push_back(ItemPath(i));
    ReplacePlaylist(std::move(made), items / 2);

    auto start = Clock::now();
    SaveSessionState();
    const double save = MsSince(start);

    ReplacePlaylist({});
    start = Clock::now();
    IniFile ini;
    ini.Load(WideToPath(g_iniPath));
    std::string list;
    ReadIniText(SavedPlaylistPath(), list);
    SavedSession saved = ReadSavedSession(ini, list);
    ReplacePlaylist(std::move(saved.items), saved.current);
    const double restore = MsSince(start);
    if (static_cast<int>(PlaylistItems().size()) != items || CurrentIndex() != items / 2) {
      std::fprintf(stderr, "restored %zu items, not %d\n", PlaylistItems().size(), items);
      return 1;
    }

    // At start-up the window only queues the read: what it holds up is this call.
    ReplacePlaylist({});
    start = Clock::now();
    LoadSessionState();
    const double restoreCall = MsSince(start);
    ReplacePlaylist({L"/opened/meanwhile.flac"});  // so the restored list is not played here
    FinishScans();

    start = Clock::now();
    SaveSettings();
    const double settingsCall = MsSince(start);
    WaitForIniUpdates();
    const double settingsWritten = MsSince(start);

    PrintRow("last playlist saved", items, save);
    PrintRow("last playlist restored", items, restore);
    PrintRow("restore held the UI thread", items, restoreCall);
    PrintRow("SaveSettings returned (key press)", items, settingsCall);
    PrintRow("SaveSettings written by the worker", items, settingsWritten);
    allUnderOneSecond = allUnderOneSecond && save < 1000 && restore < 1000 && settingsCall < 1000;
  }
  std::printf("%s\n", allUnderOneSecond ? "every time under 1 s" : "SLOWER THAN 1 s");
  tb::test::RemoveTree(dir);
  return 0;
}
