#pragma once
// The names of keys as a user knows them, and the virtual-key numbers the settings file stores
// global hotkeys with.
//
// A key is named after what it types on the current layout, unshifted: the key at the place of
// the US Q is "A" on a French AZERTY layout. Letters, accented letters and digits are named by
// themselves in capitals; a key that types a digit shifted (the AZERTY number row, whose keys
// type "&", "é", ... unshifted) is named by its digit, as the shortcuts of the number row are,
// and so is a key of the numeric keypad whatever NumLock says. Every other key has a
// word in the interface language ("Space", "Virgule"), so a screen reader never has to voice a
// lone punctuation mark.
#include <string>

// The name of the key that `keysym` stands for; empty for a keysym without one.
std::string KeyNameOfKeysym(unsigned long keysym);

// The name of the key at PC scan code `scanCode` on the current layout; empty when the layout
// is unknown (no display) or gives it no symbol.
std::string KeyNameOfScanCode(int scanCode);

// The keysym a key at `scanCode` is known by: the digit of an AZERTY number-row key or of a
// keypad key, else its unshifted symbol; 0 when none.
unsigned long KeysymOfScanCode(int scanCode);

// Windows virtual-key numbers of the settings file to X keysyms and back: letters, digits, the
// function, editing and arrow keys, the numeric keypad, punctuation of a US layout, and the
// media keys. 0 for a number or keysym outside the table. A keysym is taken in either case.
unsigned long KeysymOfVirtualKey(unsigned virtualKey);
unsigned VirtualKeyOfKeysym(unsigned long keysym);
