// Listing a folder of 100 000 audio files, as opening one of them does (its folder becomes the
// playlist) and as a folder scan does: the median and fastest of 7 listings. The files are empty;
// their names mix case, accents and CJK, as a real collection's do.
//
// Run from anywhere: ./bench/folder_list_bench
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/text_utils.h"
#include "bench/bench_measures.h"
#include "playback/playlist_files.h"
#include "test_support.h"

namespace {

constexpr int kFiles = 100000;

void MakeFiles(const std::string& folder) {
  static const char* const kStems[] = {"Track", "track", "Été", "日本の歌", "Zebra", "ábc"};
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = folder + "/" + kStems[i % 6] + " " + std::to_string(kFiles - i) +
                             (i % 2 ? ".flac" : ".MP3");
    const int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) close(fd);
  }
}

template <typename List>
void Time(const char* what, List list) {
  std::vector<double> times;
  size_t items = 0;
  for (int run = 0; run < 7; ++run) {
    const auto start = tb::bench::Clock::now();
    items = list();
    times.push_back(tb::bench::MsSince(start));
  }
  std::sort(times.begin(), times.end());
  std::printf("%s, %zu items: median %.0f ms, fastest %.0f ms\n", what, items,
              times[times.size() / 2], times.front());
}

}  // namespace

int main() {
  const std::string folder = tb::test::MakeTempDir("folder-list-bench");
  MakeFiles(folder);
  const std::wstring opened = Utf8ToWide(folder + "/Track 100000.MP3");
  Time("the folder of an opened file", [&] {
    ItemList items;
    ListFolderOf(opened, items);
    return items.size();
  });
  Time("the folder scanned", [&] {
    ItemList items;
    ScanFolder(Utf8ToWide(folder), items, 0);
    return items.size();
  });
  tb::test::RemoveTree(folder);
  return 0;
}
