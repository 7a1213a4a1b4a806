// The generator that compiles strings.tsv: a malformed data file stops the build with a message
// naming the line, and leaves no generated source behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "test_support.h"

namespace {

// The script is found through TB_SOURCE_DIR, a path the build supplies, so the test does not
// depend on the working directory.
const std::string kGenerator = std::string(TB_SOURCE_DIR) + "/resources/make_string_table.py";

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

class MakeStringTableTest : public ::testing::Test {
 protected:
  // Each test gets its own temporary directory. The cases inside one test share it, so an output
  // left by one case would also fail the Exists check of every later case.
  void SetUp() override { dir_ = tb::test::MakeTempDir("strings"); }
  void TearDown() override { tb::test::RemoveTree(dir_); }

  // Runs the generator on `data`; returns its exit code and what it printed.
  int Generate(const std::string& data, std::string* output) {
    tb::test::WriteWholeFile(dir_ + "/strings.tsv", data);
    // The generator takes the data file and then the output path. Everything it prints lands in
    // `output`, where the expected messages are looked for.
    return tb::test::RunTool({"python3", kGenerator, dir_ + "/strings.tsv", out()}, output);
  }
  std::string out() const { return dir_ + "/string_table.cpp"; }

  std::string dir_;
};

TEST_F(MakeStringTableTest, MalformedRowsAreRefusedWithTheirLine) {
  struct Case {
    const char* data;
    const char* message;
  };
  const Case cases[] = {
      {"# comment\nG\tkey\tKey\n", "strings.tsv:2: 3 fields, expected 4"},
      {"G\tkey\tKey\tCl\xc3\xa9\textra\n", "strings.tsv:1: 5 fields, expected 4"},
      {"G\tC:\\temp\\x\tC\tC\n", "strings.tsv:1: unknown escape '\\x'"},
      {"G\tkey\\\tKey\tCle\n", "strings.tsv:1: unknown escape '\\'"},
      {"G\t\tKey\tCle\n", "strings.tsv:1: group, key and English text must not be empty"},
      {"G\tkey\t\tCle\n", "strings.tsv:1: group, key and English text must not be empty"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_NE(Generate(c.data, &output), 0) << c.data;
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    // Each refused row must leave no source file behind, not even a partial one.
    EXPECT_FALSE(Exists(out())) << c.data;
  }
}

// The data holds a blank line and a comment line, then one row whose key and English text contain
// an escaped tab, and whose French text has non-ASCII bytes and escaped newline, backslash,
// question mark and double quote.
TEST_F(MakeStringTableTest, EscapesAndNonAsciiTextsBecomeExactLiterals) {
  std::string output;
  ASSERT_EQ(Generate("\n# c\nMenu\t&Open\\tCtrl+O\t&Open\\tCtrl+O\t\xc3\x89" "a\\n\\\\?\"\n",
                     &output),
            0)
      << output;
  const std::string source = tb::test::ReadWholeFile(out());
  // The expected literals write escapes in octal, for example the tab as \011, the newline as
  // \012, the backslash as \134, '?' as \077 and the quote as \042. The French text is a wide
  // literal, and its non-ASCII character appears as a \U escape.
  EXPECT_NE(source.find("\"&Open\\011Ctrl+O\""), std::string::npos) << source;
  EXPECT_NE(source.find("L\"\\U000000C9a\\012\\134\\077\\042\""), std::string::npos) << source;
}

}  // namespace
