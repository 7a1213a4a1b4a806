// How soon a video is seen: the time from opening a local video (PlayFile, as a playlist item
// is opened) to the engine's first shown frame (its position becomes known), for the first open
// of the run (which creates the engine) and, median of five, for opens once it exists; against
// `mpv --no-config --vo=null --ao=null --frames=1` on the same file, process start to exit,
// median of five. The goal is at most 1.5 times mpv's own start.
//
// Needs a display: `xvfb-run -a build/bench/video_start_bench`.
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_globals.h"
#include "app/text_utils.h"
#include "playback/media_open.h"
#include "playback/video/video_engine.h"
#include "playback/video/video_playback.h"
#include "test_support.h"

namespace {

constexpr int kRuns = 5;
constexpr double kGoalRatio = 1.5;

double NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void PumpEvents() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

bool FrameShown() {
  double position = -1;
  return g_mpv && tb::mpv::MpvApi().getProperty(g_mpv, "time-pos", tb::mpv::kFormatDouble,
                                                &position) >= 0;
}

void WaitIdle() {
  int idle = 0;
  const double start = NowMs();
  while (tb::mpv::MpvApi().getProperty(g_mpv, "idle-active", tb::mpv::kFormatFlag, &idle) < 0 ||
         !idle) {
    if (NowMs() - start > 10000) return;
    PumpEvents();
    usleep(500);
  }
}

// Milliseconds from the open to the first frame; negative when none came within 10 s.
double TimeOpen(const std::string& video) {
  const double start = NowMs();
  if (!PlayFile(PathToWide(video))) return -1;
  while (!FrameShown()) {
    if (NowMs() - start > 10000) return -1;
    PumpEvents();
    usleep(500);
  }
  return NowMs() - start;
}

double TimeMpv(const std::string& video) {
  const double start = NowMs();
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("mpv", "mpv", "--no-config", "--really-quiet", "--vo=null", "--ao=null", "--frames=1",
           video.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? NowMs() - start : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = tb::test::MakeTempDir("video-bench");
  const std::string video = dir + "/bench.mkv";
  const std::string make =
      "ffmpeg -v error -y -f lavfi -i testsrc=size=1280x720:rate=25:duration=20 -f lavfi -i "
      "sine=frequency=440:duration=20 -c:v libx264 -preset ultrafast -c:a aac '" + video + "'";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "ffmpeg could not make the video\n");
    return 1;
  }
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(854, 530));
  g_mainWindow = frame;
  g_videoHost = new wxWindow(frame, wxID_ANY, wxPoint(0, 0), wxSize(854, 480));
  frame->Show();
  PumpEvents();

  const double first = TimeOpen(video);
  std::vector<double> again, reference;
  for (int i = 0; i < kRuns; ++i) {
    VideoStop();  // the position of the file before is gone once the engine is idle
    WaitIdle();
    again.push_back(TimeOpen(video));
  }
  for (int i = 0; i < kRuns; ++i) reference.push_back(TimeMpv(video));
  VideoShutdown();
  frame->Destroy();
  g_videoHost = nullptr;
  g_mainWindow = nullptr;
  PumpEvents();
  wxEntryCleanup();
  tb::test::RemoveTree(dir);

  if (first < 0 || Median(again) < 0 || Median(reference) < 0) {
    std::fprintf(stderr, "no frame was shown\n");
    return 1;
  }
  const double mpv = Median(reference);
  std::printf("first open (engine created): %.0f ms\n", first);
  std::printf("later opens, median of %d:   %.0f ms\n", kRuns, Median(again));
  std::printf("mpv --vo=null, median of %d:  %.0f ms\n", kRuns, mpv);
  std::printf("ratio first open / mpv: %.2f (goal at most %.1f)\n", first / mpv, kGoalRatio);
  return 0;
}
