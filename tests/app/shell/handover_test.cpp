// A second start of the real program against an instance served by this test process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "app/single_instance.h"
#include "app/text_utils.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The program and its shared library are copied into a temp folder. The runtime and state folders
// point there too, so the lock, the listener and the settings of each start live inside it. Dummy
// audio means no sound device is needed. a.mp3 and "b c.flac" (with a space) exist so that they
// can be handed over.
class SecondStart : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = tb::test::MakeTempDir("handover");
    program_ = folder_ + "/tallowbrook";
    fs::copy_file(TB_BINARY_DIR "/tallowbrook", program_);
    fs::copy_file(TB_BINARY_DIR "/tallowbrook-program.so", folder_ + "/tallowbrook-program.so");
    runtime_ = folder_ + "/runtime";
    // Mode 0700 is the access the XDG base directory rules require of a runtime folder.
    mkdir(runtime_.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    setenv("XDG_STATE_HOME", folder_.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    tb::test::WriteWholeFile(folder_ + "/a.mp3", "a");
    tb::test::WriteWholeFile(folder_ + "/b c.flac", "b");
  }
  void TearDown() override {
    // The server is stopped before its folder is removed.
    StopInstanceServer();
    tb::test::RemoveTree(folder_);
  }

  void AllowMultipleInstances() {
    tb::test::WriteWholeFile(folder_ + "/Tallowbrook.ini", "[Playback]\nAllowMultipleInstances=1\n");
  }

  // Plays the running instance: holds the lock and records what reaches it.
  void BeTheRunningInstance() {
    ASSERT_TRUE(AcquireInstanceLock());
    // The handler's list is also read by the test through Received, so both sides take lock_.
    ASSERT_TRUE(StartInstanceServer([this](const HandoverMessage& m) {
      std::lock_guard<std::mutex> guard(lock_);
      received_.push_back(m);
    }));
  }

  // A copy is returned so the caller can walk it without holding the lock.
  std::vector<HandoverMessage> Received() {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
  }

  std::string folder_, program_, runtime_;
  std::mutex lock_;
  std::vector<HandoverMessage> received_;
};

TEST_F(SecondStart, HandsOverTheExistingPathsOnlyAndExits) {
  BeTheRunningInstance();
  ASSERT_EQ(chdir(folder_.c_str()), 0);  // "a.mp3" is given relative to here
  // launched and ended bracket the second start, so each message's start time must fall between
  // them.
  const double launched = SecondsSinceBoot();
  const int exitCode =
      tb::test::RunTool({program_, "a.mp3", folder_ + "/missing.ogg", folder_ + "/b c.flac"});
  const double ended = SecondsSinceBoot();
  EXPECT_EQ(exitCode, 0);
  const auto got = Received();
  ASSERT_EQ(got.size(), 2u);
  // The instance learns when the sender began (on a clock of 10 ms steps), however late it spoke.
  for (const HandoverMessage& m : got) {
    EXPECT_GE(m.sender.started, launched - 0.02);
    EXPECT_LE(m.sender.started, ended);
    EXPECT_GT(m.sender.pid, 0);
  }
  EXPECT_EQ(got[0].kind, kHandoverFirstPath);
  EXPECT_EQ(got[0].path, Utf8ToWide(folder_ + "/a.mp3"));
  EXPECT_EQ(got[1].kind, kHandoverNextPath);
  EXPECT_EQ(got[1].path, Utf8ToWide(folder_ + "/b c.flac"));
}

// A start with no paths sends one come-forward message and still exits with 0.
TEST_F(SecondStart, WithoutArgumentsAsksTheWindowToComeForward) {
  BeTheRunningInstance();
  EXPECT_EQ(tb::test::RunTool({program_}), 0);
  const auto got = Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, kHandoverComeForward);
}

TEST_F(SecondStart, AFolderCountsAsAnExistingPath) {
  BeTheRunningInstance();
  fs::create_directory(folder_ + "/music");
  EXPECT_EQ(tb::test::RunTool({program_, folder_ + "/music"}), 0);
  const auto got = Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, Utf8ToWide(folder_ + "/music"));
}

// The first three names are valid UTF-8 and the last is not. Under a UTF-8 locale and under "C",
// WideToPath must give back each name's exact bytes.
TEST_F(SecondStart, NamesArriveByteForByteWhateverTheLocale) {
  const std::string names[] = {"caf\xC3\xA9.ogg", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.flac",
                               "\xF0\x9F\x8E\xB5.ogg", "caf\xE9.ogg"};
  for (const std::string& name : names) tb::test::WriteWholeFile(folder_ + "/" + name, "x");
  BeTheRunningInstance();
  for (const char* locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    setenv("LC_ALL", locale, 1);
    std::vector<std::string> argv = {program_};
    for (const std::string& name : names) argv.push_back(folder_ + "/" + name);
    EXPECT_EQ(tb::test::RunTool(argv), 0);
    // The locale is unset at once so it reaches no other start.
    unsetenv("LC_ALL");
    const auto got = Received();
    ASSERT_EQ(got.size(), std::size(names));
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(WideToPath(got[i].path), folder_ + "/" + names[i]);
    }
    // Clearing between locales makes the second round count only its own messages.
    std::lock_guard<std::mutex> guard(lock_);
    received_.clear();
  }
}

