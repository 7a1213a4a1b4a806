// First MIDI audio of the real player against the `fluidsynth` command-line player, on the same
// file and the same SoundFont, under the same conditions: each round starts both, one after the
// other, the order alternating, and times each from its fork to the first sample that is not
// silence in the file its output writes. Both outputs are of the same kind: a file written a
// block at a time at the pace of real time, polled every millisecond by the same reader. Ours
// is `tallowbrook song.mid` (a portable copy, fresh settings naming the font) on SDL's "disk"
// driver; fluidsynth renders through its "file" driver.
// Two fonts: Debian's General MIDI font, and a large one made from it (its sample data padded to
// some 200 MB), which the load dominates. Reports the medians and the median of the round
// ratios; the goal is at most 1.2. Each round also times our start on a WAV file, so that the
// part of ours that is MIDI's own (the font, the synthesizer, its first block) stands apart from
// the program's start, which every first audio shares. The machine's load average is printed
// with each round, since every figure grows with it.
//
// Run it with a display and a session bus, as a desktop has them (without a bus, each start of
// ours would launch one): `dbus-run-session -- xvfb-run -a build/bench/midi_start_bench [ROUNDS
// [PLAYER]]`; PLAYER is another build of ours to time instead of this one, to compare builds (its
// program library, tallowbrook-program.so, beside it).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_measures.h"
#include "test_support.h"

