// Convolution reverb.
#include "effects/convolution.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <system_error>
#include <utility>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "effects/effect_builds.h"
#include "effects/effect_chain.h"
#include "effects/effect_params.h"
#include "effects/sample_callbacks.h"
#include "playback/playback_state.h"

using namespace tb::audio;

namespace {

constexpr int kBlock = ConvolutionKernel::kBlock;
constexpr size_t kPartitionFloats = 2 * kBlock;  // one spectrum, split

// The response and its spectra at the rate of the last stream (or the assumed one); UI thread.
std::shared_ptr<const ImpulseResponse> g_response;
std::shared_ptr<const ConvolutionSpectra> g_spectra;
int g_streamRate = 0;  // of the stream the callback serves

// The callback holds the lock while a block runs in the kernel; the UI thread takes it only to
// swap the pointer.
std::mutex g_kernelLock;
std::unique_ptr<ConvolutionKernel> g_kernel;
Handle g_kernelStream = 0;  // the stream g_kernel belongs to
Handle g_servedStream = 0;  // UI thread's copy
// Counts the streams prepared: a kernel built for an earlier one is stale.
uint64_t g_prepares = 0;
// Whether a block of the prepared stream passed without the reverb; set on the mixing thread.
std::atomic<bool> g_passedDry{false};

constexpr int kConvolutionGroup = 6;

// The rate the response is checked against before any stream plays.
constexpr int kAssumedRate = 48000;

// Inaudible input (under -300 dB) is taken as silence, so no denormal enters the transforms.
float Flush(float v) { return std::fabs(v) < 1e-15f ? 0.0f : v; }

// Denormal results are flushed to zero while a block is transformed; the thread's mode is put
// back afterwards.
class DenormalsAsZero {
 public:
#if defined(__SSE__)
  DenormalsAsZero() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }  // FTZ | DAZ
  ~DenormalsAsZero() { _mm_setcsr(saved_); }

 private:
  unsigned saved_;
#endif
};

// sum += x h, bin by bin, on split spectra (kBlock real parts, then kBlock imaginary parts), four
// bins at a time in vector registers.
void MultiplyAdd(const float* x, const float* h, float* sum) {
  using Lanes = float __attribute__((vector_size(16)));
  constexpr int kLanes = sizeof(Lanes) / sizeof(float);
  static_assert(kBlock % kLanes == 0);
  auto load = [](const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  for (int b = 0; b < kBlock; b += kLanes) {
    const Lanes xr = load(x + b), xi = load(x + kBlock + b);
    const Lanes hr = load(h + b), hi = load(h + kBlock + b);
    const Lanes re = load(sum + b) + xr * hr - xi * hi;
    const Lanes im = load(sum + kBlock + b) + xr * hi + xi * hr;
    std::memcpy(sum + b, &re, sizeof re);
    std::memcpy(sum + kBlock + b, &im, sizeof im);
  }
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

int PartitionsFor(size_t frames, int from, int to) {
  const double resampled = std::ceil(static_cast<double>(frames) * to / from);
  return static_cast<int>(std::ceil(resampled / kBlock));
}

bool CallbackAttached() { return g_effectChain.convolutionDsp != 0; }

// Hands `next` to the callback; the kernel it replaces is freed here once no block runs in it.
void Install(std::unique_ptr<ConvolutionKernel> next) {
  std::unique_ptr<ConvolutionKernel> old;
  {
    std::lock_guard<std::mutex> guard(g_kernelLock);
    old = std::exchange(g_kernel, std::move(next));
    g_kernelStream = g_servedStream;
  }
}

// A kernel of the loaded response at `rate`, or none when it cannot run in real time there.
// Spectra already made at that rate are used again.
std::unique_ptr<ConvolutionKernel> KernelFor(const ImpulseResponse& response,
                                             const std::shared_ptr<const ConvolutionSpectra>& made,
                                             int rate) {
  if (PartitionsFor(response.left.size(), response.rate, rate) > kMaxConvolutionPartitions) {
    return nullptr;
  }
  const bool reused = made && made->rate == rate;
  auto kernel = std::make_unique<ConvolutionKernel>(reused ? made : MakeConvolutionSpectra(response, rate));
  if (!reused) {
    const double blockSeconds = static_cast<double>(kBlock) / rate;
    if (kernel->SecondsPerBlock() > kConvolutionRealTimeShare * blockSeconds) return nullptr;
  }
  return kernel;
}

// The rate a response loaded now is first made for: the playing stream's when there is one.
int RateForNewResponse() {
  if (CallbackAttached()) return g_streamRate;
  ChannelInfo info;
  if (g_playStream != 0 && GetChannelInfo(g_playStream, &info) && info.frequency > 0) return info.frequency;
  return kAssumedRate;
}

const char* MessageOf(ImpulseLoad result) {
  switch (result) {
    case ImpulseLoad::Loaded: return "Impulse response loaded";
    case ImpulseLoad::CannotOpen: return "Cannot open the impulse response file";
    case ImpulseLoad::Empty: return "The impulse response file is empty";
    case ImpulseLoad::TooLarge: return "The impulse response file is too large";
    case ImpulseLoad::TooLong: return "The impulse response is too long to play in real time";
  }
  return "";
}

bool IsLocalFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::path(path), error);
}

}  // namespace

