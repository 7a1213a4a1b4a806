// The global hotkeys' place in a real settings file: what a [Hotkeys] section loads as, lines
// that do not read skipped, the section written back whole beside the other sections, and the
// program's own settings save leaving it alone.
#include "app/shell/global_hotkeys.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "app/settings.h"
#include "app/text_utils.h"
#include "platform/ini/ini.h"
#include "test_support.h"

namespace {

using Entry = std::tuple<unsigned, unsigned, int>;  // modifiers, virtual key, action

// Ids are left out because every load hands out new ones, so the cases compare only modifiers, key
// and action.
std::vector<Entry> LoadedEntries() {
  std::vector<Entry> entries;
  for (const HotkeyEntry& entry : g_hotkeys) {
    entries.emplace_back(entry.modifiers, entry.virtualKey, entry.actionIndex);
  }
  return entries;
}

// The text is parsed in memory, so loading touches no file.
void LoadFrom(const std::string& text) {
  IniFile ini;
  ini.Parse(text);
  LoadHotkeys(ini);
}

// SetUp points g_iniPath into a temp folder, so every save writes there.
class GlobalHotkeysSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = tb::test::MakeTempDir("global_hotkeys");
    g_iniPath = Utf8ToWide(folder_ + "/Tallowbrook.ini");
  }
  void TearDown() override {
    // Pending writes are awaited before the folder is removed, and the shared globals are reset so
    // no later test sees this one's hotkeys or switch.
    WaitForIniUpdates();
    g_hotkeys.clear();
    HotkeysEnabled = true;
    g_iniPath.clear();
    tb::test::RemoveTree(folder_);
  }
  std::string Ini() const { return folder_ + "/Tallowbrook.ini"; }

  std::string folder_;
};

TEST_F(GlobalHotkeysSettings, SectionsLoadAsTheirLinesSay) {
  const struct {
    const char* name;
    const char* text;
    bool enabled;
    std::vector<Entry> entries;
  } cases[] = {
      {"a fresh file", "", true, {}},
      {"Ctrl+P playing or pausing", "[Hotkeys]\nCount=1\nHotkey0=2,80,0\n", true, {{2, 80, 0}}},
      {"switched off", "[Hotkeys]\nEnabled=0\nCount=1\nHotkey0=3,65,36\n", false, {{3, 65, 36}}},
      {"a number for the switch", "[Hotkeys]\nEnabled=7\n", true, {}},
      {"lines that do not read, and the last action",
       "[Hotkeys]\nCount=7\nHotkey0=2,80,39\nHotkey1=two,80,0\nHotkey2=2,80\nHotkey3=4,112,-1\n"
       "Hotkey4=6,116,38\nHotkey5=\nHotkey6=1,9,5 trailing words\n",
       true,
       {{6, 116, 38}, {1, 9, 5}}},
      {"keys beyond the count", "[Hotkeys]\nCount=1\nHotkey0=2,80,0\nHotkey1=2,81,1\n", true,
       {{2, 80, 0}}},
      {"a missing line within the count", "[Hotkeys]\nCount=3\nHotkey0=2,80,0\nHotkey2=2,81,1\n",
       true, {{2, 80, 0}, {2, 81, 1}}},
      {"a negative count", "[Hotkeys]\nCount=-4\nHotkey0=2,80,0\n", true, {}},
  };
  // All cases load into the same globals, and each case expects only its own entries, so a load
  // replaces the list. Per the expectations, a line with a non-number, too few fields, a negative
  // action, action 39 or an empty value is dropped, while action 38 and a line with trailing words
  // are kept. Enabled=7 still reads as enabled.
  for (const auto& c : cases) {
    LoadFrom(c.text);
    EXPECT_EQ(HotkeysEnabled, c.enabled) << c.name;
    EXPECT_EQ(LoadedEntries(), c.entries) << c.name;
  }
}

