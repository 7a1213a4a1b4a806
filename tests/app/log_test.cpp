/*
 * Exercises the logger against a real file in a fresh temporary state folder. Each fixture test
 * points XDG_STATE_HOME at a new directory before LogInit and reads the file back as CR LF lines
 * shaped "[date time] [TAG] message". The tests cover where the file lives and its permissions,
 * roll-over to a ".old" file at 0x100000 bytes, whole lines from concurrent writers, cutting at
 * 2047 bytes on UTF-8 character boundaries, escaping of line breaks, and what happens after
 * LogShutdown and after the folder vanishes. TearDown stops the logger before it removes the
 * temporary tree.
 */
#include "app/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/text_utils.h"
#include "test_support.h"

namespace {

// Splits on CR LF only, so a lone LF or CR inside a message would stay within its line. Empty text
// gives no lines and passes the check, since start and size are both 0.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  // Anything after the last CR LF is an unterminated line, which counts as a failure.
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

// The message part of a well-formed line, or a test failure.
std::string MessageOf(const std::string& line, const std::string& tag) {
  // The tag is everything between the second pair of brackets, and the message is everything after
  // one space. For example, "[YYYY-MM-DD hh:mm:ss] [TEST] after filler" with real digits yields
  // tag TEST and message "after filler".
  static const std::regex shape(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] \[([^\]]*)\] (.*))");
  std::smatch m;
  if (!std::regex_match(line, m, shape)) {
    ADD_FAILURE() << "malformed line: " << line;
    // Returning an empty message lets the caller's own comparison fail as well, while the test
    // goes on.
    return {};
  }
  EXPECT_EQ(m[1].str(), tag) << line;
  return m[2].str();
}

class Log : public ::testing::Test {
 protected:
  void SetUp() override {
    state_ = tb::test::MakeTempDir("log");
    // This must be set before LogInit, because the log path is taken from XDG_STATE_HOME.
    setenv("XDG_STATE_HOME", state_.c_str(), 1);
    LogInit();
    path_ = WideToUtf8(g_logPath);
  }
  void TearDown() override {
    // The logger is stopped first, so its stop line is written while the folder still exists.
    LogShutdown();
    tb::test::RemoveTree(state_);
  }
  std::vector<std::string> Lines() const { return SplitLines(tb::test::ReadWholeFile(path_)); }
  std::string LastMessage(const std::string& tag) const {
    const auto lines = Lines();
    return lines.empty() ? std::string() : MessageOf(lines.back(), tag);
  }

  std::string state_;
  std::string path_;
};

TEST_F(Log, LivesInPrivateStateFolderAndStartsWithInitLine) {
  EXPECT_EQ(path_, state_ + "/Tallowbrook/tallowbrook.log");
  struct stat folder {}, file {};
  ASSERT_EQ(stat((state_ + "/Tallowbrook").c_str(), &folder), 0);
  ASSERT_EQ(stat(path_.c_str(), &file), 0);
  // A zero here means no group or other permission bits, so only the owner can read the folder or
  // the file.
  EXPECT_EQ(folder.st_mode & 077, 0u);
  EXPECT_EQ(file.st_mode & 077, 0u);

  const std::string text = tb::test::ReadWholeFile(path_);
  ASSERT_FALSE(text.empty());
  // 0xEF is the first byte of the UTF-8 byte-order mark.
  EXPECT_NE(static_cast<unsigned char>(text[0]), 0xEF) << "no byte-order mark";
  const auto lines = SplitLines(text);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(MessageOf(lines[0], "INIT"), "Tallowbrook logger started");
}

