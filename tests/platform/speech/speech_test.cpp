#include "platform/speech/speech.h"

#include <gtest/gtest.h>
#include <libspeechd.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Bounds for a loaded machine: a server's start, and a text reaching its (stand-in) voice.
constexpr auto kServerStart = 30s;
constexpr auto kVoiceWait = 30s;

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs `call` and fails (instead of hanging the run) when it has not returned after 30 s. The
// call runs on a thread left to itself, so one that hangs for good does not hold up the test.
template <class F>
void ReturnsWithinHangGuard(F call) {
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  std::thread([call, finished] {
    call();
    finished->set_value();
  }).detach();
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready) << "the call did not return within 30 s";
}

class Speech : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tb::test::MakeTempDir("speech");
    log_ = dir_ + "/spoken.log";
    setenv("TALLOWBROOK_SPEECH_LOG", log_.c_str(), 1);
    // Deterministic on any machine: no server answers at this address.
    setenv("SPEECHD_ADDRESS", ("unix_socket:" + dir_ + "/no-server.sock").c_str(), 1);
  }
  void TearDown() override {
    ReturnsWithinHangGuard(SpeechClose);
    unsetenv("TALLOWBROOK_SPEECH_LOG");
    tb::test::RemoveTree(dir_);
  }
  std::vector<std::string> LogLines() const { return LinesOf(tb::test::ReadWholeFile(log_)); }

  std::string dir_;
  std::string log_;
};

TEST_F(Speech, WithoutAServerNothingFailsAndTheLogStillGetsEveryText) {
  ReturnsWithinHangGuard([] { EXPECT_FALSE(SpeechOpen(5000)); });
  ReturnsWithinHangGuard([] {
    SpeechSay("Playing", true);
    SpeechSay("track two", false);
    SpeechStop();
    SpeechSay("line\r\nbreak", true);
    SpeechSay("", false);
  });
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"! Playing", "+ track two", "! line\\r\\nbreak", "+ "}));
  struct stat st {};
  ASSERT_EQ(stat(log_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(Speech, TextsFromManyThreadsKeepEachThreadsOrderInTheLog) {
  constexpr int kThreads = 8;
  constexpr int kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i)
        SpeechSay("thread " + std::to_string(t) + " text " + std::to_string(i), i % 2 == 0);
    });
  }
  for (auto& thread : threads) thread.join();

  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), size_t(kThreads * kEach));
  const std::regex shape(R"(([!+]) thread (\d+) text (\d+))");
  std::map<int, int> next;
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    const int i = std::stoi(m[3].str());
    EXPECT_EQ(i, next[std::stoi(m[2].str())]++) << line;
    EXPECT_EQ(m[1].str(), i % 2 == 0 ? "!" : "+") << line;
  }
}

TEST_F(Speech, WithoutTheLogVariableNoFileIsWritten) {
  unsetenv("TALLOWBROOK_SPEECH_LOG");
  SpeechSay("unlogged", true);
  EXPECT_NE(access(log_.c_str(), F_OK), 0);
}

// A server that accepts the connection but never answers must not hold up any caller.
TEST_F(Speech, AStalledServerHoldsUpNoCaller) {
  const std::string path = dir_ + "/stalled.sock";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  setenv("SPEECHD_ADDRESS", ("unix_socket:" + path).c_str(), 1);

  ReturnsWithinHangGuard([] {
    EXPECT_FALSE(SpeechOpen(200));
    for (int i = 0; i < 1000; ++i) SpeechSay("into the void", false);
    SpeechStop();
    SpeechClose();
  });
  EXPECT_EQ(LogLines().size(), 1000u);
  close(listener);  // the stuck connection thread now sees the end and finishes by itself
}

