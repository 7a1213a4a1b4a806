// How long the UI thread is held when a stream opens at a rate new to 3D audio (the HRTF set
// read for it) or to the convolution reverb (a 3 s stereo response's spectra made for it): the
// wall time of ApplyEffectChain on the new stream (goal: no more than a few milliseconds: the
// reading is the effect worker's), and the time until the effect is ready.
// The sets and spectra of a rate are kept, so each row opens a rate for the first time, but
// the row marked "again".
//
// Run from anywhere: ./bench/effect_start_bench
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/text_utils.h"
#include "bench/bench_measures.h"
#include "effects/convolution.h"
#include "effects/effect_builds.h"
#include "effects/effect_chain.h"
#include "platform/audio/capture.h"
#include "platform/audio/engine.h"
#include "playback/playback_state.h"

namespace {

using tb::bench::Clock;
using tb::bench::MsSince;
using namespace tb::audio;

uint32_t SilenceProc(Handle, float* buffer, uint32_t bytes, void*) {
  std::fill(buffer, buffer + bytes / sizeof(float), 0.0f);
  return bytes;
}

// A 3 s stereo room-like response at 48 kHz as a float WAV file.
std::string WriteResponse() {
  char folder[] = "/tmp/effect-start-XXXXXX";
  if (mkdtemp(folder) == nullptr) return {};
  const std::string path = std::string(folder) + "/room.wav";
  constexpr int kRate = 48000;
  constexpr int kFrames = 3 * kRate;
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> samples(2 * kFrames);
  for (int i = 0; i < kFrames; ++i) {
    const auto decay = static_cast<float>(std::pow(10.0, -3.0 * i / kFrames));
    samples[2 * i] = noise(rng) * decay;
    samples[2 * i + 1] = noise(rng) * decay;
  }
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<uint32_t>(samples.size() * 4);
  out.write("RIFF", 4); u32(36 + bytes); out.write("WAVEfmt ", 8);
  u32(16); u16(3); u16(2); u32(kRate); u32(kRate * 8); u16(8); u16(32);
  out.write("data", 4); u32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
  return path;
}

void Open(const char* name, int rate, bool spatial, bool convolution) {
  g_dspGroupEnabled.fill(false);
  g_dspGroupEnabled[6] = convolution;
  g_dspGroupEnabled[7] = spatial;
  g_playStream = CreateProcStream(rate, 2, 0, SilenceProc, nullptr);
  const auto start = Clock::now();
  ApplyEffectChain();
  const double held = MsSince(start);
  FinishEffectBuilds();  // what the chain left to the effect worker, made and taken in
  const double ready = MsSince(start);
  std::printf("%-44s %10.2f ms %10.1f ms\n", name, held, ready);
  RemoveEffectChain();
  FreeStream(g_playStream);
  g_playStream = 0;
}

}  // namespace

int main() {
  if (!InitCaptureEngine(48000)) {
    std::printf("the engine did not start\n");
    return 1;
  }
  const std::string response = WriteResponse();
  if (LoadImpulseResponse(PathToWide(response), true) != ImpulseLoad::Loaded) {
    std::printf("the response did not load\n");
    return 1;
  }
  std::printf("%-44s %13s %13s\n", "stream", "UI held", "ready after");
  Open("3D audio, 44.1 kHz", 44100, true, false);
  Open("3D audio, 48 kHz", 48000, true, false);
  Open("3D audio, 96 kHz", 96000, true, false);
  Open("3D audio, 96 kHz again", 96000, true, false);
  Open("convolution, 3 s response, 96 kHz", 96000, false, true);
  Open("3D audio and convolution, 22.05 kHz", 22050, true, true);
  FreeEngine();
  return 0;
}
