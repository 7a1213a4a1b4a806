// Speech over libspeechd. One detached thread per connection owns the SPDConnection and works
// through the commands the callers queue; callers only append under a short lock. The server is
// reached at its default address (SPEECHD_ADDRESS, else the user's runtime socket) and never
// spawned. A connection whose command fails is closed and opened again for the next text; a
// server that can't be reached is tried again only after kRetryAfter, and texts said meanwhile are
// dropped.
//
// The server tells the connection when each of our texts begins, ends or is cancelled (libspeechd
// reads those events on a thread of its own). That is how an answer held up behind the screen
// reader is found and sent on its way; see FollowAnswer.
#include "platform/speech/speech.h"

#include <fcntl.h>
#include <libspeechd.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/text/one_line.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRetryAfter = std::chrono::seconds(5);
constexpr auto kCloseWait = std::chrono::seconds(1);
constexpr size_t kMaxPending = 256;  // a stalled server costs at most this many texts of memory
// An answer the voice has not begun this long after it was sent is held up behind another
// client's text; the server is told again to stop that text, at most kMaxStops times per answer.
constexpr auto kFirstStopAfter = std::chrono::milliseconds(40);
constexpr auto kStopEvery = std::chrono::milliseconds(250);
constexpr int kMaxStops = 3;
constexpr size_t kMaxEvents = 16;  // the last events of our texts, newest last
constexpr size_t kMaxJoined = 1000;  // bytes of answers carried into one text
// Answers carried into the next at most: a key held down answers many times a second, and only
// its newest answers are worth hearing once it is let go.
constexpr size_t kMaxCarried = 4;
// The server tells of a text's begin when it hands the text to the output module; a generic
// module's voice is heard only once the synthesizer it starts has started, up to this long after.
constexpr auto kHeardAfterBegin = std::chrono::milliseconds(250);

struct Command {
  bool stop = false;
  std::string text;
  bool interrupt = false;
  std::string language;
  std::vector<std::string> carried;  // earlier answers not heard, said first, oldest first
};

// What this connection last told the server about itself.
struct ConnectionState {
  SPDConnection* connection = nullptr;
  std::string language;
};

enum class Link { kNotTried, kConnecting, kConnected, kFailed };

// What the server has said of one of our texts.
struct Event {
  size_t id = 0;
  SPDNotificationType type = SPD_EVENT_BEGIN;
  Clock::time_point at;  // when it reached us
};

// The last interrupting text sent, until it has been heard or given up. Owned by the connection
// thread (under the engine's lock).
struct Answer {
  int id = 0;  // the server's number of the text; 0: no answer is being followed
  Command command;
  Clock::time_point nextStop;
  int stops = 0;
  bool resent = false;       // sent again after a cut that was not ours
  bool stoppedSince = false;  // we stopped the server's speech since the text was sent
  bool begun = false;
};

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
  std::deque<Event> events;  // from libspeechd's event thread
  // Our texts sent on this connection whose end or cancel has not come yet (an event can come
  // before the send that counts it returns). While none is left an interrupting text has nothing
  // of ours to cancel, and goes out without that exchange.
  int unfinished = 0;
  Answer answer;
};

// The engine whose connection receives the server's events: libspeechd's callbacks carry no
// pointer of ours.
constinit std::mutex g_eventLock;
std::weak_ptr<Engine>& EventEngine() {
  static auto* engine = new std::weak_ptr<Engine>();
  return *engine;
}

