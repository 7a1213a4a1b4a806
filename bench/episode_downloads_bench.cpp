// Memory while the download manager runs three episode downloads at once from a server on
// 127.0.0.1: the resident memory before, its peak while they run (sampled every 5 ms), and the
// time, for three small episodes and then three eight times larger. A transfer streams into its
// file, so the peak should not grow with the episodes' size: the ratio of the two peaks above
// the baseline is printed, and should stay near 1.
//
// Run from anywhere: ./bench/episode_downloads_bench [MiB of the larger episodes, 256 by default]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/bench_measures.h"
#include "fixture_server.h"
#include "online/download_manager.h"
#include "posted_tasks.h"
#include "test_support.h"

namespace {

// A body of `bytes` sent in 64 KiB pieces, so the server holds no more than one piece.
tb::test::HttpHandler Generated(int64_t bytes) {
  return [bytes](const tb::test::HttpRequest&, tb::test::HttpConnection& c) {
    if (!c.Send("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
                std::to_string(bytes) + "\r\nConnection: close\r\n\r\n")) {
      return;
    }
    const std::string piece(64 << 10, 'e');
    for (int64_t left = bytes; left > 0; left -= static_cast<int64_t>(piece.size())) {
      if (!c.Send(std::string_view(piece).substr(0, static_cast<size_t>(std::min<int64_t>(left, piece.size()))))) {
        return;
      }
    }
  };
}

struct Run {
  double peakMiB = 0;
  double seconds = 0;
  bool allDone = false;
};

Run DownloadThree(tb::test::FixtureServer& server, const std::string& route,
                  const std::string& dir) {
  tb::test::PostedTasks tasks;
  std::vector<std::wstring> spoken;
  tb::online::DownloadManager manager(tasks.Poster(),
                                      [&](const std::wstring& text) { spoken.push_back(text); });
  std::vector<tb::online::EpisodeJob> jobs;
  for (int i = 0; i < 3; ++i) {
    jobs.push_back({server.Url(route + std::to_string(i)), dir + "/" + route.substr(1, 1) +
                                                             std::to_string(i) + ".mp3"});
  }
  Run run;
  const auto start = tb::bench::Clock::now();
  manager.Enqueue(jobs);
  while (spoken.empty() && tb::bench::MsSince(start) < 600000) {
    run.peakMiB = std::max(run.peakMiB, tb::bench::ResidentMiB());
    tasks.RunUntil([&] { return !spoken.empty(); }, std::chrono::milliseconds(5));
  }
  run.seconds = tb::bench::MsSince(start) / 1000;
  run.allDone = spoken == std::vector<std::wstring>{L"3 downloads complete"};
  for (const auto& job : jobs) std::filesystem::remove(job.path);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t largeMiB = argc > 1 ? std::max(8L, std::atol(argv[1])) : 256;
  const int64_t smallBytes = (largeMiB << 20) / 8;
  tb::test::FixtureServer server(std::chrono::seconds(1200));
  server.Route("/s/", Generated(smallBytes));
  server.Route("/l/", Generated(largeMiB << 20));
  std::string why;
  if (!server.Start(&why)) {
    std::fprintf(stderr, "fixture server: %s\n", why.c_str());
    return 1;
  }
  const std::string dir = tb::test::MakeTempDir("downloads-bench");
  const double idle = tb::bench::ResidentMiB();
  // One round first, so that what the first transfers allocate once (the HTTP client's set-up,
  // the threads' arenas) is in the baseline of both measured rounds alike.
  DownloadThree(server, "/s/", dir);
  const double baseline = tb::bench::ResidentMiB();
  const Run small = DownloadThree(server, "/s/", dir);
  const Run large = DownloadThree(server, "/l/", dir);
  tb::test::RemoveTree(dir);
  const double smallGrowth = std::max(0.0, small.peakMiB - baseline);
  const double largeGrowth = std::max(0.0, large.peakMiB - baseline);
  std::printf("resident before any download %.1f MiB, after the first three %.1f MiB (baseline)\n",
              idle, baseline);
  std::printf("3 x %.0f MiB: peak %.1f MiB (+%.1f), %.2f s\n", smallBytes / 1048576.0,
              small.peakMiB, smallGrowth, small.seconds);
  std::printf("3 x %lld MiB: peak %.1f MiB (+%.1f), %.2f s\n", static_cast<long long>(largeMiB),
              large.peakMiB, largeGrowth, large.seconds);
  std::printf("peak growth with episodes 8 times larger: %+.1f MiB (near 0: memory does not grow "
              "with the episode)\n", largeGrowth - smallGrowth);
  return small.allDone && large.allDone ? 0 : 1;
}
