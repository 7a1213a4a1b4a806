// The "No sound" output (device 0). It does not drop audio on the floor: it simulates an ideal
// sound card whose clock is the system's monotonic clock. A thread renders one period ahead of
// real time, and a frame counts as heard once its moment has passed, so positions, ends and syncs
// behave as on real hardware, also where no audio system exists.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/audio/engine_internal.h"
#include "platform/audio/output.h"

namespace tb::audio::detail {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPeriodMs = 10;

struct NullOutput {
  int rate = 0;                 // frames per second
  int periodFrames = 0;         // frames rendered per wake-up
  std::vector<float> scratch;   // one period of stereo frames
  // The clock's moment of frame 0, in steady-clock nanoseconds; moved on by a resume, so the
  // time spent suspended is not counted.
  std::atomic<int64_t> startNs{0};
  std::atomic<int64_t> rendered{0};  // frames
  std::mutex mutex;
  std::condition_variable wake;
  bool quit = false;
  bool suspended = false;
  std::thread thread;
};

int64_t SteadyNs(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Frames whose moment has come since the start.
int64_t ElapsedFrames(const NullOutput& out, Clock::time_point now) {
  const int64_t ns = SteadyNs(now) - out.startNs.load(std::memory_order_acquire);
  return static_cast<int64_t>((static_cast<__int128>(ns) * out.rate) / 1000000000);
}

void Run(NullOutput* out) {
  std::unique_lock lock(out->mutex);
  while (!out->quit) {
    if (out->suspended) {
      out->wake.wait(lock, [out] { return out->quit || !out->suspended; });
      continue;
    }
    // Rendered under the lock, so a suspend or close returns once no render runs.
    const int64_t due = ElapsedFrames(*out, Clock::now()) + out->periodFrames;
    int64_t rendered = out->rendered.load();
    while (rendered < due) {
      const int n = static_cast<int>(std::min<int64_t>(due - rendered, out->periodFrames));
      MixerRender(out->scratch.data(), n);
      rendered += n;
      out->rendered.store(rendered);
    }
    out->wake.wait_for(lock, std::chrono::milliseconds(kPeriodMs),
                       [out] { return out->quit || out->suspended; });
  }
}

bool Open(const std::string&, int rate, void** priv, Error* error) {
  auto* out = new NullOutput;
  out->rate = rate;
  out->periodFrames = rate * kPeriodMs / 1000;
  out->scratch.assign(static_cast<size_t>(out->periodFrames) * kOutputChannels, 0.0f);
  out->suspended = true;
  try {
    out->thread = std::thread(Run, out);
  } catch (const std::system_error&) {
    delete out;
    *error = Error::Start;
    return false;
  }
  *priv = out;
  return true;
}

void Close(void* priv) {
  auto* out = static_cast<NullOutput*>(priv);
  {
    std::lock_guard lock(out->mutex);
    out->quit = true;
  }
  out->wake.notify_all();
  out->thread.join();
  delete out;
}

int64_t PlayedFrames(void* priv) {
  const auto* out = static_cast<NullOutput*>(priv);
  return std::min(out->rendered.load(), ElapsedFrames(*out, Clock::now()));
}

void Suspend(void* priv) {
  auto* out = static_cast<NullOutput*>(priv);
  {
    std::lock_guard lock(out->mutex);
    out->suspended = true;
  }
  out->wake.notify_all();
}

bool Resume(void* priv, Error*) {
  auto* out = static_cast<NullOutput*>(priv);
  {
    std::lock_guard lock(out->mutex);
    if (!out->suspended) return true;
    out->suspended = false;
    // The clock goes on from the last frame rendered: all of it has been heard.
    const int64_t rendered = out->rendered.load();
    out->startNs.store(SteadyNs(Clock::now()) - rendered * 1000000000 / out->rate,
                       std::memory_order_release);
  }
  out->wake.notify_all();
  return true;
}

}  // namespace

const OutputBackend kNullOutput = {"null", Open, Close, PlayedFrames, Suspend, Resume};

}  // namespace tb::audio::detail