std::vector<float> ResampleChannel(const std::vector<float>& x, int from, int to) {
  if (from == to || x.empty()) return x;
  const double ratio = static_cast<double>(to) / from;
  const double cutoff = std::min(1.0, ratio);  // below both Nyquist frequencies
  constexpr int kHalfTaps = 32;
  const double reach = kHalfTaps / cutoff;  // input samples on each side
  const auto outFrames = static_cast<size_t>(std::ceil(static_cast<double>(x.size()) * ratio));
  const auto n = static_cast<long>(x.size());
  // The sine of the sinc and the cosine of the Hann window advance by a fixed angle per input
  // sample: rotations instead of a sine and a cosine per tap.
  const std::complex<double> sincStep = std::polar(1.0, std::numbers::pi * cutoff);
  const std::complex<double> windowStep = std::polar(1.0, std::numbers::pi / reach);
  std::vector<float> y(outFrames);
  for (size_t i = 0; i < outFrames; ++i) {
    const double centre = static_cast<double>(i) / ratio;
    const long first = std::max(0L, static_cast<long>(std::ceil(centre - reach)));
    const long last = std::min(n - 1, static_cast<long>(std::floor(centre + reach)));
    double d = static_cast<double>(first) - centre;
    std::complex<double> sincTurn = std::polar(1.0, std::numbers::pi * d * cutoff);
    std::complex<double> windowTurn = std::polar(1.0, std::numbers::pi * d / reach);
    double sum = 0;
    for (long k = first; k <= last; ++k, d += 1.0) {
      const double t = d * cutoff;
      const double sinc = std::abs(t) < 1e-9 ? 1.0 : sincTurn.imag() / (std::numbers::pi * t);
      const double window = 0.5 + 0.5 * windowTurn.real();
      sum += x[static_cast<size_t>(k)] * cutoff * sinc * window;
      sincTurn *= sincStep;
      windowTurn *= windowStep;
    }
    y[i] = static_cast<float>(sum);
  }
  return y;
}

std::shared_ptr<const ConvolutionSpectra> MakeConvolutionSpectra(const ImpulseResponse& response,
                                                                 int rate) {
  std::vector<float> sides[2] = {ResampleChannel(response.left, response.rate, rate),
                                 ResampleChannel(response.right, response.rate, rate)};
  // White noise through a filter comes out with the level of the filter's norm.
  double loudest = 0;
  for (const auto& s : sides) {
    double energy = 0;
    for (float v : s) energy += static_cast<double>(v) * v;
    loudest = std::max(loudest, std::sqrt(energy));
  }
  const auto scale = static_cast<float>(loudest > 0 ? 1.0 / loudest : 0.0);
  auto spectra = std::make_shared<ConvolutionSpectra>();
  spectra->rate = rate;
  spectra->partitions = static_cast<int>((std::max(sides[0].size(), sides[1].size()) + kBlock - 1) / kBlock);
  tb::stretch::StretchRealFft fft;
  fft.Plan(ConvolutionKernel::kFft);
  std::vector<float> time(ConvolutionKernel::kFft);
  std::vector<std::complex<float>> bins(kBlock);
  for (int side = 0; side < 2; ++side) {
    std::vector<float>& out = spectra->bins[side];
    out.assign(static_cast<size_t>(spectra->partitions) * kPartitionFloats, 0.0f);
    for (int p = 0; p < spectra->partitions; ++p) {
      std::fill(time.begin(), time.end(), 0.0f);
      const size_t start = static_cast<size_t>(p) * kBlock;
      const size_t end = std::min(sides[side].size(), start + kBlock);
      for (size_t k = start; k < end; ++k) time[k - start] = Flush(sides[side][k] * scale);
      fft.Forward(time.data(), bins.data());
      float* re = out.data() + static_cast<size_t>(p) * kPartitionFloats;
      for (int b = 0; b < kBlock; ++b) {
        re[b] = bins[b].real();
        re[kBlock + b] = bins[b].imag();
      }
    }
  }
  return spectra;
}

