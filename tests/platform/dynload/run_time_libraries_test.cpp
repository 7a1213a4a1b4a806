// Binding system libraries at run time: what a working binding gives, and what each way of
// failing says, since a failure is all the user hears of a library that is missing.
#include "platform/dynload/run_time_libraries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using tb::dynload::RunTimeLibraries;

double (*g_cos)(double) = nullptr;
int g_fills = 0;

bool FillCos(RunTimeLibraries& libraries) {
  ++g_fills;
  return libraries.Bind("cos", g_cos);
}

bool FillMissing(RunTimeLibraries& libraries) {
  double (*slot)(double) = nullptr;
  return libraries.Bind("cos", g_cos) && libraries.Bind("tb_no_such_function", slot);
}

constexpr const char* kMath[] = {"libm.so.6"};
constexpr const char* kAbsentThenMath[] = {"libtb-no-such-library.so.1", "libm.so.6"};

TEST(RunTimeLibraries, BindsOnceAndTheEntryPointsWork) {
  RunTimeLibraries math(kMath, FillCos);
  g_fills = 0;
  ASSERT_TRUE(math.Bind()) << math.Error();
  EXPECT_TRUE(math.Bind());
  EXPECT_EQ(g_fills, 1);
  EXPECT_DOUBLE_EQ(g_cos(0.0), 1.0);
  EXPECT_STREQ(math.Error(), "");
}

TEST(RunTimeLibraries, EachFailureIsKeptWithWhatWasMissing) {
  struct Case {
    RunTimeLibraries libraries;
    std::string said;
  } cases[] = {
      {RunTimeLibraries(kAbsentThenMath, FillCos), "Cannot load libtb-no-such-library.so.1: "},
      {RunTimeLibraries(kMath, FillMissing), "libm.so.6 has no tb_no_such_function"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.said);
    EXPECT_FALSE(c.libraries.Bind());
    EXPECT_FALSE(c.libraries.Bind()) << "a failure is kept";
    EXPECT_EQ(std::string(c.libraries.Error()).substr(0, c.said.size()), c.said);
  }
}

}  // namespace
