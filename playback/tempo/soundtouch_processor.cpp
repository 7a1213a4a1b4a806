/*
 * Wraps the audio engine's tempo stream. Attach creates that stream over the decoding source and
 * sets the SoundTouch options together with the stored tempo, pitch and rate on it. Each setter
 * stores its value and passes it to the stream when one exists, so values set before Attach are
 * applied when it runs. Length, position and seek work on the tempo stream's own bytes rather than
 * on the source's.
 */
#include "playback/tempo/soundtouch_processor.h"


using namespace tb::audio;

// Detach frees the tempo stream and, with it, the source that the stream owns.
SoundTouchProcessor::~SoundTouchProcessor() { Detach(); }

Handle SoundTouchProcessor::Attach(Handle source, float sourceRate, const TempoOptions& options) {
  source_ = source;
  sourceRate_ = sourceRate;
  // With kFreeSource the tempo stream takes over the source, which is why Detach frees only the
  // output.
  output_ = CreateTempoStream(source, kSampleFloat | kFreeSource);
  if (output_ == 0) {
    source_ = 0;
    return 0;
  }
  const struct {
    Attribute id;
    float value;
  } settings[] = {
      {Attribute::TempoUseAaFilter, options.antiAliasFilter ? 1.0f : 0.0f},
      {Attribute::TempoAaFilterLength, static_cast<float>(options.aaFilterLength)},
      {Attribute::TempoUseQuickAlgo, options.quickAlgorithm ? 1.0f : 0.0f},
      {Attribute::TempoSequenceMs, static_cast<float>(options.sequenceMs)},
      {Attribute::TempoSeekWindowMs, static_cast<float>(options.seekWindowMs)},
      {Attribute::TempoOverlapMs, static_cast<float>(options.overlapMs)},
      {Attribute::TempoPreventClick, options.preventClick ? 1.0f : 0.0f},
      {Attribute::Tempo, tempo_},
      {Attribute::TempoPitch, pitch_},
      {Attribute::TempoFreq, rate_ * sourceRate_},
  };
  // TempoFreq is an absolute sample rate rather than a multiplier: a rate of 1.5 on a 44100 Hz
  // source sets 66150.
  for (const auto& s : settings) SetAttribute(output_, s.id, s.value);
  return output_;
}

void SoundTouchProcessor::Detach() {
  // The tempo stream owns the source and frees it with itself.
  if (output_ != 0) FreeStream(output_);
  output_ = 0;
  source_ = 0;
}

void SoundTouchProcessor::SetTempo(float percent) {
  tempo_ = percent;
  if (output_ != 0) SetAttribute(output_, Attribute::Tempo, percent);
}

void SoundTouchProcessor::SetPitch(float semitones) {
  pitch_ = semitones;
  if (output_ != 0) SetAttribute(output_, Attribute::TempoPitch, semitones);
}

void SoundTouchProcessor::SetRate(float multiplier) {
  rate_ = multiplier;
  // As in Attach, the multiplier is turned into a sample rate against the rate the source had when
  // it was attached.
  if (output_ != 0) SetAttribute(output_, Attribute::TempoFreq, multiplier * sourceRate_);
}

double SoundTouchProcessor::GetLength() const {
  if (output_ == 0) return 0;
  const int64_t bytes = tb::audio::GetLength(output_);
  // A length of -1 from the engine is reported as 0 seconds instead of being converted.
  return bytes == -1 ? 0 : BytesToSeconds(output_, bytes);
}

double SoundTouchProcessor::GetPosition() const {
  if (output_ == 0) return 0;
  const int64_t bytes = tb::audio::GetPosition(output_);
  return bytes == -1 ? 0 : BytesToSeconds(output_, bytes);
}

void SoundTouchProcessor::Seek(double seconds) {
  if (output_ == 0) return;
  SetPosition(output_, SecondsToBytes(output_, seconds), kPosFlush);
}