// This is not a fixture test, so the logger is never started; GetLogFilePath is called alone. XDG
// state paths must be absolute, so unset, empty and relative values all fall back to
// HOME/.local/state.
TEST(LogPath, FallsBackToHomeWhenStateHomeIsUnsetOrRelative) {
  const char* savedHome = std::getenv("HOME");
  const std::string keptHome = savedHome ? savedHome : "";
  const std::string home = tb::test::MakeTempDir("loghome");
  setenv("HOME", home.c_str(), 1);
  const std::wstring expected = Utf8ToWide(home + "/.local/state/Tallowbrook/tallowbrook.log");
  for (const char* state : {static_cast<const char*>(nullptr), "", "relative/state"}) {
    if (state) {
      setenv("XDG_STATE_HOME", state, 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
    EXPECT_EQ(GetLogFilePath(), expected) << (state ? state : "(unset)");
  }
  struct stat st {};
  // GetLogFilePath created the folder with owner-only permissions even though nothing was logged.
  ASSERT_EQ(stat((home + "/.local/state/Tallowbrook").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
  tb::test::RemoveTree(home);
  if (savedHome) setenv("HOME", keptHome.c_str(), 1);
}

TEST_F(Log, RollsOverOnlyPastTheLimit) {
  struct Case {
    size_t size;
    bool rolls;
  };
  // 0xFFFFF is 1048575 bytes, one byte short of 0x100000. Only a file that already holds 0x100000
  // bytes rolls over on the next write.
  for (const Case c : {Case{0xFFFFF, false}, Case{0x100000, true}}) {
    SCOPED_TRACE(c.size);
    const std::string old = path_ + ".old";
    const std::string filler(c.size, 'x');
    tb::test::WriteWholeFile(path_, filler);
    tb::test::WriteWholeFile(old, "an older log\r\n");

    LogWrite("TEST", "after filler");

    if (c.rolls) {
      // On roll-over the whole current file replaces the earlier .old, and the new file starts
      // with the new line alone, with no INIT line.
      EXPECT_EQ(tb::test::ReadWholeFile(old), filler) << "the older .old is replaced";
      const auto lines = Lines();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(MessageOf(lines[0], "TEST"), "after filler");
    } else {
      EXPECT_EQ(tb::test::ReadWholeFile(old), "an older log\r\n");
      const std::string text = tb::test::ReadWholeFile(path_);
      ASSERT_GT(text.size(), c.size);
      EXPECT_EQ(text.compare(0, c.size, filler), 0);
      // The filler has no CR LF, so only the text after it is split to find the appended line.
      EXPECT_EQ(MessageOf(SplitLines(text.substr(c.size)).at(0), "TEST"), "after filler");
    }
  }
}

// About 1.1 MB in all, so the writers also race through one roll-over: no line may be lost or cut
// there either.
TEST_F(Log, ConcurrentWritersGiveWholeLinesInEachThreadsOrder) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 600;
  // 8 threads times 600 lines, each of roughly 240 bytes, is about 1.15 MB, which is more than
  // 0x100000 bytes, so exactly one roll-over happens mid-run.
  const std::string padding(200, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &padding] {
      for (int i = 0; i < kLinesEach; ++i)
        LogPrintf("T", "thread %d line %d %s", t, i, padding.c_str());
    });
  }
  for (auto& thread : threads) thread.join();

  auto lines = SplitLines(tb::test::ReadWholeFile(path_ + ".old"));
  ASSERT_FALSE(lines.empty()) << "the log rolled over once";
  // The .old part comes first and begins with the INIT line, so index 0 is skipped below and the
  // total is 1 + 4800.
  for (const std::string& line : Lines()) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u + kThreads * kLinesEach);
  std::map<int, int> next;
  const std::regex body(R"(thread (\d+) line (\d+) (p*))");
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string message = MessageOf(lines[i], "T");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(message, m, body)) << message;
    EXPECT_EQ(m[3].str(), padding);
    const int thread = std::stoi(m[1].str());
    // Threads may interleave freely, but each thread's line numbers must appear as 0, 1, 2 and so
    // on with no gap or swap.
    EXPECT_EQ(std::stoi(m[2].str()), next[thread]++) << "thread " << thread;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLinesEach);
}

