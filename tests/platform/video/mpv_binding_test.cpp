// The run-time binding of libmpv: where it is looked for, what a failure says, and that the
// real library binds every entry point.
#include "platform/video/mpv_binding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using tb::mpv::LibrarySearch;

struct Attempt {
  std::vector<std::string> log;
  std::string error;
  bool loaded = false;
};

Attempt Load(const LibrarySearch& where) {
  Attempt attempt;
  attempt.loaded = tb::mpv::LoadMpvLibrary(
      where, [&](const std::string& line) { attempt.log.push_back(line); }, attempt.error);
  return attempt;
}

// Before anything binds the real library: a load in a folder that has none, and one whose
// library file is not a library, fail with the reason and log each try.
TEST(MpvBinding, FailuresNameTheirReasonAndEveryTry) {
  const std::string dir = tb::test::MakeTempDir("mpv-binding");
  Attempt none = Load({dir, dir + "/system"});
  EXPECT_FALSE(none.loaded);
  ASSERT_EQ(none.log.size(), 13u);  // three lib-folder tries, three others, two lines each, the end
  EXPECT_EQ(none.log[0], "Trying dlopen: " + dir + "/lib/libmpv.so.2");
  EXPECT_EQ(none.log[1], "  -> file not present at this path");
  EXPECT_EQ(none.log[6], "Trying dlopen: " + dir + "/system/libmpv.so.2");
  EXPECT_EQ(none.error, "File not found: " + dir + "/system/libmpv.so");
  EXPECT_EQ(none.log.back(), "All load attempts failed. Last error: " + none.error);

  std::filesystem::create_directories(dir + "/lib");
  tb::test::WriteWholeFile(dir + "/lib/libmpv.so.1", "not a library");
  Attempt broken = Load({dir, dir + "/system"});
  EXPECT_FALSE(broken.loaded);
  EXPECT_EQ(broken.log[1], "  -> file not present at this path");  // libmpv.so.2
  EXPECT_EQ(broken.log[2], "Trying dlopen: " + dir + "/lib/libmpv.so.1");
  EXPECT_EQ(broken.log[3].rfind("  -> failed: ", 0), 0u) << broken.log[3];
  tb::test::RemoveTree(dir);
}

TEST(MpvBinding, TheSystemLibraryBindsEveryEntryPoint) {
  Attempt real = Load({"", ""});
  ASSERT_TRUE(real.loaded) << real.error;
  EXPECT_EQ(real.log[0], "Trying dlopen (bare): libmpv.so.2");
  EXPECT_EQ(real.log.back(), "Library loaded, resolving exports...");
  const tb::mpv::Api& api = tb::mpv::MpvApi();
  EXPECT_NE(api.errorString, nullptr);
  EXPECT_STREQ(api.errorString(0), "success");
  // Bound once: a later call answers at once, whatever it is asked to search.
  EXPECT_TRUE(Load({"/nonexistent", "/nonexistent"}).loaded);
}

}  // namespace