// A real speech-dispatcher whose output module is a recording stand-in for a voice: it writes
// "start LANGUAGE TEXT" when it begins a text and "end TEXT" when it has finished it, and takes
// as long as the number of seconds in the file `delay_` (none: at once). A text cut off by the
// server never gets its end line.
class SpeechServer : public Speech {
 protected:
  void SetUp() override {
    Speech::SetUp();
    if (!tb::test::HasTool("speech-dispatcher") ||
        access("/usr/lib/speech-dispatcher-modules/sd_generic", X_OK) != 0)
      GTEST_SKIP() << "speech-dispatcher is not installed (scripts/install-deps.sh installs it)";
    spoken_ = dir_ + "/server-spoken.txt";
    socket_ = dir_ + "/speechd.sock";
    delay_ = dir_ + "/delay";
    const std::string synth = dir_ + "/synth";
    tb::test::WriteWholeFile(synth, "#!/bin/sh\n"
                                    "echo \"start $2 $1\" >> '" + spoken_ + "'\n"
                                    "[ -f '" + delay_ + "' ] && sleep \"$(cat '" + delay_ + "')\"\n"
                                    "echo \"end $1\" >> '" + spoken_ + "'\n");
    chmod(synth.c_str(), 0700);
    const std::string conf = dir_ + "/conf";
    mkdir(conf.c_str(), 0700);
    mkdir((conf + "/modules").c_str(), 0700);
    tb::test::WriteWholeFile(conf + "/speechd.conf",
                             "AddModule \"recorder\" \"sd_generic\" \"recorder.conf\"\n"
                             "DefaultModule recorder\n"
                             "LanguageDefaultModule \"en\" \"recorder\"\n"
                             "LanguageDefaultModule \"fr\" \"recorder\"\n"
                             "DefaultLanguage \"en\"\n"
                             // The recorder plays nothing, but the server insists on an output.
                             "AudioOutputMethod \"alsa\"\n"
                             "AudioALSADevice \"null\"\n");
    tb::test::WriteWholeFile(conf + "/modules/recorder.conf",
                             "GenericExecuteSynth \"" + synth + " \\'$DATA\\' \\'$LANGUAGE\\'\"\n"
                             "GenericStripPunctChars \"\"\n"
                             "AddVoice \"en\" \"MALE1\" \"en\"\n"
                             "AddVoice \"fr\" \"MALE1\" \"fr\"\n"
                             "GenericLanguage \"en\" \"en\" \"utf-8\"\n"
                             "GenericLanguage \"fr\" \"fr\" \"utf-8\"\n");
    StartServer(conf);
    setenv("SPEECHD_ADDRESS", ("unix_socket:" + socket_).c_str(), 1);
  }
  void TearDown() override {
    if (other_) spd_close(other_);
    StopServer();
    Speech::TearDown();
  }