void OnEvent(size_t id, size_t, SPDNotificationType type) {
  std::shared_ptr<Engine> e;
  {
    std::lock_guard<std::mutex> guard(g_eventLock);
    e = EventEngine().lock();
  }
  if (!e) return;
  std::lock_guard<std::mutex> guard(e->lock);
  if (type != SPD_EVENT_BEGIN) --e->unfinished;
  e->events.push_back(Event{id, type, Clock::now()});
  if (e->events.size() > kMaxEvents) e->events.pop_front();
  e->wake.notify_one();
}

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
  tb::text::AppendOnOneLine(line, text);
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
      spd_open2("Tallowbrook", "main", nullptr, SPD_MODE_THREADED, nullptr, 0, &error);
  std::free(error);
  if (!connection) return nullptr;
  connection->callback_begin = OnEvent;
  connection->callback_end = OnEvent;
  connection->callback_cancel = OnEvent;
  for (const SPDNotification kind : {SPD_BEGIN, SPD_END, SPD_CANCEL}) {
    if (spd_set_notification_on(connection, kind) != 0) {
      spd_close(connection);
      return nullptr;
    }
  }
  return connection;
}

// Every text goes in at message priority, the screen reader's own: it waits its turn and is never
// discarded, and the screen reader's cancel at the next key touches only its own texts. An answer
// sent as important would stop the screen reader's echo at once, but a stop that reaches the
// generic module while it takes the echo up is lost and stalls the server until the echo's end
// (see FollowAnswer). So the answer queues behind the echo, and FollowAnswer stops the echo once
// the voice is well into it.

bool UseLanguage(ConnectionState& s, const std::string& language) {
  if (language.empty() || language == s.language) return true;
  if (spd_set_language(s.connection, language.c_str()) != 0) return false;
  s.language = language;
  return true;
}

// The text the server is given: the answers carried, then the command's own, joined by ", " and
// within kMaxJoined bytes, the oldest carried answers left out first.
std::string SpokenText(const Command& c) {
  size_t first = 0;
  size_t size = c.text.size();
  for (const std::string& earlier : c.carried) size += earlier.size() + 2;
  for (; first < c.carried.size() && size > kMaxJoined; ++first) {
    size -= c.carried[first].size() + 2;
  }
  std::string text;
  for (size_t i = first; i < c.carried.size(); ++i) text += c.carried[i] + ", ";
  return text + c.text;
}

// The server's number of the text sent (0 for an empty one), or -1 when the connection failed.
int Say(ConnectionState& s, const Command& c) {
  const std::string joined = SpokenText(c);
  const std::string text(joined.c_str());  // the server takes the text up to a NUL
  if (text.empty()) return 0;
  if (!UseLanguage(s, c.language)) return -1;
  return spd_say(s.connection, SPD_MESSAGE, text.c_str());
}

// `oursLeft`: a text of ours may still be spoken or queued. Skipping the needless cancel saves an
// exchange with the server, which on a loaded machine costs a wake-up of each side: 20 to 120 ms
// with every core busy (load 25 on 8 cores), where the whole way from the X server's key event to
// our text at the server takes 50 ms. False when the connection failed.
bool CancelOursFor(ConnectionState& s, const Command& c, bool oursLeft) {
  if (!c.stop && !(c.interrupt && oursLeft)) return true;
  return spd_cancel(s.connection) == 0;  // our own speech only
}

// The last event the server sent about text `id`, if any is still kept.
const Event* LastEventOf(const Engine& e, int id) {
  for (auto it = e.events.rbegin(); it != e.events.rend(); ++it) {
    if (it->id == static_cast<size_t>(id)) return &*it;
  }
  return nullptr;
}

// Whether answer `a` has been heard: the server told of its begin at least kHeardAfterBegin ago,
// or of its end.
bool Heard(const Engine& e, const Answer& a) {
  const auto told = [&](SPDNotificationType type) {
    return std::find_if(e.events.begin(), e.events.end(), [&](const Event& event) {
      return event.id == static_cast<size_t>(a.id) && event.type == type;
    });
  };
  if (told(SPD_EVENT_END) != e.events.end()) return true;
  const auto begin = told(SPD_EVENT_BEGIN);
  if (begin == e.events.end()) return a.begun;  // a begin no longer kept was told long ago
  return Clock::now() - begin->at >= kHeardAfterBegin;
}

