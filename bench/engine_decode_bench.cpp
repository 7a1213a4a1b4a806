// Decoding speed of the engine against FFmpeg's own command-line decoder on the same file: a
// 10-minute stereo FLAC made here with sox, decoded as fast as possible through the file source
// alone and through an engine decoding channel. Prints the times (best of a few runs), their
// ratios to FFmpeg's and the peak memory of each; then the processor time that real-time
// playback of the file through the engine's mixer and "No sound" output takes.
//
// Usage: engine_decode_bench [runs]   (needs sox and ffmpeg on PATH)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/audio/engine.h"
#include "platform/audio/file_source.h"
#include "test_support.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Decodes the whole file through the file source; returns the frames read, -1 on failure.
int64_t DecodeWithSource(const std::string& path) {
  tb::audio::Error error = tb::audio::Error::Ok;
  tb::audio::SourcePtr source = tb::audio::OpenFileSource(path, &error);
  if (!source) return -1;
  constexpr int64_t kBlock = 4096;
  std::vector<float> buffer(size_t(kBlock) * source->Channels());
  int64_t total = 0;
  for (;;) {
    const int64_t got = source->Read(buffer.data(), kBlock);
    if (got < 0) return -1;
    total += got;
    if (got < kBlock) break;
  }
  return total;
}

// Decodes the whole file through an engine decoding channel; returns the frames read.
int64_t DecodeWithEngine(const std::string& path) {
  using namespace tb::audio;
  const Handle stream = CreateFileStream(path, kStreamDecode | kSampleFloat);
  if (!stream) return -1;
  ChannelInfo info;
  GetChannelInfo(stream, &info);
  constexpr uint32_t kBytes = 4096 * 2 * sizeof(float);
  std::vector<float> buffer(kBytes / sizeof(float));
  int64_t bytes = 0;
  for (;;) {
    const int64_t got = GetData(stream, buffer.data(), kBytes);
    if (got <= 0) break;
    bytes += got;
  }
  FreeStream(stream);
  return bytes / int64_t(sizeof(float)) / std::max(1, info.channels);
}

double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Plays the file for `seconds` through the mixer and the "No sound" output; returns the share
// of one core the process used meanwhile, -1 on failure.
double PlaybackLoad(const std::string& path, double seconds) {
  using namespace tb::audio;
  const Handle stream = CreateFileStream(path, kSampleFloat);
  if (!stream || !Play(stream, false)) return -1;
  const double cpuBefore = ProcessorSeconds();
  const auto start = Clock::now();
  while (Seconds(start) < seconds) {
    timespec pause{0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  const double load = (ProcessorSeconds() - cpuBefore) / Seconds(start);
  FreeStream(stream);
  return load;
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs a program with its output discarded; true when it exits 0. Its peak memory in KiB
// goes to *peak when larger.
bool RunMeasured(const std::vector<std::string>& argv, long* peak) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  *peak = std::max(*peak, usage.ru_maxrss);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <typename F>
double Best(int runs, F&& run) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (!run()) return -1;
    best = std::min(best, Seconds(start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  if (!tb::test::HasTool("sox") || !tb::test::HasTool("ffmpeg")) {
    std::fprintf(stderr, "engine_decode_bench: sox and ffmpeg are needed\n");
    return 1;
  }
  const std::string dir = tb::test::MakeTempDir("decode-bench");
  const std::string flac = dir + "/ten-minutes.flac";
  // Noise under a sweep: about as hard to compress as music, so the decoder does real work.
  if (tb::test::RunTool({"sox", "-n", "-r", "44100", "-b", "16", "-c", "2", flac, "synth", "600",
                         "pinknoise", "sine", "100-8000", "vol", "0.4"},
                        nullptr, 600) != 0) {
    std::fprintf(stderr, "engine_decode_bench: could not make the FLAC file\n");
    tb::test::RemoveTree(dir);
    return 1;
  }

  int64_t frames = 0;
  const double source = Best(runs, [&] { return (frames = DecodeWithSource(flac)) > 0; });
  const long sourcePeak = PeakKilobytes();
  double channel = -1, playback = -1;
  int64_t channelFrames = 0;
  if (tb::audio::InitEngine(0, 44100)) {
    channel = Best(runs, [&] { return (channelFrames = DecodeWithEngine(flac)) > 0; });
    playback = PlaybackLoad(flac, 10.0);
    tb::audio::FreeEngine();
  }
  const long enginePeak = PeakKilobytes();
  long ffmpegPeak = 0;
  const auto ffmpegRun = [&](bool oneThread) {
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin"};
    if (oneThread) argv.insert(argv.end(), {"-threads", "1"});
    argv.insert(argv.end(), {"-i", flac, "-f", "null", "-"});
    return Best(runs, [&] { return RunMeasured(argv, &ffmpegPeak); });
  };
  const double ffmpeg = ffmpegRun(false);
  const double ffmpegOneThread = ffmpegRun(true);
  tb::test::RemoveTree(dir);
  if (source < 0 || ffmpeg < 0 || ffmpegOneThread < 0) {
    std::fprintf(stderr, "engine_decode_bench: a decode failed\n");
    return 1;
  }

  std::printf("file: 10 min FLAC, 44100 Hz stereo, %lld frames decoded\n", (long long)frames);
  std::printf("file source decode:              %.3f s\n", source);
  if (channel > 0) {
    std::printf("engine decoding channel:         %.3f s (%lld frames)\n", channel,
                (long long)channelFrames);
  } else {
    std::printf("engine decoding channel:         not measured (no engine on device 0)\n");
  }
  std::printf("ffmpeg -i FILE -f null -:        %.3f s\n", ffmpeg);
  std::printf("ffmpeg -threads 1 ... -f null -: %.3f s\n", ffmpegOneThread);
  std::printf("ratio file source / ffmpeg:      %.2f (goal at most 1.30)\n", source / ffmpeg);
  if (channel > 0) {
    std::printf("ratio engine channel / ffmpeg:   %.2f (goal at most 1.30)\n", channel / ffmpeg);
  }
  std::printf("ratio source / one-thread ffmpeg: %.2f\n", source / ffmpegOneThread);
  if (playback >= 0) {
    std::printf("real-time playback (mixer + No sound output): %.2f %% of one core (goal under 2 %%)\n",
                100 * playback);
  }
  std::printf("peak memory: after file source %ld KiB, after engine %ld KiB, ffmpeg %ld KiB\n",
              sourcePeak, enginePeak, ffmpegPeak);
  return 0;
}
