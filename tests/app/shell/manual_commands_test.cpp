// Both manuals name every command of the command table, each with every key that gives it, as
// the build wrote them from the program's tables into docs/ beside the program, and give the
// controls of every dialog of the program.
#include "app/key_description.h"
#include "app/shell/commands.h"
#include "app/translation.h"
#include "resources/dialog_list.h"
#include "resources/key_tables.h"
#include "resources/main_menu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Menus whose items the program makes as it runs: the manual names each menu once, by its first
// command.
struct CommandRun {
  int first;
  int count;
};
constexpr CommandRun kRuns[] = {{IDM_DEVICE_FIRST, 100},
                                {IDM_RECENT_FIRST, 10},
                                {IDM_PRESET_LOAD_FIRST, 100},
                                {IDM_PRESET_DELETE_FIRST, 100}};

bool IsLaterItemOfARun(int id) {
  for (const CommandRun& run : kRuns) {
    if (id > run.first && id < run.first + run.count) return true;
  }
  return false;
}

std::string WholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  return text.str();
}

std::string Manual(const std::string& language) {
  return WholeFile(std::string(TB_BINARY_DIR) + "/docs/manual_" + language + ".html");
}

// The manual's source, where "<!-- dialog N -->" marks the place the build lists dialog N's
// controls.
std::string ManualSource(const std::string& language) {
  return WholeFile(std::string(TB_SOURCE_DIR) + "/docs/manual_" + language + ".html.in");
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The table rows and list items that carry data-command="id".
std::vector<std::string> RowsOf(const std::string& manual, int id) {
  std::vector<std::string> rows;
  const std::string mark = "data-command=\"" + std::to_string(id) + "\"";
  for (size_t at = manual.find(mark); at != std::string::npos; at = manual.find(mark, at + 1)) {
    rows.push_back(manual.substr(at, manual.find('\n', at) - at));
  }
  return rows;
}

std::vector<std::string> KeysOf(int command) {
  std::vector<std::string> keys;
  for (const AcceleratorRow& row : kAccelerators) {
    if (row.command == command) keys.push_back(ShortcutText(row.modifiers, row.scanCode));
  }
  for (const SingleKeyRow& row : kSingleKeys) {
    if (row.command == command) keys.push_back(ShortcutText(kModNone, row.scanCode));
  }
  // A key that only the menu's text names (Exit's Alt+F4, which the window's closing answers).
  for (const MenuRow& row : kMainMenu) {
    if (!keys.empty() || row.kind != MenuRowKind::Item || row.id != command) continue;
    const std::string text = row.text;
    if (const size_t tab = text.find('\t'); tab != std::string::npos) {
      keys.push_back(text.substr(tab + 1));
    }
  }
  return keys;
}

class Manuals : public testing::TestWithParam<const char*> {};

TEST_P(Manuals, NameEveryCommandWithItsKeys) {
  InitTranslations();
  SetLanguage(GetParam());
  const std::string manual = Manual(GetParam());
  int named = 0;
  for (int id = 1; id < 20000; ++id) {
    if (!HasCommand(id) || IsLaterItemOfARun(id)) continue;
    const std::vector<std::string> rows = RowsOf(manual, id);
    EXPECT_FALSE(rows.empty()) << "command " << id << " is not in the manual";
    if (rows.empty()) continue;
    ++named;
    for (const std::string& key : KeysOf(id)) {
      bool found = false;
      for (const std::string& row : rows) found = found || row.find("<td>" + key) != std::string::npos ||
                                                  row.find(", " + key) != std::string::npos;
      EXPECT_TRUE(found) << "command " << id << ": key " << key << " not in " << rows.front();
    }
  }
  EXPECT_GT(named, 90);  // the table is really there
  SetLanguage("en");
}

// A dialog of the program's list whose place the manual lacks would go undescribed; one placed
// twice would be listed twice.
TEST_P(Manuals, ListEveryDialogOnce) {
  const std::string source = ManualSource(GetParam());
  for (const DialogTemplate* dialog : kProgramDialogs) {
    EXPECT_EQ(CountOf(source, "<!-- dialog " + std::to_string(dialog->id) + " -->"), 1u)
        << dialog->caption;
  }
  EXPECT_EQ(CountOf(source, "<!-- dialog "), std::size(kProgramDialogs));
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, Manuals, testing::Values("en", "fr"));

}  // namespace
