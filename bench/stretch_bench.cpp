// Spectral time-stretch at +50 % tempo on 60 s of stereo audio, against the rubberband command
// (R3 engine) and SoundTouch's soundstretch on the same file. The engine is fed the way the
// player feeds it (a pre-roll, then 1024-frame blocks asking for 1024 / 1.5 frames, then the
// flush), in both of the player's presets. The commands' times include their file reading and
// writing, which on a 10 MB WAV is a few milliseconds. Prints seconds and ratios; the goal is at
// least three times faster than rubberband R3.
//
// Run from anywhere: ./bench/stretch_bench   (needs sox, rubberband and soundstretch on PATH)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_measures.h"
#include "effects/stretch/stretch_engine.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using tb::stretch::StretchEngine;

constexpr double kSeconds = 60;
constexpr int kRate = 44100;
constexpr double kRatio = 1.5;

bool Run(const std::vector<std::string>& argv) {
  std::string output;
  const int rc = tb::test::RunTool(argv, &output, 900);
  if (rc != 0) std::fprintf(stderr, "%s failed (%d): %s\n", argv[0].c_str(), rc, output.c_str());
  return rc == 0;
}

// Music-like material: a four-note chord with tremolo over pink noise, stereo.
bool MakeInput(const std::string& dir, const std::string& wav) {
  const std::string tones = dir + "/tones.wav", noise = dir + "/noise.wav";
  const std::string length = std::to_string(int(kSeconds));
  return Run({"sox", "-n", "-r", std::to_string(kRate), "-b", "16", "-c", "2", tones, "synth",
              length, "sine", "220", "sine", "277.2", "synth", length, "sine", "mix", "329.6",
              "sine", "mix", "415.3", "tremolo", "3", "40"}) &&
         Run({"sox", "-n", "-r", std::to_string(kRate), "-b", "16", "-c", "2", noise, "synth",
              length, "pinknoise", "pinknoise", "vol", "0.15"}) &&
         Run({"sox", "-m", tones, noise, "-b", "16", wav, "norm", "-3"});
}

// The WAV's samples as de-interleaved floats, through sox's raw float output.
bool ReadChannels(const std::string& dir, const std::string& wav,
                  std::vector<std::vector<float>>& channels) {
  const std::string raw = dir + "/in.f32";
  if (!Run({"sox", wav, "-t", "raw", "-e", "floating-point", "-b", "32", "-L", raw})) return false;
  const std::string bytes = tb::test::ReadWholeFile(raw);
  const size_t frames = bytes.size() / (2 * sizeof(float));
  std::vector<float> interleaved(frames * 2);
  std::memcpy(interleaved.data(), bytes.data(), interleaved.size() * sizeof(float));
  channels.assign(2, std::vector<float>(frames));
  for (size_t i = 0; i < frames; ++i) {
    channels[0][i] = interleaved[2 * i];
    channels[1][i] = interleaved[2 * i + 1];
  }
  return frames > 0;
}

// One pass of the whole file through the engine; returns the output frames made.
size_t StretchOnce(StretchEngine& engine, const std::vector<std::vector<float>>& input,
                   std::vector<std::vector<float>>& out) {
  const size_t frames = input[0].size();
  const float* in[2];
  float* o[2] = {out[0].data(), out[1].data()};
  engine.Reset();
  size_t made = 0;
  size_t pos = std::min(frames, engine.InputLatency() + engine.OutputLatency());
  in[0] = input[0].data();
  in[1] = input[1].data();
  engine.Process(in, pos, o, pos);  // pre-roll, discarded
  while (pos < frames) {
    const size_t m = std::min<size_t>(1024, frames - pos);
    const size_t want = std::max<size_t>(1, size_t(double(m) / kRatio + 0.5));
    in[0] = input[0].data() + pos;
    in[1] = input[1].data() + pos;
    engine.Process(in, m, o, want);
    made += want;
    pos += m;
  }
  const size_t tail = engine.FlushFrames(kRatio);
  engine.Flush(kRatio, o, tail);
  return made + tail;
}

double TimeEngine(const char* name, int block, int interval, bool split,
                  const std::vector<std::vector<float>>& input) {
  StretchEngine engine;
  engine.Configure(2, block, interval, split);
  const size_t room = std::max<size_t>(engine.InputLatency() + engine.OutputLatency(), 8192);
  std::vector<std::vector<float>> out(2, std::vector<float>(room));
  double best = 1e9;
  size_t made = 0;
  for (int run = 0; run < 3; ++run) {
    const Clock::time_point start = Clock::now();
    made = StretchOnce(engine, input, out);
    best = std::min(best, tb::bench::SecondsSince(start));
  }
  std::printf("%-34s %8.3f s  (%zu output frames, %.2f s)\n", name, best, made,
              double(made) / kRate);
  return best;
}

double TimeCommand(const char* name, const std::vector<std::string>& argv) {
  const Clock::time_point start = Clock::now();
  if (!Run(argv)) return -1;
  const double seconds = tb::bench::SecondsSince(start);
  std::printf("%-34s %8.3f s\n", name, seconds);
  return seconds;
}

}  // namespace

int main() {
  for (const char* tool : {"sox", "rubberband", "soundstretch"}) {
    if (!tb::test::HasTool(tool)) {
      std::fprintf(stderr, "%s is not on PATH\n", tool);
      return 1;
    }
  }
  const std::string dir = tb::test::MakeTempDir("stretch-bench");
  const std::string wav = dir + "/in.wav";
  std::vector<std::vector<float>> input;
  if (!MakeInput(dir, wav) || !ReadChannels(dir, wav, input)) {
    tb::test::RemoveTree(dir);
    return 1;
  }
  std::printf("Spectral stretch, tempo +50 %% (ratio %.1f), %.0f s stereo at %d Hz\n\n", kRatio,
              kSeconds, kRate);
  const double quality = TimeEngine("StretchEngine, preset 0 (quality)", kRate * 12 / 100,
                                    kRate * 3 / 100, false, input);
  const double cheaper = TimeEngine("StretchEngine, preset 1 (cheaper)", kRate / 10,
                                    kRate * 4 / 100, true, input);
  const double rubberband = TimeCommand("rubberband -3 --tempo 1.5",
                                        {"rubberband", "-q", "-3", "--tempo", "1.5", wav,
                                         dir + "/rubberband.wav"});
  const double soundstretch = TimeCommand("soundstretch -tempo=50",
                                          {"soundstretch", wav, dir + "/soundstretch.wav",
                                           "-tempo=50"});
  tb::test::RemoveTree(dir);
  if (rubberband < 0 || soundstretch < 0) return 1;

  std::printf("\nrubberband R3 / preset 0:   %6.1f x  (goal: at least 3 x)\n", rubberband / quality);
  std::printf("rubberband R3 / preset 1:   %6.1f x\n", rubberband / cheaper);
  std::printf("soundstretch / preset 0:    %6.2f x\n", soundstretch / quality);
  std::printf("realtime factor, preset 0:  %6.0f x\n", kSeconds / quality);
  return 0;
}
