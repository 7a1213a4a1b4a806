// The launcher finds the program library: beside it, or, copied alone as a test desktop copies a
// development build, the one its build made; a library that will not load is told, not a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = tb::test::MakeTempDir("launcher");
    fs::copy_file(TB_BINARY_DIR "/tallowbrook", folder_ + "/tallowbrook");
  }
  void TearDown() override { tb::test::RemoveTree(folder_); }

  // Without a display the program itself ends at once, once it is running.
  int Start(std::string* output) {
    return tb::test::RunTool({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "GDK_BACKEND=x11",
                              "XDG_RUNTIME_DIR=" + folder_, "XDG_STATE_HOME=" + folder_,
                              folder_ + "/tallowbrook"},
                             output, 60);
  }

  std::string folder_;
};

TEST_F(Launcher, ACopyOfItAloneRunsTheProgramItsBuildMade) {
  std::string output;
  EXPECT_EQ(Start(&output), 1);
  EXPECT_EQ(output.find("cannot start"), std::string::npos) << output;
  // The program ran: it wrote its log.
  EXPECT_TRUE(fs::exists(folder_ + "/Tallowbrook/tallowbrook.log")) << output;
}

TEST_F(Launcher, ALibraryThatDoesNotLoadIsToldAndTheStartFails) {
  tb::test::WriteWholeFile(folder_ + "/tallowbrook-program.so", "not a library");
  std::string output;
  EXPECT_EQ(Start(&output), 1);
  EXPECT_NE(output.find("Tallowbrook cannot start: "), std::string::npos) << output;
  EXPECT_NE(output.find("tallowbrook-program.so"), std::string::npos) << output;
}

}  // namespace
