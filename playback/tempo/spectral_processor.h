#pragma once
// The Spectral tempo processor: the spectral time-stretch engine. Each block pulled from the
// decoding source is stretched to fewer or more output frames as the tempo asks (pitch is the
// engine's transposition) and queued for the output stream's procedure. At the end of the
// source the engine is flushed, so the audio still inside it is heard.
//
// The source stays the caller's. All state is guarded by one recursive lock, taken by the
// engine's update thread in StreamProc and by the UI thread in every operation.
#include <deque>
#include <mutex>
#include <vector>

#include "effects/stretch/stretch_engine.h"
#include "playback/tempo/tempo_processor.h"

class SpectralProcessor : public TempoProcessor {
 public:
  ~SpectralProcessor() override;

  tb::audio::Handle Attach(tb::audio::Handle source, float sampleRate,
                           const TempoOptions& options) override;
  void Detach() override;
  void SetTempo(float percent) override;
  void SetPitch(float semitones) override;
  void SetRate(float multiplier) override;
  float GetTempo() const override;
  float GetPitch() const override;
  float GetRate() const override;
  bool IsReady() const override;
  int GetAlgorithm() const override { return kTempoSpectral; }
  double GetLength() const override;
  double GetPosition() const override;
  void Seek(double seconds) override;
  tb::audio::Handle GetSource() const override;

  // The output stream's procedure (user = the processor): fills `bytes` bytes, padding the last
  // block with silence; once that has gone out, returns kStreamProcEnd alone.
  static uint32_t StreamProc(tb::audio::Handle stream, float* buffer, uint32_t bytes, void* user);

  // The engine as configured, for inspection; call only while nothing plays the output.
  const tb::stretch::StretchEngine& Engine() const { return engine_; }

 private:
  bool ApplyTransposition();
  double TempoRatio() const;
  void SizeChannelBuffers(size_t inputFrames, size_t outputFrames);
  size_t ReadSource(size_t frames);
  void PreRoll();
  bool Refill();
  void QueueOutput(size_t frames);

  tb::audio::Handle source_ = 0;
  tb::audio::Handle output_ = 0;
  tb::stretch::StretchEngine engine_;
  float sampleRate_ = 44100.0f;  // Hz
  int channels_ = 2;
  float tempo_ = 0.0f;  // percent
  float pitch_ = 0.0f;  // semitones
  float rate_ = 1.0f;   // multiplier
  bool finished_ = false;
  float tonalityLimit_ = 0.0f;  // fraction of the sample rate, 0 = none; set by Attach
  mutable std::recursive_mutex lock_;
  std::vector<float> readBuffer_;  // interleaved, channels x 1024 (more during the pre-roll)
  std::vector<const float*> inputs_;
  std::vector<float*> outputs_;
  std::vector<std::vector<float>> inputBuffers_;
  std::vector<std::vector<float>> outputBuffers_;
  std::deque<float> queue_;  // interleaved, whole frames
};
