// Spectral time-stretch at +50 % tempo on 60 s of stereo audio, against the rubberband command
// (its R3 and R2 engines) and SoundTouch's soundstretch on the same file. The engine is fed the
// way the player feeds it (a pre-roll, then 1024-frame blocks asking for 1024 / 1.5 frames, then
// the flush), in both of the player's presets. The commands' times include their file reading
// and writing, which on a 10 MB WAV is a few milliseconds. The five take turns in every round,
// the order reversed every other round; printed are the median seconds, the medians of the round
// ratios and the machine's load average. The goal is at least ten times faster than rubberband
// R3.
//
// Run from anywhere: ./bench/stretch_bench   (needs sox, rubberband and soundstretch on PATH)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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
constexpr int kRounds = 5;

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

// Seconds of one pass through the engine configured as a preset; the output frames go to *made.
double TimeEngine(int block, int interval, bool split,
                  const std::vector<std::vector<float>>& input, size_t* made) {
  StretchEngine engine;
  engine.Configure(2, block, interval, split);
  const size_t room = std::max<size_t>(engine.InputLatency() + engine.OutputLatency(), 8192);
  std::vector<std::vector<float>> out(2, std::vector<float>(room));
  const Clock::time_point start = Clock::now();
  *made = StretchOnce(engine, input, out);
  return tb::bench::SecondsSince(start);
}

double TimeCommand(const std::vector<std::string>& argv) {
  const Clock::time_point start = Clock::now();
  if (!Run(argv)) return -1;
  return tb::bench::SecondsSince(start);
}

// One of the stretchers timed in each round.
struct Contender {
  const char* name;
  std::function<double()> run;  // seconds, < 0 on failure
  std::vector<double> seconds{};
};

double MedianRatio(const Contender& slower, const Contender& faster) {
  std::vector<double> ratios;
  for (size_t i = 0; i < slower.seconds.size() && i < faster.seconds.size(); ++i) {
    ratios.push_back(slower.seconds[i] / faster.seconds[i]);
  }
  return tb::bench::Median(ratios);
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
  std::printf("Spectral stretch, tempo +50 %% (ratio %.1f), %.0f s stereo at %d Hz; medians of "
              "%d rounds, in turns\n\n", kRatio, kSeconds, kRate, kRounds);
  size_t made = 0;
  std::vector<Contender> contenders = {
      {"StretchEngine, preset 0 (quality)",
       [&] { return TimeEngine(kRate * 12 / 100, kRate * 3 / 100, false, input, &made); }},
      {"StretchEngine, preset 1 (cheaper)",
       [&] { return TimeEngine(kRate / 10, kRate * 4 / 100, true, input, &made); }},
      {"rubberband -3 --tempo 1.5",
       [&] {
         return TimeCommand({"rubberband", "-q", "-3", "--tempo", "1.5", wav,
                             dir + "/rubberband3.wav"});
       }},
      {"rubberband -2 --tempo 1.5",
       [&] {
         return TimeCommand({"rubberband", "-q", "-2", "--tempo", "1.5", wav,
                             dir + "/rubberband2.wav"});
       }},
      {"soundstretch -tempo=50",
       [&] { return TimeCommand({"soundstretch", wav, dir + "/soundstretch.wav", "-tempo=50"}); }},
  };
  for (int round = 0; round < kRounds; ++round) {
    for (size_t i = 0; i < contenders.size(); ++i) {
      Contender& c = contenders[round % 2 == 0 ? i : contenders.size() - 1 - i];
      const double seconds = c.run();
      if (seconds < 0) {
        tb::test::RemoveTree(dir);
        return 1;
      }
      c.seconds.push_back(seconds);
    }
  }
  tb::test::RemoveTree(dir);
  for (const Contender& c : contenders) {
    std::printf("%-34s %8.3f s\n", c.name, tb::bench::Median(c.seconds));
  }
  std::printf("(the engine made %zu output frames, %.2f s)\n", made, double(made) / kRate);
  const Contender &quality = contenders[0], &cheaper = contenders[1], &r3 = contenders[2],
                  &r2 = contenders[3], &soundstretch = contenders[4];
  std::printf("\nrubberband R3 / preset 0:   %6.1f x  (goal: at least 10 x)\n",
              MedianRatio(r3, quality));
  std::printf("rubberband R3 / preset 1:   %6.1f x\n", MedianRatio(r3, cheaper));
  std::printf("rubberband R2 / preset 0:   %6.2f x\n", MedianRatio(r2, quality));
  std::printf("rubberband R2 / preset 1:   %6.2f x\n", MedianRatio(r2, cheaper));
  std::printf("soundstretch / preset 0:    %6.2f x\n", MedianRatio(soundstretch, quality));
  std::printf("realtime factor, preset 0:  %6.0f x\n", kSeconds / tb::bench::Median(quality.seconds));
  double load[3] = {};
  if (getloadavg(load, 3) == 3) {
    std::printf("load average %.1f %.1f %.1f\n", load[0], load[1], load[2]);
  }
  return 0;
}
