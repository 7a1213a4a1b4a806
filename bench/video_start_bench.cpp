// How soon a video is seen, against mpv under the same conditions, in two comparisons:
//  - from nothing: a whole process of ours started with the file (`tallowbrook video.mkv`, a
//    portable copy with fresh settings) against a whole mpv process started with it, each from
//    its fork to its first shown frame;
//  - once running: an open in our running engine against a `loadfile` sent to an mpv process that
//    is already running, each to its first shown frame.
// mpv runs with the options our engine sets (its own window, software GPU output, keep-open), and
// a frame counts as shown, for both, when the engine names the file just opened and knows a
// position in it: mpv asked over its socket every 5 ms, ours from outside through the time its
// engine wrote to TALLOWBROOK_FIRST_FRAME_LOG when it first knew one (so ours is seen at once,
// mpv's up to 5 ms late), and within the running player by asking its engine. Each open
// alternates between two different files, so a file still loaded never answers for the next. The
// runs alternate, ours and mpv's taking turns, the order reversed every other round; reported are
// the medians and the median of the round ratios, with the load. The goal is at most 1.5 times
// mpv's.
//
// Needs a display, a session bus and mpv:
// `dbus-run-session -- xvfb-run -a build/bench/video_start_bench [rounds]`.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_measures.h"
#include "app/app_globals.h"
#include "app/text_utils.h"
#include "playback/media_open.h"
#include "playback/video/video_engine.h"
#include "playback/video/video_playback.h"
#include "test_support.h"

