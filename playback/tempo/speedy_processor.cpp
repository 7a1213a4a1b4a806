// The Speedy tempo processor: source blocks through the speech speed-up layer into a queue that
// the output stream drains.
#include "playback/tempo/speedy_processor.h"

#include <algorithm>
#include <cmath>

#include "playback/tempo/tempo_processor.h"

using namespace tb::audio;

namespace {

constexpr int kReadFrames = 2048;   // source frames per refill
constexpr int kDrainFrames = 4096;  // most frames taken from the speed-up layer at once

// Moves up to `count` samples from the front of the queue into `out`; returns how many.
size_t TakeFromQueue(std::deque<float>& queue, float* out, size_t count) {
  const size_t n = std::min(count, queue.size());
  std::copy_n(queue.begin(), n, out);
  queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

double SourceSeconds(Handle source, int64_t bytes) {
  return bytes == -1 ? 0 : BytesToSeconds(source, bytes);
}

}  // namespace

SpeedyProcessor::~SpeedyProcessor() { Detach(); }

Handle SpeedyProcessor::Attach(Handle source, float sourceRate, const TempoOptions& options) {
  Detach();
  std::lock_guard guard(lock_);
  source_ = source;
  sourceRate_ = sourceRate;
  finished_ = false;
  queue_.clear();
  nonlinear_ = options.nonlinearSpeedup;

  ChannelInfo info;
  if (!GetChannelInfo(source, &info) || !(info.flags & kStreamDecode)) {
    source_ = 0;
    return 0;
  }
  channels_ = info.channels;
  if (!CreateConnector()) {
    source_ = 0;
    return 0;
  }
  readBuffer_.assign(static_cast<size_t>(channels_) * kReadFrames, 0.0f);
  drainBuffer_.assign(static_cast<size_t>(channels_) * kDrainFrames, 0.0f);
  output_ = CreateProcStream(static_cast<int>(sourceRate_), channels_, kSampleFloat,
                             &SpeedyProcessor::StreamProc, this);
  if (output_ == 0) {
    DestroyConnector();
    source_ = 0;
    return 0;
  }
  return output_;
}

void SpeedyProcessor::Detach() {
  Handle output = 0;
  {
    std::lock_guard guard(lock_);
    output = output_;
    output_ = 0;
    source_ = 0;
    queue_.clear();
    DestroyConnector();
  }
  // Freeing waits for a stream procedure in progress, which takes the lock: never hold it here.
  if (output != 0) FreeStream(output);
}

bool SpeedyProcessor::CreateConnector() {
  connector_ = SpeedupCreate(static_cast<int>(sourceRate_), channels_);
  if (connector_ == nullptr) return false;
  if (nonlinear_) SpeedupSetNonlinear(connector_, 1.0f);
  ApplyParameters();
  return true;
}

void SpeedyProcessor::DestroyConnector() {
  if (connector_ != nullptr) SpeedupDestroy(connector_);
  connector_ = nullptr;
}

void SpeedyProcessor::ApplyParameters() {
  if (connector_ == nullptr) return;
  const float factor = std::pow(2.0f, pitch_ / 12.0f);
  const float speed = std::clamp((tempo_ + 100.0f) / 100.0f * rate_, 0.1f, 6.0f);
  SpeedupSetSpeed(connector_, speed);
  SpeedupSetPitch(connector_, factor);
}

void SpeedyProcessor::SetTempo(float percent) {
  std::lock_guard guard(lock_);
  tempo_ = percent;
  ApplyParameters();
}

void SpeedyProcessor::SetPitch(float semitones) {
  std::lock_guard guard(lock_);
  pitch_ = semitones;
  ApplyParameters();
}

void SpeedyProcessor::SetRate(float multiplier) {
  std::lock_guard guard(lock_);
  rate_ = multiplier;
  ApplyParameters();
}

float SpeedyProcessor::GetTempo() const {
  std::lock_guard guard(lock_);
  return tempo_;
}

float SpeedyProcessor::GetPitch() const {
  std::lock_guard guard(lock_);
  return pitch_;
}

float SpeedyProcessor::GetRate() const {
  std::lock_guard guard(lock_);
  return rate_;
}

bool SpeedyProcessor::IsReady() const {
  std::lock_guard guard(lock_);
  return connector_ != nullptr;
}

Handle SpeedyProcessor::GetSource() const {
  std::lock_guard guard(lock_);
  return source_;
}

double SpeedyProcessor::GetLength() const {
  std::lock_guard guard(lock_);
  if (source_ == 0) return 0;
  return SourceSeconds(source_, tb::audio::GetLength(source_));
}

double SpeedyProcessor::GetPosition() const {
  std::lock_guard guard(lock_);
  if (source_ == 0) return 0;
  return SourceSeconds(source_, tb::audio::GetPosition(source_));
}

void SpeedyProcessor::Seek(double seconds) {
  Handle output = 0;
  {
    std::lock_guard guard(lock_);
    if (source_ == 0 || connector_ == nullptr) return;
    SetPosition(source_, SecondsToBytes(source_, seconds), kPosFlush);
    // A new connector holds nothing of the audio before the seek.
    DestroyConnector();
    CreateConnector();
    queue_.clear();
    finished_ = false;
    output = output_;
  }
  DropBufferedOutput(output);
}

void SpeedyProcessor::Drain() {
  for (;;) {
    const int frames = SpeedupRead(connector_, drainBuffer_.data(), kDrainFrames);
    if (frames <= 0) return;
    queue_.insert(queue_.end(), drainBuffer_.begin(),
                  drainBuffer_.begin() + static_cast<std::ptrdiff_t>(frames) * channels_);
  }
}

bool SpeedyProcessor::Refill() {
  if (finished_ || connector_ == nullptr || source_ == 0) return false;
  const int64_t got =
      GetData(source_, readBuffer_.data(), static_cast<uint32_t>(readBuffer_.size() * 4));
  if (got <= 0) {
    finished_ = true;
    SpeedupFlush(connector_);
    Drain();
    return false;
  }
  SpeedupWrite(connector_, readBuffer_.data(), static_cast<int>(got / 4 / channels_));
  Drain();
  return true;
}

uint32_t SpeedyProcessor::StreamProc(Handle, float* buffer, uint32_t bytes, void* user) {
  if (user == nullptr) return kStreamProcEnd;
  auto* self = static_cast<SpeedyProcessor*>(user);
  std::lock_guard guard(self->lock_);
  const size_t want = bytes / 4;
  size_t written = 0;
  while (written < want) {
    if (!self->queue_.empty()) {
      written += TakeFromQueue(self->queue_, buffer + written, want - written);
    } else if (self->finished_ || (!self->Refill() && self->queue_.empty())) {
      break;
    }
  }
  std::fill(buffer + written, buffer + want, 0.0f);
  const bool ended = self->finished_ && self->queue_.empty();
  return bytes | (ended ? kStreamProcEnd : 0);
}
