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
#include "effects/played_stream.h"
#include "effects/sample_callbacks.h"

using namespace tb::audio;

namespace {

constexpr int kBlock = ConvolutionKernel::kBlock;
constexpr size_t kPartitionFloats = 2 * kBlock;  // one spectrum, split

// The response loaded; UI thread.
std::shared_ptr<const ImpulseResponse> g_response;
int g_streamRate = 0;  // of the stream the callback serves
// Counts the loads: a reading for an earlier one is stale.
uint64_t g_loads = 0;
// Names the responses read.
std::atomic<uint64_t> g_responseSerials{0};

// What the reading of a response file on the effect worker gave; filled there, for the builds
// that follow it on the worker and then for the UI thread.
struct ResponseReading {
  ImpulseLoad result = ImpulseLoad::Reading;
  std::shared_ptr<const ImpulseResponse> response;
};
std::shared_ptr<ResponseReading> g_reading;  // the newest load's; UI thread

// The spectra of the last few rates, oldest first; the UI thread looks them up while the effect
// worker makes others.
constexpr size_t kKeptSpectra = 4;
std::mutex g_keptSpectraLock;
std::vector<std::shared_ptr<const ConvolutionSpectra>> g_keptSpectra;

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

std::shared_ptr<const ConvolutionSpectra> KeptSpectra(uint64_t response, int rate) {
  if (response == 0) return nullptr;
  std::lock_guard<std::mutex> guard(g_keptSpectraLock);
  for (const auto& kept : g_keptSpectra) {
    if (kept->response == response && kept->rate == rate) return kept;
  }
  return nullptr;
}

void KeepSpectra(const std::shared_ptr<const ConvolutionSpectra>& spectra) {
  if (spectra->response == 0) return;
  std::lock_guard<std::mutex> guard(g_keptSpectraLock);
  if (g_keptSpectra.size() == kKeptSpectra) g_keptSpectra.erase(g_keptSpectra.begin());
  g_keptSpectra.push_back(spectra);
}

// Only the spectra of `response` stay kept; 0 drops them all.
void KeepOnlySpectraOf(uint64_t response) {
  std::lock_guard<std::mutex> guard(g_keptSpectraLock);
  std::erase_if(g_keptSpectra, [response](const auto& kept) { return kept->response != response; });
}

// A kernel of `response` at `rate`, or none when it cannot run in real time there. Spectra
// kept for that rate are used again; new ones are kept. Any thread.
std::unique_ptr<ConvolutionKernel> KernelFor(const ImpulseResponse& response, int rate) {
  if (PartitionsFor(response.left.size(), response.rate, rate) > kMaxConvolutionPartitions) {
    return nullptr;
  }
  if (std::shared_ptr<const ConvolutionSpectra> kept = KeptSpectra(response.serial, rate)) {
    return std::make_unique<ConvolutionKernel>(std::move(kept));
  }
  auto kernel = std::make_unique<ConvolutionKernel>(MakeConvolutionSpectra(response, rate));
  const double blockSeconds = static_cast<double>(kBlock) / rate;
  if (kernel->SecondsPerBlock() > kConvolutionRealTimeShare * blockSeconds) return nullptr;
  KeepSpectra(kernel->Spectra());
  return kernel;
}

// The rate a response loaded now is first made for: the playing stream's when there is one.
int RateForNewResponse() {
  if (CallbackAttached()) return g_streamRate;
  ChannelInfo info;
  const Handle stream = PlayedStreamHandle();
  if (stream != 0 && GetChannelInfo(stream, &info) && info.frequency > 0) return info.frequency;
  return kAssumedRate;
}

const char* MessageOf(ImpulseLoad result) {
  switch (result) {
    case ImpulseLoad::Loaded: return "Impulse response loaded";
    case ImpulseLoad::CannotOpen: return "Cannot open the impulse response file";
    case ImpulseLoad::Empty: return "The impulse response file is empty";
    case ImpulseLoad::TooLarge: return "The impulse response file is too large";
    case ImpulseLoad::TooLong: return "The impulse response is too long to play in real time";
    case ImpulseLoad::Reading: return "";
  }
  return "";
}

bool IsLocalFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::path(path), error);
}

// |H(f)| of the filter `h` at `cycles` per sample, by the direct sum.
double GainAt(const std::vector<float>& h, double cycles) {
  const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi * cycles);
  std::complex<double> turn = 1.0, sum = 0.0;
  for (float v : h) {
    sum += static_cast<double>(v) * turn;
    turn *= step;
  }
  return std::abs(sum);
}

