#pragma once
// Convolution reverb: the stereo play stream convolved with an impulse response read from a
// local audio file, by uniformly partitioned convolution in the frequency domain (blocks of
// 1024 frames, 2048-point real transforms, one spectrum per 1024-frame partition and a delay
// line of past input spectra); the wet signal is one block late.
//
// A response file is checked on the UI thread by its size and header, then decoded on the effect
// worker; the response is resampled to the stream's rate and scaled so that the peak of its
// louder side's magnitude spectrum is 1: at the full wet mix no frequency, not even a tone at a
// resonance of the response, comes out louder than it went in. Its spectra at a rate are made
// once and kept for the last few rates, shared by the kernels of every stream at that rate (for a
// stream of a new rate, made on the effect worker while the stream plays dry); each stream gets a
// kernel of its own, with empty tails. A kernel is
// built aside and handed to the mixing thread whole, between two blocks, under a lock that the
// callback only ever tries: the kernel it replaces is freed on the UI thread as soon as no block
// runs in it, whether or not the stream is mixing. Nothing is allocated or freed on the mixing
// thread.
#include <complex>
#include <cstdint>
#include <functional>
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
  uint64_t serial = 0;  // names a response read from a file, for the spectra made of it; 0 none
};

// Reading: the file passed the checks of its size and header and is read on the effect worker.
enum class ImpulseLoad { Loaded, CannotOpen, Empty, TooLarge, TooLong, Reading };

// The scaled response's partition spectra at one stream rate, real parts then imaginary parts.
struct ConvolutionSpectra {
  int rate = 0;
  int partitions = 0;
  uint64_t response = 0;  // the serial of the response they were made of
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

// What can be told of a local response file without reading it, from its size and its header:
// CannotOpen, TooLarge, or TooLong when it has more partitions at `rate` than play in real time;
// Loaded when it may be read.
ImpulseLoad CheckImpulseFile(const std::string& path, int rate);

// Decodes a local file to a response; CannotOpen, Empty or TooLarge on failure.
ImpulseLoad DecodeImpulseResponse(const std::string& path, ImpulseResponse* out);

// Loads `path` (a local file name) as the response: checks it here (a failure is said and
// returned), then reads it on the effect worker and returns Reading. Once read, the response
// replaces the previous one and the running stream gets a kernel of it; a failure found in the
// reading is said and the previous response stays. At start-up (`quietWhenLoaded`) a success goes
// unsaid. UI thread.
ImpulseLoad LoadImpulseResponse(const std::wstring& path, bool quietWhenLoaded = false);
// Whether a response is loaded (one still being read is not).
bool HasImpulseResponse();
// Whether spectra of the loaded response are kept for `rate`, so a stream at that rate gets its
// kernel at once.
bool ConvolutionReadyFor(int rate);
// For the start: a function that makes (and keeps), on the effect worker, the spectra at a rate
// of the response loaded or of the one being read, which the worker reads first. Taken on the UI
// thread; null without a response.
std::function<void(int rate)> ConvolutionPreparer();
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