ConvolutionKernel::ConvolutionKernel(std::shared_ptr<const ConvolutionSpectra> spectra)
    : spectra_(std::move(spectra)) {
  fft_.Plan(kFft);
  for (int side = 0; side < 2; ++side) {
    delay_[side].assign(spectra_->bins[side].size(), 0.0f);
    input_[side].assign(kFft, 0.0f);
    acc_[side].assign(kFft, 0.0f);
  }
  sum_.assign(kPartitionFloats, 0.0f);
  bins_.assign(kBlock, {});
  time_.assign(kFft, 0.0f);
}

void ConvolutionKernel::RunBlock() {
  const DenormalsAsZero denormalsAsZero;
  const int partitions = spectra_->partitions;
  const float inverseScale = 1.0f / kFft;
  for (int side = 0; side < 2; ++side) {
    float* slot = delay_[side].data() + static_cast<size_t>(delayPos_) * kPartitionFloats;
    fft_.Forward(input_[side].data(), bins_.data());
    for (int b = 0; b < kBlock; ++b) {
      slot[b] = bins_[b].real();
      slot[kBlock + b] = bins_[b].imag();
    }
    float* sumRe = sum_.data();
    float* sumIm = sumRe + kBlock;
    std::fill(sum_.begin(), sum_.end(), 0.0f);
    for (int j = 0; j < partitions; ++j) {
      const int d = (partitions + delayPos_ - j) % partitions;
      const float* x = delay_[side].data() + static_cast<size_t>(d) * kPartitionFloats;
      MultiplyAdd(x, spectra_->bins[side].data() + static_cast<size_t>(j) * kPartitionFloats, sumRe);
    }
    for (int b = 0; b < kBlock; ++b) bins_[b] = {sumRe[b], sumIm[b]};
    fft_.Inverse(bins_.data(), time_.data());
    float* acc = acc_[side].data();
    for (int k = 0; k < kBlock; ++k) acc[k] = acc[k + kBlock] + time_[k] * inverseScale;
    for (int k = 0; k < kBlock; ++k) acc[kBlock + k] = time_[kBlock + k] * inverseScale;
  }
  delayPos_ = (delayPos_ + 1) % partitions;
  inputPos_ = 0;
  fadeStarted_ = true;  // the wet output now holds the response's first block
}

void ConvolutionKernel::FadeIn() {
  fade_ = 0.0f;
  fadeStarted_ = false;
}

void ConvolutionKernel::SkipFadeIn() { fade_ = 1.0f; }

void ConvolutionKernel::Process(float* stereo, int frames, float mix, float gainDb) {
  if (spectra_->partitions == 0) return;
  const float mixed = std::clamp(mix, 0.0f, 100.0f) / 100.0f;
  const float gain = std::pow(10.0f, gainDb / 20.0f);
  float wet = mixed * fade_;
  float dry = 1.0f - wet;
  float g = gain * wet;
  for (int f = 0; f < frames; ++f) {
    float* x = stereo + 2 * f;
    if (fade_ < 1.0f && fadeStarted_) {
      fade_ = std::min(1.0f, fade_ + 1.0f / kFadeInFrames);
      wet = mixed * fade_;
      dry = 1.0f - wet;
      g = gain * wet;
    }
    for (int side = 0; side < 2; ++side) {
      input_[side][inputPos_] = Flush(x[side]);
      // Mix 0 passes the input untouched, bit for bit.
      if (wet > 0.0f) x[side] = g * acc_[side][inputPos_] + x[side] * dry;
    }
    if (++inputPos_ == kBlock) RunBlock();
  }
}

double ConvolutionKernel::SecondsPerBlock() {
  double least = 1e9;
  for (int run = 0; run < 4; ++run) {
    const double start = ThreadSeconds();
    RunBlock();
    least = std::min(least, ThreadSeconds() - start);
  }
  return least;
}

ImpulseLoad DecodeImpulseResponse(const std::string& path, ImpulseResponse* out) {
  // Not a pipe, a device or a disc address: those could block or never end.
  if (!IsLocalFile(path)) return ImpulseLoad::CannotOpen;
  const Handle stream = CreateFileStream(path, kStreamDecode);
  if (stream == 0) return ImpulseLoad::CannotOpen;
  ChannelInfo info;
  if (!GetChannelInfo(stream, &info) || info.channels < 1 || info.frequency < 1) {
    FreeStream(stream);
    return ImpulseLoad::CannotOpen;
  }
  if (GetLength(stream) > kMaxImpulseBytes) {
    FreeStream(stream);
    return ImpulseLoad::TooLarge;
  }
  const auto channels = static_cast<size_t>(info.channels);
  ImpulseResponse r;
  r.rate = info.frequency;
  std::vector<float> chunk(channels * 4096);
  int64_t total = 0;
  bool heard = false;
  for (;;) {
    const int64_t got = GetData(stream, chunk.data(), static_cast<uint32_t>(chunk.size() * sizeof(float)));
    if (got <= 0) break;
    total += got;
    if (total > kMaxImpulseBytes) {
      FreeStream(stream);
      return ImpulseLoad::TooLarge;
    }
    const size_t frames = static_cast<size_t>(got) / sizeof(float) / channels;
    for (size_t f = 0; f < frames; ++f) {
      r.left.push_back(chunk[f * channels]);
      r.right.push_back(chunk[f * channels + (channels > 1 ? 1 : 0)]);
      heard = heard || r.left.back() != 0.0f || r.right.back() != 0.0f;
    }
  }
  FreeStream(stream);
  // No samples, or nothing but silence, which would make no reverb at all.
  if (!heard) return ImpulseLoad::Empty;
  *out = std::move(r);
  return ImpulseLoad::Loaded;
}

