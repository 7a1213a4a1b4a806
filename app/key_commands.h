#pragma once
// Finds the command of a key press in accelerator table 300 and the single-key table. Keys are
// given by PC scan code (their place on the keyboard), so every shortcut stays on the same key
// whatever the layout.

// The PC scan code of an X11 hardware keycode (evdev numbering: keycode minus 8); 0 when none.
int ScanCodeFromHardwareKey(unsigned hardwareKeycode);

// The command of an accelerator, or 0. `modifiers` are KeyModifier bits (Ctrl, Shift).
int FindAcceleratorCommand(int modifiers, int scanCode);

// The command of a single-key shortcut, or 0 (the caller checks that no modifier is down).
int FindSingleKeyCommand(int scanCode);