  void StartServer(const std::string& conf) {
    const std::string runtime = "XDG_RUNTIME_DIR=" + dir_;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) env.push_back(*e);
    env.push_back(runtime);
    std::vector<std::string> args = {"speech-dispatcher", "-s", "-t", "60", "-C", conf,
                                     "-c", "unix_socket", "-S", socket_, "-L", dir_};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string output = dir_ + "/server-output.txt";
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // A group of its own, so the server's modules and their voices go with it at the end.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    ASSERT_EQ(posix_spawnp(&server_, "speech-dispatcher", &actions, &attributes, argv.data(),
                           envp.data()),
              0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    const auto deadline = Clock::now() + kServerStart;
    while (access(socket_.c_str(), F_OK) != 0 && Clock::now() < deadline && ServerRuns())
      std::this_thread::sleep_for(50ms);
    ASSERT_EQ(access(socket_.c_str(), F_OK), 0)
        << "speech-dispatcher did not start within " << kServerStart.count() << " s ("
        << (ServerRuns() ? "still starting" : "it ended") << "):\n"
        << tb::test::ReadWholeFile(output);
  }
  bool ServerRuns() const { return server_ > 0 && waitpid(server_, nullptr, WNOHANG) == 0; }
  // Ends the server's whole group: asked first, then killed if it has not ended within a few
  // seconds (a server whose module is in the middle of a long text can take its time to stop).
  void StopServer() {
    if (server_ <= 0) return;
    kill(-server_, SIGTERM);
    const auto deadline = Clock::now() + 2s;
    while (waitpid(server_, nullptr, WNOHANG) == 0 && Clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    kill(-server_, SIGKILL);
    waitpid(server_, nullptr, 0);
    server_ = -1;
  }
  // The lines the recording module wrote, once `done` holds for them; a wait that does not end
  // within kVoiceWait fails, with the lines it saw.
  template <class Done>
  std::vector<std::string> WaitForLinesUntil(Done done) const {
    const auto deadline = Clock::now() + kVoiceWait;
    for (;;) {
      std::vector<std::string> lines = LinesOf(tb::test::ReadWholeFile(spoken_));
      if (done(lines)) return lines;
      if (Clock::now() >= deadline) {
        std::string seen;
        for (const std::string& line : lines) seen += "\n  " + line;
        ADD_FAILURE() << "the voice's lines did not come within " << kVoiceWait.count()
                      << " s; it wrote:" << (seen.empty() ? std::string(" nothing") : seen);
        return lines;
      }
      std::this_thread::sleep_for(50ms);
    }
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  static std::vector<std::string> Started(const std::vector<std::string>& lines) {
    std::vector<std::string> texts;
    for (const std::string& line : lines) {
      if (line.rfind("start ", 0) == 0) texts.push_back(line.substr(line.find(' ', 6) + 1));
    }
    return texts;
  }
  template <class Done>
  std::vector<std::string> WaitForSpokenUntil(Done done) const {
    return Started(WaitForLinesUntil([&](const auto& lines) { return done(Started(lines)); }));
  }
  std::vector<std::string> WaitForSpoken(size_t count) const {
    return WaitForSpokenUntil([count](const auto& texts) { return texts.size() >= count; });
  }
  void SetVoiceDelay(const char* seconds) const { tb::test::WriteWholeFile(delay_, seconds); }

  // Says each answer as an interrupting text, one right after another, as keys come in a burst.
  // (Spaced out, an answer could begin before the next on a loaded machine: the server reports
  // its begin before the recording voice has written its start, so the test would not see it.)
  static void AnswerInABurst(const std::vector<std::string>& answers) {
    for (const std::string& answer : answers) SpeechSay(answer, true);
  }
  // Fails unless each answer is heard, in order, whether alone or joined to others in one text.
  void ExpectEachHeardInOrder(const std::vector<std::string>& answers) const {
    const auto spoken = WaitForSpokenUntil([&](const auto& texts) {
      return !texts.empty() && texts.back().ends_with(answers.back());
    });
    std::vector<std::string> heard;
    for (const std::string& text : spoken) {
      std::istringstream parts(text);
      for (std::string part; std::getline(parts, part, ',');) heard.push_back(part.substr(part[0] == ' '));
    }
    std::string said;
    for (const std::string& text : spoken) said += "\n  " + text;
    auto from = heard.begin();
    for (const std::string& answer : answers) {
      from = std::find(from, heard.end(), answer);
      ASSERT_TRUE(from != heard.end())
          << "\"" << answer << "\" was not heard after the answers before it; the voice began:" << said;
    }
  }

  // Bytes sent to the server on its socket that it has not read yet (what `ss` tells of the
  // server's ends of its connections): while it is stopped, a text our thread sent waits there.
  size_t UnreadAtServer() const {
    FILE* listing = popen("ss -xnH state established 2>/dev/null", "r");
    if (listing == nullptr) return 0;
    size_t unread = 0;
    char line[4096];
    while (fgets(line, sizeof line, listing) != nullptr) {
      std::istringstream fields(line);
      std::string netid, queued, sendQueue, local;
      fields >> netid >> queued >> sendQueue >> local;
      if (local == socket_) unread += std::stoul(queued);
    }
    pclose(listing);
    return unread;
  }

  // Another client of the same server, speaking as a screen reader does: at message priority.
  void ScreenReaderSays(const char* text, SPDPriority priority = SPD_MESSAGE) {
    OpenScreenReader();
    ASSERT_GE(spd_say(other_, priority, text), 0);
  }
  void OpenScreenReader() {
    if (!other_) other_ = spd_open("screen reader", "main", nullptr, SPD_MODE_SINGLE);
    ASSERT_NE(other_, nullptr);
  }
  // The screen reader silencing its own speech, as it does at every key press.
  void ScreenReaderCancels() { ASSERT_EQ(spd_cancel(other_), 0); }

  pid_t server_ = -1;
  std::string spoken_;
  std::string socket_;
  std::string delay_;
  SPDConnection* other_ = nullptr;
};

TEST_F(SpeechServer, QueuedTextsAreSpokenInOrder) {
  ASSERT_TRUE(SpeechOpen(20000));
  SpeechSay("alpha", false);
  SpeechSay("beta, with a comma", false);
  SpeechSay("caf\xC3\xA9", false);
  EXPECT_EQ(WaitForSpoken(3), (std::vector<std::string>{"alpha", "beta, with a comma", "caf\xC3\xA9"}));
}

TEST_F(SpeechServer, AnInterruptingTextIsSpokenAfterTheCancel) {
  ASSERT_TRUE(SpeechOpen(20000));
  SpeechSay("first", false);
  SpeechSay("second", true);
  // "first" may be cut off before it is heard; "second" comes last either way.
  const auto lines =
      WaitForSpokenUntil([](const auto& lines) { return !lines.empty() && lines.back() == "second"; });
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "second");
  EXPECT_LE(lines.size(), 2u);
}

