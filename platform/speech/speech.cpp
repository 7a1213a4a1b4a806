// Speech over libspeechd. One detached thread per connection owns the SPDConnection and works
// through the commands the callers queue; callers only append under a short lock. The server is
// reached at its default address (SPEECHD_ADDRESS, else the user's runtime socket) and never
// spawned. A connection whose command fails is closed and opened again for the next text; a
// server that can't be reached is tried again only after kRetryAfter, and texts said meanwhile are
// dropped.
#include "platform/speech/speech.h"

#include <fcntl.h>
#include <libspeechd.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRetryAfter = std::chrono::seconds(5);
constexpr auto kCloseWait = std::chrono::seconds(1);
constexpr size_t kMaxPending = 256;  // a stalled server costs at most this many texts of memory

struct Command {
  bool stop = false;
  std::string text;
  bool interrupt = false;
  std::string language;
};

// What this connection last told the server about itself.
struct ConnectionState {
  SPDConnection* connection = nullptr;
  std::string language;
};

enum class Link { kNotTried, kConnecting, kConnected, kFailed };

// What the callers and one connection's thread share, under `lock`. The thread holds its own
// reference, so one that outlives SpeechClose (stuck in a stalled server) never reaches freed state.
struct Engine {
  std::mutex lock;
  std::condition_variable wake;     // a command, a connect request or closing
  std::condition_variable changed;  // an attempt ended, or the thread did
  std::deque<Command> pending;
  Link link = Link::kNotTried;
  Clock::time_point failedAt;
  int attempts = 0;  // connect attempts finished
  bool connectWanted = false;
  bool closing = false;
  bool finished = false;
};

// Guards the current engine and orders the speech-log lines like the commands. Never destroyed,
// like the engine pointer it guards, so a call during exit still finds both.
constinit std::mutex g_engineLock;
std::shared_ptr<Engine>& CurrentEngine() {
  static auto* engine = new std::shared_ptr<Engine>();
  return *engine;
}

void AppendToSpeechLog(std::string_view text, bool interrupt) {
  const char* path = std::getenv("TALLOWBROOK_SPEECH_LOG");
  if (!path || !*path) return;
  std::string line = interrupt ? "! " : "+ ";
  for (const char c : text) {
    if (c == '\r') {
      line += "\\r";
    } else if (c == '\n') {
      line += "\\n";
    } else {
      line += c;
    }
  }
  line += '\n';
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
  close(fd);
}

bool ShouldConnect(const Engine& e) {
  if (e.closing || (!e.connectWanted && e.pending.empty())) return false;
  return e.link == Link::kNotTried ||
         (e.link == Link::kFailed && Clock::now() - e.failedAt >= kRetryAfter);
}

SPDConnection* Connect() {
#if defined(__SANITIZE_ADDRESS__)
  // When no server answers, libspeechd loses a note it copies ("Autospawn disabled"). The leak
  // checker's stack of it ends inside GLib (no frame pointers there), too short for a
  // suppression to tell it from a leak of ours: what this call allocates is not tracked.
  __lsan::ScopedDisabler libraryLeaks;
#endif
  char* error = nullptr;
  SPDConnection* connection =
      spd_open2("Tallowbrook", "main", nullptr, SPD_MODE_SINGLE, nullptr, 0, &error);
  std::free(error);
  return connection;
}

// The screen reader speaks at message priority: an interrupting text goes in as important, which
// cuts into the screen reader's speech (the screen reader's next text waits for ours, it is not
// dropped); a queued text stays a message, which waits its turn and is never discarded. The cut
// needs the voice to have begun the screen reader's text: one that arrives while the server is
// still handing that text to its voice holds up the server, and it is said only after that text.
SPDPriority PriorityOf(const Command& c) { return c.interrupt ? SPD_IMPORTANT : SPD_MESSAGE; }

bool UseLanguage(ConnectionState& s, const std::string& language) {
  if (language.empty() || language == s.language) return true;
  if (spd_set_language(s.connection, language.c_str()) != 0) return false;
  s.language = language;
  return true;
}

