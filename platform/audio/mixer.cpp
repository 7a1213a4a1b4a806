// The mixer: called by the output backend on its thread for every block of output frames. For
// each playing stream it reads the stream's ring, resamples it to the output rate at the stream's
// Frequency (cubic Hermite interpolation; a plain copy at the output's own rate), folds its
// channels into stereo, applies its volume and adds it to the block. The finished block is
// saturated to full scale, so an amplified or summed signal above it is clipped, never wrapped,
// wherever it becomes integers (the device, a recording).
//
// It takes no lock, allocates nothing and calls nothing outside the engine. Streams join and
// leave through a fixed table of slots; a stream leaving waits for the render call in progress
// (the epoch is odd while one runs), so the mixer never reads a stream that is gone.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/audio/engine_internal.h"
#include "platform/audio/output.h"

namespace tb::audio::detail {
namespace {

std::atomic<PlayState*> g_slots[kMixSlots];
std::atomic<uint64_t> g_epoch{0};
std::atomic<int64_t> g_rendered{0};  // output frames

const float* FrameAt(const PlayState& p, uint64_t pos) {
  return &p.ring[static_cast<size_t>(pos % p.capacity) * static_cast<size_t>(p.channels)];
}

void Accumulate(const PlayState& p, const float* x, float g, float* out) {
  if (p.channels == 1) {
    out[0] += x[0] * g;
    out[1] += x[0] * g;
  } else if (p.channels == 2) {
    out[0] += x[0] * g;
    out[1] += x[1] * g;
  } else {
    float left = 0, right = 0;
    const int n = std::min(p.channels, kMaxMappedChannels);
    for (int c = 0; c < n; ++c) {
      left += p.mapLeft[c] * x[c];
      right += p.mapRight[c] * x[c];
    }
    out[0] += left * g;
    out[1] += right * g;
  }
}

float Hermite(float xm1, float x0, float x1, float x2, float t) {
  const float c1 = 0.5f * (x1 - xm1);
  const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
  const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
  return ((c3 * t + c2) * t + c1) * t + x0;
}

void RecordHistory(PlayState& p, int64_t firstFrame, double firstPos, int produced, double endPos,
                   double step, bool newRun) {
  // Sequence lock: odd while writing. Release stores, so a reader that sees any new value also
  // sees the odd count and tries again.
  const uint32_t seq = p.historySeq.load(std::memory_order_relaxed);
  p.historySeq.store(seq + 1, std::memory_order_relaxed);
  if (newRun) {
    p.runStartFrame.store(firstFrame, std::memory_order_release);
    p.runStartPos.store(firstPos, std::memory_order_release);
  }
  p.lastFrame.store(firstFrame + produced, std::memory_order_release);
  p.lastPos.store(endPos, std::memory_order_release);
  p.lastStep.store(step, std::memory_order_release);
  p.historySeq.store(seq + 2, std::memory_order_release);
}

void MixStream(PlayState& p, float* out, int frames, int64_t firstFrame) {
  if (p.state.load(std::memory_order_acquire) != static_cast<int>(ActiveState::Playing)) return;
  const uint64_t generation = p.generation.load(std::memory_order_acquire);
  bool newRun = p.started.exchange(false, std::memory_order_acq_rel);
  if (generation != p.mixerGeneration) {
    p.mixerGeneration = generation;
    p.fraction = 0;
    newRun = true;
  }
  if (p.drainedGeneration.load(std::memory_order_acquire) == generation) return;
  if (p.stalled.load(std::memory_order_acquire)) return;

  const bool ended = p.sourceEnded.load(std::memory_order_acquire);
  const uint64_t write = p.writePos.load(std::memory_order_acquire);
  uint64_t pos = std::max(p.readPos.load(std::memory_order_relaxed),
                          p.discardTo.load(std::memory_order_acquire));
  if (pos > p.readPos.load(std::memory_order_relaxed)) p.fraction = 0;
  const double step = p.step.load(std::memory_order_relaxed);
  const float target = p.gain.load(std::memory_order_relaxed);
  // Volume changes glide over a block while the stream plays on; a stream that starts (or
  // resumes) begins at its volume, so a stream muted before it plays stays silent.
  const bool continuing = !newRun && p.lastFrame.load(std::memory_order_relaxed) == firstFrame;
  float g = continuing ? p.appliedGain : target;
  const float dg = (target - g) / static_cast<float>(frames);
  const double firstPos = static_cast<double>(pos) + p.fraction;

  int i = 0;
  if (step == 1.0 && p.fraction == 0) {
    for (; i < frames && pos < write; ++i, ++pos) {
      Accumulate(p, FrameAt(p, pos), g, out + 2 * i);
      g += dg;
    }
  } else {
    static const float kSilence[kMaxMappedChannels] = {};
    const int n = std::min(p.channels, kMaxMappedChannels);
    float y[kMaxMappedChannels];
    double frac = p.fraction;
    for (; i < frames; ++i) {
      if (pos >= write || (!ended && pos + 2 >= write)) break;
      const float* xm1 = FrameAt(p, pos > 0 ? pos - 1 : pos);
      const float* x0 = FrameAt(p, pos);
      const float* x1 = pos + 1 < write ? FrameAt(p, pos + 1) : kSilence;
      const float* x2 = pos + 2 < write ? FrameAt(p, pos + 2) : kSilence;
      const float t = static_cast<float>(frac);
      for (int c = 0; c < n; ++c) y[c] = Hermite(xm1[c], x0[c], x1[c], x2[c], t);
      Accumulate(p, y, g, out + 2 * i);
      g += dg;
      frac += step;
      const auto advance = static_cast<uint64_t>(frac);
      pos += advance;
      frac -= static_cast<double>(advance);
    }
    p.fraction = frac;
  }
  p.appliedGain = i == frames ? target : g;

  if (i > 0) {
    RecordHistory(p, firstFrame, firstPos, i, static_cast<double>(pos) + p.fraction, step,
                  !continuing);
    p.readPos.store(pos, std::memory_order_release);
  } else if (pos != p.readPos.load(std::memory_order_relaxed)) {
    p.readPos.store(pos, std::memory_order_release);
  }

  if (pos >= write) {
    if (ended) {
      p.endOutputFrame.store(firstFrame + i, std::memory_order_relaxed);
      p.drainedGeneration.store(generation, std::memory_order_release);
    } else if (p.starved.load(std::memory_order_acquire)) {
      p.stalled.store(true, std::memory_order_release);
    }
  }
}

// Full scale at most; NaN, which no converter to integers takes, becomes -1.
// Plain comparisons, which the compiler turns into vector min and max: std::fmin and std::fmax
// stay calls into the maths library, two a sample. A NaN comes out at full scale.
void Saturate(float* out, int samples) {
  for (int i = 0; i < samples; ++i) out[i] = std::max(-1.0f, std::min(1.0f, out[i]));
}

}  // namespace

void MixerRender(float* out, int frames) {
  g_epoch.fetch_add(1);  // odd: a render runs
  std::memset(out, 0, sizeof(float) * static_cast<size_t>(frames) * kOutputChannels);
  const int64_t first = g_rendered.load(std::memory_order_relaxed);
  for (auto& slot : g_slots) {
    PlayState* p = slot.load();
    if (p != nullptr) MixStream(*p, out, frames, first);
  }
  Saturate(out, frames * kOutputChannels);
  NoteRenderedBlock(out, frames);
  g_rendered.store(first + frames, std::memory_order_release);
  g_epoch.fetch_add(1);
}

int64_t MixerRenderedFrames() { return g_rendered.load(std::memory_order_acquire); }

bool AddToMixer(PlayState& play) {
  if (play.mixSlot >= 0) return true;
  for (int i = 0; i < kMixSlots; ++i) {
    PlayState* expected = nullptr;
    if (g_slots[i].compare_exchange_strong(expected, &play)) {
      play.mixSlot = i;
      return true;
    }
  }
  return false;
}

void RemoveFromMixer(PlayState& play) {
  if (play.mixSlot < 0) return;
  g_slots[play.mixSlot].store(nullptr);
  play.mixSlot = -1;
  const uint64_t epoch = g_epoch.load();
  if ((epoch & 1) == 0) return;
  // A render call may still hold the stream: wait for it to end (bounded, in case the output
  // thread died inside the device's driver).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (g_epoch.load() == epoch && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void ResetMixer() {
  for (auto& slot : g_slots) slot.store(nullptr);
  g_rendered.store(0);
}

}  // namespace tb::audio::detail
