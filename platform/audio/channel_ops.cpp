// Operations on a channel: transport, state, info, length and position, seeking, decoding reads,
// attributes and tags. Each finds the channel, takes its claim (waiting for whatever runs on it
// elsewhere) and works under it.
#include <algorithm>
#include <cmath>

#include "platform/audio/engine_internal.h"

namespace tb::audio {
namespace detail {
namespace {

// GetTags keeps up to this many past texts per tag kind. A new distinct text goes in front, and
// the oldest is dropped once there are more than eight.
constexpr size_t kKeptTagTexts = 8;
// SetAttribute refuses a frequency above this many times the output rate, so the per-output-frame
// step (hz / output rate) never exceeds 32. At a 48000 Hz output the ceiling is 1,536,000 Hz.
constexpr double kMaxStep = 32.0;  // Frequency up to 32 x the output rate

// A found, live, claimed channel; empty (Error::Handle) when there is none.
class Claimed {
 public:
  // Acquire may block until another thread's turn on the channel ends. When FindChannel finds
  // nothing, the constructor returns empty without setting an error itself.
  explicit Claimed(Handle handle) : channel_(FindChannel(handle)) {
    if (channel_ == nullptr) return;
    channel_->slot->claim->Acquire();
    // Checked only after acquiring, because the channel may have been freed while this thread
    // waited for its turn; a dead channel is released at once and reported as Error::Handle.
    if (channel_->dead.load()) {
      channel_->slot->claim->Release();
      channel_.reset();
      SetLastError(Error::Handle);
    }
  }
  // Releases only a claim this object actually took, so an empty Claimed is harmless to destroy.
  ~Claimed() {
    if (channel_ != nullptr) channel_->slot->claim->Release();
  }
  Claimed(const Claimed&) = delete;
  Claimed& operator=(const Claimed&) = delete;

  explicit operator bool() const { return channel_ != nullptr; }
  Channel* operator->() const { return channel_.get(); }
  Channel& operator*() const { return *channel_; }

