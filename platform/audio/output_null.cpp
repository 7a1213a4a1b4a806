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
  Clock::time_point start;
  std::atomic<int64_t> rendered{0};  // frames
  std::mutex mutex;
  std::condition_variable wake;
  bool quit = false;
  std::thread thread;
};

// Frames whose moment has come since the start.
int64_t ElapsedFrames(const NullOutput& out, Clock::time_point now) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - out.start).count();
  return static_cast<int64_t>((static_cast<__int128>(ns) * out.rate) / 1000000000);
}

void Run(NullOutput* out) {
  std::unique_lock lock(out->mutex);
  while (!out->quit) {
    const int64_t due = ElapsedFrames(*out, Clock::now()) + out->periodFrames;
    lock.unlock();
    int64_t rendered = out->rendered.load();
    while (rendered < due) {
      const int n = static_cast<int>(std::min<int64_t>(due - rendered, out->periodFrames));
      MixerRender(out->scratch.data(), n);
      rendered += n;
      out->rendered.store(rendered);
    }
    lock.lock();
    out->wake.wait_for(lock, std::chrono::milliseconds(kPeriodMs), [out] { return out->quit; });
  }
}

bool Open(const std::string&, int rate, void** priv, Error* error) {
  auto* out = new NullOutput;
  out->rate = rate;
  out->periodFrames = rate * kPeriodMs / 1000;
  out->scratch.assign(static_cast<size_t>(out->periodFrames) * kOutputChannels, 0.0f);
  out->start = Clock::now();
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

}  // namespace

const OutputBackend kNullOutput = {"null", Open, Close, PlayedFrames};

}  // namespace tb::audio::detail
