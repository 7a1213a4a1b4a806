/*
 * Checks the two key tables against literal lists and against their lookup functions. The first
 * two tests compare each table with the expected list as a map, so a key bound twice, a missing
 * key, an extra key or a wrong command all fail. They also look up every expected key through
 * FindAcceleratorCommand or FindSingleKeyCommand, so the lookups are checked as well as the raw
 * rows. The last test starts from X11 hardware keycodes and turns them into scan codes with
 * ScanCodeFromHardwareKey first, as a real key press would be handled.
 */
#include "app/key_commands.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "resources/key_tables.h"

// Table 300 as the keys are documented: each key by its place on a US keyboard (PC scan code, as
// evdev numbers it) and the command id it sends; no other key is bound.
TEST(KeyTables, AcceleratorsAreExactlyTheDocumentedKeys) {
  // The keys text is only a label printed on failure; lookups use modifiers and scanCode alone.
  // For example, Ctrl+O and Ctrl+Shift+O share scan code 0x18 and differ only in modifiers, giving
  // 101 and 110.
  const struct {
    const char* keys;
    int modifiers;
    int scanCode;
    int command;
  } expected[] = {
      {"Ctrl+O", kModCtrl, 0x18, 101},
      {"Ctrl+Shift+O", kModCtrl | kModShift, 0x18, 110},
      {"Ctrl+P", kModCtrl, 0x19, 111},
      {"Ctrl+U", kModCtrl, 0x16, 104},
      {"Ctrl+Y", kModCtrl, 0x15, 105},
      {"Ctrl+R", kModCtrl, 0x13, 107},
      {"Ctrl+D", kModCtrl, 0x20, 113},
      {"Ctrl+Shift+P", kModCtrl | kModShift, 0x19, 940},
      {"Ctrl+S", kModCtrl, 0x1F, 108},
      {"Ctrl+H", kModCtrl, 0x23, 106},
      {"Ctrl+Shift+H", kModCtrl | kModShift, 0x23, 990},
      {"Ctrl+comma", kModCtrl, 0x33, 103},
      {"Space", kModNone, 0x39, 201},
      {"Left", kModNone, 0x69, 205},
      {"Right", kModNone, 0x6A, 206},
      {"Up", kModNone, 0x67, 232},
      {"Down", kModNone, 0x6C, 233},
      {"Ctrl+Up", kModCtrl, 0x67, 207},
      {"Ctrl+Down", kModCtrl, 0x6C, 208},
      {"Ctrl+Shift+E", kModCtrl | kModShift, 0x12, 209},
      {"Ctrl+Shift+R", kModCtrl | kModShift, 0x13, 210},
      {"Ctrl+Shift+T", kModCtrl | kModShift, 0x14, 211},
      {"Home", kModNone, 0x66, 216},
      {"Ctrl+M", kModCtrl, 0x32, 801},
      {"Backspace", kModNone, 0x0E, 234},
      {"Ctrl+Home", kModCtrl, 0x66, 235},
      {"Ctrl+End", kModCtrl, 0x6B, 236},
      {"F1", kModNone, 0x3B, 121},
      {"F12", kModNone, 0x58, 123},
      {"Ctrl+V", kModCtrl, 0x2F, 122},
      {"F11", kModNone, 0x57, 1200},
      {"Ctrl+Shift+A", kModCtrl | kModShift, 0x1E, 1240},
      {"Ctrl+Shift+S", kModCtrl | kModShift, 0x1F, 1280},
      {"Ctrl+1", kModCtrl, 0x02, 240},
      {"Ctrl+2", kModCtrl, 0x03, 241},
      {"Ctrl+3", kModCtrl, 0x04, 242},
      {"Ctrl+4", kModCtrl, 0x05, 243},
      {"Ctrl+5", kModCtrl, 0x06, 244},
      {"Ctrl+6", kModCtrl, 0x07, 245},
      {"Ctrl+7", kModCtrl, 0x08, 246},
      {"Ctrl+8", kModCtrl, 0x09, 247},
      {"Ctrl+9", kModCtrl, 0x0A, 248},
      {"Ctrl+0", kModCtrl, 0x0B, 249},
      {"Ctrl+minus", kModCtrl, 0x0C, 252},
      {"Ctrl+equals", kModCtrl, 0x0D, 251},
      {"1", kModNone, 0x02, 261},
      {"2", kModNone, 0x03, 262},
      {"3", kModNone, 0x04, 263},
      {"4", kModNone, 0x05, 264},
      {"5", kModNone, 0x06, 265},
      {"6", kModNone, 0x07, 266},
      {"7", kModNone, 0x08, 267},
      {"8", kModNone, 0x09, 268},
      {"9", kModNone, 0x0A, 269},
      {"0", kModNone, 0x0B, 260},
      {"Shift+1", kModShift, 0x02, 270},
      {"Shift+2", kModShift, 0x03, 271},
      {"Shift+3", kModShift, 0x04, 272},
      {"Shift+4", kModShift, 0x05, 273},
      {"Shift+5", kModShift, 0x06, 274},
      {"Shift+6", kModShift, 0x07, 275},
      {"Shift+7", kModShift, 0x08, 276},
      {"Shift+8", kModShift, 0x09, 277},
      {"Shift+9", kModShift, 0x0A, 278},
      {"Shift+0", kModShift, 0x0B, 279},
  };
  std::map<std::pair<int, int>, int> bound;
  for (const AcceleratorRow& row : kAccelerators) {
    // The pair of modifiers and scan code is the key; insert reports false when that pair is
    // already present, so a duplicate row fails here instead of silently hiding one command behind
    // another.
    EXPECT_TRUE(bound.insert({{row.modifiers, row.scanCode}, row.command}).second)
        << "key bound twice: modifiers " << row.modifiers << " scan " << row.scanCode;
  }
  std::map<std::pair<int, int>, int> documented;
  for (const auto& e : expected) {
    // This uses operator[], so a repeated entry in the expected list would overwrite rather than
    // fail; the lookup on the next line checks that the function, not only the table, returns the
    // documented command.
    documented[{e.modifiers, e.scanCode}] = e.command;
    EXPECT_EQ(FindAcceleratorCommand(e.modifiers, e.scanCode), e.command) << e.keys;
  }
  // Map equality compares every key and value regardless of row order, so any row in kAccelerators
  // that is not documented, or any documented key that has no row, fails here.
  EXPECT_EQ(bound, documented);
}

