#pragma once
// The Speedy tempo processor: speech-friendly speed-up. Float blocks pulled from the decoding
// source go through the speed-up layer (nonlinear when the options ask for it, sonic's pitch on
// the same stream) into the queue that the output stream's procedure drains.
#include <vector>

#include "platform/speedup/speedup.h"
#include "playback/tempo/queued_processor.h"

class SpeedyProcessor : public QueuedTempoProcessor {
 public:
  ~SpeedyProcessor() override;

  tb::audio::Handle Attach(tb::audio::Handle source, float sourceRate,
                           const TempoOptions& options) override;
  bool IsReady() const override;
  int GetAlgorithm() const override { return kTempoSpeedy; }

  // The output stream's procedure (user = the processor): fills `bytes` bytes, silence where no
  // audio is ready; | kStreamProcEnd in the call that delivers the last queued samples.
  static uint32_t StreamProc(tb::audio::Handle stream, float* buffer, uint32_t bytes, void* user);

 private:
  bool Refill() override;
  void OnParameterChanged(Parameter changed) override;
  void OnSeek() override;
  void OnDetach() override;
  bool CanSeek() const override { return source_ != 0 && connector_ != nullptr; }
  uint32_t SeekMode() const override { return tb::audio::kPosFlush; }

  bool CreateConnector();
  void DestroyConnector();
  void ApplyParameters();
  void Drain();

  SpeedupStream* connector_ = nullptr;
  bool nonlinear_ = true;
  std::vector<float> readBuffer_;   // channels x 2048
  std::vector<float> drainBuffer_;  // channels x 4096
};