TEST_F(Log, PrintfCutsLongMessagesToWholeCharactersWithin2047Bytes) {
  struct Case {
    std::string message;
    std::string expected;
  };
  const std::string eAcute = "\xC3\xA9";
  // These are the UTF-8 encodings of a two-byte character and a three-byte character.
  const std::string euro = "\xE2\x82\xAC";
  // For example, 2046 'd' plus a two-byte character is 2048 bytes; a cut at 2047 would split the
  // character, so both of its bytes go. 2044 'f' plus a three-byte character ends exactly at byte
  // 2047, so only the 'g' is dropped.
  const Case cases[] = {
      {std::string(2047, 'a'), std::string(2047, 'a')},
      {std::string(2048, 'b'), std::string(2047, 'b')},
      {std::string(5000, 'c'), std::string(2047, 'c')},
      // A two- or three-byte character straddling the cut is left out whole.
      {std::string(2046, 'd') + eAcute, std::string(2046, 'd')},
      {std::string(2045, 'e') + euro, std::string(2045, 'e')},
      {std::string(2044, 'f') + euro + "g", std::string(2044, 'f') + euro},
  };
  for (const Case& c : cases) {
    // The message is passed as an argument to "%s", so any percent signs in it would not be read
    // as a format.
    LogPrintf("CUT", "%s", c.message.c_str());
    EXPECT_EQ(LastMessage("CUT"), c.expected) << c.message.size();
  }
}

TEST_F(Log, LineBreaksInAMessageStayInItsLine) {
  LogWrite("TEST", "first\r\nsecond\nthird\rend \\n kept");
  LogWide("WIDE", L"caf\u00e9\nbar");
  LogPrintf("FMT", "%s|%d", "x\ny", 7);
  const auto lines = Lines();
  // The INIT line is at index 0, so the three messages are at indexes 1 to 3.
  ASSERT_EQ(lines.size(), 4u);
  // CR, LF and CR LF each become a backslash escape, but a backslash already in the text is not
  // doubled, so a literal "\n" and an escaped LF look alike in the file.
  EXPECT_EQ(MessageOf(lines[1], "TEST"), "first\\r\\nsecond\\nthird\\rend \\n kept");
  EXPECT_EQ(MessageOf(lines[2], "WIDE"), "caf\xC3\xA9\\nbar");
  EXPECT_EQ(MessageOf(lines[3], "FMT"), "x\\ny|7");
}

TEST_F(Log, EmptyWideMessageGivesAnEmptyMessage) {
  LogWide("MPV", L"");
  const auto lines = Lines();
  // An empty wide message still writes a line, with nothing after the tag's space.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(MessageOf(lines[1], "MPV"), "");
}

TEST_F(Log, NothingIsWrittenAfterShutdown) {
  LogShutdown();
  const std::string closed = tb::test::ReadWholeFile(path_);
  EXPECT_EQ(MessageOf(SplitLines(closed).back(), "EXIT"), "Tallowbrook logger stopped");
  LogWrite("LATE", "dropped");
  LogWide("LATE", L"dropped");
  LogPrintf("LATE", "%s", "dropped");
  // The file is compared with its state right after the first stop, so neither the three late
  // writes nor the second stop may add anything.
  LogShutdown();  // a second stop writes no second stop line
  EXPECT_EQ(tb::test::ReadWholeFile(path_), closed);
  {
    std::lock_guard<std::mutex> guard(g_logLock);
    EXPECT_FALSE(g_logEnabled);
  }
}

TEST_F(Log, EachRunAppendsItsStartAndStopLines) {
  LogWrite("TEST", "run one");
  LogShutdown();
  // LogInit appends to the same file, so both runs' start and stop lines follow one another.
  LogInit();
  LogWrite("TEST", "run two");
  LogShutdown();
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 6u);
  const std::pair<const char*, const char*> expected[] = {
      {"INIT", "Tallowbrook logger started"}, {"TEST", "run one"},
      {"EXIT", "Tallowbrook logger stopped"}, {"INIT", "Tallowbrook logger started"},
      {"TEST", "run two"},                    {"EXIT", "Tallowbrook logger stopped"},
  };
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(MessageOf(lines[i], expected[i].first), expected[i].second) << i;
}

TEST_F(Log, AMissingFolderLosesTheLineAndLoggingGoesOn) {
  tb::test::RemoveTree(state_ + "/Tallowbrook");
  LogWrite("TEST", "lost");  // nowhere to write: silently dropped
  // The earlier INIT line was removed along with the folder, so only INIT and "kept" remain.
  LogInit();                 // finds the path anew and recreates the folder
  LogWrite("TEST", "kept");
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(MessageOf(lines[1], "TEST"), "kept");
}

}  // namespace
