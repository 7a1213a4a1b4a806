// The end of the session: signal handlers that only note the signal and wake the event loop
// through a pipe, a thread that bounds the shut-down, and the X handler that saves once the
// display is gone.
//
// The toolkit's own X handler ends the process at once when the connection breaks; ours
// replaces it after the toolkit has opened the display (it installs its own while it opens it).
// It runs inside the X library's call, where no window may be touched and from where no return
// is possible: it saves, then ends the process.
#include "app/shell/session_end.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "app/shell/exception_guard.h"
#include "platform/ini/ini.h"

// Last: its macros (None, Bool, Status ...) would break the toolkit's headers.
#include <X11/Xlib.h>

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The display going away ends the process as a hang-up does.
constexpr int kDisplayLostSignal = SIGHUP;

std::atomic<int> g_endSignal{0};  // the signal that ends the session; 0 while it runs on
int g_wakePipe[2] = {-1, -1};
sem_t g_endStarted;  // posted once, when the end begins: the bound starts to run
pthread_t g_uiThread;
std::function<void()> g_endSession;
std::function<void()> g_saveWithoutDisplay;

// Ends the process by `sig` with its default action, so the parent sees how it ended.
[[noreturn]] void EndBySignal(int sig) {
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  _exit(128 + sig);  // not reached: the default action of these signals ends the process
}

// True for the first end of the session; the bound starts to run.
bool BeginEnd(int sig) {
  int none = 0;
  if (!g_endSignal.compare_exchange_strong(none, sig)) return false;
  sem_post(&g_endStarted);
  return true;
}

void OnEndSignal(int sig) {
  const int savedErrno = errno;
  if (!BeginEnd(sig)) EndBySignal(sig);  // a second signal: the user insists
  const char byte = 1;
  (void)!write(g_wakePipe[1], &byte, 1);
  errno = savedErrno;
}

void BoundTheEnd() {
  while (sem_wait(&g_endStarted) != 0) {
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kSessionEndBoundMs));
  EndBySignal(g_endSignal.load());
}

gboolean OnWakePipe(gint fd, GIOCondition, gpointer) {
  char bytes[16];
  while (read(fd, bytes, sizeof bytes) > 0) {
  }
  if (g_endSignal.load() == 0) return G_SOURCE_CONTINUE;
  // Without a main window there is nothing to save but what is already queued.
  if (!g_endSession) FinishProcess(0);
  RunGuarded("session end", g_endSession);
  return G_SOURCE_REMOVE;
}

int OnDisplayLost(Display*) {
  BeginEnd(kDisplayLostSignal);
  if (!pthread_equal(pthread_self(), g_uiThread)) {
    // Another thread's connection: the UI thread meets the same loss on its own.
    for (;;) pause();
  }
  if (g_saveWithoutDisplay) RunGuarded("display lost", g_saveWithoutDisplay);
  FinishProcess(0);
  return 0;
}

}  // namespace

void InstallSessionEndSignals() {
  g_uiThread = pthread_self();
  sem_init(&g_endStarted, 0, 0);
  if (pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_unix_fd_add(g_wakePipe[0], G_IO_IN, OnWakePipe, nullptr);

  // The bounding thread takes none of the signals; it is created with them blocked.
  sigset_t ours, previous;
  sigemptyset(&ours);
  for (int sig : kEndSignals) sigaddset(&ours, sig);
  pthread_sigmask(SIG_BLOCK, &ours, &previous);
  std::thread(BoundTheEnd).detach();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : kEndSignals) sigaction(sig, &action, nullptr);
}

void SetSessionEndActions(std::function<void()> endSession,
                          std::function<void()> saveWithoutDisplay) {
  g_endSession = std::move(endSession);
  g_saveWithoutDisplay = std::move(saveWithoutDisplay);
  XSetIOErrorHandler(OnDisplayLost);
}

bool SessionEndsBySignal() { return g_endSignal.load() != 0; }

int FinishProcess(int loopResult) {
  if (const int sig = g_endSignal.load()) {
    WaitForIniUpdates();
    EndBySignal(sig);
  }
  return loopResult == 0 ? 0 : 1;
}
