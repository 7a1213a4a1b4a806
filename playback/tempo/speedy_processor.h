#pragma once
// The Speedy tempo processor: speech-friendly speed-up. Float blocks pulled from the decoding
// source go through the speed-up layer (nonlinear when the options ask for it, sonic's pitch on
// the same stream) into a queue that the output stream's procedure drains.
//
// The source stays the caller's. All state is guarded by one recursive lock, taken by the
// engine's update thread in StreamProc and by the UI thread in every operation.
#include <deque>
#include <mutex>
#include <vector>

#include "platform/speedup/speedup.h"
#include "playback/tempo/tempo_processor.h"

class SpeedyProcessor : public TempoProcessor {
 public:
  ~SpeedyProcessor() override;

  tb::audio::Handle Attach(tb::audio::Handle source, float sourceRate,
                           const TempoOptions& options) override;
  void Detach() override;
  void SetTempo(float percent) override;
  void SetPitch(float semitones) override;
  void SetRate(float multiplier) override;
  float GetTempo() const override;
  float GetPitch() const override;
  float GetRate() const override;
  bool IsReady() const override;
  int GetAlgorithm() const override { return kTempoSpeedy; }
  double GetLength() const override;
  double GetPosition() const override;
  void Seek(double seconds) override;
  tb::audio::Handle GetSource() const override;

  // The output stream's procedure (user = the processor): fills `bytes` bytes, silence where no
  // audio is ready; | kStreamProcEnd in the call that delivers the last queued samples.
  static uint32_t StreamProc(tb::audio::Handle stream, float* buffer, uint32_t bytes, void* user);

 private:
  bool CreateConnector();
  void DestroyConnector();
  void ApplyParameters();
  bool Refill();
  void Drain();

  tb::audio::Handle source_ = 0;
  tb::audio::Handle output_ = 0;
  SpeedupStream* connector_ = nullptr;
  float sourceRate_ = 44100.0f;  // Hz
  int channels_ = 2;
  float tempo_ = 0.0f;  // percent
  float pitch_ = 0.0f;  // semitones
  float rate_ = 1.0f;   // multiplier
  bool finished_ = false;
  bool nonlinear_ = true;
  mutable std::recursive_mutex lock_;
  std::vector<float> readBuffer_;   // channels x 2048
  std::vector<float> drainBuffer_;  // channels x 4096
  std::deque<float> queue_;         // interleaved, whole frames
};
