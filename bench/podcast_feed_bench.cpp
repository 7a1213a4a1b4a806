// Reading an RSS feed of 5 000 episodes (about 3 MB), as the Podcasts dialog does after the
// fetch: the median of 15 reads, which should stay under 100 ms, and the resident memory before
// and after.
//
// Run from anywhere: ./bench/podcast_feed_bench
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/bench_measures.h"
#include "online/podcast_formats.h"
#include "podcast_feed_fixture.h"

int main() {
  const std::string xml = tb::test::GeneratedFeed(5000);
  const double before = tb::bench::ResidentMiB();
  std::vector<double> times;
  size_t episodes = 0;
  for (int run = 0; run < 15; ++run) {
    const auto start = tb::bench::Clock::now();
    episodes = tb::online::ReadPodcastFeed(xml).episodes.size();
    times.push_back(tb::bench::MsSince(start));
  }
  std::sort(times.begin(), times.end());
  std::printf("feed of %zu bytes, %zu episodes: median %.1f ms, fastest %.1f ms (goal < 100 ms)\n",
              xml.size(), episodes, times[times.size() / 2], times.front());
  std::printf("resident memory %.1f MiB before, %.1f MiB after\n", before, tb::bench::ResidentMiB());
  return times[times.size() / 2] < 100 ? 0 : 1;
}
