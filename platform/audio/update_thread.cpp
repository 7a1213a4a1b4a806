// The update thread: every few milliseconds it visits the channels that need it, one at a time
// under the channel's claim, and
//  - refills a playing stream's buffer from its source (the sample callbacks run here);
//  - ends a stream whose last frame has been heard (state Stopped, End syncs);
//  - turns a source's events into Meta and Download syncs.
// A channel busy on another thread is skipped until the next round, and the table lock is never
// held while the channel's work runs.
#include <chrono>
#include <condition_variable>

#include "platform/audio/engine_internal.h"

namespace tb::audio::detail {
namespace {

constexpr auto kRound = std::chrono::milliseconds(10);

struct UpdateThread {
  std::mutex mutex;
  std::condition_variable wake;
  bool woken = false;
  bool quit = false;
  std::thread thread;
  std::atomic<std::thread::id> id;
};
UpdateThread g_update;

bool NeedsService(const Channel& c) {
  if (c.wantsEvents.load(std::memory_order_relaxed)) return true;
  return c.play != nullptr &&
         c.play->state.load(std::memory_order_relaxed) == static_cast<int>(ActiveState::Playing);
}

// The next channel after `after` that needs the update thread, claimed; null when none is left.
Channel* ClaimNext(Handle* after) {
  EngineState& e = Engine();
  std::lock_guard lock(e.mutex);
  for (auto it = e.channels.upper_bound(*after); it != e.channels.end(); ++it) {
    *after = it->first;
    Channel& c = *it->second;
    if (NeedsService(c) && c.slot->claim->TryAcquire()) return &c;
  }
  return nullptr;
}

void EndIfHeard(Channel& c) {
  PlayState& p = *c.play;
  const uint64_t generation = p.generation.load(std::memory_order_acquire);
  if (p.drainedGeneration.load(std::memory_order_acquire) != generation) return;
  if (p.endFiredGeneration == generation) return;
  if (OutputPlayedFrames() < p.endOutputFrame.load(std::memory_order_relaxed)) return;
  p.endFiredGeneration = generation;
  p.state.store(static_cast<int>(ActiveState::Stopped), std::memory_order_release);
  FireSyncs(c, SyncKind::End, 0);
}

void Service(Channel& c) {
  if (c.wantsEvents.load(std::memory_order_relaxed)) {
    const uint32_t events = c.slot->source->TakeEvents();
    if (events & kSourceEventMeta) FireSyncs(c, SyncKind::Meta, 0);
    if ((events & kSourceEventDownloaded) && !c.dead.load()) FireSyncs(c, SyncKind::Download, 0);
  }
  if (c.dead.load() || c.play == nullptr) return;
  if (c.play->state.load(std::memory_order_relaxed) != static_cast<int>(ActiveState::Playing)) return;
  TopUpPlayback(c);
  if (!c.dead.load()) EndIfHeard(c);
}

void Run() {
  g_update.id.store(std::this_thread::get_id());
  WatchFirstAudio();
  std::unique_lock lock(g_update.mutex);
  while (!g_update.quit) {
    lock.unlock();
    Handle after = 0;
    while (Channel* c = ClaimNext(&after)) {
      Service(*c);
      c->slot->claim->Release();
    }
    WriteFirstAudioLog();
    lock.lock();
    g_update.wake.wait_for(lock, kRound, [] { return g_update.woken || g_update.quit; });
    g_update.woken = false;
  }
}

}  // namespace

void WakeUpdateThread() {
  {
    std::lock_guard lock(g_update.mutex);
    g_update.woken = true;
  }
  g_update.wake.notify_one();
}

bool StartUpdateThread() {
  g_update.quit = false;
  g_update.woken = false;
  try {
    g_update.thread = std::thread(Run);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void StopUpdateThread() {
  {
    std::lock_guard lock(g_update.mutex);
    g_update.quit = true;
  }
  g_update.wake.notify_one();
  if (g_update.thread.joinable()) g_update.thread.join();
  g_update.id.store(std::thread::id());
}

bool OnUpdateThread() { return std::this_thread::get_id() == g_update.id.load(); }

}  // namespace tb::audio::detail
