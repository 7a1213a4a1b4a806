// Playing streams on the null output (device 0) and on SDL's dummy driver: the end sync fires
// once, after the last frame has been heard (not when it was decoded); pause keeps the position;
// seeking while playing or paused lands on the frame asked for; the sample callbacks run on the
// update thread in priority order; while nothing plays the engine's threads sleep.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine_test_sources.h"
#include "platform/audio/engine.h"

namespace tb::audio {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;

struct EndWatch {
  std::atomic<int> fired{0};
  std::atomic<int64_t> positionAtEnd{-1};
  std::atomic<int64_t> decodedAtEnd{-1};
  Clock::time_point at;
  std::thread::id thread;
  std::mutex mutex;
};

void OnEnd(Handle, Handle channel, uint32_t, void* user) {
  auto* w = static_cast<EndWatch*>(user);
  std::lock_guard lock(w->mutex);
  w->at = Clock::now();
  w->thread = std::this_thread::get_id();
  w->positionAtEnd = GetPosition(channel);
  ++w->fired;
}

class EnginePlayback : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_TRUE(InitEngine(GetParam(), kRate)) << static_cast<int>(LastError());
  }
  void TearDown() override { FreeEngine(); }
};

TEST_P(EnginePlayback, EndSyncFiresOnceAfterTheLastFrameIsHeard) {
  const int64_t frames = kRate / 2;
  const Handle h = CreateSourceStream(std::make_unique<test::SineSource>(kRate, 2, frames), 0);
  ASSERT_NE(h, 0u);
  EndWatch watch;
  ASSERT_NE(AddSync(h, static_cast<uint32_t>(SyncKind::End), 0, OnEnd, &watch), 0u);
  const auto start = Clock::now();
  ASSERT_TRUE(Play(h, false));
  EXPECT_EQ(GetActiveState(h), ActiveState::Playing);
  ASSERT_TRUE(tb::test::WaitUntil([&] { return watch.fired.load() > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(watch.fired.load(), 1);
  std::lock_guard lock(watch.mutex);
  // Half a second of audio cannot have been heard in less. (Slack for the first block, and for
  // SDL's dummy driver, whose clock runs a few percent fast: it waits whole milliseconds.)
  EXPECT_GE(watch.at - start, std::chrono::milliseconds(440));
  EXPECT_EQ(watch.positionAtEnd.load(), frames * 8);
  EXPECT_NE(watch.thread, std::this_thread::get_id());
  EXPECT_EQ(GetActiveState(h), ActiveState::Stopped);
  EXPECT_EQ(GetPosition(h), frames * 8);
}

TEST_P(EnginePlayback, PauseKeepsThePositionAndPlayResumesThere) {
  const Handle h = CreateSourceStream(std::make_unique<test::SineSource>(kRate, 2, kRate * 10), 0);
  ASSERT_TRUE(Play(h, false));
  ASSERT_TRUE(tb::test::WaitUntil([&] { return GetPosition(h) >= SecondsToBytes(h, 0.2); }));
  ASSERT_TRUE(Pause(h));
  EXPECT_EQ(GetActiveState(h), ActiveState::Paused);
  EXPECT_FALSE(Pause(h));
  EXPECT_EQ(LastError(), Error::Already);
  // Whatever was inside the device when paused plays out; then the position stands still.
  int64_t paused = GetPosition(h);
  ASSERT_TRUE(tb::test::WaitUntil([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int64_t before = std::exchange(paused, GetPosition(h));
    return before == paused;
  })) << "the position still moved after the pause, at byte " << paused;
  EXPECT_GE(paused, SecondsToBytes(h, 0.2));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(GetPosition(h), paused);
  ASSERT_TRUE(Play(h, false));
  ASSERT_TRUE(tb::test::WaitUntil([&] { return GetPosition(h) > paused; }));
  EXPECT_LT(GetPosition(h), paused + SecondsToBytes(h, 5.0));
  ASSERT_TRUE(Stop(h));
  EXPECT_EQ(GetActiveState(h), ActiveState::Stopped);
  EXPECT_FALSE(Pause(h));
  EXPECT_EQ(LastError(), Error::NoPlay);
}

TEST_P(EnginePlayback, SeekLandsOnTheFrameAskedFor) {
  const Handle h = CreateSourceStream(std::make_unique<test::SineSource>(kRate, 1, kRate * 20), 0);
  ASSERT_TRUE(Play(h, false));
  ASSERT_TRUE(tb::test::WaitUntil([&] { return GetPosition(h) > 0; }));
  ASSERT_TRUE(Pause(h));
  // Paused: the position is exactly the frame asked for.
  ASSERT_TRUE(SetPosition(h, SecondsToBytes(h, 7.25), kPosByte | kPosFlush));
  EXPECT_EQ(GetPosition(h), SecondsToBytes(h, 7.25));
  // Playing: from there on, never before it, and what was buffered before the seek is gone.
  ASSERT_TRUE(Play(h, false));
  const auto seekAt = Clock::now();
  ASSERT_TRUE(SetPosition(h, SecondsToBytes(h, 12.0), kPosByte));
  EXPECT_EQ(GetPosition(h), SecondsToBytes(h, 12.0));
  ASSERT_TRUE(tb::test::WaitUntil([&] { return GetPosition(h) > SecondsToBytes(h, 12.1); }));
  const double elapsed = std::chrono::duration<double>(Clock::now() - seekAt).count();
  EXPECT_LE(BytesToSeconds(h, GetPosition(h)), 12.0 + elapsed + 0.005);
  // Restart goes back to the start.
  ASSERT_TRUE(Play(h, true));
  EXPECT_LT(GetPosition(h), SecondsToBytes(h, 1.0));
}

struct Order {
  std::mutex mutex;
  std::vector<int> calls;
  std::thread::id thread;
  std::atomic<int> blocks{0};
};
struct OrderTag {
  Order* order;
  int id;
};
void Note(Handle, Handle, float*, uint32_t, void* user) {
  auto* t = static_cast<OrderTag*>(user);
  std::lock_guard lock(t->order->mutex);
  if (t->order->calls.size() < 30) t->order->calls.push_back(t->id);
  t->order->thread = std::this_thread::get_id();
  if (t->id == 1) ++t->order->blocks;
}

TEST_P(EnginePlayback, SampleCallbacksRunOnTheUpdateThreadByPriority) {
  const Handle h = CreateSourceStream(std::make_unique<test::SineSource>(kRate, 2, kRate * 5), 0);
  Order order;
  OrderTag low{&order, 3}, high{&order, 1}, middle{&order, 2};
  ASSERT_NE(AddSampleCallback(h, Note, &low, -2000000000), 0u);
  ASSERT_NE(AddSampleCallback(h, Note, &high, 10), 0u);
  ASSERT_NE(AddSampleCallback(h, Note, &middle, 0), 0u);
  ASSERT_TRUE(Play(h, false));
  ASSERT_TRUE(tb::test::WaitUntil([&] { return order.blocks.load() >= 3; }));
  ASSERT_TRUE(FreeStream(h));
  std::lock_guard lock(order.mutex);
  ASSERT_GE(order.calls.size(), 9u);
  for (size_t i = 0; i + 2 < order.calls.size(); i += 3) {
    EXPECT_EQ(order.calls[i], 1);
    EXPECT_EQ(order.calls[i + 1], 2);
    EXPECT_EQ(order.calls[i + 2], 3);
  }
  EXPECT_NE(order.thread, std::this_thread::get_id());
}

// Context switches so far of every thread of this process but the calling one.
int64_t OtherThreadsSwitches() {
  int64_t total = 0;
  const std::string self = std::to_string(gettid());
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("voluntary_ctxt_switches") ||
          line.starts_with("nonvoluntary_ctxt_switches")) {
        total += std::stoll(line.substr(line.find(':') + 1));
      }
    }
  }
  return total;
}

