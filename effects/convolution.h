#pragma once
// Convolution reverb: the stereo play stream convolved with an impulse response read from a
// local audio file, by uniformly partitioned convolution in the frequency domain (blocks of
// 1024 frames, 2048-point real transforms, one spectrum per 1024-frame partition and a delay
// line of past input spectra); the wet signal is one block late.
//
// The response is decoded on the UI thread, resampled to the stream's rate and scaled so that
// its louder side passes white noise at unit level (the full wet mix is never louder than the
// dry signal on it). Everything the mixing thread touches is built aside as one kernel and
// handed over whole between two blocks by an atomic exchange; the callback then puts the old
// kernel in a retired slot that the UI thread empties, so nothing is allocated or freed on the
// mixing thread. Each stream gets a kernel with empty tails.
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effects/stretch/stretch_fft.h"
#include "platform/audio/engine.h"

// A response with more partitions than this (per side, at the stream's rate) is refused: about
// 23 s at 44.1 kHz, two sides of it cost some 15 % of one core.
inline constexpr int kMaxConvolutionPartitions = 1024;
// Decoded responses larger than this (float samples, all channels) are refused.
inline constexpr int64_t kMaxImpulseBytes = 100 * 1024 * 1024;

// A decoded response at its own rate: left and right (a mono file gives both).
struct ImpulseResponse {
  int rate = 0;
  std::vector<float> left, right;
};

enum class ImpulseLoad { Loaded, CannotOpen, Empty, TooLarge, TooLong };

class ConvolutionKernel {
 public:
  static constexpr int kBlock = 1024;
  static constexpr int kFft = 2 * kBlock;

  // Resamples `response` to `rate`, scales it and takes its spectra; empty tails.
  ConvolutionKernel(const ImpulseResponse& response, int rate);
  int Partitions() const { return partitions_; }
  int Rate() const { return rate_; }
  // In place on interleaved stereo frames; mix in percent, gain in dB on the wet signal.
  void Process(float* stereo, int frames, float mix, float gainDb);

 private:
  void RunBlock();
  int rate_ = 0;
  int partitions_ = 0;
  tb::stretch::StretchRealFft fft_;
  std::vector<std::complex<float>> irSpectra_[2];  // partitions x kBlock bins
  std::vector<std::complex<float>> delay_[2];      // the same: past input spectra
  std::vector<float> input_[2];                    // kFft: current block, zero upper half
  std::vector<float> acc_[2];                      // kFft: this block's output, then its tail
  std::vector<std::complex<float>> work_;          // kBlock bins
  std::vector<float> time_;                        // kFft
  int inputPos_ = 0;
  int delayPos_ = 0;
};

// Sinc-interpolated resampling of one channel from `from` Hz to `to` Hz.
std::vector<float> ResampleChannel(const std::vector<float>& x, int from, int to);

// Decodes a local file to a response; CannotOpen, Empty or TooLarge on failure.
ImpulseLoad DecodeImpulseResponse(const std::string& path, ImpulseResponse* out);

// Loads `path` (a local file name) as the response, builds it for the running stream when
// there is one, and speaks the outcome; on failure the previous response stays.
ImpulseLoad LoadImpulseResponse(const std::wstring& path);
// Whether a response is loaded.
bool HasImpulseResponse();
// Gives the stream about to get the callback a kernel of its rate with empty tails; UI thread,
// while the callback is not attached. False without a response or when it is too long.
bool PrepareConvolutionForStream(int rate);
// Forgets the loaded response and every kernel; for tests, callback not attached.
void ResetConvolution();
// Frees a kernel the callback has put aside; UI thread.
void CollectRetiredConvolution();

// The sample callback (user: ChannelCountUser); anything but stereo passes unchanged.
void ConvolutionDsp(tb::audio::Handle dsp, tb::audio::Handle channel, float* buffer,
                    uint32_t bytes, void* user);