// Whether the server has told that answer `a` was cut off.
bool CutOff(const Engine& e, const Answer& a) {
  const Event* event = LastEventOf(e, a.id);
  return event && event->type == SPD_EVENT_CANCEL;
}

// An answer not heard goes out before the answer that replaces it, in one text: each key pressed
// while the server or this thread was held up is answered, in order, where the newest answer
// alone would drop the others unheard. Only the newest kMaxCarried are carried, and answers in
// another language are not.
void CarryUnheard(const Command& unheard, Command& next) {
  if (!unheard.interrupt || unheard.text.empty() || next.text.empty()) return;
  if (unheard.language != next.language) return;
  std::vector<std::string> carried = unheard.carried;
  carried.push_back(unheard.text);
  carried.insert(carried.end(), next.carried.begin(), next.carried.end());
  next.carried = std::move(carried);
  if (next.carried.size() > kMaxCarried) {
    next.carried.erase(next.carried.begin(), next.carried.end() - kMaxCarried);
  }
}

// Sends command `c`, called with the engine locked (unlocked around calls to the server). False
// when the connection failed.
bool Execute(Engine& e, ConnectionState& s, Command c, std::unique_lock<std::mutex>& l) {
  // A stop or a newer answer ends the following of the last one, before its cancel event.
  const Answer last = c.stop || c.interrupt ? std::exchange(e.answer, Answer{}) : Answer{};
  // Cut before this command came, as by our stop of another client's text just as the voice
  // took the answer up, the last answer was not heard (FollowAnswer would say it again).
  const bool lastCut = CutOff(e, last);
  const bool oursLeft = e.unfinished > 0;
  l.unlock();
  const bool cancelled = CancelOursFor(s, c, oursLeft);
  l.lock();
  if (!cancelled) return false;
  if (c.stop) return true;
  // Heard or not is read once the cancel is answered: the server answers it when the voice has
  // let go of our text, and has told of its begin by then if it had begun. Read before, a begin
  // that a held-up server had not told yet made an answer heard whole be said again.
  if (c.interrupt && last.id > 0 && (lastCut || !Heard(e, last))) CarryUnheard(last.command, c);
  l.unlock();
  const int id = Say(s, c);
  l.lock();
  if (id > 0) ++e.unfinished;
  if (id > 0 && c.interrupt) {
    e.answer = Answer{id, c, Clock::now() + kFirstStopAfter, 0, false, false, false};
  }
  return id >= 0;
}