// Our own interrupting texts cut each other off, however long the first one is.
TEST_F(SpeechServer, AnInterruptingTextCutsOffOurOwnInterruptingText) {
  SetVoiceDelay("20");
  ASSERT_TRUE(SpeechOpen(20000));
  SpeechSay("a long answer", true);
  WaitForSpoken(1);
  std::this_thread::sleep_for(300ms);  // heard a while: an answer cut as it begins is said again
  SpeechSay("the next answer", true);
  const auto lines = WaitForLinesUntil([](const auto& l) { return Has(l, "start en the next answer"); });
  EXPECT_TRUE(Has(lines, "start en the next answer"));
  EXPECT_FALSE(Has(lines, "end a long answer"));
}

TEST_F(SpeechServer, EachTextGoesOutInItsLanguage) {
  ASSERT_TRUE(SpeechOpen(20000));
  SpeechSay("Lecture", true, "fr");
  SpeechSay("Playing", false, "en");
  SpeechSay("Pause", false, "fr");
  SpeechSay("sans langue", false);  // keeps the last one
  const auto lines = WaitForLinesUntil([](const auto& l) { return Started(l).size() >= 4; });
  std::vector<std::string> starts;
  for (const std::string& line : lines)
    if (line.rfind("start ", 0) == 0) starts.push_back(line);
  EXPECT_EQ(starts, (std::vector<std::string>{"start fr Lecture", "start en Playing", "start fr Pause",
                                               "start fr sans langue"}));
}

// The screen reader echoes the key the user pressed while the program answers it: the answer
// cuts into the echo instead of waiting for it to end.
TEST_F(SpeechServer, AnInterruptingTextCutsIntoTheScreenReadersSpeech) {
  SetVoiceDelay("20");
  ASSERT_TRUE(SpeechOpen(20000));
  ScreenReaderSays("key echo");
  WaitForSpoken(1);
  SpeechSay("Muted", true);
  const auto lines = WaitForLinesUntil([](const auto& l) { return Has(l, "start en Muted"); });
  EXPECT_TRUE(Has(lines, "start en Muted"));
  EXPECT_FALSE(Has(lines, "end key echo")) << "the answer waited for the screen reader";
}

// The screen reader's cancel of its own speech, arriving while the voice takes up our answer,
// must not take the answer away: it is heard to its end every round.
TEST_F(SpeechServer, TheScreenReadersCancelDoesNotTakeOurAnswer) {
  SetVoiceDelay("0.5");
  ASSERT_TRUE(SpeechOpen(20000));
  for (int round = 0; round < 6; ++round) {
    const std::string echo = "echo " + std::to_string(round);
    const std::string answer = "answer " + std::to_string(round);
    ScreenReaderSays(echo.c_str());
    SpeechSay(answer, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(20 * round));
    ScreenReaderCancels();
    const auto lines = WaitForLinesUntil([&](const auto& l) { return Has(l, "end " + answer); });
    EXPECT_TRUE(Has(lines, "end " + answer)) << "round " << round;
  }
}

