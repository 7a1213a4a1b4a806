// Convolution reverb.
#include "effects/convolution.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "effects/effect_chain.h"
#include "effects/effect_params.h"
#include "effects/sample_callbacks.h"
#include "playback/playback_state.h"

using namespace tb::audio;

namespace {

std::unique_ptr<ImpulseResponse> g_response;
int g_streamRate = 0;                          // of the stream the callback serves
ConvolutionKernel* g_current = nullptr;        // the callback's (the UI's while detached)
std::atomic<ConvolutionKernel*> g_pending{nullptr};
std::atomic<ConvolutionKernel*> g_retired{nullptr};

int PartitionsFor(size_t frames, int from, int to) {
  const double resampled = std::ceil(static_cast<double>(frames) * to / from);
  return static_cast<int>(std::ceil(resampled / ConvolutionKernel::kBlock));
}

// The rate the response is checked against before any stream plays.
constexpr int kAssumedRate = 48000;

bool CallbackAttached() { return g_effectChain.convolutionDsp != 0; }

void FreeKernels() {
  delete g_pending.exchange(nullptr);
  delete g_retired.exchange(nullptr);
  delete g_current;
  g_current = nullptr;
}

void Publish(ConvolutionKernel* kernel) {
  if (!CallbackAttached()) {
    FreeKernels();
    g_current = kernel;
    return;
  }
  CollectRetiredConvolution();
  delete g_pending.exchange(kernel);  // one the callback never took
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

}  // namespace

std::vector<float> ResampleChannel(const std::vector<float>& x, int from, int to) {
  if (from == to || x.empty()) return x;
  const double ratio = static_cast<double>(to) / from;
  const double cutoff = std::min(1.0, ratio);  // below both Nyquist frequencies
  constexpr int kHalfTaps = 32;
  const double reach = kHalfTaps / cutoff;       // input samples on each side
  const auto outFrames = static_cast<size_t>(std::ceil(static_cast<double>(x.size()) * ratio));
  std::vector<float> y(outFrames);
  const auto n = static_cast<long>(x.size());
  for (size_t i = 0; i < outFrames; ++i) {
    const double centre = static_cast<double>(i) / ratio;
    const long first = std::max(0L, static_cast<long>(std::ceil(centre - reach)));
    const long last = std::min(n - 1, static_cast<long>(std::floor(centre + reach)));
    double sum = 0;
    for (long k = first; k <= last; ++k) {
      const double d = static_cast<double>(k) - centre;
      const double t = d * cutoff;
      const double sinc = std::abs(t) < 1e-9 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
      const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * d / reach);  // Hann
      sum += x[static_cast<size_t>(k)] * cutoff * sinc * window;
    }
    y[i] = static_cast<float>(sum);
  }
  return y;
}

ConvolutionKernel::ConvolutionKernel(const ImpulseResponse& response, int rate) : rate_(rate) {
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
  partitions_ = static_cast<int>((sides[0].size() + kBlock - 1) / kBlock);
  fft_.Plan(kFft);
  time_.assign(kFft, 0.0f);
  work_.assign(kBlock, {});
  for (int side = 0; side < 2; ++side) {
    const auto bins = static_cast<size_t>(partitions_) * kBlock;
    irSpectra_[side].assign(bins, {});
    delay_[side].assign(bins, {});
    input_[side].assign(kFft, 0.0f);
    acc_[side].assign(kFft, 0.0f);
    for (int p = 0; p < partitions_; ++p) {
      std::fill(time_.begin(), time_.end(), 0.0f);
      const size_t start = static_cast<size_t>(p) * kBlock;
      const size_t end = std::min(sides[side].size(), start + kBlock);
      for (size_t k = start; k < end; ++k) time_[k - start] = sides[side][k] * scale;
      fft_.Forward(time_.data(), irSpectra_[side].data() + start);
    }
  }
}

void ConvolutionKernel::RunBlock() {
  const float inverseScale = 1.0f / kFft;
  for (int side = 0; side < 2; ++side) {
    std::complex<float>* slot = delay_[side].data() + static_cast<size_t>(delayPos_) * kBlock;
    fft_.Forward(input_[side].data(), slot);
    std::fill(work_.begin(), work_.end(), std::complex<float>{});
    for (int j = 0; j < partitions_; ++j) {
      const int d = (partitions_ + delayPos_ - j) % partitions_;
      const std::complex<float>* x = delay_[side].data() + static_cast<size_t>(d) * kBlock;
      const std::complex<float>* h = irSpectra_[side].data() + static_cast<size_t>(j) * kBlock;
      for (int b = 0; b < kBlock; ++b) work_[b] += x[b] * h[b];
    }
    fft_.Inverse(work_.data(), time_.data());
    float* acc = acc_[side].data();
    for (int k = 0; k < kBlock; ++k) acc[k] = acc[k + kBlock] + time_[k] * inverseScale;
    for (int k = 0; k < kBlock; ++k) acc[kBlock + k] = time_[kBlock + k] * inverseScale;
  }
  delayPos_ = (delayPos_ + 1) % partitions_;
  inputPos_ = 0;
}