ImpulseLoad LoadImpulseResponse(const std::wstring& path, bool quietWhenLoaded) {
  auto response = std::make_shared<ImpulseResponse>();
  ImpulseLoad result = DecodeImpulseResponse(WideToPath(path), response.get());
  const bool attached = CallbackAttached();
  std::unique_ptr<ConvolutionKernel> kernel;
  if (result == ImpulseLoad::Loaded) {
    kernel = KernelFor(*response, nullptr, RateForNewResponse());
    if (!kernel) result = ImpulseLoad::TooLong;
  }
  if (result != ImpulseLoad::Loaded || !quietWhenLoaded) SpeakWide(Tr(MessageOf(result)), true);
  if (result != ImpulseLoad::Loaded) return result;
  g_response = std::move(response);
  g_spectra = kernel->Spectra();
  if (attached) {
    Install(std::move(kernel));
  } else if (g_playStream != 0 && g_dspGroupEnabled[kConvolutionGroup]) {
    // The stream started without a response, so its chain left the callback out.
    ApplyEffectChain();
  }
  return result;
}

bool HasImpulseResponse() { return g_response != nullptr; }

namespace {

// Hands the kernel built on the effect worker to the callback, faded in, unless another stream
// was prepared or another response loaded meanwhile.
void TakeBuiltKernel(uint64_t prepare, const std::shared_ptr<const ImpulseResponse>& response,
                     const std::shared_ptr<std::unique_ptr<ConvolutionKernel>>& built) {
  if (prepare != g_prepares || response != g_response) return;  // freed here, on the UI thread
  std::unique_ptr<ConvolutionKernel>& kernel = *built;
  if (!kernel) {
    SpeakWide(Tr(MessageOf(ImpulseLoad::TooLong)), false);
    return;
  }
  g_spectra = kernel->Spectra();
  kernel->FadeIn();
  Install(std::move(kernel));
}

}  // namespace

bool PrepareConvolutionForStream(int rate) {
  g_streamRate = rate;
  g_servedStream = g_playStream;
  const uint64_t prepare = ++g_prepares;
  Install(nullptr);
  g_passedDry = false;
  if (!g_response || rate <= 0) return false;
  if (g_spectra && g_spectra->rate == rate) {
    Install(KernelFor(*g_response, g_spectra, rate));
    return true;
  }
  // Spectra for a new rate take a while: the stream starts without the reverb meanwhile.
  RunEffectBuild(EffectBuildKind::Convolution,
                 [prepare, response = g_response, rate]() -> EffectBuildFinish {
                   auto built = std::make_shared<std::unique_ptr<ConvolutionKernel>>(
                       KernelFor(*response, nullptr, rate));
                   return [prepare, response, built] { TakeBuiltKernel(prepare, response, built); };
                 });
  return true;
}

void ResetConvolution() {
  Install(nullptr);
  g_response.reset();
  g_spectra.reset();
  g_streamRate = 0;
  g_servedStream = 0;
  ++g_prepares;
}

void ConvolutionDsp(Handle, Handle channel, float* buffer, uint32_t bytes, void* user) {
  if (ChannelCountOf(user) != 2) return;
  // Taken only while the UI thread swaps the kernel: this one block then passes unchanged.
  std::unique_lock<std::mutex> lock(g_kernelLock, std::try_to_lock);
  // A last block of the previous stream, still running, never reaches the new stream's tails.
  if (!lock.owns_lock() || !g_kernel || channel != g_kernelStream) {
    g_passedDry.store(true, std::memory_order_relaxed);
    return;
  }
  // A kernel there before the stream's first block has nothing to fade in from.
  if (!g_passedDry.load(std::memory_order_relaxed)) g_kernel->SkipFadeIn();
  g_kernel->Process(buffer, static_cast<int>(bytes / (2 * sizeof(float))),
                    GetEffectParamValue(static_cast<int>(EffectParamId::ConvolutionMix)),
                    GetEffectParamValue(static_cast<int>(EffectParamId::ConvolutionGain)));
}