namespace {

constexpr double kGoalRatio = 1.5;
constexpr double kFrameWaitMs = 10000;

double NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

void PumpEvents() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Polls `ready` every 5 ms (pumping our window's events meanwhile) until it holds; the
// milliseconds since `start`, or -1 when it did not within kFrameWaitMs. Polled no faster, so
// that the questions asked of mpv over its socket do not keep its own loop busy.
double WaitFor(double start, const std::function<bool()>& ready) {
  while (!ready()) {
    if (NowMs() - start > kFrameWaitMs) return -1;
    PumpEvents();
    usleep(5000);
  }
  return NowMs() - start;
}

// Our engine shows a frame of `video`.
bool OurFrameShown(const std::string& video) {
  if (!VideoInstance()) return false;
  char* name = tb::mpv::MpvApi().getPropertyString(VideoInstance(), "filename");
  const bool same = name && BaseName(video) == name;
  if (name) tb::mpv::MpvApi().free(name);
  double position = -1;
  return same && tb::mpv::MpvApi().getProperty(VideoInstance(), "time-pos", tb::mpv::kFormatDouble,
                                               &position) >= 0;
}

double TimeOurOpen(const std::string& video) {
  const double start = NowMs();
  if (!PlayFile(PathToWide(video))) return -1;
  return WaitFor(start, [&video] { return OurFrameShown(video); });
}

bool OurEngineIdle() {
  int idle = 0;
  return tb::mpv::MpvApi().getProperty(VideoInstance(), "idle-active", tb::mpv::kFormatFlag, &idle) >= 0 &&
         idle;
}

// An mpv process driven through its JSON IPC socket.
class MpvProcess {
 public:
  // Starts mpv with our engine's options (and `file` when not empty); false when it did not
  // start or its socket did not open within kFrameWaitMs.
  bool Start(const std::string& socketPath, const std::string& file) {
    unlink(socketPath.c_str());
    std::vector<std::string> argv = {"mpv", "--no-config", "--really-quiet", "--force-window=yes",
                                     "--vo=gpu,x11", "--gpu-sw=yes", "--hwdec=auto",
                                     "--keep-open=yes", "--audio-fallback-to-null=yes",
                                     "--idle=yes", "--input-ipc-server=" + socketPath};
    if (!file.empty()) argv.push_back(file);
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp("mpv", args.data());
      _exit(127);
    }
    if (pid_ < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    const double start = NowMs();
    while (NowMs() - start < kFrameWaitMs) {
      fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
      close(fd_);
      fd_ = -1;
      usleep(200);
    }
    return false;
  }

  ~MpvProcess() {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Sends a command and gives its answer (events arriving meanwhile are passed over); an
  // answer with an error when the socket fails.
  nlohmann::json Request(nlohmann::json command) {
    const int id = ++lastId_;
    const std::string line =
        nlohmann::json{{"command", std::move(command)}, {"request_id", id}}.dump() + "\n";
    if (write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      return {{"error", "write failed"}};
    }
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end == std::string::npos) {
        char chunk[4096];
        const ssize_t got = read(fd_, chunk, sizeof chunk);
        if (got <= 0) return {{"error", "read failed"}};
        buffer_.append(chunk, size_t(got));
        continue;
      }
      const nlohmann::json answer = nlohmann::json::parse(buffer_.substr(0, end), nullptr, false);
      buffer_.erase(0, end + 1);
      if (answer.is_object() && answer.value("request_id", 0) == id) return answer;
    }
  }

  bool Succeeds(nlohmann::json command) { return Request(std::move(command))["error"] == "success"; }

  bool FrameShown(const std::string& video) {
    const nlohmann::json name = Request({"get_property", "filename"});
    return name["error"] == "success" && name["data"] == BaseName(video) &&
           Succeeds({"get_property", "time-pos"});
  }

  bool Idle() {
    const nlohmann::json idle = Request({"get_property", "idle-active"});
    return idle["error"] == "success" && idle["data"] == true;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  int lastId_ = 0;
  std::string buffer_;
};

// A whole process of ours started with the file, from its fork to the first frame its engine
// noted; -1 when none came within kFrameWaitMs.
double TimeOurStart(const std::string& player, const std::string& folder,
                    const std::string& video) {
  const std::string log = folder + "/first_frame.log";
  const std::string runtime = folder + "/runtime";
  std::remove(log.c_str());
  mkdir(runtime.c_str(), 0700);
  const double start = NowMs();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("XDG_STATE_HOME", folder.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("TALLOWBROOK_FIRST_FRAME_LOG", log.c_str(), 1);
    execl(player.c_str(), player.c_str(), video.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  double shown = -1;
  while (shown < 0 && NowMs() - start < kFrameWaitMs) {
    const std::string noted = tb::test::ReadWholeFile(log);  // written whole, or not yet there
    if (!noted.empty()) shown = std::stoll(noted) / 1e6 - start;
    usleep(1000);
  }
  tb::bench::EndChild(pid);
  return shown;
}

// A whole mpv process started with the file, to its first frame.
double TimeMpvStart(const std::string& socketPath, const std::string& video) {
  const double start = NowMs();
  MpvProcess mpv;
  if (!mpv.Start(socketPath, video)) return -1;
  return WaitFor(start, [&] { return mpv.FrameShown(video); });
}

// `loadfile` in a running mpv, to the first frame.
double TimeMpvOpen(MpvProcess& mpv, const std::string& video) {
  if (!mpv.Succeeds({"stop"}) || WaitFor(NowMs(), [&] { return mpv.Idle(); }) < 0) return -1;
  const double start = NowMs();
  if (!mpv.Succeeds({"loadfile", video})) return -1;
  return WaitFor(start, [&] { return mpv.FrameShown(video); });
}

// Runs `ours` and `peer` once a round, taking turns, the order reversed every other round.
void InTurns(int rounds, const std::function<void(int)>& ours, const std::function<void(int)>& peer) {
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      ours(round);
      peer(round);
    } else {
      peer(round);
      ours(round);
    }
  }
}

bool AllShown(const std::vector<double>& times) {
  return std::none_of(times.begin(), times.end(), [](double t) { return t < 0; });
}

void PrintPair(const char* what, const std::vector<double>& ours, const std::vector<double>& mpv) {
  std::vector<double> ratios;
  for (size_t i = 0; i < ours.size() && i < mpv.size(); ++i) ratios.push_back(ours[i] / mpv[i]);
  const double ratio = tb::bench::Median(ratios);
  std::printf("%s, median of %zu: ours %.0f ms, mpv %.0f ms, median of the round ratios %.2f "
              "(goal at most %.1f: %s); load %.1f\n",
              what, ours.size(), tb::bench::Median(ours), tb::bench::Median(mpv), ratio, kGoalRatio,
              ratio <= kGoalRatio ? "met" : "missed", tb::bench::LoadAverage());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (!tb::test::HasTool("mpv") || !tb::test::HasTool("ffmpeg")) {
    std::fprintf(stderr, "video_start_bench: mpv and ffmpeg are needed\n");
    return 1;
  }
  const std::string dir = tb::test::MakeTempDir("video-bench");
  const std::string videos[2] = {dir + "/first.mkv", dir + "/second.mkv"};
  for (const std::string& video : videos) {
    if (tb::test::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc=size=1280x720:rate=25:duration=20", "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=20", "-c:v", "libx264", "-preset",
                           "ultrafast", "-c:a", "aac", video}) != 0) {
      std::fprintf(stderr, "video_start_bench: ffmpeg could not make the video\n");
      return 1;
    }
  }
  // The whole starts of ours before this process holds a window and an engine of its own.
  const std::string copy = dir + "/player";
  tb::test::RunTool({"mkdir", "-p", copy});
  tb::test::RunTool({"cp", TB_PLAYER_PATH, copy + "/tallowbrook"});
  const std::string player = TB_PLAYER_PATH;
  const std::string library = player.substr(0, player.rfind('/') + 1) + "tallowbrook-program.so";
  tb::test::RunTool({"cp", library, copy + "/tallowbrook-program.so"});
  tb::test::WriteWholeFile(copy + "/Tallowbrook.ini", "[General]\nLanguage=en\n");
  const std::string socketPath = dir + "/mpv.sock";
  std::vector<double> ourFirst, mpvStart, ourLater, mpvLater;
  InTurns(
      rounds,
      [&](int round) {
        ourFirst.push_back(TimeOurStart(copy + "/tallowbrook", dir, videos[round % 2]));
      },
      [&](int round) { mpvStart.push_back(TimeMpvStart(socketPath, videos[round % 2])); });