// Brings the answer being followed to the listener, called on each turn of the connection thread
// with the engine locked (unlocked around calls to the server). False when the connection failed.
//
// Measured with Orca 43 and speech-dispatcher 0.11 (bench/orca_answers.py, a generic output
// module): at each key Orca cancels its own speech and sends the key's echo. An important text
// stops the echo at once when the voice has begun it. When it arrives in the few milliseconds
// after the server handed the echo to the output module and before the voice began it, the
// module loses the stop: the echo is said to its end and our answer waits behind it (1.1 to 2.8 s
// late), and the next key's answer cancels it unheard. 9 of 20 answers were lost that way (load
// 30 on 8 cores), and 0 of 20 without Orca. So an answer the voice has not begun after
// kFirstStopAfter makes the server stop what it is saying again ("STOP all": the text speaking
// now, never a queued one); should that cut our own answer just begun (its begin was still on
// the way, as on a loaded machine), the answer is sent again. An answer cut by anyone else is
// sent once more, no more. Sent as a message, the answer waits behind the echo and this stop
// comes when the module is well into the echo, where it is never lost: 20 of 20 answers heard at
// load 38 and at load 44 on 8 cores, against 13 and 17 of 20 sent as important (the answer heard
// 0.54 s and 1.45 s after the key, median; 0.42 s and 1.60 s as important, of the answers heard).
// Ways measured and dropped: the answer given to Orca as the focused control's description (2 of
// 20 heard: Orca 43 reads no announcement) and the answer repeated blindly after 300 ms.
//
// Keys that reach us one by one faster than the voice takes their answers up, as when Orca goes
// through the keys it held during a stall of the machine, cancelled the answers before them
// unheard. Measured with Orca stopped for 3 s at the sixth of twenty keys 0.7 s apart, 8 busy loops
// (load 2 to 15): 4 to 13 of 20 answers lost in 6 of 12 runs. The answers of the stall's keys,
// joined by the speech queue into one text, were told begun by the server and cut by the next key's
// answer before the stand-in voice had started (its start lags the begin by 0.1 to 0.3 s). So an
// answer not heard when the next comes is said before it, in one text (CarryUnheard): "heard" read
// from the server's begin alone, 5 of 17 runs still lost 4 answers; read as begun kHeardAfterBegin
// before our cancel was answered, 0 of 8 runs lost any (load 8 to 9). The cost: an answer cut just
// after its begin is heard again with the next (in 1 of those 8 runs). With at most kMaxCarried
// answers carried, 0 of 8 runs lost any (load 1 to 8), and 25 presses of a volume key 35 ms apart
// are heard as their last five values (4 s of speech, against 20 s with every one carried). Tried
// while answers went in as important, joining was within noise (12 against 11 of 20 heard).
//
// While the generic module holds such a lost stop, the whole server waits with it: after each
// write to a module the server flushes every stdio stream, and its thread reading the module
// holds that stream's lock until the module's next event, here the echo's end (1.6 s in one
// trace). Our text, our stops and the screen reader's next cancel all wait until then; nothing
// sent from here shortens it. With the espeak-ng module the server plays the sound itself and
// stops it without writing to the module, and this stall was not seen.
//
// Where the time goes with every core busy and no screen reader (load 25 to 35 on 8 cores, the
// stand-in voice): a key's answer is heard 0.7 s (0.4 to 1.9 s) after xdotool is started. Of
// that, 0.18 to 0.22 s pass before the X server has the key (xdotool starting), 0.05 s in the
// player from the X event to our text at the server (2 ms on the UI thread; the rest waking this
// thread and the server exchanges), and 0.4 to 0.5 s in the stand-in voice (the generic module
// starting the shell script that marks its start).
//
// With Orca and every core busy (load 21 to 25 on 8 cores), from Orca's echo at the server: the
// player gets the key only once Orca has handled it, echo included (the toolkit's accessibility
// bridge holds the key until Orca's verdict), then takes 0.01 s (at worst 0.18 s) to its first
// word to the server; the server's cancel of our last answer, when one may still be spoken, waits
// for the module to stop it (0.03 s, at worst 0.12 s); kFirstStopAfter follows; the voice begins
// the answer 0.25 to 0.28 s after the echo reached the server (at worst 0.32 to 0.39 s). The wait
// counts from the server's taking of our text, not from the answer's asking: while our cancel
// holds the server, the echo reaches the module late, and a stop timed from the asking fell into
// the module's lost window (1 of 20 answers lost, the echo said whole).
//
// kFirstStopAfter was 150 ms until that wait was found to be most of what Orca adds to an answer
// (bench/orca_answers.py --load busy, 16 cores with a busy loop each, load 15 to 32): from the key
// to the voice's begin 0.23 s with Orca against 0.03 s without (median), 0.15 s of it waiting to
// stop the echo. By then the voice is into the echo: the answer reaches the server after Orca's
// verdict, which comes after its echo, and the stand-in voice starts 0.02 s (at worst 0.05 s)
// after the server hands a text on. At 40 ms: 0.07 s against 0.02 s (worst 0.15 s against
// 0.09 s), 0 of 40 answers lost; with two busy loops a core (load 27 to 38) 0.13 s against
// 0.05 s (worst 0.25 s against 0.20 s), 0 of 20 lost, and no answer held up a whole echo.
bool FollowAnswer(Engine& e, ConnectionState& s, std::unique_lock<std::mutex>& l) {
  Answer& a = e.answer;
  if (a.id <= 0) return true;
  if (const Event* event = LastEventOf(e, a.id)) {
    if (event->type == SPD_EVENT_END) {
      a = Answer{};
      return true;
    }
    if (event->type == SPD_EVENT_BEGIN) a.begun = true;
    if (event->type == SPD_EVENT_CANCEL) {
      // A cut of our own making (the begin was on its way) does not count as the one resend.
      if (a.resent && !a.stoppedSince) {
        a = Answer{};
        return true;
      }
      const bool ours = a.stoppedSince;
      const Command again = a.command;
      l.unlock();
      const int id = Say(s, again);
      l.lock();
      if (id < 0) return false;
      if (id > 0) ++e.unfinished;
      // A newer command may have come meanwhile; it replaces this answer when it runs.
      a.id = id;
      a.resent = a.resent || !ours;
      a.stoppedSince = false;
      a.begun = false;
      a.nextStop = Clock::now() + kFirstStopAfter;
      return true;
    }
  }
  if (a.begun || a.stops >= kMaxStops || Clock::now() < a.nextStop) return true;
  ++a.stops;
  a.stoppedSince = true;
  a.nextStop = Clock::now() + kStopEvery;
  l.unlock();
  const bool done = spd_stop_all(s.connection) == 0;
  l.lock();
  return done;
}

