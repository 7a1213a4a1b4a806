// Start-up and playing cost of the real player: starts `tallowbrook FILE.flac` (a 30 s tone made
// with sox) and reports the time from the fork to the first block with sound handed to the audio
// output (as the engine's first-audio log records it), median of five runs, and the CPU the
// player takes, in percent of one core, over ten seconds of playing.
//
// Run it with a display and SDL's dummy audio driver: `xvfb-run -a build/bench/startup_bench`.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_measures.h"
#include "test_support.h"

namespace {

constexpr int kRuns = 5;
constexpr double kCpuSeconds = 10;
constexpr double kGoalMs = 300;

// The player with a fresh home folder, so every run starts from default settings.
pid_t StartPlayer(const std::string& flac, const std::string& home, const std::string& log) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  setenv("HOME", home.c_str(), 1);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
    unsetenv(name);
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("TALLOWBROOK_FIRST_AUDIO_LOG", log.c_str(), 1);
  execl(TB_PLAYER_PATH, TB_PLAYER_PATH, flac.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// The logged time, 0 while the log is not there (it appears whole, by a rename).
int64_t ReadLog(const std::string& log) {
  std::ifstream in(log);
  long long ns = 0;
  return (in >> ns) ? ns : 0;
}

// utime + stime of a process in seconds, -1 when it is gone.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {  // fields 3.. after the name
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Milliseconds to the first audio, -1 when none came within 20 s; leaves the player running
// in *pid.
double TimeToFirstAudio(const std::string& flac, const std::string& home, const std::string& log,
                        pid_t* pid) {
  std::remove(log.c_str());
  const int64_t start = tb::bench::MonotonicNs();
  *pid = StartPlayer(flac, home, log);
  const int64_t deadline = start + 20'000'000'000LL;
  while (tb::bench::MonotonicNs() < deadline) {
    if (const int64_t heard = ReadLog(log); heard != 0) return (heard - start) / 1e6;
    if (waitpid(*pid, nullptr, WNOHANG) == *pid) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return -1;
}

}  // namespace

int main() {
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "startup_bench needs a display: run it as xvfb-run -a startup_bench\n");
    return 2;
  }
  const std::string folder = tb::test::MakeTempDir("startup_bench");
  const std::string flac = folder + "/tone.flac";
  if (tb::test::RunTool({"sox", "-n", "-r", "44100", "-c", "2", flac, "synth", "30", "sine",
                         "440"}) != 0) {
    std::fprintf(stderr, "sox could not make the fixture\n");
    return 1;
  }
  std::vector<double> times;
  double cpuPercent = -1;
  for (int run = 0; run < kRuns; ++run) {
    const std::string home = folder + "/home" + std::to_string(run);
    tb::test::RunTool({"mkdir", "-p", home});
    pid_t pid = 0;
    const double ms = TimeToFirstAudio(flac, home, folder + "/first_audio.log", &pid);
    if (ms < 0) {
      std::fprintf(stderr, "run %d: no audio reached the output\n", run + 1);
      tb::bench::EndChild(pid);
      tb::test::RemoveTree(folder);
      return 1;
    }
    std::printf("run %d: first audio after %.1f ms\n", run + 1, ms);
    times.push_back(ms);
    if (run == kRuns - 1) {
      const double before = CpuSeconds(pid);
      const int64_t from = tb::bench::MonotonicNs();
      std::this_thread::sleep_for(std::chrono::duration<double>(kCpuSeconds));
      const double after = CpuSeconds(pid);
      const double wall = (tb::bench::MonotonicNs() - from) / 1e9;
      if (before >= 0 && after >= 0) cpuPercent = 100.0 * (after - before) / wall;
    }
    tb::bench::EndChild(pid);
  }
  const double median = tb::bench::Median(times);
  std::printf("start to first audio: %.1f ms median of %d (goal %.0f ms: %s)\n", median, kRuns,
              kGoalMs, median <= kGoalMs ? "met" : "missed");
  if (cpuPercent >= 0) {
    std::printf("CPU while playing: %.1f %% of one core over %.0f s\n", cpuPercent, kCpuSeconds);
  }
  tb::test::RemoveTree(folder);
  return 0;
}
