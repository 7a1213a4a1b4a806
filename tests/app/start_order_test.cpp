// The order of starts made together: where each start's files go, however they arrive, and the
// start times the system records.
#include "app/start_order.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// One start's order key and the files it hands over together.
struct Arrival {
  StartOrder start;
  std::vector<std::string> items;
};

// The list the arrivals make, each placed where AddStartRun says.
std::vector<std::string> ListOf(const std::vector<Arrival>& arrivals) {
  // Runs persist across arrivals, so AddStartRun can place each later arrival relative to those
  // already in the list.
  std::vector<StartRun> runs;
  std::vector<std::string> list;
  for (const Arrival& a : arrivals) {
    const size_t at = AddStartRun(runs, a.start, a.items.size());
    // The returned index is where this arrival's items go in the list built so far.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), a.items.begin(), a.items.end());
  }
  return list;
}

TEST(StartOrder, EachStartsFilesTakeThePlaceOfTheStart) {
  // Starts are keyed by start time, then by pid, so sameTickLater (same time as second, pid 503)
  // falls after second. A start time of -1 is unknown.
  const StartOrder first{10.00, 500}, second{10.02, 501}, third{10.05, 502};
  const StartOrder sameTickLater{10.02, 503}, unknown{-1, 0};
  const struct {
    const char* name;
    std::vector<Arrival> arrivals;
    std::vector<std::string> expected;
  } cases[] = {
      {"in the order they were made", {{first, {"1"}}, {second, {"2"}}, {third, {"3"}}},
       {"1", "2", "3"}},
      {"in the reverse order", {{third, {"3"}}, {second, {"2"}}, {first, {"1"}}},
       {"1", "2", "3"}},
      {"the first start's files last", {{second, {"2"}}, {third, {"3"}}, {first, {"1a", "1b"}}},
       {"1a", "1b", "2", "3"}},
      {"one start's files one by one keep their order",
       {{second, {"2a"}}, {first, {"1"}}, {second, {"2b"}}, {second, {"2c"}}},
       {"1", "2a", "2b", "2c"}},
      {"within one clock tick by process id",
       {{sameTickLater, {"4"}}, {second, {"2"}}, {first, {"1"}}}, {"1", "2", "4"}},
      {"a start of unknown time after the known ones, as it came",
       {{unknown, {"u1"}}, {second, {"2"}}, {unknown, {"u2"}}, {first, {"1"}}},
       {"1", "2", "u1", "u2"}},
  };
  // In "the first start's files last", 2 and 3 fill places 0 and 1. The first start's two files
  // are then placed at 0, giving 1a, 1b, 2, 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ListOf(c.arrivals), c.expected);
  }
}

TEST(StartOrder, TheSystemsRecordOrdersRealProcesses) {
  const StartOrder self = ThisStart();
  EXPECT_GT(self.started, 0);
  EXPECT_EQ(self.pid, static_cast<int>(getpid()));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child waits until it is killed, so its start can be read while it is alive.
  if (child == 0) {
    pause();
    _exit(0);
  }
  // The child began after this process, so its start must order later.
  const StartOrder later = StartOfProcess(static_cast<int>(child));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(MadeBefore(self, later));
  EXPECT_FALSE(MadeBefore(later, self));
  // The order is strict: no start is made before itself.
  EXPECT_FALSE(MadeBefore(self, self));
  // Once the child has been reaped, its start time reads as negative.
  EXPECT_LT(StartOfProcess(static_cast<int>(child)).started, 0) << "a process that is gone";
}

}  // namespace
