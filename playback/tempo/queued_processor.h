#pragma once
// What the Speedy and Spectral processors share: a decoding source pulled block by block, the
// audio made from it queued for the output stream's procedure, the tempo, pitch and rate, and one
// recursive lock over all of it, taken by the engine's update thread in the procedure and by the
// UI thread in every operation. Each processor adds only its algorithm: how a block of source
// becomes output (Refill), what a change of parameter or a seek does to the algorithm, and how
// its procedure ends. The source stays the caller's.
#include <deque>
#include <mutex>

#include "playback/tempo/tempo_processor.h"

class QueuedTempoProcessor : public TempoProcessor {
 public:
  void Detach() override;
  void SetTempo(float percent) override;
  void SetPitch(float semitones) override;
  void SetRate(float multiplier) override;
  float GetTempo() const override;
  float GetPitch() const override;
  float GetRate() const override;
  double GetLength() const override;
  double GetPosition() const override;
  void Seek(double seconds) override;
  tb::audio::Handle GetSource() const override;

 protected:
  enum class Parameter { kTempo, kPitch, kRate };

  // Takes `source` (with the lock held): true when it is a decoding stream, whose channel count
  // is then known.
  bool TakeSource(tb::audio::Handle source, float sampleRate);
  // Fills up to `samples` samples from the queue, refilling it as it empties; returns how many.
  // With the lock held.
  size_t FillFromQueue(float* buffer, size_t samples);

  // Puts the next output of the source in the queue; false at the end (once the algorithm's tail
  // is queued) or when nothing can be read. With the lock held.
  virtual bool Refill() = 0;
  // The algorithm takes a new value of `changed`. With the lock held.
  virtual void OnParameterChanged(Parameter changed) = 0;
  // The source was just seeked: the algorithm forgets what it holds. With the lock held.
  virtual void OnSeek() = 0;
  // Frees what the algorithm holds for the stream. With the lock held.
  virtual void OnDetach() {}
  // Whether a seek can be made now. With the lock held.
  virtual bool CanSeek() const { return source_ != 0; }
  // How the source is repositioned by a seek.
  virtual uint32_t SeekMode() const = 0;

  tb::audio::Handle source_ = 0;
  tb::audio::Handle output_ = 0;
  float sampleRate_ = 44100.0f;  // Hz
  int channels_ = 2;
  float tempo_ = 0.0f;  // percent
  float pitch_ = 0.0f;  // semitones
  float rate_ = 1.0f;   // multiplier
  bool finished_ = false;
  mutable std::recursive_mutex lock_;
  std::deque<float> queue_;  // interleaved, whole frames
};
