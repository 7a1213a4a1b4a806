#pragma once
// Convolution reverb: the stereo play stream convolved with an impulse response read from a
// local audio file, by uniformly partitioned convolution in the frequency domain (blocks of
// 1024 frames, 2048-point real transforms, one spectrum per 1024-frame partition and a delay
// line of past input spectra); the wet signal is one block late.
//
// The response is decoded on the UI thread, resampled to the stream's rate and scaled so that
// its louder side passes white noise at unit level (the full wet mix is never louder than the
// dry signal on it). Its spectra at a rate are made once and shared by the kernels of every
// stream at that rate (for a stream of a new rate, on the effect worker while the stream plays
// dry); each stream gets a kernel of its own, with empty tails. A kernel is
// built aside and handed to the mixing thread whole, between two blocks, under a lock that the
// callback only ever tries: the kernel it replaces is freed on the UI thread as soon as no block
// runs in it, whether or not the stream is mixing. Nothing is allocated or freed on the mixing
// thread.
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/stretch/stretch_fft.h"
#include "platform/audio/engine.h"

// A response with more partitions than this (per side, at the stream's rate) is refused: about
// 23 s at 44.1 kHz, 32 MB of spectra and delay line.
inline constexpr int kMaxConvolutionPartitions = 1024;
// Decoded responses larger than this (float samples, all channels) are refused.
inline constexpr int64_t kMaxImpulseBytes = 100 * 1024 * 1024;
// A response runs in real time on this machine when one block of it costs at most this share of
// the block's duration; the rest is the mixing thread's, for decoding and the other effects.
inline constexpr double kConvolutionRealTimeShare = 0.25;

// A decoded response at its own rate: left and right (a mono file gives both).
struct ImpulseResponse {
  int rate = 0;
  std::vector<float> left, right;
};

enum class ImpulseLoad { Loaded, CannotOpen, Empty, TooLarge, TooLong };

// The scaled response's partition spectra at one stream rate, real parts then imaginary parts.
struct ConvolutionSpectra {
  int rate = 0;
  int partitions = 0;
  std::vector<float> bins[2];  // per side: partitions x (kBlock real parts, kBlock imaginary parts)
};

// Resamples `response` to `rate`, scales it and takes the spectra of its partitions.
std::shared_ptr<const ConvolutionSpectra> MakeConvolutionSpectra(const ImpulseResponse& response,
                                                                 int rate);

class ConvolutionKernel {
 public:
  static constexpr int kBlock = 1024;
  static constexpr int kFft = 2 * kBlock;
  // A kernel handed to a playing stream fades the reverb in over this many frames.
  static constexpr int kFadeInFrames = 2048;

  // Empty tails.
  explicit ConvolutionKernel(std::shared_ptr<const ConvolutionSpectra> spectra);
  int Partitions() const { return spectra_->partitions; }
  int Rate() const { return spectra_->rate; }
  const std::shared_ptr<const ConvolutionSpectra>& Spectra() const { return spectra_; }
  // In place on interleaved stereo frames; mix in percent, gain in dB on the wet signal.
  void Process(float* stereo, int frames, float mix, float gainDb);
  // The processor time one block takes, the least of a few blocks of silence (which leave the
  // tails empty); call before the kernel is handed over.
  double SecondsPerBlock();
  // The wet signal comes in from nothing over kFadeInFrames, starting with the first wet block.
  void FadeIn();
  void SkipFadeIn();

 private:
  void RunBlock();
  std::shared_ptr<const ConvolutionSpectra> spectra_;
  tb::stretch::StretchRealFft fft_;
  std::vector<float> delay_[2];  // past input spectra, laid out as the response's
  std::vector<float> input_[2];  // kFft: the current block, upper half zero
  std::vector<float> acc_[2];    // kFft: this block's output, then its tail
  std::vector<float> sum_;       // 2 x kBlock: the block's spectrum, split
  std::vector<std::complex<float>> bins_;  // kBlock: the transforms' side
  std::vector<float> time_;                // kFft
  int inputPos_ = 0;
  int delayPos_ = 0;
  float fade_ = 1.0f;
  bool fadeStarted_ = true;
};

// Sinc-interpolated resampling of one channel from `from` Hz to `to` Hz.
std::vector<float> ResampleChannel(const std::vector<float>& x, int from, int to);

// Decodes a local file to a response; CannotOpen, Empty or TooLarge on failure.
ImpulseLoad DecodeImpulseResponse(const std::string& path, ImpulseResponse* out);

// Loads `path` (a local file name) as the response and gives the running stream a kernel of it;
// on failure the previous response stays. Speaks the outcome; at start-up (`quietWhenLoaded`) a
// success goes unsaid.
ImpulseLoad LoadImpulseResponse(const std::wstring& path, bool quietWhenLoaded = false);
// Whether a response is loaded.
bool HasImpulseResponse();
// Gives the stream about to get the callback a kernel of its rate with empty tails; UI thread.
// False without a response. When the response's spectra must first be made for that rate, they
// are made on the effect worker while the stream plays dry, and the reverb fades in once they are
// there; a response too long at that rate is then said and the stream stays dry.
bool PrepareConvolutionForStream(int rate);
// Forgets the loaded response and every kernel; for tests.
void ResetConvolution();

// The sample callback (user: ChannelCountUser); anything but stereo passes unchanged.
void ConvolutionDsp(tb::audio::Handle dsp, tb::audio::Handle channel, float* buffer,
                    uint32_t bytes, void* user);
