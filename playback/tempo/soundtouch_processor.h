#pragma once
// The SoundTouch tempo processor: the audio engine's tempo stream, set up from the SoundTouch
// options when it is attached.
#include "playback/tempo/tempo_processor.h"

class SoundTouchProcessor : public TempoProcessor {
 public:
  ~SoundTouchProcessor() override;

  tb::audio::Handle Attach(tb::audio::Handle source, float sourceRate,
                           const TempoOptions& options) override;
  void Detach() override;
  void SetTempo(float percent) override;
  void SetPitch(float semitones) override;
  void SetRate(float multiplier) override;
  float GetTempo() const override { return tempo_; }
  float GetPitch() const override { return pitch_; }
  float GetRate() const override { return rate_; }
  bool IsReady() const override { return output_ != 0; }
  int GetAlgorithm() const override { return kTempoSoundTouch; }
  double GetLength() const override;
  double GetPosition() const override;
  void Seek(double seconds) override;
  tb::audio::Handle GetSource() const override { return source_; }

 private:
  tb::audio::Handle source_ = 0;
  tb::audio::Handle output_ = 0;
  float sourceRate_ = 44100.0f;  // Hz
  float tempo_ = 0.0f;           // percent
  float pitch_ = 0.0f;           // semitones
  float rate_ = 1.0f;            // multiplier
};
