// The convolution reverb with a 3 s stereo response on a 44.1 kHz stream: the processor time of
// 60 s of stereo noise in 1024-frame blocks, in % of one core (goal: under 3 %), and the time the
// effect worker spends making the response's spectra when it comes at another rate (48 kHz);
// effect_start_bench has what the UI thread waits for of it.
//
// Run from anywhere: ./bench/convolution_bench
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "bench_measures.h"
#include "effects/convolution.h"

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 60;

// A room-like response: noise under a 60 dB decay over its length, different on each side.
ImpulseResponse RoomResponse(int rate, double seconds) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  ImpulseResponse r;
  r.rate = rate;
  const auto frames = static_cast<size_t>(seconds * rate);
  for (size_t i = 0; i < frames; ++i) {
    const auto decay = static_cast<float>(std::pow(10.0, -3.0 * static_cast<double>(i) / frames));
    r.left.push_back(noise(rng) * decay);
    r.right.push_back(noise(rng) * decay);
  }
  return r;
}

}  // namespace

int main() {
  const auto start = std::chrono::steady_clock::now();
  const auto resampled = MakeConvolutionSpectra(RoomResponse(48000, 3.0), kRate);
  const double making = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("spectra of a 3 s stereo response made from 48 kHz: %.3f s\n", making);

  ConvolutionKernel kernel(MakeConvolutionSpectra(RoomResponse(kRate, 3.0), kRate));
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  const auto frames = static_cast<size_t>(kSeconds * kRate) / ConvolutionKernel::kBlock * ConvolutionKernel::kBlock;
  std::vector<float> x(2 * frames);
  for (float& v : x) v = noise(rng);
  const double cpu = tb::bench::ThreadCpuSeconds();
  for (size_t f = 0; f < frames; f += ConvolutionKernel::kBlock) {
    kernel.Process(x.data() + 2 * f, ConvolutionKernel::kBlock, 50, 0);
  }
  const double used = tb::bench::ThreadCpuSeconds() - cpu;
  const double audio = static_cast<double>(frames) / kRate;
  std::printf("3 s stereo response, %d partitions, at %d Hz: %.2f %% of one core\n",
              kernel.Partitions(), kRate, 100.0 * used / audio);
  std::printf("one block: %.1f us of %.1f us\n", 1e6 * kernel.SecondsPerBlock(),
              1e6 * ConvolutionKernel::kBlock / kRate);
  return resampled->partitions > 0 ? 0 : 1;
}