 private:
  ChannelPtr channel_;
};

// Sets the thread's last error and returns false, so callers can end with `return Fail(...)`.
bool Fail(Error e) {
  SetLastError(e);
  return false;
}

// Records Error::Ok so a successful call clears an error left by an earlier one.
bool Succeed() {
  SetLastError(Error::Ok);
  return true;
}

// Read under the engine mutex.
int OutputRate() {
  EngineState& e = Engine();
  std::lock_guard lock(e.mutex);
  return e.outputRate;
}

// Byte counts in this API are frames times this: four bytes per float sample, so a stereo frame is
// 8 bytes.
int64_t FrameBytes(const Channel& c) { return static_cast<int64_t>(c.channels) * 4; }

// Linear when the curve setting is 0 or the volume is at least 1, so volumes above 1 amplify
// linearly. Otherwise 10^(2(v−1)): 0.5 gives 0.1 (−20 dB), 1 gives 1, and 0 is forced to silence
// instead of 0.01.
float CurveGain(float volume) {
  if (ConfigValue(ConfigId::VolumeCurve) == 0 || volume >= 1.0f) return volume;
  if (volume <= 0.0f) return 0.0f;
  // Logarithmic: 0..1 spans 40 dB, evenly in decibels.
  return std::pow(10.0f, 2.0f * (volume - 1.0f));
}

// True when the end sync has already fired for the current playback generation, which Play takes
// as a signal to rewind before playing again.
bool EndedAndHeard(const PlayState& p) {
  return p.endFiredGeneration == p.generation.load(std::memory_order_acquire);
}

// Seeks the source and drops what the channel had buffered (under the claim).
bool SeekChannel(Channel& c, int64_t frame) {
  Source& source = *c.slot->source;
  if (c.procStream) return Fail(Error::NotFile);
  const int64_t length = source.LengthFrames();
  if (frame < 0 || (length >= 0 && frame > length)) return Fail(Error::Position);
  if (!source.Seek(frame)) return Fail(length < 0 ? Error::NotFile : Error::Position);
  const int64_t now = source.PositionFrames();
  if (c.play != nullptr) {
    FlushPlayback(c, static_cast<double>(now >= 0 ? now : frame));
  } else {
    c.decodeEndFired = false;
    c.decodedFrames = frame;
  }
  return true;
}

}  // namespace
}  // namespace detail

using namespace detail;

// Decode channels can't be played. On restart, or once the end was heard, the channel rewinds to
// 0; when it can't, the timeline restarts from the source's current position, clamped at 0. A
// channel already playing only gets that flush and succeeds without being re-added to the mixer.
bool Play(Handle channel, bool restart) {
  Claimed c(channel);
  if (!c) return false;
  if (c->decode) return Fail(Error::Decode);
  PlayState& p = *c->play;
  if (restart || EndedAndHeard(p)) {
    if (c->procStream || !c->slot->source->Seek(0)) {
      const int64_t now = c->slot->source->PositionFrames();
      FlushPlayback(*c, static_cast<double>(std::max<int64_t>(now, 0)));
    } else {
      FlushPlayback(*c, 0.0);
    }
  }
  if (p.state.load() == static_cast<int>(ActiveState::Playing)) return Succeed();
  if (!AddToMixer(p)) return Fail(Error::Start);
  // Started is published before the Playing state, so a reader that acquires Playing also sees
  // started set.
  p.started.store(true, std::memory_order_release);
  p.state.store(static_cast<int>(ActiveState::Playing), std::memory_order_release);
  WakeUpdateThread();
  return Succeed();
}

// Pausing leaves the channel in the mixer; only Stop removes it. Any state other than Playing or
// Paused gives NoPlay.
bool Pause(Handle channel) {
  Claimed c(channel);
  if (!c) return false;
  if (c->decode) return Fail(Error::Decode);
  const int state = c->play->state.load();
  if (state == static_cast<int>(ActiveState::Paused)) return Fail(Error::Already);
  if (state != static_cast<int>(ActiveState::Playing)) return Fail(Error::NoPlay);
  c->play->state.store(static_cast<int>(ActiveState::Paused), std::memory_order_release);
  return Succeed();
}

// Stop succeeds even when already stopped and neither seeks nor flushes. A later Play without
// restart continues from the buffered point, unless the end had already been heard.
bool Stop(Handle channel) {
  Claimed c(channel);
  if (!c) return false;
  if (c->decode) return Fail(Error::Decode);
  c->play->state.store(static_cast<int>(ActiveState::Stopped), std::memory_order_release);
  RemoveFromMixer(*c->play);
  return Succeed();
}

// An unknown or freed handle reads as Stopped. A decode channel is Playing until its source
// reports the end. A playing channel that is stalled reports Stalled.
ActiveState GetActiveState(Handle channel) {
  Claimed c(channel);
  if (!c) return ActiveState::Stopped;
  SetLastError(Error::Ok);
  if (c->decode) return c->slot->source->Ended() ? ActiveState::Stopped : ActiveState::Playing;
  const PlayState& p = *c->play;
  const auto state = static_cast<ActiveState>(p.state.load(std::memory_order_acquire));
  if (state == ActiveState::Playing && p.stalled.load(std::memory_order_acquire)) {
    return ActiveState::Stalled;
  }
  return state;
}

// Takes no claim, only the dead flag, so it doesn't wait for a callback running on the channel.
bool GetChannelInfo(Handle channel, ChannelInfo* info) {
  const ChannelPtr c = FindChannel(channel);
  if (c == nullptr) return false;
  if (c->dead.load()) return Fail(Error::Handle);
  if (info == nullptr) return Fail(Error::IllegalParam);
  info->frequency = c->rate;
  info->channels = c->channels;
  info->flags = kSampleFloat | (c->decode ? kStreamDecode : 0);
  return Succeed();
}

// Frames times frame size: 44100 stereo frames give 352800 bytes. A source that can't tell its
// length gives -1 with NotAvailable.
int64_t GetLength(Handle channel) {
  Claimed c(channel);
  if (!c) return -1;
  const int64_t frames = c->slot->source->LengthFrames();
  if (frames < 0) {
    SetLastError(Error::NotAvailable);
    return -1;
  }
  SetLastError(Error::Ok);
  return frames * FrameBytes(*c);
}

// A decode channel uses the source's position, or its own count of decoded frames when the source
// can't tell. A playing channel uses what the output has actually played, floored and capped at
// the length; the result is never negative.
int64_t GetPosition(Handle channel) {
  Claimed c(channel);
  if (!c) return -1;
  int64_t frame = 0;
  if (c->decode) {
    frame = c->slot->source->PositionFrames();
    if (frame < 0) frame = c->decodedFrames;
  } else {
    frame = static_cast<int64_t>(std::floor(HeardTimeline(*c->play, OutputPlayedFrames())));
    const int64_t length = c->slot->source->LengthFrames();
    if (length >= 0) frame = std::min(frame, length);
  }
  SetLastError(Error::Ok);
  return std::max<int64_t>(frame, 0) * FrameBytes(*c);
}

// The mode must be byte mode, optionally with kPosFlush. Bytes round down to whole frames: 10
// bytes on a stereo channel seek to frame 1.
bool SetPosition(Handle channel, int64_t bytes, uint32_t mode) {
  Claimed c(channel);
  if (!c) return false;
  if ((mode & ~kPosFlush) != kPosByte) return Fail(Error::IllegalType);
  if (c->readBy != 0) return Fail(Error::NotAvailable);
  if (bytes < 0) return Fail(Error::Position);
  if (!SeekChannel(*c, bytes / FrameBytes(*c))) return false;
  return Succeed();
}

// Rounds down to whole frames and divides by the channel's own rate, not its Frequency attribute:
// 352800 stereo bytes at 44100 Hz give 1.0.
double BytesToSeconds(Handle channel, int64_t bytes) {
  const ChannelPtr c = FindChannel(channel);
  if (c == nullptr) return -1;
  if (bytes < 0) {
    SetLastError(Error::IllegalParam);
    return -1;
  }
  SetLastError(Error::Ok);
  return static_cast<double>(bytes / FrameBytes(*c)) / c->rate;
}

// `!(seconds >= 0)` also rejects NaN, and the 1e9 cap keeps the byte count inside int64. 0.5 s at
// 44100 Hz stereo gives floor(22050) × 8 = 176400.
int64_t SecondsToBytes(Handle channel, double seconds) {
  const ChannelPtr c = FindChannel(channel);
  if (c == nullptr) return -1;
  if (!(seconds >= 0) || seconds > 1e9) {
    SetLastError(Error::IllegalParam);
    return -1;
  }
  SetLastError(Error::Ok);
  return static_cast<int64_t>(std::floor(seconds * c->rate)) * FrameBytes(*c);
}

// Only decode channels not read by anything else qualify. Bytes round down to whole frames, and
// the loop reads until the request is filled, the source gives nothing, or the channel is marked
// dead. The End sync fires once per end. A short read at the end still returns its bytes, and only
// a call that gets nothing after the end returns -1 with Ended.
int64_t GetData(Handle channel, float* buffer, uint32_t bytes) {
  Claimed c(channel);
  if (!c) return -1;
  if (!c->decode || c->readBy != 0) {
    SetLastError(Error::NotAvailable);
    return -1;
  }
  if (buffer == nullptr) {
    SetLastError(Error::IllegalParam);
    return -1;
  }
  Source& source = *c->slot->source;
  const int64_t frames = bytes / FrameBytes(*c);
  int64_t got = 0;
  while (got < frames) {
    const int64_t n = source.Read(buffer + got * c->channels, frames - got);
    if (c->dead.load()) break;
    if (n <= 0) break;
    got += n;
  }
  c->decodedFrames += got;
  if (got > 0) RunSampleCallbacks(*c, buffer, got);
  const bool ended = source.Ended();
  if (ended && !c->decodeEndFired && !c->dead.load()) {
    c->decodeEndFired = true;
    FireSyncs(*c, SyncKind::End, 0);
  }
  if (got == 0 && ended) {
    SetLastError(Error::Ended);
    return -1;
  }
  SetLastError(Error::Ok);
  return got * FrameBytes(*c);
}

// Frequency 0 means the channel's own rate. Accepted rates run from 100 Hz to 32× the output rate;
// 44100 on a 48000 output gives step 0.91875. Volume may exceed 1. Buffer must lie in 0..1, and
// the negated test rejects NaN.
bool SetAttribute(Handle channel, Attribute id, float value) {
  Claimed c(channel);
  if (!c) return false;
  switch (id) {
    case Attribute::Frequency: {
      const float hz = value == 0.0f ? static_cast<float>(c->rate) : value;
      const int outputRate = OutputRate();
      if (!std::isfinite(hz) || hz < 100.0f || hz > kMaxStep * outputRate) {
        return Fail(Error::IllegalParam);
      }
      c->frequency = hz;
      if (c->play != nullptr) c->play->step.store(static_cast<double>(hz) / outputRate);
      WakeUpdateThread();
      return Succeed();
    }
    case Attribute::Volume:
      if (!std::isfinite(value) || value < 0.0f) return Fail(Error::IllegalParam);
      c->volume = value;
      if (c->play != nullptr) c->play->gain.store(CurveGain(value));
      return Succeed();
    case Attribute::Buffer:
      if (!(value >= 0.0f && value <= 1.0f)) return Fail(Error::IllegalParam);
      if (c->play != nullptr) c->play->bufferFraction = value;
      return Succeed();
    default: {
      Source& source = *c->slot->source;
      if (source.SetAttribute(id, value)) return Succeed();
      // A source that can read the attribute but refused the value means a bad value
      // (IllegalParam); otherwise the attribute is unsupported (IllegalType).
      float current = 0;
      return Fail(source.GetAttribute(id, &current) ? Error::IllegalParam : Error::IllegalType);
    }
  }
}

// Volume comes back as set, not as the curved gain. Buffer reads 0 on a channel without playback
// state.
bool GetAttribute(Handle channel, Attribute id, float* value) {
  Claimed c(channel);
  if (!c) return false;
  if (value == nullptr) return Fail(Error::IllegalParam);
  switch (id) {
    case Attribute::Frequency:
      *value = c->frequency;
      return Succeed();
    case Attribute::Volume:
      *value = c->volume;
      return Succeed();
    case Attribute::Buffer:
      *value = c->play != nullptr ? c->play->bufferFraction : 0.0f;
      return Succeed();
    default:
      if (c->slot->source->GetAttribute(id, value)) return Succeed();
      return Fail(Error::IllegalType);
  }
}

// The returned pointer is to the channel's own copy, not the source's. An unchanged tag text is
// not pushed again, so repeated calls point at the same entry.
const std::string* GetTags(Handle channel, TagKind kind) {
  Claimed c(channel);
  if (!c) return nullptr;
  const std::string* block = c->slot->source->Tag(kind);
  if (block == nullptr) {
    SetLastError(Error::Empty);
    return nullptr;
  }
  auto& texts = c->tagTexts[kind];
  if (texts.empty() || texts.front() != *block) {
    texts.push_front(*block);
    if (texts.size() > kKeptTagTexts) texts.pop_back();
  }
  SetLastError(Error::Ok);
  return &texts.front();
}

}  // namespace tb::audio