  wxApp::SetInstance(new wxApp());
  int toolkitArgc = 1;  // the toolkit would refuse the rounds as an option of its own
  if (!wxEntryStart(toolkitArgc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "video_start_bench: no display\n");
    return 1;
  }
  auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(854, 530));
  g_mainWindow = frame;
  g_videoHost = new wxWindow(frame, wxID_ANY, wxPoint(0, 0), wxSize(854, 480));
  frame->Show();
  PumpEvents();

  // The engine made once, as a running player has it, before the opens are timed.
  const bool warmed = TimeOurOpen(videos[1]) >= 0;
  MpvProcess running;
  const bool peerRunning = running.Start(socketPath, "");
  int ourOpens = 0, mpvOpens = 0;
  InTurns(
      rounds,
      [&](int) {
        VideoStop();
        WaitFor(NowMs(), OurEngineIdle);
        ourLater.push_back(TimeOurOpen(videos[ourOpens++ % 2]));
      },
      [&](int) {
        mpvLater.push_back(peerRunning ? TimeMpvOpen(running, videos[mpvOpens++ % 2]) : -1);
      });

  VideoShutdown();
  frame->Destroy();
  g_videoHost = nullptr;
  g_mainWindow = nullptr;
  PumpEvents();
  wxEntryCleanup();
  tb::test::RemoveTree(dir);

  if (!warmed || !AllShown(ourFirst) || !AllShown(mpvStart) || !AllShown(ourLater) ||
      !AllShown(mpvLater)) {
    std::fprintf(stderr, "video_start_bench: a frame was not shown within %.0f s\n",
                 kFrameWaitMs / 1000);
    return 1;
  }
  PrintPair("from nothing (a whole process of each, from its fork)", ourFirst, mpvStart);
  PrintPair("in a running player (an open; loadfile to a running mpv)", ourLater, mpvLater);
  return 0;
}
