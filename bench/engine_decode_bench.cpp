// Decoding speed of the engine against FFmpeg's own command-line decoder on the same files: five
// minutes of stereo music-like sound made here with sox, encoded to each main format (FLAC, MP3,
// AAC, Vorbis, Opus, WAV) and decoded as fast as possible through the file source alone, through
// an engine decoding channel, and by ffmpeg (with its default threads and with one). Each is a
// whole process, timed from its start to its end: ours is this program started again with
// --decode, so both pay for starting and for loading their libraries. The four take turns in
// every round, the order reversed each round. Prints the median time of each, the medians of the
// round ratios to ffmpeg's, the peak memory and the machine's load average; then the processor
// time that real-time playback of the FLAC file through the engine's mixer and "No sound" output
// takes.
//
// Usage: engine_decode_bench [rounds]   (needs sox and ffmpeg on PATH)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "bench_measures.h"
#include "platform/audio/engine.h"
#include "platform/audio/file_source.h"
#include "test_support.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMinutes = 5;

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

// Plays the file for `seconds` through the mixer and the "No sound" output; returns the share
// of one core the process used meanwhile, -1 on failure.
double PlaybackLoad(const std::string& path, double seconds) {
  using namespace tb::audio;
  const Handle stream = CreateFileStream(path, kSampleFloat);
  if (!stream || !Play(stream, false)) return -1;
  const double cpuBefore = tb::bench::ProcessCpuSeconds();
  const auto start = Clock::now();
  while (tb::bench::SecondsSince(start) < seconds) {
    timespec pause{0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  const double load = (tb::bench::ProcessCpuSeconds() - cpuBefore) / tb::bench::SecondsSince(start);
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

// One way of decoding a file, timed in each round it ran in.
struct Decoder {
  const char* name;
  std::function<bool(const std::string& path)> run;
  std::vector<double> seconds{};
  bool failed = false;
};

// The median over the rounds of a decoder's time over the peer's in the same round; -1 when
// either failed.
double MedianRatio(const Decoder& ours, const Decoder& peer) {
  if (ours.failed || peer.failed) return -1;
  std::vector<double> ratios;
  for (size_t i = 0; i < ours.seconds.size() && i < peer.seconds.size(); ++i) {
    ratios.push_back(ours.seconds[i] / peer.seconds[i]);
  }
  return tb::bench::Median(ratios);
}

// Decodes `path` in this process the way `how` names ("source" or "channel"): what a child
// started with --decode does. True when it gave sound.
bool DecodeHere(const std::string& how, const std::string& path) {
  if (how == "source") return DecodeWithSource(path) > 0;
  if (!tb::audio::InitEngine(0, 44100)) return false;
  const bool decoded = DecodeWithEngine(path) > 0;
  tb::audio::FreeEngine();
  return decoded;
}

// Runs every decoder once per round on `path`, in turn, the order reversed every other round so
// that none always runs first (on a cold cache) or last (on a warm one).
void TimeInRounds(std::vector<Decoder>& decoders, const std::string& path, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < decoders.size(); ++i) {
      Decoder& d = decoders[round % 2 == 0 ? i : decoders.size() - 1 - i];
      if (d.failed) continue;
      const auto start = Clock::now();
      if (!d.run(path)) {
        d.failed = true;
        continue;
      }
      d.seconds.push_back(tb::bench::SecondsSince(start));
    }
  }
}

struct Format {
  const char* name;
  const char* file;
  std::vector<std::string> codec;  // ffmpeg options that make it from the WAV
};

// The formats most collections hold.
const std::vector<Format>& Formats() {
  static const std::vector<Format> formats = {
      {"FLAC", "music.flac", {"-c:a", "flac"}},
      {"MP3 192k", "music.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
      {"AAC 192k (M4A)", "music.m4a", {"-c:a", "aac", "-b:a", "192k"}},
      {"Vorbis q5", "music.ogg", {"-c:a", "libvorbis", "-q:a", "5"}},
      {"Opus 128k", "music.opus", {"-c:a", "libopus", "-b:a", "128k"}},
      {"WAV 16-bit", "music.wav", {"-c:a", "pcm_s16le"}},
  };
  return formats;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--decode") return DecodeHere(argv[2], argv[3]) ? 0 : 1;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  if (!tb::test::HasTool("sox") || !tb::test::HasTool("ffmpeg")) {
    std::fprintf(stderr, "engine_decode_bench: sox and ffmpeg are needed\n");
    return 1;
  }
  const std::string dir = tb::test::MakeTempDir("decode-bench");
  const std::string wav = dir + "/source.wav";
  // Noise under a sweep: about as hard to compress as music, so the decoder does real work.
  if (tb::test::RunTool({"sox", "-n", "-r", "44100", "-b", "16", "-c", "2", wav, "synth",
                         std::to_string(kMinutes * 60), "pinknoise", "sine", "100-8000", "vol",
                         "0.4"},
                        nullptr, 600) != 0) {
    std::fprintf(stderr, "engine_decode_bench: could not make the source file\n");
    tb::test::RemoveTree(dir);
    return 1;
  }
  const bool engine = tb::audio::InitEngine(0, 44100);
  long ffmpegPeak = 0, oursPeak = 0;
  const auto ours = [&oursPeak](const char* how) {
    return [&oursPeak, how](const std::string& path) {
      return RunMeasured({"/proc/self/exe", "--decode", how, path}, &oursPeak);
    };
  };
  const auto ffmpeg = [&ffmpegPeak](bool oneThread) {
    return [&ffmpegPeak, oneThread](const std::string& path) {
      std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin"};
      if (oneThread) argv.insert(argv.end(), {"-threads", "1"});
      argv.insert(argv.end(), {"-i", path, "-f", "null", "-"});
      return RunMeasured(argv, &ffmpegPeak);
    };
  };

  std::printf("%d min, 44100 Hz stereo; each a whole process; medians of %d rounds, the decoders "
              "alternating in each\n", kMinutes, rounds);
  std::printf("%-16s %10s %10s %10s %10s %8s %8s\n", "format", "source s", "channel s",
              "ffmpeg s", "ffmpeg-1 s", "src/ff", "chan/ff");
  bool failed = false;
  std::string flac;
  for (const Format& format : Formats()) {
    const std::string path = dir + "/" + format.file;
    std::vector<std::string> encode = {"ffmpeg", "-v", "error", "-y", "-i", wav};
    encode.insert(encode.end(), format.codec.begin(), format.codec.end());
    encode.push_back(path);
    if (tb::test::RunTool(encode, nullptr, 600) != 0) {
      std::printf("%-16s could not be made by this ffmpeg\n", format.name);
      continue;
    }
    if (flac.empty()) flac = path;
    std::vector<Decoder> decoders = {
        {"source", ours("source")},
        {"channel", ours("channel")},
        {"ffmpeg", ffmpeg(false)},
        {"ffmpeg-1", ffmpeg(true)},
    };
    TimeInRounds(decoders, path, rounds);
    const auto figure = [](const Decoder& d) {
      return d.failed ? -1.0 : tb::bench::Median(d.seconds);
    };
    const double source = figure(decoders[0]), channel = figure(decoders[1]),
                 peer = figure(decoders[2]), peerOneThread = figure(decoders[3]);
    failed = failed || source < 0 || peer < 0;
    std::printf("%-16s %10.3f %10.3f %10.3f %10.3f %8.2f %8.2f\n", format.name, source, channel,
                peer, peerOneThread, MedianRatio(decoders[0], decoders[2]),
                MedianRatio(decoders[1], decoders[2]));
  }
  std::printf("(a figure of -1: that decoder failed; goal: each ratio to ffmpeg at most 1.30)\n");
  const long decodePeak = PeakKilobytes();
  const double playback = engine && !flac.empty() ? PlaybackLoad(flac, 10.0) : -1;
  if (engine) tb::audio::FreeEngine();
  tb::test::RemoveTree(dir);
  if (playback >= 0) {
    std::printf("real-time playback of the FLAC (mixer + No sound output): %.2f %% of one core "
                "(goal under 2 %%)\n", 100 * playback);
  }
  std::printf("peak memory: our decoding processes %ld KiB, ffmpeg %ld KiB (this process %ld "
              "KiB)\n", oursPeak, ffmpegPeak, decodePeak);
  double load[3] = {};
  if (getloadavg(load, 3) == 3) {
    std::printf("load average %.1f %.1f %.1f\n", load[0], load[1], load[2]);
  }
  return failed ? 1 : 0;
}