namespace {

constexpr char kFont[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int kPaddingMiB = 200;
constexpr double kGoal = 1.2;
constexpr int64_t kLimitNs = 60'000'000'000LL;

uint32_t Le32(const std::string& d, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24;
}

std::string AsLe32(uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// The font with `extra` zero bytes after its samples, inside its "smpl" chunk: FluidSynth reads
// and keeps the whole chunk, so the font loads like one of that size. Empty when the font is not
// laid out as expected.
std::string PaddedFont(const std::string& font, size_t extra) {
  if (font.size() < 12 || font.compare(0, 4, "RIFF") != 0 || font.compare(8, 4, "sfbk") != 0) {
    return {};
  }
  std::string body;
  for (size_t at = 12; at + 8 <= font.size();) {
    const uint32_t size = Le32(font, at + 4);
    if (size > font.size() - at - 8) return {};
    std::string chunk = font.substr(at + 8, size);
    if (font.compare(at, 4, "LIST") == 0 && chunk.compare(0, 8, "sdtasmpl") == 0) {
      const uint32_t samples = Le32(chunk, 8);
      if (samples > chunk.size() - 12) return {};
      const std::string rest = chunk.substr(12 + samples + (samples & 1));
      chunk = "sdtasmpl" + AsLe32(static_cast<uint32_t>(samples + extra)) +
              chunk.substr(12, samples) + std::string(extra, '\0') + rest;
    }
    body += font.substr(at, 4) + AsLe32(static_cast<uint32_t>(chunk.size())) + chunk;
    if (chunk.size() & 1) body += '\0';
    at += 8 + size + (size & 1);
  }
  return "RIFF" + AsLe32(static_cast<uint32_t>(4 + body.size())) + "sfbk" + body;
}

// A piano's middle C from the first tick, for five seconds.
std::string SongFile() {
  const std::string track = std::string("\x00\xC0\x00\x00\x90\x3C\x64\x87\x40\x80\x3C\x40", 12) +
                            std::string("\x00\xFF\x2F\x00", 4);
  return std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk\x00\x00\x00", 21) +
         static_cast<char>(track.size()) + track;
}

bool WriteLargeFont(const std::string& path) {
  const std::string big = PaddedFont(tb::test::ReadWholeFile(kFont), kPaddingMiB << 20);
  if (big.empty()) return false;
  tb::test::WriteWholeFile(path, big);
  return true;
}

// In a child before its exec: no input, and its messages go nowhere.
void QuietChild() {
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
}

// Milliseconds from `start` to the first byte that is not zero in `output` (a silent sample
// is all zero bytes, in floats as in integers), -1 when none came within the limit or the
// process ended first. Ends the process.
double FirstSoundInFile(pid_t pid, int64_t start, const std::string& output) {
  double ms = -1;
  int fd = -1;
  char block[65536];
  while (ms < 0 && tb::bench::MonotonicNs() - start < kLimitNs) {
    if (fd < 0) fd = open(output.c_str(), O_RDONLY | O_CLOEXEC);
    for (ssize_t n; ms < 0 && fd >= 0 && (n = read(fd, block, sizeof block)) > 0;) {
      if (std::any_of(block, block + n, [](char c) { return c != 0; })) {
        ms = (tb::bench::MonotonicNs() - start) / 1e6;
      }
    }
    if (ms >= 0 || waitpid(pid, nullptr, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (fd >= 0) close(fd);
  tb::bench::EndChild(pid);
  return ms;
}

// Ours: milliseconds from the fork to the first sound SDL's disk driver wrote, -1 when none came.
double OurFirstAudio(const std::string& program, const std::string& song,
                     const std::string& folder) {
  const std::string output = folder + "/tallowbrook.raw";
  const std::string runtime = folder + "/runtime";
  std::remove(output.c_str());
  mkdir(runtime.c_str(), 0700);
  const int64_t start = tb::bench::MonotonicNs();
  const pid_t pid = fork();
  if (pid == 0) {
    QuietChild();
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_STATE_HOME", folder.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
    execl(program.c_str(), program.c_str(), song.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return FirstSoundInFile(pid, start, output);
}

// fluidsynth's: milliseconds from the fork to the first sound its file driver wrote.
double PeerFirstAudio(const std::string& font, const std::string& song,
                      const std::string& folder) {
  const std::string output = folder + "/fluidsynth.raw";
  std::remove(output.c_str());
  const int64_t start = tb::bench::MonotonicNs();
  const pid_t pid = fork();
  if (pid == 0) {
    QuietChild();
    const std::string name = "audio.file.name=" + output;
    execlp("fluidsynth", "fluidsynth", "-n", "-i", "-q", "-a", "file", "-o", name.c_str(), "-o",
           "audio.file.type=raw", font.c_str(), song.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return FirstSoundInFile(pid, start, output);
}

double LoadAverage() {
  double load = 0;
  return getloadavg(&load, 1) == 1 ? load : -1;
}

// Runs the rounds on one font; false when either player gave no sound.
bool Compare(const char* label, const std::string& player, const std::string& font,
             const std::string& folder, int rounds) {
  const std::string copy = folder + "/player";
  tb::test::RunTool({"mkdir", "-p", copy});
  tb::test::RunTool({"cp", player, copy + "/tallowbrook"});
  // The launcher loads the program library beside it.
  const std::string library = player.substr(0, player.rfind('/') + 1) + "tallowbrook-program.so";
  tb::test::RunTool({"cp", library, copy + "/tallowbrook-program.so"});
  tb::test::WriteWholeFile(copy + "/Tallowbrook.ini",
                           "[General]\nLanguage=en\n[MIDI]\nSoundFont=" + font + "\n");
  const std::string song = folder + "/song.mid";
  const std::string tone = folder + "/tone.wav";
  std::vector<double> ours, peers, ratios, shares;
  for (int round = 0; round < rounds; ++round) {
    double our = -1, peer = -1, wav = -1;
    for (int turn = 0; turn < 3; ++turn) {
      switch ((round + turn) % 3) {
        case 0: our = OurFirstAudio(copy + "/tallowbrook", song, folder); break;
        case 1: peer = PeerFirstAudio(font, song, folder); break;
        default: wav = OurFirstAudio(copy + "/tallowbrook", tone, folder); break;
      }
    }
    if (our < 0 || peer < 0 || wav < 0) {
      std::fprintf(stderr, "%s, round %d: no sound from %s\n", label, round + 1,
                   peer < 0 ? "fluidsynth" : "tallowbrook");
      return false;
    }
    std::printf("%s, round %d: tallowbrook %.0f ms (a WAV file %.0f ms), fluidsynth %.0f ms, "
                "ratio %.2f, load %.1f\n",
                label, round + 1, our, wav, peer, our / peer, LoadAverage());
    std::fflush(stdout);
    ours.push_back(our);
    peers.push_back(peer);
    ratios.push_back(our / peer);
    shares.push_back(our - wav);
  }
  const double ratio = tb::bench::Median(ratios);
  std::printf("%s: first MIDI audio, median of %d: tallowbrook %.0f ms, fluidsynth %.0f ms, "
              "ratio %.2f (goal at most %.1f: %s); MIDI's own part of ours (against a WAV file "
              "in the same round) %.0f ms\n",
              label, rounds, tb::bench::Median(ours), tb::bench::Median(peers), ratio, kGoal,
              ratio <= kGoal ? "met" : "missed", tb::bench::Median(shares));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "midi_start_bench needs a display: xvfb-run -a midi_start_bench\n");
    return 2;
  }
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    std::fprintf(stderr, "midi_start_bench needs a session bus: dbus-run-session -- ...\n");
    return 2;
  }
  if (!tb::test::HasTool("fluidsynth")) {
    std::fprintf(stderr, "midi_start_bench needs fluidsynth (Debian package fluidsynth)\n");
    return 2;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const std::string player = argc > 2 ? argv[2] : TB_PLAYER_PATH;
  const std::string folder = tb::test::MakeTempDir("midi_start_bench");
  tb::test::WriteWholeFile(folder + "/song.mid", SongFile());
  if (tb::test::RunTool({"sox", "-n", "-r", "44100", "-c", "2", folder + "/tone.wav", "synth",
                         "5", "sine", "440"}) != 0) {
    std::fprintf(stderr, "midi_start_bench needs sox for its WAV file\n");
    tb::test::RemoveTree(folder);
    return 2;
  }
  // Made and let go before the rounds: every start is forked from this process, and a fork of
  // one holding 200 MB takes longer, for both players alike.
  if (!WriteLargeFont(folder + "/big.sf2")) {
    std::fprintf(stderr, "%s is not laid out as a SoundFont\n", kFont);
    tb::test::RemoveTree(folder);
    return 1;
  }
  const bool ok = Compare("General MIDI font", player, kFont, folder, rounds) &&
                  Compare("large font", player, folder + "/big.sf2", folder, rounds);
  tb::test::RemoveTree(folder);
  return ok ? 0 : 1;
}