// The lock is held but nothing listens, so the second start must keep trying. Watching the lock
// file's opens shows when it has come back to it, and only then does the server start, after which
// the waiting start must still hand over and exit with 0.
TEST_F(SecondStart, AStartMadeBeforeTheInstanceListensWaitsAndHandsOver) {
  ASSERT_TRUE(AcquireInstanceLock());  // the first start holds the lock but does not listen yet
  tb::test::FileOpenWatch lockTries(GetInstanceFolder() + "/instance.lock");
  auto second = std::async(std::launch::async,
                           [this] { return tb::test::RunTool({program_, folder_ + "/a.mp3"}); });
  // The second start has found the lock taken and, finding no listener, gone back to it. A
  // program start gets that far in well under a second on an idle machine, but took over ten with
  // every core busy.
  EXPECT_TRUE(lockTries.WaitForOpens(2, std::chrono::seconds(60)))
      << "the second start opened the lock " << lockTries.Opens() << " times, not twice";
  ASSERT_TRUE(StartInstanceServer([this](const HandoverMessage& m) {
    std::lock_guard<std::mutex> guard(lock_);
    received_.push_back(m);
  }));
  EXPECT_EQ(second.get(), 0);
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0].path, Utf8ToWide(folder_ + "/a.mp3"));
}

// Four starts of three files each run at once. Every start's files must arrive together and in the
// order that start named them.
TEST_F(SecondStart, StartsRacingEachHandTheirFilesOverTogetherInOrder) {
  constexpr int kStarts = 4;
  constexpr int kFilesEach = 3;
  std::vector<std::vector<std::string>> commands;
  for (int start = 0; start < kStarts; ++start) {
    std::vector<std::string> argv = {program_};
    for (int file = 0; file < kFilesEach; ++file) {
      argv.push_back(folder_ + "/s" + std::to_string(start) + "-" + std::to_string(file) + ".ogg");
      tb::test::WriteWholeFile(argv.back(), "x");
    }
    commands.push_back(argv);
  }
  BeTheRunningInstance();
  std::vector<std::future<int>> starts;
  for (const auto& argv : commands) {
    starts.push_back(std::async(std::launch::async, [argv] { return tb::test::RunTool(argv); }));
  }
  for (auto& start : starts) EXPECT_EQ(start.get(), 0);
  const auto got = Received();
  ASSERT_EQ(got.size(), size_t(kStarts * kFilesEach));
  // Whatever order the starts arrive in, each one's files follow each other as it named them.
  for (size_t run = 0; run < got.size(); run += kFilesEach) {
    const std::string first = WideToPath(got[run].path);
    const auto from = std::find_if(commands.begin(), commands.end(),
                                   [&](const auto& argv) { return argv[1] == first; });
    ASSERT_NE(from, commands.end()) << first;
    for (int file = 0; file < kFilesEach; ++file) {
      EXPECT_EQ(got[run + file].kind, file == 0 ? kHandoverFirstPath : kHandoverNextPath);
      EXPECT_EQ(WideToPath(got[run + file].path), (*from)[1 + file]);
    }
  }
}

TEST_F(SecondStart, APathTooLongToOpenIsRefusedAloudAndFailsTheStart) {
  std::string deep = folder_;
  while (deep.size() < PATH_MAX) deep += "/" + std::string(200, 'd');
  const struct {
    const char* what;
    std::string path;
    std::string spokenName;
  } cases[] = {
      {"longer than the system's path limit", deep + "/deep.ogg", "deep.ogg"},
      {"a name longer than the name limit", folder_ + "/" + std::string(300, 'n') + ".ogg",
       std::string(300, 'n') + ".ogg"},
  };
  const std::string speechLog = folder_ + "/speech.log";
  setenv("TALLOWBROOK_SPEECH_LOG", speechLog.c_str(), 1);
  // The language is set so the refusal comes in the English wording the test matches.
  tb::test::WriteWholeFile(folder_ + "/Tallowbrook.ini", "[General]\nLanguage=en\n");
  BeTheRunningInstance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The speech log is removed for each case, so it must hold exactly that case's one line.
    std::remove(speechLog.c_str());
    std::string output;
    // A path that cannot be opened is refused aloud and makes the start exit with 1.
    EXPECT_EQ(tb::test::RunTool({program_, c.path, folder_ + "/a.mp3"}, &output), 1);
    EXPECT_NE(output.find("Path too long to open: " + c.spokenName), std::string::npos) << output;
    EXPECT_EQ(tb::test::ReadWholeFile(speechLog), "! Path too long to open: " + c.spokenName + "\n");
    // The files that can be opened are still handed over.
    const auto got = Received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, Utf8ToWide(folder_ + "/a.mp3"));
    std::lock_guard<std::mutex> guard(lock_);
    received_.clear();
  }
  unsetenv("TALLOWBROOK_SPEECH_LOG");
}

// Allowing several instances still lets a start given a file hand it over and exit with 0.
TEST_F(SecondStart, WithMultipleInstancesAFileIsStillHandedOver) {
  AllowMultipleInstances();
  BeTheRunningInstance();
  EXPECT_EQ(tb::test::RunTool({program_, folder_ + "/a.mp3"}), 0);
  EXPECT_EQ(Received().size(), 1u);
}

TEST_F(SecondStart, WithMultipleInstancesAndNoFileASecondInstanceRuns) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "a full instance needs a display";
  AllowMultipleInstances();
  BeTheRunningInstance();
  // A full instance keeps running: only the time bound ends it (RunTool then reports -1).
  EXPECT_EQ(tb::test::RunTool({program_}, nullptr, 4), -1);
  EXPECT_TRUE(Received().empty());
}

}  // namespace
