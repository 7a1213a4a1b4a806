#pragma once
// Centre cancel: removes or narrows what the left and right channels of a stereo stream have in
// common, typically a centred voice. Positive amounts lower the centre in the frequency domain
// (a 4096-point short-time transform, hop 1024, Hann windows for analysis and synthesis, so the
// sound comes 4095 frames late); negative amounts narrow the image towards mono in the time
// domain, without delay.
//
// One processor serves the whole run. It is made and cleared on the UI thread when the callback
// is attached to a new stream (nothing of an earlier item is ever heard), and then touched only
// by the callback on the mixing thread, which allocates nothing and takes no lock. It also
// starts afresh whenever the amount turns positive again, so no audio of an earlier moment
// comes back out of its buffers.
#include <cstdint>
#include <vector>

#include "effects/stretch/stretch_fft.h"
#include "platform/audio/engine.h"

class CenterCancelProcessor {
 public:
  static constexpr int kFftSize = 4096;
  static constexpr int kHop = kFftSize / 4;

  // Sizes every buffer for `fftSize` points (a power of two), zero-filled.
  void Init(int fftSize);
  // Forgets all sound held; the next positive amount starts with fftSize - 1 frames of silence.
  void Reset();
  bool Initialized() const { return initialized_; }

  // Processes `frames` interleaved stereo frames in place with the amount -1 .. 1.
  void Process(float* stereo, int frames, float amount);

 private:
  void ProcessFrame(float amount);
  void NarrowTowardsMono(float* stereo, int frames, float amount) const;

  bool initialized_ = false;
  bool transforming_ = false;  // the last block had a positive amount
  int fftSize_ = 0;
  int hop_ = 0;
  float overlapScale_ = 0;  // makes the overlapped windows add up to 1
  std::vector<float> inLeft_, inRight_;    // fftSize_: the analysis input
  std::vector<float> outLeft_, outRight_;  // 2 x fftSize_: output rings
  std::vector<float> window_;
  std::vector<float> timeRe_, timeIm_, specRe_, specIm_;  // fftSize_ each
  tb::stretch::StretchFft fft_;
  int inputCount_ = 0;
  int outputReadPos_ = 0;  // into the rings, below 2 x fftSize_
  int outputAvailable_ = 0;
};

// The processor, made and initialised on first use; UI thread.
CenterCancelProcessor* CreateCenterCancelProcessor();
// The processor, or null before CreateCenterCancelProcessor.
CenterCancelProcessor* GetCenterCancelProcessor();

// The sample callback; `user` carries the stream's channel count (ChannelCountUser of
// sample_callbacks.h): anything but stereo is left as it is.
void CenterCancelDsp(tb::audio::Handle dsp, tb::audio::Handle channel, float* buffer,
                     uint32_t bytes, void* user);
