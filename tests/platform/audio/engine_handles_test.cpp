// Handles: a freed or unknown handle fails every call with the handle error and touches nothing;
// freeing twice is harmless; handles are never reused; a free waits for a callback running on
// the update thread, and a callback may free its own stream.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "engine_test_sources.h"
#include "platform/audio/engine.h"
#include "platform/audio/engine_internal.h"

namespace tb::audio {
namespace {


void NoSync(Handle, Handle, uint32_t, void*) {}
void NoDsp(Handle, Handle, float*, uint32_t, void*) {}

TEST(EngineHandles, StaleHandlesFailEveryCallCleanly) {
  test::EngineSession session;
  const Handle live = CreateSourceStream(std::make_unique<test::SineSource>(44100, 2, 44100), 0);
  const Handle stale = CreateSourceStream(std::make_unique<test::SineSource>(44100, 2, 44100), 0);
  ASSERT_TRUE(FreeStream(stale));
  float value = 0;
  ChannelInfo info;
  const std::pair<const char*, std::function<bool(Handle)>> calls[] = {
      {"Play", [](Handle h) { return Play(h, false); }},
      {"Pause", [](Handle h) { return Pause(h); }},
      {"Stop", [](Handle h) { return Stop(h); }},
      {"GetActiveState", [](Handle h) { return GetActiveState(h) != ActiveState::Stopped; }},
      {"GetChannelInfo", [&](Handle h) { return GetChannelInfo(h, &info); }},
      {"GetLength", [](Handle h) { return GetLength(h) != -1; }},
      {"GetPosition", [](Handle h) { return GetPosition(h) != -1; }},
      {"SetPosition", [](Handle h) { return SetPosition(h, 0, kPosByte); }},
      {"BytesToSeconds", [](Handle h) { return BytesToSeconds(h, 8) >= 0; }},
      {"SecondsToBytes", [](Handle h) { return SecondsToBytes(h, 1) >= 0; }},
      {"GetData", [&](Handle h) { return GetData(h, &value, 4) >= 0; }},
      {"SetAttribute", [](Handle h) { return SetAttribute(h, Attribute::Volume, 0.5f); }},
      {"GetAttribute", [&](Handle h) { return GetAttribute(h, Attribute::Volume, &value); }},
      {"GetTags", [](Handle h) { return GetTags(h, TagKind::Id3v1) != nullptr; }},
      {"AddSync", [](Handle h) { return AddSync(h, 2, 0, NoSync, nullptr) != 0; }},
      {"RemoveSync", [](Handle h) { return RemoveSync(h, 1); }},
      {"AddSampleCallback", [](Handle h) { return AddSampleCallback(h, NoDsp, nullptr, 0) != 0; }},
      {"RemoveSampleCallback", [](Handle h) { return RemoveSampleCallback(h, 1); }},
      {"CreateTempoStream", [](Handle h) { return CreateTempoStream(h, kFreeSource) != 0; }},
      {"FreeStream", [](Handle h) { return FreeStream(h); }},
  };
  for (const Handle bad : {stale, Handle{0}, Handle{0xFFFFFFF0u}}) {
    for (const auto& [name, call] : calls) {
      SetLastError(Error::Ok);
      EXPECT_FALSE(call(bad)) << name;
      EXPECT_EQ(LastError(), Error::Handle) << name;
    }
  }
  // The live stream next to them is untouched.
  EXPECT_TRUE(GetChannelInfo(live, &info));
  EXPECT_EQ(GetPosition(live), 0);
  EXPECT_TRUE(FreeStream(live));
  EXPECT_FALSE(FreeStream(live));
}

TEST(EngineHandles, HandlesAreNeverReused) {
  std::set<Handle> seen;
  for (int round = 0; round < 3; ++round) {
    test::EngineSession session;
    for (int i = 0; i < 50; ++i) {
      const Handle h =
          CreateSourceStream(std::make_unique<test::SineSource>(8000, 1, 10), kStreamDecode);
      ASSERT_NE(h, 0u);
      EXPECT_TRUE(seen.insert(h).second);
      const Handle sync = AddSync(h, 2, 0, NoSync, nullptr);
      EXPECT_TRUE(seen.insert(sync).second);
      if (i % 2 == 0) FreeStream(h);
    }
  }
}

// A stream procedure that blocks until released, to catch a free in the middle of it.
struct Gate {
  std::atomic<bool> inside{false};
  std::atomic<bool> open{false};
  std::atomic<bool> returned{false};
};
uint32_t GatedProc(Handle, float* buffer, uint32_t bytes, void* user) {
  auto* gate = static_cast<Gate*>(user);
  gate->returned = false;
  gate->inside = true;
  while (!gate->open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::fill_n(buffer, bytes / 4, 0.0f);
  gate->returned = true;
  return bytes;
}

TEST(EngineHandles, FreeWaitsForTheCallbackInProgress) {
  test::EngineSession session;
  Gate gate;
  const Handle h = CreateProcStream(44100, 2, 0, GatedProc, &gate);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(Play(h, false));
  ASSERT_TRUE(tb::test::WaitUntil([&] { return gate.inside.load(); }));
  std::atomic<bool> freed{false};
  std::atomic<int> freerId{0};
  std::thread freer([&] {
    freerId = tb::test::ThisThreadId();
    EXPECT_TRUE(FreeStream(h));
    freed = true;
  });
  // The free has got as far as waiting for the procedure to return.
  ASSERT_TRUE(tb::test::WaitUntil([&] { return freerId.load() != 0 || freed.load(); }));
  std::string seen;
  const bool waits = tb::test::WaitUntilThreadSleepsOnALock(freerId, seen);
  EXPECT_FALSE(freed.load());  // still inside the procedure
  EXPECT_TRUE(waits) << "the free neither returned nor waited; it was at: " << seen;
  gate.open = true;
  freer.join();
  EXPECT_TRUE(gate.returned.load());
  EXPECT_EQ(GetActiveState(h), ActiveState::Stopped);
  EXPECT_EQ(LastError(), Error::Handle);
}

struct SelfFree {
  std::atomic<Handle> stream{0};
  std::atomic<int> calls{0};
  std::atomic<bool> freed{false};
};
uint32_t FreeingProc(Handle handle, float* buffer, uint32_t bytes, void* user) {
  auto* s = static_cast<SelfFree*>(user);
  ++s->calls;
  std::fill_n(buffer, bytes / 4, 0.0f);
  if (s->calls == 3) s->freed = FreeStream(handle);
  return bytes;
}
uint32_t CountingProc(Handle, float* buffer, uint32_t bytes, void* user) {
  ++static_cast<SelfFree*>(user)->calls;
  std::fill_n(buffer, bytes / 4, 0.0f);
  return bytes;
}
void FreeOnEnd(Handle, Handle channel, uint32_t, void* user) {
  auto* s = static_cast<SelfFree*>(user);
  s->freed = FreeStream(channel);
  ++s->calls;
}

TEST(EngineHandles, CallbacksMayFreeTheirOwnStream) {
  test::EngineSession session;
  SelfFree proc;
  const Handle p = CreateProcStream(44100, 1, 0, FreeingProc, &proc);
  ASSERT_TRUE(Play(p, false));
  ASSERT_TRUE(tb::test::WaitUntil([&] { return proc.freed.load(); }));
  // Rounds of the update thread after the free: another stream's procedure called twice more.
  SelfFree witness;
  const Handle other = CreateProcStream(44100, 1, 0, CountingProc, &witness);
  ASSERT_TRUE(Play(other, false));
  ASSERT_TRUE(tb::test::WaitUntil([&] { return witness.calls.load() >= 2; }));
  EXPECT_TRUE(FreeStream(other));
  EXPECT_EQ(proc.calls.load(), 3);
  EXPECT_FALSE(Play(p, false));
  EXPECT_EQ(LastError(), Error::Handle);

  SelfFree sync;
  const Handle s = CreateSourceStream(std::make_unique<test::SineSource>(44100, 2, 2000), 0);
  ASSERT_NE(AddSync(s, 2, 0, FreeOnEnd, &sync), 0u);
  ASSERT_TRUE(Play(s, false));
  ASSERT_TRUE(tb::test::WaitUntil([&] { return sync.calls.load() > 0; }));
  EXPECT_TRUE(sync.freed.load());
  EXPECT_FALSE(FreeStream(s));
  // The engine goes on working for others.
  const Handle next = CreateSourceStream(std::make_unique<test::SineSource>(44100, 2, 100), 0);
  EXPECT_NE(next, 0u);
}

}  // namespace
}  // namespace tb::audio

namespace tb::audio {
namespace {

// The engine's own chain stages (effects, encoder taps) are told when they stop running: when
// removed, and when their stream is freed.
void Pass(Handle, Handle, float*, uint32_t, void*) {}
// Called on the update thread when the chain was running at the removal.
void CountDetach(void* user) { ++*static_cast<std::atomic<int>*>(user); }

TEST(EngineHandles, ChainStagesAreDetachedOnceWhenRemovedOrFreed) {
  test::EngineSession session;
  const Handle h = CreateSourceStream(std::make_unique<test::SineSource>(8000, 1, 8000), 0);
  std::atomic<int> removed{0}, freed{0};
  const Handle stage = detail::AddChainStage(h, Pass, &removed, 0, CountDetach);
  ASSERT_NE(stage, 0u);
  ASSERT_NE(detail::AddChainStage(h, Pass, &freed, 5, CountDetach), 0u);
  ASSERT_TRUE(Play(h, false));
  EXPECT_TRUE(RemoveSampleCallback(h, stage));
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(freed, 0);
  ASSERT_TRUE(FreeStream(h));
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(removed, 1);
}

}  // namespace
}  // namespace tb::audio

namespace tb::audio {
namespace {

void Touch(Handle, Handle channel, float* buffer, uint32_t bytes, void*) {
  ChannelInfo info;
  if (GetChannelInfo(channel, &info) && bytes >= 4) buffer[0] *= 1.0f;
}

// Several threads open, play, seek, query and free streams at once while the update thread
// feeds them and runs their callbacks: nothing deadlocks, every call on a live handle works, and
// every handle freed by one thread fails cleanly for the others.
TEST(EngineHandles, ConcurrentUseFromSeveralThreads) {
  test::EngineSession session;
  std::atomic<Handle> shared{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        const Handle h =
            CreateSourceStream(std::make_unique<test::SineSource>(44100, 2, 44100 * 5), 0);
        if (h == 0) {
          ++failures;
          continue;
        }
        if (AddSampleCallback(h, Touch, nullptr, i % 3) == 0) ++failures;
        if (AddSync(h, 2, 0, NoSync, nullptr) == 0) ++failures;
        if (!Play(h, false)) ++failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + (i + t) % 3));
        if (!SetPosition(h, SecondsToBytes(h, 1.0 + t), kPosByte)) ++failures;
        if (GetPosition(h) < 0) ++failures;
        // Another thread's stream may be freed under us: then the handle error, nothing else.
        const Handle other = shared.exchange(h);
        if (other != 0) {
          if (!FreeStream(other) && LastError() != Error::Handle) ++failures;
        }
        if (i % 2 == 0) {
          float v = 0;
          if (!GetAttribute(h, Attribute::Volume, &v) && LastError() != Error::Handle) ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  if (const Handle last = shared.exchange(0)) FreeStream(last);
}

}  // namespace
}  // namespace tb::audio
