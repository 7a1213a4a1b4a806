// Start order: the process start time from /proc and the runs of a list made of several starts.
#include "app/start_order.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

bool MadeBefore(const StartOrder& a, const StartOrder& b) {
  if ((a.started < 0) != (b.started < 0)) return b.started < 0;
  if (a.started != b.started) return a.started < b.started;
  return a.pid < b.pid;
}

StartOrder StartOfProcess(int pid) {
  StartOrder order;
  order.pid = pid;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t nameEnd = text.rfind(')');  // the command name may hold spaces and parentheses
  if (nameEnd == std::string::npos) return order;
  std::istringstream fields(text.substr(nameEnd + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) order.started = std::strtod(field.c_str(), nullptr) / sysconf(_SC_CLK_TCK);
  }
  return order;
}

StartOrder ThisStart() { return StartOfProcess(static_cast<int>(getpid())); }

size_t AddStartRun(std::vector<StartRun>& runs, const StartOrder& start, size_t count) {
  size_t index = 0;
  auto run = runs.begin();
  while (run != runs.end() && !MadeBefore(start, run->start)) {
    index += run->count;
    ++run;
  }
  runs.insert(run, StartRun{start, count});
  return index;
}