// An answer the voice does not take up within a moment is held up behind another client's text
// (here one that nothing of ours may cut; in use, the screen reader's echo whose stop the output
// module lost): that text is stopped and the answer is heard.
TEST_F(SpeechServer, AnAnswerHeldUpBehindAnotherClientsTextIsHeardWithoutWaitingForIt) {
  SetVoiceDelay("20");
  ASSERT_TRUE(SpeechOpen(20000));
  ScreenReaderSays("a long important text", SPD_IMPORTANT);
  WaitForSpoken(1);
  SpeechSay("Muted", true);
  const auto lines = WaitForLinesUntil([](const auto& l) { return Has(l, "start en Muted"); });
  EXPECT_TRUE(Has(lines, "start en Muted"));
  EXPECT_FALSE(Has(lines, "end a long important text")) << "the answer waited for the other text";
}

// An answer another client cuts off before its end is said again, and heard to its end.
TEST_F(SpeechServer, AnAnswerCutOffIsSaidAgain) {
  SetVoiceDelay("2");
  OpenScreenReader();
  ASSERT_TRUE(SpeechOpen(20000));
  SpeechSay("Volume 50%", true);
  WaitForSpoken(1);
  ASSERT_EQ(spd_stop_all(other_), 0);
  const auto lines = WaitForLinesUntil([](const auto& l) { return Has(l, "end Volume 50%"); });
  EXPECT_TRUE(Has(lines, "end Volume 50%"));
}

// An answer cancels our queued text even when our previous answer has ended: here the queued
// text waits behind the screen reader's long text, and the answer that comes next takes its place.
TEST_F(SpeechServer, AnAnswerCancelsOurQueuedTextAfterOurLastAnswerEnded) {
  ASSERT_TRUE(SpeechOpen(20000));
  SpeechSay("first answer", true);
  WaitForLinesUntil([](const auto& l) { return Has(l, "end first answer"); });
  SetVoiceDelay("20");
  ScreenReaderSays("a long text");
  WaitForSpokenUntil([](const auto& texts) { return !texts.empty() && texts.back() == "a long text"; });
  SpeechSay("queued news", false);
  SetVoiceDelay("0");
  SpeechSay("second answer", true);
  SpeechSay("last", false);
  const auto spoken = WaitForSpokenUntil([](const auto& texts) {
    return std::count(texts.begin(), texts.end(), "last") > 0;
  });
  EXPECT_EQ(std::count(spoken.begin(), spoken.end(), "queued news"), 0)
      << "the answer left our queued text waiting";
  EXPECT_EQ(std::count(spoken.begin(), spoken.end(), "second answer"), 1);
}

// Queued texts wait behind the screen reader, and none is lost to it or to our own answer.
TEST_F(SpeechServer, QueuedTextsAreAllHeardAroundTheScreenReader) {
  SetVoiceDelay("0.3");
  ASSERT_TRUE(SpeechOpen(20000));
  ScreenReaderSays("menu item");
  SpeechSay("one", true);
  SpeechSay("two", false);
  ScreenReaderSays("another item");
  SpeechSay("three", false);
  const auto spoken = WaitForSpokenUntil([](const auto& texts) {
    return std::count(texts.begin(), texts.end(), "three") > 0;
  });
  std::vector<std::string> ours;
  for (const std::string& text : spoken)
    if (text == "one" || text == "two" || text == "three") ours.push_back(text);
  EXPECT_EQ(ours, (std::vector<std::string>{"one", "two", "three"}));
}

