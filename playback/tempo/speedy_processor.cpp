// The Speedy tempo processor: source blocks through the speech speed-up layer into a queue that
// the output stream drains.
#include "playback/tempo/speedy_processor.h"

#include <algorithm>
#include <cmath>

using namespace tb::audio;

namespace {

constexpr int kReadFrames = 2048;   // source frames per refill
constexpr int kDrainFrames = 4096;  // most frames taken from the speed-up layer at once

}  // namespace

// Detaching in the destructor frees the output stream and the speed-up connector before the
// buffers and the lock go away.
SpeedyProcessor::~SpeedyProcessor() { Detach(); }

Handle SpeedyProcessor::Attach(Handle source, float sourceRate, const TempoOptions& options) {
  // Any earlier attachment is undone first, so a second Attach never leaves a previous output
  // stream or connector behind.
  Detach();
  std::lock_guard guard(lock_);
  nonlinear_ = options.nonlinearSpeedup;
  if (!TakeSource(source, sourceRate)) return 0;
  if (!CreateConnector()) {
    // Clearing source_ on failure keeps the source the caller's, as Attach promises when it
    // returns 0.
    source_ = 0;
    return 0;
  }
  // readBuffer_ holds kReadFrames interleaved frames and drainBuffer_ holds kDrainFrames; in
  // stereo that is 4096 and 8192 floats.
  readBuffer_.assign(static_cast<size_t>(channels_) * kReadFrames, 0.0f);
  drainBuffer_.assign(static_cast<size_t>(channels_) * kDrainFrames, 0.0f);
  // The output stream keeps the source's sample rate and channel count, because the speed-up layer
  // changes tempo and pitch, not the format.
  output_ = CreateProcStream(static_cast<int>(sampleRate_), channels_, kSampleFloat,
                             &SpeedyProcessor::StreamProc, this);
  if (output_ == 0) {
    DestroyConnector();
    source_ = 0;
    return 0;
  }
  return output_;
}

void SpeedyProcessor::OnDetach() { DestroyConnector(); }

bool SpeedyProcessor::CreateConnector() {
  connector_ = SpeedupCreate(static_cast<int>(sampleRate_), channels_);
  if (connector_ == nullptr) return false;
  // Nonlinear mode is set on every new connector, so a connector rebuilt after a seek keeps the
  // attach-time choice.
  if (nonlinear_) SpeedupSetNonlinear(connector_, 1.0f);
  // The current tempo, pitch and rate are pushed into each new connector.
  ApplyParameters();
  return true;
}

void SpeedyProcessor::DestroyConnector() {
  if (connector_ != nullptr) SpeedupDestroy(connector_);
  connector_ = nullptr;
}

void SpeedyProcessor::ApplyParameters() {
  if (connector_ == nullptr) return;
  // Semitones become a frequency ratio: +12 gives 2.0 and -12 gives 0.5.
  const float factor = std::pow(2.0f, pitch_ / 12.0f);
  // Tempo is a percent change multiplied by rate. For example, tempo 50 with rate 1 gives 1.5, and
  // tempo -100 gives 0, which is raised to 0.1.
  const float speed = std::clamp((tempo_ + 100.0f) / 100.0f * rate_, 0.1f, 6.0f);
  SpeedupSetSpeed(connector_, speed);
  SpeedupSetPitch(connector_, factor);
}

void SpeedyProcessor::OnParameterChanged(Parameter) { ApplyParameters(); }

bool SpeedyProcessor::IsReady() const {
  std::lock_guard guard(lock_);
  return connector_ != nullptr;
}

void SpeedyProcessor::OnSeek() {
  // A new connector holds nothing of the audio before the seek.
  DestroyConnector();
  CreateConnector();
}

void SpeedyProcessor::Drain() {
  for (;;) {
    // This reads until the connector has nothing left, at most kDrainFrames frames per call, so
    // one refill can queue more than one buffer.
    const int frames = SpeedupRead(connector_, drainBuffer_.data(), kDrainFrames);
    if (frames <= 0) return;
    // frames times channels floats are appended; 4096 stereo frames add 8192 floats.
    queue_.insert(queue_.end(), drainBuffer_.begin(),
                  drainBuffer_.begin() + static_cast<std::ptrdiff_t>(frames) * channels_);
  }
}

bool SpeedyProcessor::Refill() {
  if (finished_ || connector_ == nullptr || source_ == 0) return false;
  // The byte count is the float count times 4, so a full stereo read asks for 16384 bytes.
  const int64_t got =
      GetData(source_, readBuffer_.data(), static_cast<uint32_t>(readBuffer_.size() * 4));
  if (got <= 0) {
    finished_ = true;
    // At the end of the source, flushing pushes the connector's remaining audio out so the final
    // drain queues it.
    SpeedupFlush(connector_);
    Drain();
    return false;
  }
  // Bytes become frames: 16384 bytes in stereo is 2048 frames.
  SpeedupWrite(connector_, readBuffer_.data(), static_cast<int>(got / 4 / channels_));
  Drain();
  return true;
}

uint32_t SpeedyProcessor::StreamProc(Handle, float* buffer, uint32_t bytes, void* user) {
  if (user == nullptr) return kStreamProcEnd;
  auto* self = static_cast<SpeedyProcessor*>(user);
  std::lock_guard guard(self->lock_);
  // The stream asks in bytes; each float sample is 4 bytes.
  const size_t want = bytes / 4;
  const size_t written = self->FillFromQueue(buffer, want);
  // Any part the queue could not fill is zeroed, so the stream plays silence instead of stale
  // data.
  std::fill(buffer + written, buffer + want, 0.0f);
  const bool ended = self->finished_ && self->queue_.empty();
  // The whole request is always reported as filled. The end flag is added only once the source is
  // finished and the queue has emptied.
  return bytes | (ended ? kStreamProcEnd : 0);
}
