// The Secret Service calls against a real gnome-keyring on a private session bus, and their
// time bound when there is no service or one that never answers.
#include "platform/secret/secret_store.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SecretStoreWithKeyring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = tb::test::MakeTempDir("secret");
    started_ = tb::test::StartSecretServiceSession(dir_, session_, &why_);
  }
  static void TearDownTestSuite() {
    tb::test::StopSecretServiceSession(session_);
    tb::test::RemoveTree(dir_);
  }
  void SetUp() override {
    if (!started_) GTEST_SKIP() << "no Secret Service for the test: " << why_;
  }
  static inline std::string dir_, why_;
  static inline bool started_ = false;
  static inline tb::test::SecretServiceSession session_;
};

TEST_F(SecretStoreWithKeyring, StoreLookupReplaceAndClear) {
  EXPECT_EQ(LookupSecret("test-key", 20s).status, SecretStatus::kNotFound);
  ASSERT_EQ(StoreSecret("test-key", "Tallowbrook test", "first value", 20s), SecretStatus::kOk);
  SecretLookup found = LookupSecret("test-key", 20s);
  EXPECT_EQ(found.status, SecretStatus::kOk);
  EXPECT_EQ(found.value, "first value");

  ASSERT_EQ(StoreSecret("test-key", "Tallowbrook test", "AIza-second_value", 20s),
            SecretStatus::kOk);
  EXPECT_EQ(LookupSecret("test-key", 20s).value, "AIza-second_value");
  EXPECT_EQ(LookupSecret("other-key", 20s).status, SecretStatus::kNotFound);

  EXPECT_EQ(ClearSecret("test-key", 20s), SecretStatus::kOk);
  EXPECT_EQ(LookupSecret("test-key", 20s).status, SecretStatus::kNotFound);
  EXPECT_EQ(ClearSecret("test-key", 20s), SecretStatus::kNotFound);
}

// Each case below runs in a process of its own, since a process keeps its first session bus.
TEST(SecretStoreDeathTest, NoBusMeansUnavailableAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tallowbrook-test-bus", 1);
        const bool ok = LookupSecret("k", 30s).status == SecretStatus::kUnavailable &&
                        StoreSecret("k", "l", "v", 30s) == SecretStatus::kUnavailable &&
                        ClearSecret("k", 30s) == SecretStatus::kUnavailable;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SecretStoreDeathTest, HungServiceIsGivenUpAfterTheTimeout) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string dir = tb::test::MakeTempDir("secret-hung");
        tb::test::SecretServiceSession session;
        std::string why;
        if (!tb::test::StartSecretServiceSession(dir, session, &why)) std::exit(2);
        kill(session.keyringPid, SIGSTOP);  // owns the name, never answers
        const auto start = Clock::now();
        const SecretLookup lookup = LookupSecret("k", 300ms);
        const SecretStatus store = StoreSecret("k", "l", "v", 300ms);
        // A look-up stopped by its caller gives up long before its own bound.
        std::atomic<bool> stop{false};
        std::thread stopper([&] {
          std::this_thread::sleep_for(50ms);
          stop = true;
        });
        const SecretLookup stopped = LookupSecret("k", 600s, &stop);
        stopper.join();
        const auto elapsed = Clock::now() - start;
        tb::test::StopSecretServiceSession(session);
        tb::test::RemoveTree(dir);
        // The bound is a hang guard only: far above the two time-outs.
        const bool ok = lookup.status == SecretStatus::kUnavailable &&
                        store == SecretStatus::kUnavailable &&
                        stopped.status == SecretStatus::kUnavailable && elapsed < 20s;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