// The single-key shortcuts, by scan code; none of them shadows an accelerator.
TEST(KeyTables, SingleKeysAreExactlyTheDocumentedKeys) {
  const struct {
    const char* key;
    int scanCode;
    int command;
  } expected[] = {
      {"E", 0x12, 219},
      {"R", 0x13, 820},
      {"U", 0x16, 218},
      {"P", 0x19, 238},
      {"[", 0x1A, 230},
      {"]", 0x1B, 231},
      {"A", 0x1E, 237},
      {"H", 0x23, 215},
      {"J", 0x24, 217},
      {"Z", 0x2C, 203},
      {"X", 0x2D, 212},
      {"C", 0x2E, 213},
      {"V", 0x2F, 202},
      {"B", 0x30, 204},
      {"M", 0x32, 800},
      {"comma", 0x33, 220},
      {"period", 0x34, 221},
  };
  std::map<int, int> bound;
  for (const SingleKeyRow& row : kSingleKeys) {
    EXPECT_TRUE(bound.insert({row.scanCode, row.command}).second) << row.scanCode;
    // A single key must not also be a plain accelerator with no modifiers. For example, E at 0x12
    // is bound only as Ctrl+Shift+E, so FindAcceleratorCommand with kModNone must return 0 for it.
    EXPECT_EQ(FindAcceleratorCommand(kModNone, row.scanCode), 0) << row.scanCode;
  }
  std::map<int, int> documented;
  for (const auto& e : expected) {
    documented[e.scanCode] = e.command;
    EXPECT_EQ(FindSingleKeyCommand(e.scanCode), e.command) << e.key;
  }
  EXPECT_EQ(bound, documented);
}

