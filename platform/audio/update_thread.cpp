// The update thread: in rounds (how often is said below) it visits the channels that need it, one
// at a time under the channel's claim, and
//  - refills a playing stream's buffer from its source (the sample callbacks run here);
//  - ends a stream whose last frame has been heard (state Stopped, End syncs);
//  - turns a source's events into Meta and Download syncs.
// A channel busy on another thread is skipped until the next round, and the table lock is never
// held while the channel's work runs.
//
// While streams play it wakes when the first of their buffers has room for a refill, at least
// once an update period, and every round for a stream that is ending (its end is told within a
// round of being heard), starved or stalled.
//
// It also lets the program sleep while nothing plays: a while after the last stream stopped
// playing it stops the output device, and it starts it again, once the buffers of a stream that
// begins to play are filled, before its first sound. With no stream playing it wakes only when
// asked to (a play, a seek, a new sync) or, for channels whose events are watched, a few times
// a second.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>

#include "platform/audio/engine_internal.h"

namespace tb::audio::detail {
namespace {

using Clock = std::chrono::steady_clock;
// The shortest round while a stream plays: an end is told within it of being heard.
constexpr auto kRound = std::chrono::milliseconds(10);
constexpr auto kEventRound = std::chrono::milliseconds(250);  // events of channels not playing
// The output runs on this long after the last sound: what was inside the device plays out, and
// a pause or a move to the next item does not stop and start it.
constexpr auto kOutputLinger = std::chrono::seconds(2);
constexpr auto kResumeRetry = std::chrono::seconds(1);  // after the device would not start

struct UpdateThread {
  std::mutex mutex;
  std::condition_variable wake;
  bool woken = false;
  bool quit = false;
  std::thread thread;
  std::atomic<std::thread::id> id;
  // The update thread's own: whether the output runs, when a stream last played, when a
  // device that would not start is tried again.
  bool outputRunning = true;
  Clock::time_point lastSound;
  Clock::time_point nextTry;
};
UpdateThread g_update;

bool NeedsService(const Channel& c) {
  if (c.wantsEvents.load(std::memory_order_relaxed)) return true;
  return c.play != nullptr &&
         c.play->state.load(std::memory_order_relaxed) == static_cast<int>(ActiveState::Playing);
}

// The next channel after `after` that needs the update thread, claimed; null when none is left.
// Sets *busy when one that needs it was held by another thread.
Channel* ClaimNext(Handle* after, bool* busy) {
  EngineState& e = Engine();
  std::lock_guard lock(e.mutex);
  for (auto it = e.channels.upper_bound(*after); it != e.channels.end(); ++it) {
    *after = it->first;
    Channel& c = *it->second;
    if (!NeedsService(c)) continue;
    if (c.slot->claim->TryAcquire()) return &c;
    *busy = true;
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

// How long a playing stream can be left alone: until its buffer has room for a refill (the
// frames it still holds at the rate the mixer takes them), within [kRound, update period].
Clock::duration PlayingWait(const PlayState& p) {
  const Clock::duration longest = std::chrono::milliseconds(ConfigValue(ConfigId::UpdatePeriodMs));
  const int64_t frames = FramesBeforeTopUp(p);
  const double perSecond = p.step.load(std::memory_order_relaxed) * Engine().outputRate;
  if (frames <= 0 || !(perSecond > 0)) return kRound;
  const auto wait = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(static_cast<double>(frames) / perSecond));
  return std::clamp<Clock::duration>(wait, kRound, std::max<Clock::duration>(longest, kRound));
}

// Services the channel; returns how long it may be left alone (Clock::duration::max() when it
// does not play).
Clock::duration Service(Channel& c) {
  constexpr Clock::duration kNotPlaying = Clock::duration::max();
  if (c.wantsEvents.load(std::memory_order_relaxed)) {
    const uint32_t events = c.slot->source->TakeEvents();
    if (events & kSourceEventMeta) FireSyncs(c, SyncKind::Meta, 0);
    if ((events & kSourceEventDownloaded) && !c.dead.load()) FireSyncs(c, SyncKind::Download, 0);
  }
  if (c.dead.load() || c.play == nullptr) return kNotPlaying;
  if (c.play->state.load(std::memory_order_relaxed) != static_cast<int>(ActiveState::Playing)) {
    return kNotPlaying;
  }
  TopUpPlayback(c);
  if (c.dead.load()) return kNotPlaying;
  EndIfHeard(c);
  return PlayingWait(*c.play);
}

struct Activity {
  bool playing = false;  // some stream plays: the output must run
  bool events = false;   // some channel's events are watched
};

Activity Survey() {
  Activity activity;
  EngineState& e = Engine();
  std::lock_guard lock(e.mutex);
  for (const auto& [handle, channel] : e.channels) {
    if (channel->wantsEvents.load(std::memory_order_relaxed)) activity.events = true;
    if (channel->play != nullptr && channel->play->state.load(std::memory_order_relaxed) ==
                                        static_cast<int>(ActiveState::Playing)) {
      activity.playing = true;
    }
  }
  return activity;
}

// Starts or stops the output for what now plays; the longest the thread may sleep before it
// must look again (Clock::duration::max(): until woken). `playingWait`: how long the streams
// just serviced may be left alone.
Clock::duration KeepOutputFor(const Activity& activity, Clock::duration playingWait) {
  UpdateThread& u = g_update;
  const Clock::time_point now = Clock::now();
  if (activity.playing) {
    u.lastSound = now;
    if (!u.outputRunning && now >= u.nextTry) {
      u.outputRunning = ResumeOutput();
      if (!u.outputRunning) u.nextTry = now + kResumeRetry;
    }
    if (!u.outputRunning) return kResumeRetry;
    // A stream that began to play after its turn in the round is looked at in the next one.
    return playingWait == Clock::duration::max() ? Clock::duration(kRound) : playingWait;
  }
  if (u.outputRunning && now - u.lastSound >= kOutputLinger) {
    SuspendOutput();
    u.outputRunning = false;
  }
  Clock::duration wait = activity.events ? Clock::duration(kEventRound) : Clock::duration::max();
  if (u.outputRunning) wait = std::min<Clock::duration>(wait, u.lastSound + kOutputLinger - now);
  return wait;
}

void Run() {
  // Named, so that what it costs can be told apart from the other threads (/proc/PID/task).
  pthread_setname_np(pthread_self(), "tb-audio-update");
  g_update.id.store(std::this_thread::get_id());
  WatchFirstAudio();
  std::unique_lock lock(g_update.mutex);
  while (!g_update.quit) {
    lock.unlock();
    Handle after = 0;
    bool busy = false;
    Clock::duration playingWait = Clock::duration::max();
    while (Channel* c = ClaimNext(&after, &busy)) {
      playingWait = std::min(playingWait, Service(*c));
      c->slot->claim->Release();
    }
    if (busy) playingWait = kRound;  // skipped this time: looked at again soon
    WriteFirstAudioLog();
    const Clock::duration wait = KeepOutputFor(Survey(), playingWait);
    lock.lock();
    const auto woken = [] { return g_update.woken || g_update.quit; };
    if (wait == Clock::duration::max()) {
      g_update.wake.wait(lock, woken);
    } else {
      g_update.wake.wait_for(lock, wait, woken);
    }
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
  g_update.outputRunning = false;  // InitEngine leaves it stopped until the first sound
  g_update.lastSound = Clock::now();
  g_update.nextTry = {};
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
