// The built-in effects on 60 s of stereo noise at 44.1 kHz in 1024-frame blocks, as a stream's
// chain runs them: time per effect and how many times faster than real time it runs (the share
// of one core the mixing thread spends on it is the inverse).
//
// Run from anywhere: ./bench/fx_bench
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/audio/fx.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tb::audio;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kBlock = 1024;
constexpr double kSeconds = 60;

struct Row {
  const char* name;
  EffectType type;
};

}  // namespace

int main() {
  const size_t frames = static_cast<size_t>(kSeconds * kRate);
  std::vector<float> input(frames * kChannels);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  for (float& v : input) v = noise(rng);

  const Row rows[] = {{"Freeverb", EffectType::Freeverb},   {"Reverb", EffectType::Reverb},
                      {"I3DL2 reverb", EffectType::I3dl2Reverb}, {"Echo", EffectType::Echo},
                      {"Peaking EQ band", EffectType::PeakEq}, {"Compressor", EffectType::Compressor},
                      {"Volume", EffectType::Volume}};
  std::printf("%-16s %10s %12s\n", "effect", "seconds", "x real time");
  for (const Row& row : rows) {
    auto fx = CreateEffect(row.type, kRate, kChannels);
    if (row.type == EffectType::Volume) fx->Set(VolumeParams{kAllChannels, 0.8f});
    std::vector<float> x = input;
    const auto start = Clock::now();
    for (size_t at = 0; at < frames; at += kBlock)
      fx->Process(&x[at * kChannels], static_cast<int>(std::min<size_t>(kBlock, frames - at)));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-16s %10.3f %12.0f\n", row.name, seconds, kSeconds / seconds);
  }
  return 0;
}
