// How long the UI thread is held when a stream opens at a rate new to 3D audio (the HRTF set
// read for it) or to the convolution reverb (a 3 s stereo response's spectra made for it): the
// wall time of ApplyEffectChain on the new stream (goal: no more than a few milliseconds: the
// reading is the effect worker's), and the time until the effect is ready.
// The sets and spectra of a rate are kept, so each row opens a rate for the first time, but
// the row marked "again".
//
// Then the first item of a session with 3D audio and the convolution on, as the start meets it:
// the response named in the settings is loaded (checked, then read on the worker), and the item
// opens at once (as a file given on the command line does, before the window) or 300 ms later
// (behind the window). Without the start's preparation the item plays at once and dry until its
// effects are made; prepared for the item's rate at start, it waits for them and is rendered
// from its first block. Times from the start; each row with an HRTF set and a response the
// process has not read before.
//
// Run from anywhere: ./bench/effect_start_bench
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/text_utils.h"
#include "bench/bench_measures.h"
#include "effects/convolution.h"
#include "effects/effect_builds.h"
#include "effects/effect_chain.h"
#include "effects/played_stream.h"
#include "platform/audio/capture.h"
#include "platform/audio/engine.h"

namespace {

using tb::bench::Clock;
using tb::bench::MsSince;
using namespace tb::audio;

// The stream the effects act on, as the player's would be.
Handle g_benchStream = 0;
PlayedStream BenchStream() { return {g_benchStream, false, 44100.0f}; }

uint32_t SilenceProc(Handle, float* buffer, uint32_t bytes, void*) {
  std::fill(buffer, buffer + bytes / sizeof(float), 0.0f);
  return bytes;
}

// A stereo float WAV file.
void WriteWav(const std::string& path, int rate, const std::vector<float>& samples) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<uint32_t>(samples.size() * 4);
  out.write("RIFF", 4); u32(36 + bytes); out.write("WAVEfmt ", 8);
  u32(16); u16(3); u16(2); u32(static_cast<uint32_t>(rate)); u32(static_cast<uint32_t>(rate) * 8);
  u16(8); u16(32);
  out.write("data", 4); u32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// A 3 s stereo room-like response at 48 kHz.
std::string WriteResponse(const std::string& folder) {
  const std::string path = folder + "/room.wav";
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
  WriteWav(path, kRate, samples);
  return path;
}

void Open(const char* name, int rate, bool spatial, bool convolution) {
  g_dspGroupEnabled.fill(false);
  g_dspGroupEnabled[6] = convolution;
  g_dspGroupEnabled[7] = spatial;
  g_benchStream = CreateProcStream(rate, 2, 0, SilenceProc, nullptr);
  const auto start = Clock::now();
  ApplyEffectChain();
  const double held = MsSince(start);
  FinishEffectBuilds();  // what the chain left to the effect worker, made and taken in
  const double ready = MsSince(start);
  std::printf("%-44s %10.2f ms %10.1f ms\n", name, held, ready);
  RemoveEffectChain();
  FreeStream(g_benchStream);
  g_benchStream = 0;
}

// The first item of a session: `prepared` says whether the start made its effects ready for its
// rate, `openAfterMs` when it opens.
void FirstItem(const char* name, const std::string& folder, const std::string& response,
               bool prepared, int openAfterMs) {
  static int row = 0;
  // Names the process has not read: nothing of an earlier row is kept for this one.
  const std::string hrtf = folder + "/set-" + std::to_string(++row) + ".sofa";
  if (symlink("/usr/share/libmysofa/default.sofa", hrtf.c_str()) != 0) return;
  setenv("TALLOWBROOK_HRTF", hrtf.c_str(), 1);
  constexpr int kRate = 44100;
  const std::string item = folder + "/item-" + std::to_string(row) + ".wav";
  WriteWav(item, kRate, std::vector<float>(2 * kRate / 10, 0.0f));
  g_dspGroupEnabled.fill(false);
  g_dspGroupEnabled[6] = g_dspGroupEnabled[7] = true;

  const auto start = Clock::now();
  LoadImpulseResponse(PathToWide(response), true);
  if (prepared) PrepareEffectsForFirstItem(PathToWide(item));
  std::this_thread::sleep_for(std::chrono::milliseconds(openAfterMs));
  g_benchStream = CreateProcStream(kRate, 2, 0, SilenceProc, nullptr);
  const auto opened = Clock::now();
  ApplyEffectChain();
  PlayWithEffectsReady();
  const double held = MsSince(opened);
  const bool playingAtOnce = GetActiveState(g_benchStream) == ActiveState::Playing;
  const double openedAt = MsSince(start) - held;
  // What the worker was given, made and taken in, and what that gave it in turn.
  while (EffectBuildsPending()) FinishEffectBuilds();
  const double ready = MsSince(start);
  const double firstSound = playingAtOnce ? openedAt + held : ready;
  const double dry = playingAtOnce ? ready - firstSound : 0.0;
  std::printf("%-52s %8.2f ms %9.1f ms %9.1f ms\n", name, held, firstSound, dry);
  RemoveEffectChain();
  FreeStream(g_benchStream);
  g_benchStream = 0;
}

}  // namespace

int main() {
  SetPlayedStreamSource(BenchStream);
  if (!InitCaptureEngine(48000)) {
    std::printf("the engine did not start\n");
    return 1;
  }
  char folderName[] = "/tmp/effect-start-XXXXXX";
  if (mkdtemp(folderName) == nullptr) return 1;
  const std::string folder = folderName;
  const std::string response = WriteResponse(folder);
  LoadImpulseResponse(PathToWide(response), true);
  FinishEffectBuilds();
  if (!HasImpulseResponse()) {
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

  std::printf("\n%-52s %11s %12s %12s\n", "first item, 44.1 kHz, 3D audio and convolution", "UI held",
              "first sound", "dry for");
  for (int round = 0; round < 3; ++round) {  // alternating, so both meet the same machine
    FirstItem("opened at once, not prepared at start", folder, response, false, 0);
    FirstItem("opened at once, prepared at start", folder, response, true, 0);
    FirstItem("opened after 300 ms, not prepared at start", folder, response, false, 300);
    FirstItem("opened after 300 ms, prepared at start", folder, response, true, 300);
  }
  FreeEngine();
  return 0;
}