TEST(KeyCommands, KeysByTheirPlaceOnTheKeyboard) {
  struct Case {
    int modifiers;
    // Under evdev an X11 keycode is the kernel key number plus 8, which is the scan code the
    // tables use. For example, 32 minus 8 gives 24 (0x18), the scan code of Ctrl+O above; 111
    // gives 0x67, which is Up alone or with Ctrl.
    unsigned hardwareKeycode;  // X11 keycode under evdev
    int command;
  };
  const Case accelerators[] = {
      {kModCtrl, 32, IDM_OPEN},                    // Ctrl + the key of O
      {kModCtrl | kModShift, 32, IDM_ADD_FOLDER},
      {kModNone, 65, IDM_PLAY_PAUSE},              // Space
      {kModNone, 111, IDM_EFFECT_UP},              // Up adjusts the current parameter...
      {kModCtrl, 111, IDM_VOLUME_UP},              // ...Ctrl+Up the volume
      {kModCtrl, 59, IDM_OPTIONS},                 // Ctrl+comma
      {kModNone, 10, IDM_SPEAK_TITLE},             // 1 on the number row (& on AZERTY)
      {kModShift, 10, IDM_SHOW_TITLE},
      {kModCtrl, 10, IDM_TOGGLE_VOLUME},
      {kModNone, 19, IDM_SPEAK_FILENAME},          // 0
      {kModCtrl, 20, IDM_TOGGLE_CONVOLUTION},      // Ctrl+minus
      {kModCtrl, 21, IDM_TOGGLE_3D_AUDIO},         // Ctrl+equals
      {kModNone, 22, IDM_EFFECT_RESET},            // Backspace
      {kModCtrl, 110, IDM_EFFECT_MIN},             // Ctrl+Home
      {kModCtrl, 115, IDM_EFFECT_MAX},             // Ctrl+End
      {kModNone, 67, IDM_MANUAL},                  // F1
      {kModNone, 95, IDM_FULLSCREEN},              // F11
      {kModNone, 96, IDM_KEYBOARD_HELP},           // F12
      {kModNone, 113, IDM_SEEK_BACKWARD},          // Left
      {kModShift, 32, 0},                          // Shift+O is nothing
  };
  // Each keycode is converted before lookup, so this checks the conversion and the table together;
  // a wrong offset would point every case at a neighbouring key.
  for (const Case& c : accelerators) {
    EXPECT_EQ(FindAcceleratorCommand(c.modifiers, ScanCodeFromHardwareKey(c.hardwareKeycode)),
              c.command)
        << "keycode " << c.hardwareKeycode << " modifiers " << c.modifiers;
  }
  // The key in the place of A on a US keyboard (Q on AZERTY) opens the device menu.
  EXPECT_EQ(FindSingleKeyCommand(ScanCodeFromHardwareKey(38)), IDM_DEVICE_MENU);
  // Keycode 59 is scan code 0x33, the comma: with Ctrl it opens the options above, but alone it
  // goes through the single-key table.
  EXPECT_EQ(FindSingleKeyCommand(ScanCodeFromHardwareKey(59)), IDM_PREV_SEEK_UNIT);
  EXPECT_EQ(FindSingleKeyCommand(ScanCodeFromHardwareKey(9)), 0);  // Escape has no entry
  // Keycodes 0 and 8 have no scan code, and both must give 0, the same no-key value the lookups
  // return for unbound keys.
  EXPECT_EQ(ScanCodeFromHardwareKey(0), 0);
  EXPECT_EQ(ScanCodeFromHardwareKey(8), 0);
}
