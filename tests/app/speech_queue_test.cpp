/*
 * Checks the queue that gathers texts spoken from any thread and speaks them on the UI thread.
 * Each Speak variant adds a text and calls the drain poster once; DrainSpeechQueue then joins
 * everything waiting with ", " into one line of the speech log. The line starts with "!" or "+"
 * according to the oldest text's interrupt flag. The fixture's poster only counts requests, and
 * the tests call DrainSpeechQueue themselves, as the window would when a request arrives. Init and
 * Shutdown bound the queue's life: outside it, or with no poster set, texts are dropped.
 */
#include "app/speech_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/translation.h"
#include "platform/speech/speech.h"
#include "test_support.h"

namespace {

// Stands in for the main window: counts the drain requests, as the window's event queue would.
class SpeechQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tb::test::MakeTempDir("speechq");
    log_ = dir_ + "/spoken.log";
    // Spoken texts are written to this file, one line per drain, which Spoken() reads back.
    setenv("TALLOWBROOK_SPEECH_LOG", log_.c_str(), 1);
    // Points the speech service at a socket path that no server listens on.
    setenv("SPEECHD_ADDRESS", ("unix_socket:" + dir_ + "/no-server.sock").c_str(), 1);
    InitSpeechQueue();
    SetSpeechDrainPoster([this] {
      std::lock_guard<std::mutex> guard(postLock_);
      ++posts_;
      posted_.notify_all();
    });
  }
  void TearDown() override {
    // The poster is cleared before shutdown so that nothing calls into this fixture after the test
    // has ended.
    SetSpeechDrainPoster({});
    ShutdownSpeechQueue();
    unsetenv("TALLOWBROOK_SPEECH_LOG");
    tb::test::RemoveTree(dir_);
  }
  std::vector<std::string> Spoken() const {
    std::vector<std::string> lines;
    std::istringstream in(tb::test::ReadWholeFile(log_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  int Posts() {
    std::lock_guard<std::mutex> guard(postLock_);
    return posts_;
  }

  std::string dir_;
  std::string log_;
  std::mutex postLock_;
  std::condition_variable posted_;
  int posts_ = 0;
};

TEST_F(SpeechQueue, ABurstIsSpokenOnceJoinedAndTheOldestFlagDecides) {
  struct Case {
    const char* name;
    std::vector<SpeechItem> burst;
    std::vector<std::string> spoken;
  };
  // A leading empty text is left out of the joined line but still decides the flag ("empty text
  // first" gives "!"). Later empty texts stay as empty items, and a burst of only empty texts
  // writes no line.
  const Case cases[] = {
      {"queued then interrupting", {{L"Paused", false}, {L"Track 2", true}}, {"+ Paused, Track 2"}},
      {"three in order", {{L"one", true}, {L"two", false}, {L"three", true}}, {"! one, two, three"}},
      {"single", {{L"Stopped", true}}, {"! Stopped"}},
      {"empty text first", {{L"", true}, {L"volume 50", false}}, {"! volume 50"}},
      {"empty text later", {{L"volume 50", false}, {L"", true}}, {"+ volume 50, "}},
      {"empty between", {{L"a", true}, {L"", true}, {L"b", true}}, {"! a, , b"}},
      {"only empty texts", {{L"", true}, {L"", true}}, {}},
      {"one empty text", {{L"", true}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case reads only the line its own burst wrote.
    std::remove(log_.c_str());
    const int postsBefore = Posts();
    for (const SpeechItem& item : c.burst) SpeakWide(item.text, item.interrupt);
    // Empty texts count too: every call makes one request, even where nothing is spoken.
    EXPECT_EQ(Posts() - postsBefore, int(c.burst.size())) << "one request per text";
    DrainSpeechQueue();
    // A second drain writes nothing, so each case expects at most one line.
    DrainSpeechQueue();  // the extra requests find the queue empty
    EXPECT_EQ(Spoken(), c.spoken);
  }
}

TEST_F(SpeechQueue, EveryProducerTakesItsTextsForm) {
  const std::string utf8 = "caf\xC3\xA9";
  Speak(utf8, false);
  SpeakChars("na\xC3\xAFve", false);
  SpeakChars(nullptr, false);
  SpeakWide(L"\u00e9t\u00e9", false);
  SpeakWideChars(L"fin", false);
  SpeakWideChars(nullptr, false);
  // The eight bytes hold a NUL after "cut", and the log shows only "cut".
  Speak(std::string("cut\0here", 8), false);
  DrainSpeechQueue();
  EXPECT_EQ(Spoken(), std::vector<std::string>{
                          "+ caf\xC3\xA9, na\xC3\xAFve, , \xC3\xA9t\xC3\xA9, fin, , cut"});
}

// A key is said in the interface language, a count filled into the translated text.
TEST_F(SpeechQueue, KeysAreSaidInTheInterfaceLanguageAndInterrupt) {
  InitTranslations();
  const struct {
    const char* language;
    std::string said;
  } cases[] = {
      {"en", "! Searching, Found 3 stations"},
      {"fr", "! Recherche en cours, 3 stations trouv\xC3\xA9" "es"},
  };
  for (const auto& c : cases) {
    SetLanguage(c.language);
    const size_t before = Spoken().size();
    SpeakText("Searching");
    SpeakCount("Found %d stations", 3);
    DrainSpeechQueue();
    const std::vector<std::string> spoken = Spoken();
    ASSERT_EQ(spoken.size(), before + 1) << c.language;
    EXPECT_EQ(spoken.back(), c.said);
  }
  SetLanguage("en");
}

TEST_F(SpeechQueue, TextsFromEightThreadsArriveWholeAndInOrderPerThread) {
  constexpr int kThreads = 8;
  constexpr int kEach = 250;
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &running] {
      for (int i = 0; i < kEach; ++i)
        Speak("thread " + std::to_string(t) + " text " + std::to_string(i), true);
      --running;
    });
  }
  // The test's own thread plays the UI thread: it drains whenever a request arrives.
  int drained = 0;
  // Keeps draining until every producer has finished and every request counted so far has been
  // answered by a drain.
  while (running > 0 || drained < Posts()) {
    {
      std::unique_lock<std::mutex> l(postLock_);
      // The 20 ms bound keeps the drains going even if a notification comes before this wait
      // begins.
      posted_.wait_for(l, std::chrono::milliseconds(20), [&] { return posts_ > drained; });
      drained = posts_;
    }
    DrainSpeechQueue();
  }
  for (auto& thread : threads) thread.join();
  // Picks up texts queued after the loop's last drain.
  DrainSpeechQueue();

  const std::regex text(R"(thread (\d+) text (\d+))");
  std::map<int, int> next;
  int total = 0;
  for (const std::string& line : Spoken()) {
    // Every text was spoken with interrupt set, so every line must begin with "! ".
    ASSERT_EQ(line.rfind("! ", 0), 0u) << line;
    std::string joined = line.substr(2);
    for (size_t start = 0;;) {
      const size_t comma = joined.find(", ", start);
      const std::string one = joined.substr(start, comma - start);
      std::smatch m;
      ASSERT_TRUE(std::regex_match(one, m, text)) << one;
      // next[t] starts at 0, so each thread's indices must appear as 0, 1, 2 and so on. A text
      // that was split, lost or reordered breaks this count.
      EXPECT_EQ(std::stoi(m[2].str()), next[std::stoi(m[1].str())]++) << one;
      ++total;
      if (comma == std::string::npos) break;
      start = comma + 2;
    }
  }
  EXPECT_EQ(total, kThreads * kEach);
}

TEST_F(SpeechQueue, TextsOutsideTheQueuesLifeAreDropped) {
  ShutdownSpeechQueue();
  {
    std::lock_guard<std::mutex> guard(g_speechLock);
    EXPECT_FALSE(g_speechEnabled);
  }
  // After shutdown a text from another thread neither posts a request nor reaches the log.
  const int postsBefore = Posts();
  std::thread late([] {
    Speak("too late", true);
    SpeakWide(L"too late", false);
  });
  late.join();
  DrainSpeechQueue();
  EXPECT_EQ(Posts(), postsBefore);
  EXPECT_TRUE(Spoken().empty());

  // Enabled again, but no window to drain on: still dropped.
  InitSpeechQueue();
  // With no poster set, Speak queues nothing, as the empty g_speechQueue shows.
  SetSpeechDrainPoster({});
  Speak("no window yet", true);
  {
    std::lock_guard<std::mutex> guard(g_speechLock);
    EXPECT_TRUE(g_speechQueue.empty());
  }
}

TEST_F(SpeechQueue, ShutdownDiscardsWhatIsQueued) {
  Speak("never spoken", true);
  ShutdownSpeechQueue();
  // Re-initialising does not bring back the text queued before shutdown.
  InitSpeechQueue();
  DrainSpeechQueue();
  EXPECT_TRUE(Spoken().empty());
}

// The window clears the poster before it goes away; no worker may post to it after that.
TEST_F(SpeechQueue, NoDrainRequestAfterThePosterIsCleared) {
  std::atomic<bool> windowGone{false};
  std::atomic<int> lateRequests{0};
  SetSpeechDrainPoster([&] {
    // Counts only calls to the old poster that are still under way, or that begin, after
    // windowGone was set.
    if (windowGone) ++lateRequests;
  });
  std::atomic<bool> stop{false};
  std::atomic<int> said{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      while (!stop) {
        Speak("busy", true);
        ++said;
      }
    });
  // Each worker speaks a while before the poster is cleared, and a while after.
  const auto spokeMore = [&](int than) {
    // Waits until the workers have spoken at least 400 more texts than `than`.
    return tb::test::WaitUntil([&] { return said.load() >= than + 400; });
  };
  EXPECT_TRUE(spokeMore(0));
  SetSpeechDrainPoster({});
  // This is set only after the clear returns. The test therefore expects that clearing waits for
  // any call of the old poster still running, and that no call starts afterwards.
  windowGone = true;
  EXPECT_TRUE(spokeMore(said.load()));
  stop = true;
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(lateRequests, 0);
}

}  // namespace