// Keys pressed while the server is held up, as a stalled machine holds it, are each answered:
// none of the answers is lost to the one after it.
TEST_F(SpeechServer, AnswersGivenWhileTheServerIsStoppedAreAllHeard) {
  ASSERT_TRUE(SpeechOpen(20000));
  ASSERT_EQ(kill(server_, SIGSTOP), 0);
  // A text sent to the stopped server holds our connection thread, so the answers wait in our
  // queue as a stall's keys do (an answer of theirs already sent would be cut by the next at a
  // moment only the machine's speed decides).
  SpeechSay("before", false);
  ASSERT_TRUE(tb::test::WaitUntil([&] { return UnreadAtServer() > 0; }))
      << "the text did not reach the stopped server";
  AnswerInABurst({"Volume", "Pitch", "Speed", "Balance", "Reverb"});
  ASSERT_EQ(kill(server_, SIGCONT), 0);
  ExpectEachHeardInOrder({"Volume", "Pitch", "Speed", "Balance", "Reverb"});
}

// A key held down answers many times a second: once the server takes speech again, its newest
// answers are heard, not every value the key went through.
TEST_F(SpeechServer, AKeyHeldDownWhileTheServerIsStoppedIsHeardForItsNewestAnswersOnly) {
  ASSERT_TRUE(SpeechOpen(20000));
  ASSERT_EQ(kill(server_, SIGSTOP), 0);
  std::vector<std::string> answers;
  for (int i = 1; i <= 30; ++i) answers.push_back("Volume " + std::to_string(i));
  AnswerInABurst(answers);
  ASSERT_EQ(kill(server_, SIGCONT), 0);
  ExpectEachHeardInOrder({answers.end() - 5, answers.end()});
  // Besides them, only what the server had taken as it stopped: one text of five at most.
  std::string said;
  size_t heard = 0;
  for (const std::string& text : WaitForSpoken(1)) {
    said += text + "\n";
    for (size_t at = text.find("Volume"); at != std::string::npos; at = text.find("Volume", at + 1)) {
      ++heard;
    }
  }
  EXPECT_LE(heard, 10u) << "the held key's old answers were said:\n" << said;
}

// Answers that queue at the server behind the screen reader's text, each cancelling the one
// before it there, are each heard once the screen reader's text is stopped.
TEST_F(SpeechServer, AnswersGivenWhileTheScreenReaderSpeaksAreAllHeard) {
  SetVoiceDelay("20");
  ASSERT_TRUE(SpeechOpen(20000));
  ScreenReaderSays("a long text");
  WaitForSpoken(1);
  SetVoiceDelay("0");
  AnswerInABurst({"Volume", "Pitch", "Speed", "Balance", "Reverb"});
  ExpectEachHeardInOrder({"Volume", "Pitch", "Speed", "Balance", "Reverb"});
}

// Stopping silences our speech only: what the screen reader says goes on to its end.
TEST_F(SpeechServer, StopLeavesTheScreenReaderSpeaking) {
  SetVoiceDelay("1");
  ASSERT_TRUE(SpeechOpen(20000));
  ScreenReaderSays("focus text");
  WaitForSpoken(1);
  SpeechSay("ours, still waiting", false);
  SpeechStop();
  const auto lines = WaitForLinesUntil([](const auto& l) { return Has(l, "end focus text"); });
  EXPECT_TRUE(Has(lines, "end focus text"));
  std::this_thread::sleep_for(300ms);  // time for a text the stop missed to start
  EXPECT_EQ(Started(LinesOf(tb::test::ReadWholeFile(spoken_))), std::vector<std::string>{"focus text"});
}

TEST_F(SpeechServer, AServerThatGoesAwayEndsNothing) {
  ASSERT_TRUE(SpeechOpen(20000));
  SpeechSay("before", false);
  ASSERT_EQ(WaitForSpoken(1), std::vector<std::string>{"before"});
  StopServer();
  ReturnsWithinHangGuard([] {
    for (int i = 0; i < 20; ++i) SpeechSay("after", i % 2 == 0);
    SpeechStop();
    SpeechClose();
  });
  EXPECT_FALSE(SpeechOpen(2000));
}

}  // namespace