bool Execute(ConnectionState& s, const Command& c) {
  if (c.stop) return spd_cancel(s.connection) == 0;  // our own speech only
  if (c.interrupt && spd_cancel(s.connection) != 0) return false;
  const std::string text(c.text.c_str());  // the server takes the text up to a NUL
  if (text.empty()) return true;
  return UseLanguage(s, c.language) && spd_say(s.connection, PriorityOf(c), text.c_str()) >= 0;
}

void RunConnection(std::shared_ptr<Engine> e) {
  // A server that goes away mid-write must give EPIPE here, not end the program.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  ConnectionState state;
  std::unique_lock<std::mutex> l(e->lock);
  for (;;) {
    if (!state.connection && ShouldConnect(*e)) {
      e->link = Link::kConnecting;
      e->connectWanted = false;
      l.unlock();
      state = ConnectionState{Connect(), {}};
      l.lock();
      ++e->attempts;
      e->link = state.connection ? Link::kConnected : Link::kFailed;
      if (!state.connection) {
        e->failedAt = Clock::now();
        e->pending.clear();  // nothing is spoken without a server
      }
      e->changed.notify_all();
      continue;
    }
    if (!e->pending.empty()) {
      const Command c = std::move(e->pending.front());
      e->pending.pop_front();
      if (!state.connection) continue;
      l.unlock();
      const bool done = Execute(state, c);
      if (!done) {
        spd_close(state.connection);
        state.connection = nullptr;
      }
      l.lock();
      if (!done) e->link = Link::kNotTried;  // the next text connects again
      continue;
    }
    if (e->closing) break;
    e->wake.wait(l);
  }
  l.unlock();
  if (state.connection) spd_close(state.connection);
  l.lock();
  e->finished = true;
  e->changed.notify_all();
}

// The current engine, started when there is none. Caller holds g_engineLock.
std::shared_ptr<Engine> RunningEngine() {
  std::shared_ptr<Engine>& current = CurrentEngine();
  if (!current) {
    current = std::make_shared<Engine>();
    std::thread(RunConnection, current).detach();
  }
  return current;
}

void Queue(Engine& e, Command c) {
  std::lock_guard<std::mutex> guard(e.lock);
  if (c.stop || c.interrupt) e.pending.clear();  // they would be cancelled at once
  if (e.pending.size() >= kMaxPending) e.pending.pop_front();
  e.pending.push_back(std::move(c));
  e.wake.notify_one();
}

}  // namespace

bool SpeechOpen(int timeoutMs) {
  std::shared_ptr<Engine> e;
  {
    std::lock_guard<std::mutex> guard(g_engineLock);
    e = RunningEngine();
  }
  std::unique_lock<std::mutex> l(e->lock);
  if (e->link == Link::kConnected) return true;
  const int attemptsBefore = e->attempts;
  e->connectWanted = true;
  if (!ShouldConnect(*e) && e->link != Link::kConnecting) return false;
  e->wake.notify_one();
  e->changed.wait_for(l, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                      [&] { return e->attempts > attemptsBefore || e->finished; });
  return e->link == Link::kConnected;
}

void SpeechSay(std::string_view utf8, bool interrupt, std::string_view language) {
  std::lock_guard<std::mutex> guard(g_engineLock);
  AppendToSpeechLog(utf8, interrupt);
  Queue(*RunningEngine(), Command{false, std::string(utf8), interrupt, std::string(language)});
}

void SpeechStop() {
  std::lock_guard<std::mutex> guard(g_engineLock);
  if (CurrentEngine()) Queue(*CurrentEngine(), Command{true, {}, false, {}});
}

void SpeechClose() {
  std::shared_ptr<Engine> e;
  {
    std::lock_guard<std::mutex> guard(g_engineLock);
    e = std::move(CurrentEngine());
    CurrentEngine().reset();
  }
  if (!e) return;
  std::unique_lock<std::mutex> l(e->lock);
  e->closing = true;
  e->wake.notify_one();
  e->changed.wait_for(l, kCloseWait, [&] { return e->finished; });
}
