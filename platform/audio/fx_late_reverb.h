#pragma once
// The late reverberation shared by the decay-time reverb and the I3DL2 reverb: a feedback delay
// network of eight delay lines mixed by an orthogonal (Hadamard) matrix, so that the network by
// itself keeps all energy and the decay is set only by each line's gain and low-pass. The gain of
// a line is the one that loses 60 dB over the decay time at its length; its one-pole low-pass
// makes the loss at the high-frequency reference the one of the high-frequency decay time. A
// chain of allpasses ahead of the network spreads an impulse into a dense onset. Internal to the
// engine.
#include <array>

#include "platform/audio/fx_dsp.h"

namespace tb::audio::fx {

class LateReverb {
 public:
  static constexpr int kLines = 8;
  static constexpr int kDiffusers = 4;

  // Buffers for `rate` Hz and line lengths up to scale 1; the network starts at scale 1.
  LateReverb(int rate, int channels);

  // Line lengths as a fraction (0.25..1) of the longest set; shorter lines give fewer modes.
  void SetSize(float scale);
  // Decay by 60 dB in `t60` seconds at low frequencies and in `t60` x `hfRatio` at `hfReference`
  // Hz (a ratio above 1 decays like 1: the network never rings longer at high frequencies).
  void SetDecay(float t60, float hfRatio, float hfReference);
  // Allpass gain of the onset diffusers, 0 (none) .. 0.75.
  void SetDiffusion(float amount);

  void Clear();

  // One frame: `in` is the mono input, `out` (channels values) gets the reverb added, times gain.
  void Run(float in, float* out, float gain);

 private:
  int rate_;
  int channels_;
  float scale_ = 1.0f;
  float t60_ = 1.0f;
  float hfRatio_ = 0.5f;
  float hfReference_ = 5000.0f;
  float diffusion_ = 0.6f;
  std::array<DelayLine, kLines> lines_;
  std::array<size_t, kLines> lengths_{};
  std::array<float, kLines> gains_{};
  std::array<OnePole, kLines> damping_{};
  std::array<DelayLine, kDiffusers> diffusers_;
  std::array<size_t, kDiffusers> diffuserLengths_{};
  std::array<float, kDiffusers> diffuserGains_{};
  std::vector<float> signs_;  // channels x kLines: line i's sign in channel c's output

  void UpdateLines();
  void UpdateDiffusers();
};

}  // namespace tb::audio::fx