void ConvolutionKernel::Process(float* stereo, int frames, float mix, float gainDb) {
  if (partitions_ == 0) return;
  const float wet = std::clamp(mix, 0.0f, 100.0f) / 100.0f;
  const float dry = 1.0f - wet;
  const float g = std::pow(10.0f, gainDb / 20.0f) * wet;
  for (int f = 0; f < frames; ++f) {
    float* x = stereo + 2 * f;
    for (int side = 0; side < 2; ++side) {
      input_[side][inputPos_] = x[side];
      // Mix 0 passes the input untouched, bit for bit.
      if (wet > 0.0f) x[side] = g * acc_[side][inputPos_] + x[side] * dry;
    }
    if (++inputPos_ == kBlock) RunBlock();
  }
}

ImpulseLoad DecodeImpulseResponse(const std::string& path, ImpulseResponse* out) {
  const Handle stream = CreateFileStream(path, kStreamDecode);
  if (stream == 0) return ImpulseLoad::CannotOpen;
  ChannelInfo info;
  if (!GetChannelInfo(stream, &info) || info.channels < 1 || info.frequency < 1) {
    FreeStream(stream);
    return ImpulseLoad::CannotOpen;
  }
  const int64_t length = GetLength(stream);
  if (length > kMaxImpulseBytes) {
    FreeStream(stream);
    return ImpulseLoad::TooLarge;
  }
  const auto channels = static_cast<size_t>(info.channels);
  ImpulseResponse r;
  r.rate = info.frequency;
  std::vector<float> chunk(channels * 4096);
  int64_t total = 0;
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
    }
  }
  FreeStream(stream);
  if (r.left.empty()) return ImpulseLoad::Empty;
  *out = std::move(r);
  return ImpulseLoad::Loaded;
}

ImpulseLoad LoadImpulseResponse(const std::wstring& path) {
  auto response = std::make_unique<ImpulseResponse>();
  ImpulseLoad result = DecodeImpulseResponse(WideToPath(path), response.get());
  const int rate = g_streamRate > 0 ? g_streamRate : kAssumedRate;
  if (result == ImpulseLoad::Loaded &&
      PartitionsFor(response->left.size(), response->rate, rate) > kMaxConvolutionPartitions) {
    result = ImpulseLoad::TooLong;
  }
  if (result == ImpulseLoad::Loaded) {
    g_response = std::move(response);
    if (g_streamRate > 0) Publish(new ConvolutionKernel(*g_response, g_streamRate));
  }
  SpeakWide(Tr(MessageOf(result)), true);
  return result;
}

bool HasImpulseResponse() { return g_response != nullptr; }

bool PrepareConvolutionForStream(int rate) {
  FreeKernels();
  g_streamRate = rate;
  if (!g_response || rate <= 0) return false;
  if (PartitionsFor(g_response->left.size(), g_response->rate, rate) > kMaxConvolutionPartitions) {
    SpeakWide(Tr(MessageOf(ImpulseLoad::TooLong)), false);
    return false;
  }
  g_current = new ConvolutionKernel(*g_response, rate);
  return true;
}

void ResetConvolution() {
  FreeKernels();
  g_response.reset();
  g_streamRate = 0;
}

void CollectRetiredConvolution() { delete g_retired.exchange(nullptr); }

void ConvolutionDsp(Handle, Handle, float* buffer, uint32_t bytes, void* user) {
  if (ChannelCountOf(user) != 2) return;
  // A new kernel is taken only once the last old one was collected, so none is ever dropped.
  if (g_pending.load(std::memory_order_acquire) != nullptr &&
      g_retired.load(std::memory_order_acquire) == nullptr) {
    g_retired.store(g_current, std::memory_order_release);
    g_current = g_pending.exchange(nullptr, std::memory_order_acq_rel);
  }
  if (g_current == nullptr) return;
  g_current->Process(buffer, static_cast<int>(bytes / (2 * sizeof(float))),
                     GetEffectParamValue(static_cast<int>(EffectParamId::ConvolutionMix)),
                     GetEffectParamValue(static_cast<int>(EffectParamId::ConvolutionGain)));
}