// Ids keep counting across loads rather than restarting. Two entries get first and first+1, and
// the next load's entry gets first+2.
TEST_F(GlobalHotkeysSettings, EveryLoadedEntryTakesANewId) {
  LoadFrom("[Hotkeys]\nCount=2\nHotkey0=2,80,0\nHotkey1=2,81,1\n");
  ASSERT_EQ(g_hotkeys.size(), 2u);
  const int first = g_hotkeys[0].id;
  EXPECT_EQ(g_hotkeys[1].id, first + 1);
  LoadFrom("[Hotkeys]\nCount=1\nHotkey0=2,80,0\n");
  ASSERT_EQ(g_hotkeys.size(), 1u);
  EXPECT_EQ(g_hotkeys[0].id, first + 2);
  EXPECT_LT(g_hotkeys[0].id, 0x7F00);
}

TEST_F(GlobalHotkeysSettings, TheSectionIsWrittenWholeAndTheRestOfTheFileKept) {
  tb::test::WriteWholeFile(Ini(),
                           "[General]\nLanguage=fr\n"
                           "[Hotkeys]\nEnabled=1\nCount=3\nHotkey0=2,80,0\nHotkey1=3,65,36\n"
                           "Hotkey2=6,116,38\nHotkey3=2,81,1\n"
                           "[State]\nLastFile=/music/a.flac\n");
  IniFile ini;
  ASSERT_TRUE(ini.Load(Ini()));
  LoadHotkeys(ini);
  ASSERT_EQ(g_hotkeys.size(), 3u);
  // Removing the first entry checks renumbering: the old Hotkey1 is written as Hotkey0. The stale
  // Hotkey3 line beyond the old count is also gone after the save.
  g_hotkeys.erase(g_hotkeys.begin());
  HotkeysEnabled = false;
  SaveHotkeys();
  // The test waits for the save to reach the file before comparing the whole text, including
  // [General] and [State] unchanged on either side.
  WaitForIniUpdates();
  EXPECT_EQ(tb::test::ReadWholeFile(Ini()),
            "[General]\nLanguage=fr\n"
            "[Hotkeys]\nEnabled=0\nCount=2\nHotkey0=3,65,36\nHotkey1=6,116,38\n"
            "[State]\nLastFile=/music/a.flac\n");

  // Loading back what was written gives the same switch and entries, so the round trip loses
  // nothing.
  ASSERT_TRUE(ini.Load(Ini()));
  LoadHotkeys(ini);
  EXPECT_FALSE(HotkeysEnabled);
  EXPECT_EQ(LoadedEntries(), (std::vector<Entry>{{3, 65, 36}, {6, 116, 38}}));
}

TEST_F(GlobalHotkeysSettings, AFirstSaveMakesTheFile) {
  // The first value, 1, does not appear in the file, which holds only the modifiers, the key and
  // the action.
  g_hotkeys.push_back({1, 2, 80, 0});
  SaveHotkeys();
  WaitForIniUpdates();
  EXPECT_EQ(tb::test::ReadWholeFile(Ini()), "[Hotkeys]\nEnabled=1\nCount=1\nHotkey0=2,80,0\n");
}

TEST_F(GlobalHotkeysSettings, TheSettingsSaveLeavesTheSectionAlone) {
  const std::string section = "[Hotkeys]\nEnabled=0\nCount=2\nHotkey0=2,80,0\nHotkey1=3,65,36\n";
  tb::test::WriteWholeFile(Ini(), section);
  // The in-memory switch differs from the file's Enabled=0, so finding the section unchanged shows
  // that SaveSettings did not write it.
  HotkeysEnabled = true;  // what the program holds does not reach the file through this save
  SaveSettings();
  WaitForIniUpdates();
  const std::string text = tb::test::ReadWholeFile(Ini());
  EXPECT_NE(text.find(section), std::string::npos) << text;
  // [Playback] shows that SaveSettings did write its own sections into the same file.
  EXPECT_NE(text.find("[Playback]"), std::string::npos) << text;
}

}  // namespace