TEST_P(EnginePlayback, WhileNothingPlaysTheEngineSleepsAndPlayGoesOnFromThePause) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer's own thread wakes ten times a second in every process";
#endif
  const Handle h = CreateSourceStream(std::make_unique<test::SineSource>(kRate, 2, kRate * 60), 0);
  ASSERT_TRUE(Play(h, false));
  ASSERT_TRUE(tb::test::WaitUntil([&] { return GetPosition(h) >= SecondsToBytes(h, 0.2); }));
  ASSERT_TRUE(Pause(h));
  // A little after the last sound the output stops: then a whole second passes with (nearly)
  // no thread of the engine waking up. Running, the output and the update thread wake some
  // thirty times a second.
  bool quiet = false;
  for (int second = 0; second < 8 && !quiet; ++second) {
    const int64_t before = OtherThreadsSwitches();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    quiet = OtherThreadsSwitches() - before <= 3;
  }
  EXPECT_TRUE(quiet) << "the engine's threads went on waking while nothing played";
  const int64_t paused = GetPosition(h);
  EXPECT_GE(paused, SecondsToBytes(h, 0.2));
  const auto playAt = Clock::now();
  ASSERT_TRUE(Play(h, false));
  ASSERT_TRUE(tb::test::WaitUntil([&] { return GetPosition(h) > paused; }));
  // On from where it paused: no more than the time since Play has been heard.
  const double elapsed = std::chrono::duration<double>(Clock::now() - playAt).count();
  EXPECT_LE(BytesToSeconds(h, GetPosition(h)), BytesToSeconds(h, paused) + elapsed + 0.005);
  EXPECT_EQ(GetActiveState(h), ActiveState::Playing);
}

INSTANTIATE_TEST_SUITE_P(Devices, EnginePlayback, ::testing::Values(0, -1),
                         [](const auto& info) { return info.param == 0 ? "NoSound" : "SdlDummy"; });

}  // namespace
}  // namespace tb::audio
