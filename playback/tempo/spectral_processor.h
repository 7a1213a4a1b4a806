#pragma once
// The Spectral tempo processor: the spectral time-stretch engine. Each block pulled from the
// decoding source is stretched to fewer or more output frames as the tempo asks (pitch is the
// engine's transposition) and queued for the output stream's procedure. At the end of the
// source the engine is flushed, so the audio still inside it is heard.
#include <vector>

#include "effects/stretch/stretch_engine.h"
#include "playback/tempo/queued_processor.h"

class SpectralProcessor : public QueuedTempoProcessor {
 public:
  ~SpectralProcessor() override;

  tb::audio::Handle Attach(tb::audio::Handle source, float sampleRate,
                           const TempoOptions& options) override;
  bool IsReady() const override;
  int GetAlgorithm() const override { return kTempoSpectral; }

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
  void QueueOutput(size_t frames);
  bool Refill() override;
  void OnParameterChanged(Parameter changed) override;
  void OnSeek() override;
  void OnDetach() override;
  uint32_t SeekMode() const override { return tb::audio::kPosByte; }

  tb::stretch::StretchEngine engine_;
  float tonalityLimit_ = 0.0f;  // fraction of the sample rate, 0 = none; set by Attach
  std::vector<float> readBuffer_;  // interleaved, channels x 1024 (more during the pre-roll)
  std::vector<const float*> inputs_;
  std::vector<float*> outputs_;
  std::vector<std::vector<float>> inputBuffers_;
  std::vector<std::vector<float>> outputBuffers_;
};
