#pragma once
// What the benchmarks measure with: elapsed milliseconds on the steady clock, and the process's
// resident memory.
#include <chrono>
#include <fstream>

namespace tb::bench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096.0 / (1024 * 1024);
}

}  // namespace tb::bench
