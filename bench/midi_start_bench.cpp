// First MIDI audio of the real player against the `fluidsynth` command-line player, on the same
// file and the same SoundFont, under the same conditions: each round starts both, one after the
// other, the order alternating, and times each from its fork to the first sample that is not
// silence in the file its output writes. Both go the same way to that file: SDL's "disk" driver,
// which writes a block at a time at the pace of real time, polled every millisecond by the same
// reader. Ours is `tallowbrook song.mid` (a portable copy, fresh settings naming the font);
// fluidsynth plays through its SDL2 driver, told to load the font's samples as ours does (on
// demand, synth.dynamic-sample-loading, with no memory locked), so the ratio compares the starts
// rather than two ways of loading a font.
// Two fonts: Debian's small General MIDI font (TimGM6mb), and its large one, FluidR3_GM (148 MB,
// Debian package fluid-soundfont-gm; left out with a word when it is not installed). Reports the
// medians and the median of the round ratios; the goal is at most 1.2. Each round also times our
// start on a WAV file, so that the part of ours that is MIDI's own (the font, the synthesizer, its
// first block) stands apart from the program's start, which every first audio shares. The
// machine's load average is printed with each round, since every figure grows with it.
//
// fluid-soundfont-gm is not among the packages scripts/install-deps.sh installs: it would become
// the system's default General MIDI font (default-GM.sf2), which the player and its tests fall
// back on.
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
constexpr char kLargeFont[] = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr double kGoal = 1.2;
constexpr int64_t kLimitNs = 60'000'000'000LL;

// A piano's middle C from the first tick, for five seconds.
std::string SongFile() {
  const std::string track = std::string("\x00\xC0\x00\x00\x90\x3C\x64\x87\x40\x80\x3C\x40", 12) +
                            std::string("\x00\xFF\x2F\x00", 4);
  return std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk\x00\x00\x00", 21) +
         static_cast<char>(track.size()) + track;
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

// fluidsynth's: milliseconds from the fork to the first sound SDL's disk driver wrote.
double PeerFirstAudio(const std::string& font, const std::string& song,
                      const std::string& folder) {
  const std::string output = folder + "/fluidsynth.raw";
  std::remove(output.c_str());
  const int64_t start = tb::bench::MonotonicNs();
  const pid_t pid = fork();
  if (pid == 0) {
    QuietChild();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
    execlp("fluidsynth", "fluidsynth", "-n", "-i", "-q", "-a", "sdl2", "-r", "44100", "-o",
           "synth.dynamic-sample-loading=1", "-o", "synth.lock-memory=0", font.c_str(),
           song.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return FirstSoundInFile(pid, start, output);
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
                label, round + 1, our, wav, peer, our / peer, tb::bench::LoadAverage());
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
  bool ok = Compare("General MIDI font", player, kFont, folder, rounds);
  if (access(kLargeFont, R_OK) == 0) {
    ok = Compare("large font (FluidR3_GM)", player, kLargeFont, folder, rounds) && ok;
  } else {
    std::printf("large font: %s is not installed (Debian package fluid-soundfont-gm)\n",
                kLargeFont);
  }
  tb::test::RemoveTree(folder);
  return ok ? 0 : 1;
}
