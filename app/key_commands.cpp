/*
 * Turns an X11 keycode into a scan code, then searches kAccelerators or kSingleKeys row by row. 0
 * means no key or no command.
 */
#include "app/key_commands.h"

#include "resources/key_tables.h"

int ScanCodeFromHardwareKey(unsigned hardwareKeycode) {
  // Keycodes 9 to 263 give scan codes 1 to 255; for example 38 gives 30.
  return hardwareKeycode > 8 && hardwareKeycode < 256 + 8 ? static_cast<int>(hardwareKeycode - 8)
                                                           : 0;
}

int FindAcceleratorCommand(int modifiers, int scanCode) {
  for (const AcceleratorRow& row : kAccelerators) {
    // Modifiers must match exactly; the first matching row wins.
    if (row.modifiers == modifiers && row.scanCode == scanCode) return row.command;
  }
  return 0;
}

int FindSingleKeyCommand(int scanCode) {
  for (const SingleKeyRow& row : kSingleKeys) {
    if (row.scanCode == scanCode) return row.command;
  }
  return 0;
}
