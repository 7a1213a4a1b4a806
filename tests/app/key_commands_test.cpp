#include "app/key_commands.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "resources/key_tables.h"

TEST(KeyTables, AcceleratorTableHasSixtyFiveDistinctKeys) {
  std::set<std::pair<int, int>> keys;
  for (const AcceleratorRow& row : kAccelerators) {
    EXPECT_TRUE(keys.insert({row.modifiers, row.scanCode}).second)
        << "key bound twice: modifiers " << row.modifiers << " scan " << row.scanCode;
  }
  EXPECT_EQ(keys.size(), 65u);
}

TEST(KeyTables, SingleKeysAreDistinctAndNeverShadowAnAccelerator) {
  std::set<int> keys;
  for (const SingleKeyRow& row : kSingleKeys) {
    EXPECT_TRUE(keys.insert(row.scanCode).second);
    EXPECT_EQ(FindAcceleratorCommand(kModNone, row.scanCode), 0) << row.scanCode;
  }
  EXPECT_EQ(keys.size(), 17u);
}

TEST(KeyCommands, KeysByTheirPlaceOnTheKeyboard) {
  struct Case {
    int modifiers;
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
  for (const Case& c : accelerators) {
    EXPECT_EQ(FindAcceleratorCommand(c.modifiers, ScanCodeFromHardwareKey(c.hardwareKeycode)),
              c.command)
        << "keycode " << c.hardwareKeycode << " modifiers " << c.modifiers;
  }
  // The key in the place of A on a US keyboard (Q on AZERTY) opens the device menu.
  EXPECT_EQ(FindSingleKeyCommand(ScanCodeFromHardwareKey(38)), IDM_DEVICE_MENU);
  EXPECT_EQ(FindSingleKeyCommand(ScanCodeFromHardwareKey(59)), IDM_PREV_SEEK_UNIT);
  EXPECT_EQ(FindSingleKeyCommand(ScanCodeFromHardwareKey(9)), 0);  // Escape has no entry
  EXPECT_EQ(ScanCodeFromHardwareKey(0), 0);
  EXPECT_EQ(ScanCodeFromHardwareKey(8), 0);
}