// When the connection thread must look at the answer again, if it must.
bool AnswerWaits(const Engine& e) {
  return e.answer.id > 0 && !e.answer.begun && e.answer.stops < kMaxStops;
}

void RunConnection(std::shared_ptr<Engine> e) {
  // A server that goes away mid-write must give EPIPE here, not end the program.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  ConnectionState state;
  {
    std::lock_guard<std::mutex> guard(g_eventLock);
    EventEngine() = e;
  }
  std::unique_lock<std::mutex> l(e->lock);
  for (;;) {
    if (!state.connection && ShouldConnect(*e)) {
      e->link = Link::kConnecting;
      e->connectWanted = false;
      l.unlock();
      state = ConnectionState{Connect(), {}};
      l.lock();
      e->events.clear();
      e->unfinished = 0;
      ++e->attempts;
      e->link = state.connection ? Link::kConnected : Link::kFailed;
      if (!state.connection) {
        e->failedAt = Clock::now();
        e->pending.clear();  // nothing is spoken without a server
      }
      e->changed.notify_all();
      continue;
    }
    bool done = true;
    if (!e->pending.empty()) {
      Command c = std::move(e->pending.front());
      e->pending.pop_front();
      if (!state.connection) continue;
      done = Execute(*e, state, std::move(c), l);
    } else if (state.connection) {
      done = FollowAnswer(*e, state, l);
    }
    if (!done) {
      l.unlock();
      spd_close(state.connection);
      l.lock();
      state.connection = nullptr;
      e->answer = Answer{};
      e->link = Link::kNotTried;  // the next text connects again
      continue;
    }
    if (!e->pending.empty()) continue;
    if (e->closing) break;
    if (state.connection && AnswerWaits(*e)) {
      e->wake.wait_until(l, e->answer.nextStop);
    } else {
      e->wake.wait(l);
    }
  }
  l.unlock();
  if (state.connection) spd_close(state.connection);
  {
    std::lock_guard<std::mutex> guard(g_eventLock);
    if (EventEngine().lock() == e) EventEngine().reset();
  }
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
  // Only an answer can be queued before others here: each one empties the queue.
  if (c.interrupt && !e.pending.empty()) CarryUnheard(e.pending.front(), c);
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
  Queue(*RunningEngine(), Command{false, std::string(utf8), interrupt, std::string(language), {}});
}

void SpeechStop() {
  std::lock_guard<std::mutex> guard(g_engineLock);
  if (CurrentEngine()) Queue(*CurrentEngine(), Command{true, {}, false, {}, {}});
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
