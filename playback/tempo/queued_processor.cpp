// The queue, parameters, lock and stream bookkeeping shared by the block-based tempo processors.
#include "playback/tempo/queued_processor.h"

#include <algorithm>

using namespace tb::audio;

namespace {

// The engine reports a length or position it cannot give as -1; that becomes 0 seconds.
double SourceSeconds(Handle source, int64_t bytes) {
  return bytes == -1 ? 0 : BytesToSeconds(source, bytes);
}

}  // namespace

bool QueuedTempoProcessor::TakeSource(Handle source, float sampleRate) {
  source_ = source;
  sampleRate_ = sampleRate;
  // The state is reset before the check so that a rejected source leaves no queue or end flag from
  // the last stream.
  finished_ = false;
  queue_.clear();
  ChannelInfo info;
  if (!GetChannelInfo(source, &info) || !(info.flags & kStreamDecode)) {
    source_ = 0;
    return false;
  }
  channels_ = info.channels;
  return true;
}

size_t QueuedTempoProcessor::FillFromQueue(float* buffer, size_t samples) {
  size_t written = 0;
  while (written < samples) {
    if (!queue_.empty()) {
      const size_t n = std::min(samples - written, queue_.size());
      std::copy_n(queue_.begin(), n, buffer + written);
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
      written += n;
    } else if (finished_ || (!Refill() && queue_.empty())) {
      break;
    }
  }
  return written;
}

void QueuedTempoProcessor::Detach() {
  Handle output = 0;
  {
    std::lock_guard guard(lock_);
    // The output is taken and cleared under the lock, so the operations see no stream from here
    // on, while the freeing happens after the lock is released.
    output = output_;
    output_ = 0;
    source_ = 0;
    queue_.clear();
    OnDetach();
  }
  // Freeing waits for a stream procedure in progress, which takes the lock: never hold it here.
  if (output != 0) FreeStream(output);
}

void QueuedTempoProcessor::SetTempo(float percent) {
  // Each change holds the lock so that the procedure never reads a parameter that the algorithm
  // has not yet taken.
  std::lock_guard guard(lock_);
  tempo_ = percent;
  OnParameterChanged(Parameter::kTempo);
}

void QueuedTempoProcessor::SetPitch(float semitones) {
  std::lock_guard guard(lock_);
  pitch_ = semitones;
  OnParameterChanged(Parameter::kPitch);
}

void QueuedTempoProcessor::SetRate(float multiplier) {
  std::lock_guard guard(lock_);
  rate_ = multiplier;
  OnParameterChanged(Parameter::kRate);
}

float QueuedTempoProcessor::GetTempo() const {
  std::lock_guard guard(lock_);
  return tempo_;
}

float QueuedTempoProcessor::GetPitch() const {
  std::lock_guard guard(lock_);
  return pitch_;
}

float QueuedTempoProcessor::GetRate() const {
  std::lock_guard guard(lock_);
  return rate_;
}

Handle QueuedTempoProcessor::GetSource() const {
  std::lock_guard guard(lock_);
  return source_;
}

double QueuedTempoProcessor::GetLength() const {
  std::lock_guard guard(lock_);
  if (source_ == 0) return 0;
  return SourceSeconds(source_, tb::audio::GetLength(source_));
}

double QueuedTempoProcessor::GetPosition() const {
  std::lock_guard guard(lock_);
  if (source_ == 0) return 0;
  return SourceSeconds(source_, tb::audio::GetPosition(source_));
}

void QueuedTempoProcessor::Seek(double seconds) {
  Handle output = 0;
  {
    std::lock_guard guard(lock_);
    if (!CanSeek()) return;
    // The source position, the algorithm state and the queue are reset together. Clearing
    // finished_ lets a seek made after the end play again.
    SetPosition(source_, SecondsToBytes(source_, seconds), SeekMode());
    OnSeek();
    queue_.clear();
    finished_ = false;
    output = output_;
  }
  // This runs after the lock is released, once the queue and algorithm are already reset.
  DropBufferedOutput(output);
}
