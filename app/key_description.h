#pragma once
#include <string>

// Key-description mode: what a key of the main window would do, said instead of done. Keys are
// found by their place (PC scan code) in the single-key and accelerator tables, as the main
// window finds them, and named by what they type on the current layout.

// "Ctrl+", "Shift+", "Alt+" (translated) for each modifier that is down, in that order.
std::string ModifierPrefix(bool ctrl, bool shift, bool alt);

// The text to speak for the key at `scanCode` pressed with these modifiers: the key's name
// (after the modifiers' prefix), " : " and what it does, or "no action assigned".
std::string DescribeKey(int scanCode, bool ctrl, bool shift, bool alt);

// The string-table key that describes `command` in key-description mode, or null for a command
// that no key of the main window gives.
const char* CommandDescriptionKey(int command);

// A shortcut of the main window as the manuals write it, in the interface language: the
// modifiers (KeyModifier bits) then the key, named by its place on a US keyboard ("Ctrl+Shift+E",
// "Ctrl+Virgule", "Flèche gauche"), whatever the current layout.
std::string ShortcutText(int modifiers, int scanCode);
