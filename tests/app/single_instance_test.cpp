#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "test_support.h"

namespace {

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = tb::test::MakeTempDir("runtime");
    chmod(runtime_.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    StopInstanceServer();
    tb::test::RemoveTree(runtime_);
  }

  // Starts a server that records what it receives.
  void Listen() {
    ASSERT_TRUE(StartInstanceServer([this](const HandoverMessage& m) {
      std::lock_guard<std::mutex> guard(lock_);
      received_.push_back(m);
      changed_.notify_all();
    }));
  }

  std::vector<HandoverMessage> Received() {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
  }

  std::string runtime_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<HandoverMessage> received_;
};

// Connects by hand and writes raw bytes, as a hostile or broken peer would.
int RawConnect(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(SingleInstance, PathsArriveInOrderWithTheirKinds) {
  Listen();
  const std::vector<HandoverMessage> sent = {
      {kHandoverFirstPath, L"/music/caf\u00E9 \U0001F3B5.mp3"},
      {kHandoverNextPath, L"/music/second.flac"},
      {kHandoverComeForward, L""},
  };
  ASSERT_TRUE(SendToRunningInstance(sent));
  const auto got = Received();  // each message is answered only after it was handed on
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(got[i].kind, sent[i].kind);
    EXPECT_EQ(got[i].path, sent[i].path);
  }
}

TEST_F(SingleInstance, NoRunningInstanceMeansNoHandover) {
  EXPECT_FALSE(SendToRunningInstance({{kHandoverComeForward, L""}}, 500));
}

TEST_F(SingleInstance, TheLockIsHeldByTheFirstStartOnly) {
  EXPECT_TRUE(AcquireInstanceLock());
  EXPECT_FALSE(AcquireInstanceLock());
}

TEST_F(SingleInstance, AFolderOpenToOthersIsRefused) {
  const std::string folder = runtime_ + "/Tallowbrook";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  EXPECT_EQ(GetInstanceFolder(), "");
  EXPECT_FALSE(StartInstanceServer([](const HandoverMessage&) {}));
}

TEST_F(SingleInstance, BadFramesAreRefusedAndTheServerGoesOn) {
  Listen();
  const std::string socketPath = GetInstanceFolder() + "/instance.sock";
  struct Frame {
    uint32_t kind;
    uint32_t length;
  };
  const Frame bad[] = {
      {9, 0},                                           // unknown kind
      {kHandoverFirstPath, 0},                          // a path message without a path
      {kHandoverComeForward, 5},                        // "come forward" with a body
      {kHandoverFirstPath, uint32_t(kMaxHandoverPathBytes + 1)},  // too long
      {kHandoverNextPath, 0xFFFFFFFFu},                 // absurd length
  };
  for (const Frame& f : bad) {
    const int fd = RawConnect(socketPath);
    ASSERT_GE(fd, 0);
    char header[8];
    for (int i = 0; i < 4; ++i) header[i] = char((f.kind >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i) header[4 + i] = char((f.length >> (8 * i)) & 0xFF);
    ASSERT_EQ(write(fd, header, 8), 8);
    char answer = 1;
    EXPECT_EQ(read(fd, &answer, 1), 1);
    EXPECT_EQ(answer, 0) << "kind " << f.kind << " length " << f.length;
    close(fd);
  }
  EXPECT_TRUE(Received().empty());
  EXPECT_TRUE(SendToRunningInstance({{kHandoverFirstPath, L"/ok.mp3"}}));
  ASSERT_EQ(Received().size(), 1u);
}

TEST_F(SingleInstance, ASilentPeerDoesNotHoldTheServer) {
  Listen();
  const int silent = RawConnect(GetInstanceFolder() + "/instance.sock");
  ASSERT_GE(silent, 0);
  // The server gives up on the silent peer after its time bound and then serves this one.
  EXPECT_TRUE(SendToRunningInstance({{kHandoverFirstPath, L"/after.mp3"}}, 10000));
  close(silent);
}

TEST_F(SingleInstance, ASendToAServerThatNeverAnswersEndsInTime) {
  // A socket that is bound and listening but never accepts: the connection is queued and the
  // answer never comes, so only the time bound ends the send.
  const std::string folder = GetInstanceFolder();
  const std::string path = folder + "/instance.sock";
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  EXPECT_FALSE(SendToRunningInstance({{kHandoverFirstPath, L"/x.mp3"}}, 300));
  close(fd);
}

TEST_F(SingleInstance, AStartMadeTogetherWaitsUntilTheInstanceListens) {
  ASSERT_TRUE(AcquireInstanceLock());  // the first start, still on its way to listening
  tb::test::FileOpenWatch lockTries(GetInstanceFolder() + "/instance.lock");
  std::thread late([this, &lockTries] {
    // It listens once the start found no listener and went back to the lock, twice.
    EXPECT_TRUE(lockTries.WaitForOpens(2))
        << "the start opened the lock " << lockTries.Opens() << " times, not twice";
    Listen();
  });
  const HandoverOutcome outcome =
      HandOverWhenListening({{kHandoverFirstPath, L"/a.ogg"}, {kHandoverNextPath, L"/b.ogg"}});
  late.join();
  EXPECT_EQ(outcome, HandoverOutcome::kDelivered);
  ASSERT_EQ(Received().size(), 2u);
  EXPECT_EQ(Received()[1].path, L"/b.ogg");
}

TEST_F(SingleInstance, TheWaitForAListenerIsBounded) {
  ASSERT_TRUE(AcquireInstanceLock());  // held by an instance that never listens
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(HandOverWhenListening({{kHandoverComeForward, L""}}, 300),
            HandoverOutcome::kNoListener);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(SingleInstance, AFreedLockMakesTheWaitingStartTheInstance) {
  // Nobody holds the lock (the instance ended): the waiting start takes it instead of waiting.
  EXPECT_EQ(HandOverWhenListening({{kHandoverComeForward, L""}}, 5000),
            HandoverOutcome::kLockTaken);
  EXPECT_FALSE(AcquireInstanceLock());
}

}  // namespace
