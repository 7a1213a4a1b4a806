// The built-in effects on 60 s of stereo noise at 44.1 kHz in 1024-frame blocks, as a stream's
// chain runs them: time per effect and how many times faster than real time it runs (the share
// of one core the mixing thread spends on it is the inverse).
//
// Then the whole chain as the player builds it on a playing stream (every group on but the
// convolution, 3D audio over Debian's HRTF set included; each reverb algorithm in turn, centre
// cancel in its transform mode), while the parameters change from the main thread before every
// block: the chain's CPU time on the mixing thread in % of one core (goal: under 2 %), and the
// heap allocations made on that thread inside the chain (goal: 0), the hand-over of the HRTF set
// read on the effect worker included.
// Two probes at either end of the chain read the thread's CPU clock and switch the allocation
// count on and off.
//
// Run from anywhere: ./bench/fx_bench
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "bench_measures.h"
#include "app/settings.h"
#include "effects/effect_builds.h"
#include "effects/effect_chain.h"
#include "effects/played_stream.h"
#include "effects/effect_params.h"
#include "platform/audio/capture.h"
#include "platform/audio/engine.h"
#include "platform/audio/fx.h"

namespace {
thread_local bool t_inChain = false;
std::atomic<long> g_chainAllocations{0};
}  // namespace

// The program's own allocator counts what the chain allocates; GCC takes the replaced operators
// for a mismatch of new and free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  if (t_inChain) g_chainAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using Clock = std::chrono::steady_clock;
using namespace tb::audio;

constexpr int kRate = 44100;
constexpr int kChannels = 2;

// The stream the effects act on, as the player's would be.
Handle g_benchStream = 0;
PlayedStream BenchStream() { return {g_benchStream, false, 44100.0f}; }
constexpr int kBlock = 1024;
constexpr double kSeconds = 60;

struct Row {
  const char* name;
  EffectType type;
};

double g_chainStart = 0;
std::atomic<double> g_chainCpu{0};

void ChainStarts(Handle, Handle, float*, uint32_t, void*) {
  t_inChain = true;
  g_chainStart = tb::bench::ThreadCpuSeconds();
}

void ChainEnds(Handle, Handle, float*, uint32_t, void*) {
  g_chainCpu.store(g_chainCpu.load() + tb::bench::ThreadCpuSeconds() - g_chainStart);
  t_inChain = false;
}

struct Noise {
  std::vector<float> samples;
  size_t at = 0;
};

uint32_t NoiseProc(Handle, float* buffer, uint32_t bytes, void* user) {
  auto* noise = static_cast<Noise*>(user);
  const size_t count = bytes / sizeof(float);
  for (size_t i = 0; i < count; ++i) {
    buffer[i] = noise->samples[noise->at];
    noise->at = (noise->at + 1) % noise->samples.size();
  }
  return bytes;
}

// Every parameter of the running chain moves a little before each block.
void MoveParameters(size_t block) {
  const double phase = 0.5 + 0.5 * std::sin(static_cast<double>(block) * 0.05);
  for (int id = 4; id <= 27; ++id) {
    const EffectParam* row = FindEffectParam(id);
    float lo = row->minValue;
    const float hi = row->maxValue;
    if (id == static_cast<int>(EffectParamId::CenterCancel)) lo = 10;  // keep the transform on
    SetEffectParam(id, static_cast<float>(lo + (hi - lo) * phase));
  }
}

void WholeChain(int algorithm, const std::vector<float>& input) {
  ResetEffectParams();
  ReverbAlgorithm = algorithm;
  g_dspGroupEnabled.fill(true);
  g_dspGroupEnabled[6] = false;  // without an impulse response; convolution_bench measures it
  SetEffectParam(static_cast<int>(EffectParamId::CenterCancel), 60);
  PlaybackVolume = 0.8f;
  Noise noise{input, 0};
  g_benchStream = CreateProcStream(kRate, kChannels, 0, NoiseProc, &noise);
  AddSampleCallback(g_benchStream, ChainStarts, nullptr, INT_MAX);
  ApplyEffectChain();
  AddSampleCallback(g_benchStream, ChainEnds, nullptr, INT_MIN);
  g_chainCpu = 0;
  g_chainAllocations = 0;
  Play(g_benchStream, false);
  std::vector<float> out(2 * kBlock);
  const size_t blocks = static_cast<size_t>(kSeconds * kRate / kBlock);
  for (size_t b = 0; b < blocks; ++b) {
    // The first run's HRTF set is read on the effect worker and handed over while the chain plays.
    if (b == 10) FinishEffectBuilds();
    MoveParameters(b);
    while (BufferedFrames(g_benchStream) < kBlock) std::this_thread::yield();
    CaptureRender(out.data(), kBlock);
  }
  RemoveEffectChain();
  FreeStream(g_benchStream);
  g_benchStream = 0;
  const double audioSeconds = static_cast<double>(blocks * kBlock) / kRate;
  std::printf("%-16s %10.2f %% %14ld\n", algorithm == 1 ? "Freeverb" : algorithm == 2 ? "Reverb" : "I3DL2 reverb",
              100.0 * g_chainCpu.load() / audioSeconds, g_chainAllocations.load());
}

}  // namespace

int main() {
  SetPlayedStreamSource(BenchStream);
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

  std::printf("\nwhole chain, parameters moving every block\n");
  std::printf("%-16s %12s %14s\n", "reverb", "% of a core", "allocations");
  if (!InitCaptureEngine(kRate)) {
    std::printf("the engine did not start\n");
    return 1;
  }
  for (int algorithm = 1; algorithm <= 3; ++algorithm) WholeChain(algorithm, input);
  FreeEngine();
  return 0;
}
