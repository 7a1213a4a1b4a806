// The order in which yt-dlp is looked for, and what counts as found.
#include "youtube/ytdlp/ytdlp_locate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "app/settings.h"
#include "app/text_utils.h"
#include "test_support.h"

namespace {

// Each test gets its own temp tree, and the exe override, XDG_DATA_HOME, PATH (bin1 then bin2) and
// HOME all point into it, so no copy outside the tree can be found.
class LocateYtdlpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tb::test::MakeTempDir("ytdlp");
    for (const char* sub : {"exe/lib", "data/Tallowbrook", "bin1", "bin2"}) {
      std::filesystem::create_directories(dir + "/" + sub);
    }
    OverrideExeFolder(Utf8ToWide(dir + "/exe"));
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("PATH", (dir + "/bin1:" + dir + "/bin2").c_str(), 1);
    setenv("HOME", (dir + "/home").c_str(), 1);
  }
  void TearDown() override {
    OverrideExeFolder(L"");
    tb::test::RemoveTree(dir);
  }
  // Writes a stub script with the given permission bits, creating its parent folders, and returns
  // its absolute path.
  std::string Make(const std::string& relative, mode_t mode = 0755) {
    const std::string path = dir + "/" + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    tb::test::WriteWholeFile(path, "#!/bin/sh\n");
    chmod(path.c_str(), mode);
    return path;
  }
  // The search result is cached, so it is run again before the path is read.
  std::string Located() {
    LocateYtdlp();
    return WideToUtf8(GetYtdlpPath());
  }
  // Put back when the test ends.
  tb::test::ScopedEnv data_{"XDG_DATA_HOME", nullptr};
  tb::test::ScopedEnv path_{"PATH", nullptr};
  tb::test::ScopedEnv home_{"HOME", nullptr};
  std::string dir;
};

// Each new copy lies in a place higher in precedence than the last: bin2, then bin1, then exe,
// then exe/lib, then data/Tallowbrook, so each one takes over.
TEST_F(LocateYtdlpTest, PlacesAreTriedInOrder) {
  EXPECT_EQ(Located(), "");
  EXPECT_FALSE(IsYtdlpAvailable());
  const std::string inPath2 = Make("bin2/yt-dlp");
  EXPECT_EQ(Located(), inPath2);
  const std::string inPath1 = Make("bin1/yt-dlp");
  EXPECT_EQ(Located(), inPath1);
  const std::string beside = Make("exe/yt-dlp");
  EXPECT_EQ(Located(), beside);
  const std::string inLib = Make("exe/lib/yt-dlp");
  EXPECT_EQ(Located(), inLib);
  const std::string updated = Make("data/Tallowbrook/yt-dlp");
  EXPECT_EQ(Located(), updated);
  EXPECT_TRUE(IsYtdlpAvailable());
  std::filesystem::remove(updated);
  EXPECT_FALSE(IsYtdlpAvailable());  // checked at the moment of asking
  // Re-locating after the removal falls back to the next place down, exe/lib.
  EXPECT_EQ(Located(), inLib);
}

// With XDG_DATA_HOME unset, the data folder comes from HOME as HOME/.local/share.
TEST_F(LocateYtdlpTest, DataFolderFallsBackToHome) {
  unsetenv("XDG_DATA_HOME");
  const std::string copy = Make("home/.local/share/Tallowbrook/yt-dlp");
  EXPECT_EQ(Located(), copy);
}

TEST_F(LocateYtdlpTest, WhatDoesNotCount) {
  std::filesystem::create_directories(dir + "/exe/lib/yt-dlp");  // a folder of that name
  Make("bin1/yt-dlp", 0644);                                      // not executable
  std::filesystem::create_directories(dir + "/rel");
  Make("rel/yt-dlp");
  // Relative and empty PATH entries never supply a program.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // "rel::" puts a relative entry and an empty entry ahead of bin1, and bin1's copy lacks the
  // execute bits, so nothing qualifies.
  setenv("PATH", ("rel::" + dir + "/bin1").c_str(), 1);
  EXPECT_EQ(Located(), "");
  const std::string good = Make("bin2/yt-dlp");
  // The trailing slash on the bin2 entry still gives a single slash in the returned path.
  setenv("PATH", ("rel:" + dir + "/bin1:" + dir + "/bin2/").c_str(), 1);
  EXPECT_EQ(Located(), dir + "/bin2/yt-dlp");
  // Changes back so later tests don't run inside a folder that TearDown removes.
  ASSERT_EQ(chdir("/"), 0);
}

}  // namespace
