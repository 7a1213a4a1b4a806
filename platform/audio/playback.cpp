// A playable stream's buffer: the update thread reads the source into the ring (running the
// sample callbacks on each block), the mixer drains it. Alongside, a small map from ring
// positions to the source's timeline turns what the mixer has consumed, less what is still inside
// the output device, into the position being heard, also through the tempo stream, whose frames
// stand for a varying stretch of its source.
#include <algorithm>
#include <cmath>

#include "platform/audio/engine_internal.h"

namespace tb::audio::detail {
namespace {

constexpr int64_t kBlockFrames = 1024;
constexpr double kMaxBufferedStep = 4.0;  // the ring holds a full buffer up to 4 x speed

void FoldToStereo(PlayState& p) {
  const int n = std::min(p.channels, kMaxMappedChannels);
  if (p.channels <= 2) return;
  // Front pair as it is, centre (and LFE) into both sides at -3 dB, further pairs to their side.
  for (int c = 0; c < n; ++c) {
    if (c == 0) {
      p.mapLeft[c] = 1.0f;
    } else if (c == 1) {
      p.mapRight[c] = 1.0f;
    } else if (c == 2 || c == 3) {
      p.mapLeft[c] = p.mapRight[c] = 0.7071f;
    } else if (c % 2 == 0) {
      p.mapLeft[c] = 0.7071f;
    } else {
      p.mapRight[c] = 0.7071f;
    }
  }
}

uint64_t ConsumerPos(const PlayState& p) {
  return std::max(p.readPos.load(std::memory_order_acquire),
                  p.discardTo.load(std::memory_order_acquire));
}

void AppendMarker(PlayState& p, uint64_t ringEnd, double timelineEnd, double slope) {
  std::lock_guard lock(p.markerMutex);
  if (p.markerCount > 0) {
    Marker& last = p.markers[(p.markerFirst + p.markerCount - 1) % kMarkers];
    if (std::abs(last.slope - slope) < 1e-9) {
      last.ringEnd = ringEnd;
      last.timelineEnd = timelineEnd;
      return;
    }
  }
  if (p.markerCount == kMarkers) {
    const Marker& oldest = p.markers[p.markerFirst];
    p.baseRing = oldest.ringEnd;
    p.baseTimeline = oldest.timelineEnd;
    p.markerFirst = (p.markerFirst + 1) % kMarkers;
    --p.markerCount;
  }
  p.markers[(p.markerFirst + p.markerCount) % kMarkers] = {ringEnd, timelineEnd, slope};
  ++p.markerCount;
}

double TimelineAt(PlayState& p, double ringPos) {
  std::lock_guard lock(p.markerMutex);
  if (ringPos <= static_cast<double>(p.baseRing)) return p.baseTimeline;
  for (int i = 0; i < p.markerCount; ++i) {
    const Marker& m = p.markers[(p.markerFirst + i) % kMarkers];
    if (static_cast<double>(m.ringEnd) >= ringPos) {
      return m.timelineEnd - (static_cast<double>(m.ringEnd) - ringPos) * m.slope;
    }
  }
  return p.markerCount > 0 ? p.markers[(p.markerFirst + p.markerCount - 1) % kMarkers].timelineEnd
                           : p.baseTimeline;
}

// The ring position heard at output frame `played`, from the mixer's history.
double HeardRingPos(const PlayState& p, int64_t played) {
  for (;;) {
    const uint32_t seq = p.historySeq.load(std::memory_order_acquire);
    if (seq & 1) continue;
    const int64_t runStart = p.runStartFrame.load(std::memory_order_acquire);
    const double runStartPos = p.runStartPos.load(std::memory_order_acquire);
    const int64_t last = p.lastFrame.load(std::memory_order_acquire);
    const double lastPos = p.lastPos.load(std::memory_order_acquire);
    const double step = p.lastStep.load(std::memory_order_acquire);
    if (p.historySeq.load(std::memory_order_relaxed) != seq) continue;
    if (played <= runStart) return runStartPos;
    if (played >= last) return lastPos;
    return std::max(runStartPos, lastPos - static_cast<double>(last - played) * step);
  }
}

int64_t TargetFill(const PlayState& p) {
  const double step = p.step.load(std::memory_order_relaxed);
  const int64_t maxFill = static_cast<int64_t>(p.capacity - kRingGuardFrames) - p.blockFrames;
  // Enough for two update periods of the output even with Buffer 0.
  const int64_t minimum = static_cast<int64_t>(
      (2.0 * ConfigValue(ConfigId::UpdatePeriodMs) + 40.0) * p.rate * step / 1000.0);
  const auto wanted = static_cast<int64_t>(p.bufferFraction * static_cast<double>(p.bufferFrames) *
                                           std::max(step, 1.0));
  return std::clamp<int64_t>(std::max(wanted, minimum), p.blockFrames, maxFill);
}

// The buffer is refilled once it has room for an update period, so sample callbacks see whole
// blocks. The mixer takes frames a device buffer at a time, so the room is seldom exactly that
// when the update thread looks: a room short of it by less than the thread's shortest round
// counts as there, or the thread would come back round after round until the next device buffer.
int64_t RefillSlack(const PlayState& p, int64_t target) {
  constexpr int64_t kToleranceMs = 10;
  const int64_t period = ConfigValue(ConfigId::UpdatePeriodMs);
  return std::min<int64_t>(target / 2, std::max<int64_t>(period - kToleranceMs, 1) * p.rate / 1000);
}

int64_t Fill(const PlayState& p) {
  return static_cast<int64_t>(p.writePos.load(std::memory_order_relaxed) - ConsumerPos(p));
}

}  // namespace

std::unique_ptr<PlayState> CreatePlayState(int rate, int channels) {
  auto p = std::make_unique<PlayState>();
  p->rate = rate;
  p->channels = channels;
  p->bufferFrames = static_cast<int64_t>(ConfigValue(ConfigId::BufferMs)) * rate / 1000;
  p->blockFrames = std::clamp<int64_t>(p->bufferFrames / 4, 64, kBlockFrames);
  p->capacity = static_cast<uint64_t>(p->bufferFrames * kMaxBufferedStep) +
                static_cast<uint64_t>(2 * p->blockFrames) + kRingGuardFrames;
  p->ring.assign(p->capacity * static_cast<uint64_t>(channels), 0.0f);
  p->block.assign(static_cast<size_t>(p->blockFrames * channels), 0.0f);
  FoldToStereo(*p);
  return p;
}

void FlushPlayback(Channel& channel, double timeline) {
  PlayState& p = *channel.play;
  const uint64_t write = p.writePos.load(std::memory_order_relaxed);
  p.sourceEnded.store(false, std::memory_order_relaxed);
  p.endWritePos.store(UINT64_MAX, std::memory_order_relaxed);
  p.starved.store(false, std::memory_order_relaxed);
  p.stalled.store(false, std::memory_order_relaxed);
  p.discardTo.store(write, std::memory_order_release);
  p.timeline = timeline;
  {
    std::lock_guard lock(p.markerMutex);
    p.markerFirst = 0;
    p.markerCount = 0;
    p.baseRing = write;
    p.baseTimeline = timeline;
  }
  p.generation.fetch_add(1, std::memory_order_acq_rel);
  WakeUpdateThread();
}

void TopUpPlayback(Channel& channel) {
  PlayState& p = *channel.play;
  Source& source = *channel.slot->source;
  if (p.sourceEnded.load(std::memory_order_relaxed)) return;
  const int64_t target = TargetFill(p);
  int64_t fill = Fill(p);
  if (fill > target - RefillSlack(p, target) && !p.stalled.load(std::memory_order_relaxed)) return;
  while (fill < target) {
    const int64_t want = std::min(p.blockFrames, target - fill);
    const int64_t got = source.Read(p.block.data(), want);
    if (channel.dead.load()) return;
    if (got > 0) {
      RunSampleCallbacks(channel, p.block.data(), got);
      const uint64_t write = p.writePos.load(std::memory_order_relaxed);
      for (int64_t f = 0; f < got; ++f) {
        const size_t at = static_cast<size_t>((write + static_cast<uint64_t>(f)) % p.capacity) *
                          static_cast<size_t>(p.channels);
        std::copy_n(&p.block[static_cast<size_t>(f * p.channels)], p.channels, &p.ring[at]);
      }
      p.writePos.store(write + static_cast<uint64_t>(got), std::memory_order_release);
      const int64_t sourcePos = source.PositionFrames();
      const double before = p.timeline;
      p.timeline = sourcePos >= 0 ? static_cast<double>(sourcePos) : before + static_cast<double>(got);
      AppendMarker(p, write + static_cast<uint64_t>(got), p.timeline,
                   (p.timeline - before) / static_cast<double>(got));
      fill += got;
      p.starved.store(false, std::memory_order_relaxed);
    }
    if (got < 0 || (got < want && source.Ended())) {
      p.endWritePos.store(p.writePos.load(std::memory_order_relaxed), std::memory_order_relaxed);
      p.sourceEnded.store(true, std::memory_order_release);
      p.stalled.store(false, std::memory_order_release);
      return;
    }
    if (got == 0) {
      p.starved.store(true, std::memory_order_release);
      break;
    }
  }
  if (p.stalled.load(std::memory_order_relaxed) && fill >= std::min(target, 2 * p.blockFrames)) {
    p.stalled.store(false, std::memory_order_release);
  }
}

int64_t FramesBeforeTopUp(const PlayState& p) {
  if (p.sourceEnded.load(std::memory_order_relaxed) || p.starved.load(std::memory_order_relaxed) ||
      p.stalled.load(std::memory_order_relaxed)) {
    return 0;
  }
  const int64_t target = TargetFill(p);
  return std::max<int64_t>(0, Fill(p) - (target - RefillSlack(p, target)));
}

double HeardTimeline(PlayState& p, int64_t playedFrames) {
  return TimelineAt(p, HeardRingPos(p, playedFrames));
}

uint64_t FirstUnheardFrame(const PlayState& p) {
  const uint64_t write = p.writePos.load(std::memory_order_acquire);
  const uint64_t oldest = write > p.capacity ? write - p.capacity : 0;  // not yet written over
  const double heard = std::ceil(HeardRingPos(p, OutputPlayedFrames()));
  const uint64_t first = heard > 0 ? static_cast<uint64_t>(heard) : 0;
  return std::min(write, std::max({first, oldest, p.discardTo.load(std::memory_order_acquire)}));
}

}  // namespace tb::audio::detail
