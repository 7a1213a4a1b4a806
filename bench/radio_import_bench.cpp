// Importing radio favourites from an M3U file of 1 000, 10 000 and 100 000 stations into a real
// store file, as the Import button does: the file read and parsed (a job of the task runner),
// then every station stored in one transaction and the list read back for the Favorites page (on
// the store's writer). Neither part runs on the UI thread. Prints each part's time and its cost
// per station: the cost per station stays flat when the import grows with the size of the file.
//
// Run from anywhere: ./bench/radio_import_bench
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/text_utils.h"
#include "bench/bench_measures.h"
#include "library/store/database.h"
#include "online/radio_favorites.h"
#include "test_support.h"

namespace {

using tb::bench::Clock;
using tb::bench::MsSince;

constexpr int kRounds = 3;

// An export of a real directory's stations as a listener keeps them: names with accents and
// CJK, stream URLs with ports and paths.
std::string StationsM3u(int count) {
  std::string text = "\xEF\xBB\xBF#EXTM3U\r\n";
  for (int i = 0; i < count; ++i) {
    text += "#EXTINF:-1,Radio Caf\xC3\xA9 " + std::to_string(i) +
            " \xE6\x97\xA5\xE6\x9C\xAC - Jazz & Blues\r\n";
    text += "http://stream" + std::to_string(i % 97) + ".example.invalid:8000/live/" +
            std::to_string(i) + ".mp3\r\n";
  }
  return text;
}

struct Times {
  double readMs = 0;   // read and parse: the worker's part
  double storeMs = 0;  // one transaction and the list read back: the writer's part
};

Times ImportOnce(const std::string& folder, const std::wstring& file, int count) {
  const std::string store = folder + "/store";
  std::filesystem::remove_all(store);
  std::filesystem::create_directory(store);
  Times t;
  if (!OpenDatabaseInFolder(PathToWide(store))) return t;
  auto start = Clock::now();
  const std::vector<RadioFavorite> stations = tb::online::ReadFavoritesFile(file);
  t.readMs = MsSince(start);
  start = Clock::now();
  const int added = AddRadioFavorites(stations);
  const size_t listed = GetRadioFavorites().size();
  t.storeMs = MsSince(start);
  CloseDatabase();
  if (added != count || listed != static_cast<size_t>(count)) {
    std::fprintf(stderr, "imported %d and listed %zu of %d stations\n", added, listed, count);
  }
  return t;
}

}  // namespace

int main() {
  const std::string folder = tb::test::MakeTempDir("radio_import_bench");
  std::printf("%9s %12s %12s %14s %14s\n", "stations", "read ms", "store ms", "read us/item",
              "store us/item");
  double firstPerStation = 0;
  double lastPerStation = 0;
  for (const int count : {1000, 10000, 100000}) {
    const std::string path = folder + "/stations.m3u";
    tb::test::WriteWholeFile(path, StationsM3u(count));
    Times best{1e300, 1e300};
    for (int round = 0; round < kRounds; ++round) {
      const Times t = ImportOnce(folder, PathToWide(path), count);
      best.readMs = std::min(best.readMs, t.readMs);
      best.storeMs = std::min(best.storeMs, t.storeMs);
    }
    const double perStation = (best.readMs + best.storeMs) * 1000.0 / count;
    if (firstPerStation == 0) firstPerStation = perStation;
    lastPerStation = perStation;
    std::printf("%9d %12.1f %12.1f %14.2f %14.2f\n", count, best.readMs, best.storeMs,
                best.readMs * 1000.0 / count, best.storeMs * 1000.0 / count);
  }
  std::printf("cost per station at 100 000 over that at 1 000: %.2f (1.0 is linear growth)\n",
              lastPerStation / firstPerStation);
  tb::test::RemoveTree(folder);
  return 0;
}