// The largest |H(f)| between `low` and `high` cycles per sample, taken as one peak there.
double RefinedPeak(const std::vector<float>& h, double low, double high) {
  constexpr double kGolden = 0.6180339887498949;
  double a = low, b = high;
  double c = b - kGolden * (b - a), d = a + kGolden * (b - a);
  double gc = GainAt(h, c), gd = GainAt(h, d);
  for (int i = 0; i < 10; ++i) {
    if (gc > gd) {  // the peak lies in [a, d]
      b = d;
      d = c;
      gd = gc;
      c = b - kGolden * (b - a);
      gc = GainAt(h, c);
    } else {  // in [c, b]
      a = c;
      c = d;
      gc = gd;
      d = a + kGolden * (b - a);
      gd = GainAt(h, d);
    }
  }
  return std::max(gc, gd);
}

// The peak of the filter's magnitude spectrum: a transform padded to twice the filter's length
// gives the spectrum at close points, and the highest few peaks are then found exactly between
// them (a narrow resonance can stand well above the two closest points).
double PeakGain(const std::vector<float>& h) {
  if (h.empty()) return 0.0;
  size_t size = 4;
  while (size < 2 * h.size()) size *= 2;
  std::vector<float> time(size, 0.0f);
  std::copy(h.begin(), h.end(), time.begin());
  std::vector<std::complex<float>> bins(size / 2);
  tb::stretch::StretchRealFft fft;
  fft.Plan(size);
  fft.Forward(time.data(), bins.data());  // bin b lies at (b + 0.5) / size cycles per sample
  std::vector<std::pair<float, size_t>> peaks;
  for (size_t b = 0; b < bins.size(); ++b) {
    const float m = std::abs(bins[b]);
    if ((b == 0 || m >= std::abs(bins[b - 1])) && (b + 1 == bins.size() || m >= std::abs(bins[b + 1]))) {
      peaks.emplace_back(m, b);
    }
  }
  constexpr size_t kRefined = 3;
  const size_t refined = std::min(kRefined, peaks.size());
  std::partial_sort(peaks.begin(), peaks.begin() + static_cast<long>(refined), peaks.end(),
                    [](const auto& x, const auto& y) { return x.first > y.first; });
  const auto n = static_cast<double>(size);
  double peak = std::max(GainAt(h, 0.0), GainAt(h, 0.5));
  for (size_t i = 0; i < refined; ++i) {
    const auto b = static_cast<double>(peaks[i].second);
    peak = std::max({peak, static_cast<double>(peaks[i].first),
                     RefinedPeak(h, std::max(0.0, (b - 0.5) / n), std::min(0.5, (b + 1.5) / n))});
  }
  return peak;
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
  // No frequency comes out louder than it went in, on either side.
  const double loudest = std::max(PeakGain(sides[0]), PeakGain(sides[1]));
  const auto scale = static_cast<float>(loudest > 0 ? 1.0 / loudest : 0.0);
  auto spectra = std::make_shared<ConvolutionSpectra>();
  spectra->rate = rate;
  spectra->response = response.serial;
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

namespace {

// A response read on the worker becomes the loaded one, unless another load was asked for
// meanwhile; the outcome is said (a success at start-up not). The running stream gets a kernel
// of it, faded in when the stream played without the reverb meanwhile.
void TakeReadResponse(uint64_t load, const std::shared_ptr<ResponseReading>& reading,
                      std::unique_ptr<ConvolutionKernel> kernel, bool quietWhenLoaded) {
  if (load != g_loads) return;  // freed here, on the UI thread
  g_reading.reset();
  const ImpulseLoad result = reading->result;
  if (result != ImpulseLoad::Loaded || !quietWhenLoaded) SpeakWide(Tr(MessageOf(result)), true);
  if (result != ImpulseLoad::Loaded) return;
  g_response = reading->response;
  KeepOnlySpectraOf(g_response->serial);
  if (!CallbackAttached()) {
    // The stream started without a response, so its chain left the callback out.
    if (PlayedStreamHandle() != 0 && g_dspGroupEnabled[kConvolutionGroup]) ApplyEffectChain();
    return;
  }
  if (kernel && kernel->Rate() == g_streamRate) {
    kernel->FadeIn();
    Install(std::move(kernel));
  } else {
    PrepareConvolutionForStream(g_streamRate);
  }
}

}  // namespace

ImpulseLoad CheckImpulseFile(const std::string& path, int rate) {
  // Not a pipe, a device or a disc address: those could block or never end.
  if (!IsLocalFile(path)) return ImpulseLoad::CannotOpen;
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(std::filesystem::path(path), error);
  if (error || size == 0) return ImpulseLoad::CannotOpen;
  // Decoded to float samples, no sound file is smaller than it is on disk.
  if (size > static_cast<uintmax_t>(kMaxImpulseBytes)) return ImpulseLoad::TooLarge;
  const Handle stream = CreateFileStream(path, kStreamDecode);
  if (stream == 0) return ImpulseLoad::CannotOpen;
  ChannelInfo info;
  const bool known = GetChannelInfo(stream, &info) && info.channels >= 1 && info.frequency >= 1;
  const int64_t bytes = GetLength(stream);
  FreeStream(stream);
  if (!known) return ImpulseLoad::CannotOpen;
  if (bytes > kMaxImpulseBytes) return ImpulseLoad::TooLarge;
  const auto frames = static_cast<size_t>(std::max<int64_t>(bytes, 0)) / sizeof(float) /
                      static_cast<size_t>(info.channels);
  if (PartitionsFor(frames, info.frequency, rate) > kMaxConvolutionPartitions) return ImpulseLoad::TooLong;
  return ImpulseLoad::Loaded;
}

ImpulseLoad LoadImpulseResponse(const std::wstring& path, bool quietWhenLoaded) {
  const uint64_t load = ++g_loads;
  const std::string file = WideToPath(path);
  const ImpulseLoad checked = CheckImpulseFile(file, RateForNewResponse());
  if (checked != ImpulseLoad::Loaded) {
    g_reading.reset();
    SpeakWide(Tr(MessageOf(checked)), true);
    return checked;
  }
  // With a stream, the response is made ready for its rate while it is read; without one, the
  // start or the first stream makes it ready for theirs.
  const int rate = PlayedStreamHandle() != 0 ? RateForNewResponse() : 0;
  auto reading = std::make_shared<ResponseReading>();
  g_reading = reading;
  RunEffectBuild(EffectBuildKind::ResponseRead, [load, file, rate, reading, quietWhenLoaded]() -> EffectBuildFinish {
    auto response = std::make_shared<ImpulseResponse>();
    reading->result = DecodeImpulseResponse(file, response.get());
    auto kernel = std::make_shared<std::unique_ptr<ConvolutionKernel>>();
    if (reading->result == ImpulseLoad::Loaded) {
      response->serial = ++g_responseSerials;
      if (rate > 0) {
        *kernel = KernelFor(*response, rate);
        if (!*kernel) reading->result = ImpulseLoad::TooLong;
      }
      if (reading->result == ImpulseLoad::Loaded) reading->response = std::move(response);
    }
    return [load, reading, kernel, quietWhenLoaded] {
      TakeReadResponse(load, reading, std::move(*kernel), quietWhenLoaded);
    };
  });
  return ImpulseLoad::Reading;
}

bool HasImpulseResponse() { return g_response != nullptr; }

bool ConvolutionReadyFor(int rate) { return g_response && KeptSpectra(g_response->serial, rate); }

std::function<void(int rate)> ConvolutionPreparer() {
  if (!g_response && !g_reading) return nullptr;
  return [response = g_response, reading = g_reading](int rate) {
    const std::shared_ptr<const ImpulseResponse> r = reading ? reading->response : response;
    if (r && rate > 0) KernelFor(*r, rate);
  };
}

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
  kernel->FadeIn();
  Install(std::move(kernel));
}

}  // namespace

bool PrepareConvolutionForStream(int rate) {
  g_streamRate = rate;
  g_servedStream = PlayedStreamHandle();
  const uint64_t prepare = ++g_prepares;
  Install(nullptr);
  g_passedDry = false;
  if (!g_response || rate <= 0) return false;
  if (std::shared_ptr<const ConvolutionSpectra> kept = KeptSpectra(g_response->serial, rate)) {
    Install(std::make_unique<ConvolutionKernel>(std::move(kept)));
    return true;
  }
  // Spectra for a new rate take a while: the stream starts without the reverb meanwhile.
  RunEffectBuild(EffectBuildKind::Convolution,
                 [prepare, response = g_response, rate]() -> EffectBuildFinish {
                   auto built = std::make_shared<std::unique_ptr<ConvolutionKernel>>(KernelFor(*response, rate));
                   return [prepare, response, built] { TakeBuiltKernel(prepare, response, built); };
                 });
  return true;
}

void ResetConvolution() {
  Install(nullptr);
  g_response.reset();
  g_reading.reset();
  KeepOnlySpectraOf(0);
  g_streamRate = 0;
  g_servedStream = 0;
  ++g_prepares;
  ++g_loads;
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
