// Key names from the keysyms of the current layout, and the virtual-key table of the settings
// file.
#include "app/key_names.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <iterator>
#include <vector>

#include "app/text_utils.h"
#include "app/translation.h"
#include "platform/hotkeys/x11_hotkeys.h"

namespace {

struct NamedKey {
  unsigned long keysym;
  const char* name;  // a key of the string table
};

// First match wins. XK_Return and XK_KP_Enter share "KEY_ENTER". KeyNameOfKeysym checks this table
// first, so a listed keysym such as XK_space gets a word, never its character.
constexpr NamedKey kNamedKeys[] = {
    {XK_space, "KEY_SPACE"},
    {XK_Return, "KEY_ENTER"},
    {XK_KP_Enter, "KEY_ENTER"},
    {XK_Tab, "KEY_TAB"},
    {XK_Escape, "KEY_ESCAPE"},
    {XK_BackSpace, "KEY_BACKSPACE"},
    {XK_Delete, "KEY_DELETE"},
    {XK_Insert, "KEY_INSERT"},
    {XK_Home, "KEY_HOME"},
    {XK_End, "KEY_END"},
    {XK_Prior, "KEY_PAGE_UP"},
    {XK_Next, "KEY_PAGE_DOWN"},
    {XK_Left, "KEY_LEFT"},
    {XK_Right, "KEY_RIGHT"},
    {XK_Up, "KEY_UP"},
    {XK_Down, "KEY_DOWN"},
    {XK_Pause, "KEY_PAUSE"},
    {XK_Print, "KEY_PRINT"},
    {XK_Menu, "KEY_MENU"},
    {XK_comma, "KEY_COMMA"},
    {XK_period, "KEY_PERIOD"},
    {XK_semicolon, "KEY_SEMICOLON"},
    {XK_colon, "KEY_COLON"},
    {XK_slash, "KEY_SLASH"},
    {XK_backslash, "KEY_BACKSLASH"},
    {XK_minus, "KEY_MINUS"},
    {XK_equal, "KEY_EQUALS"},
    {XK_bracketleft, "KEY_LEFT_BRACKET"},
    {XK_bracketright, "KEY_RIGHT_BRACKET"},
    {XK_apostrophe, "KEY_APOSTROPHE"},
    {XK_grave, "KEY_GRAVE"},
    {XK_exclam, "KEY_EXCLAMATION"},
    {XK_ampersand, "KEY_AMPERSAND"},
    {XK_parenleft, "KEY_LEFT_PARENTHESIS"},
    {XK_parenright, "KEY_RIGHT_PARENTHESIS"},
    {XK_quotedbl, "KEY_QUOTATION_MARK"},
    {XK_asterisk, "KEY_ASTERISK"},
    {XK_dollar, "KEY_DOLLAR"},
    {XK_less, "KEY_LESS_THAN"},
    {XK_twosuperior, "KEY_SQUARED"},
    {XK_dead_circumflex, "KEY_CIRCUMFLEX"},
    {XK_dead_diaeresis, "KEY_DIAERESIS"},
    {XK_KP_Add, "KEY_NUM_PLUS"},
    {XK_KP_Subtract, "KEY_NUM_MINUS"},
    {XK_KP_Multiply, "KEY_NUM_TIMES"},
    {XK_KP_Divide, "KEY_NUM_DIVIDE"},
    {XF86XK_AudioPlay, "KEY_MEDIA_PLAY"},
    {XF86XK_AudioPause, "KEY_MEDIA_PAUSE"},
    {XF86XK_AudioStop, "KEY_MEDIA_STOP"},
    {XF86XK_AudioPrev, "KEY_MEDIA_PREVIOUS"},
    {XF86XK_AudioNext, "KEY_MEDIA_NEXT"},
    {XF86XK_AudioRaiseVolume, "KEY_VOLUME_UP"},
    {XF86XK_AudioLowerVolume, "KEY_VOLUME_DOWN"},
    {XF86XK_AudioMute, "KEY_VOLUME_MUTE"},
};

struct VirtualKey {
  unsigned code;
  unsigned long keysym;
};

// Pairs of a virtual-key number and a keysym, read both ways. No code and no keysym appears twice,
// so either lookup finds one row. Letters, digits, keypad digits and function keys are handled by
// ranges before this table is searched.
constexpr VirtualKey kVirtualKeys[] = {
    {0x08, XK_BackSpace}, {0x09, XK_Tab}, {0x0D, XK_Return}, {0x13, XK_Pause},
    {0x1B, XK_Escape}, {0x20, XK_space}, {0x21, XK_Prior}, {0x22, XK_Next},
    {0x23, XK_End}, {0x24, XK_Home}, {0x25, XK_Left}, {0x26, XK_Up},
    {0x27, XK_Right}, {0x28, XK_Down}, {0x2C, XK_Print}, {0x2D, XK_Insert},
    {0x2E, XK_Delete}, {0x6A, XK_KP_Multiply}, {0x6B, XK_KP_Add}, {0x6D, XK_KP_Subtract},
    {0x6E, XK_KP_Decimal}, {0x6F, XK_KP_Divide}, {0xAD, XF86XK_AudioMute},
    {0xAE, XF86XK_AudioLowerVolume}, {0xAF, XF86XK_AudioRaiseVolume}, {0xB0, XF86XK_AudioNext},
    {0xB1, XF86XK_AudioPrev}, {0xB2, XF86XK_AudioStop}, {0xB3, XF86XK_AudioPlay},
    {0xBA, XK_semicolon}, {0xBB, XK_equal}, {0xBC, XK_comma}, {0xBD, XK_minus},
    {0xBE, XK_period}, {0xBF, XK_slash}, {0xC0, XK_grave}, {0xDB, XK_bracketleft},
    {0xDC, XK_backslash}, {0xDD, XK_bracketright}, {0xDE, XK_apostrophe},
};

// The character a keysym types, 0 when it types none: Latin-1 keysyms are their code points,
// others carry theirs above 0x1000000.
char32_t CharacterOf(unsigned long keysym) {
  // Printable ASCII 0x20 to 0x7E and Latin-1 0xA0 to 0xFF.
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
    return static_cast<char32_t>(keysym);
  }
  // Unicode keysyms: 0x1000100 to 0x110FFFF give U+0100 to U+10FFFF.
  if (keysym >= 0x1000100 && keysym <= 0x110FFFF) return static_cast<char32_t>(keysym - 0x1000000);
  return 0;
}

bool IsLetterOrDigit(char32_t c) {
  // Latin-1 letters 0xC0 to 0xFF, except the multiplication (0xD7) and division (0xF7) signs.
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
         (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
}

char32_t Capital(char32_t c) {
  // Latin-1 capitals lie 0x20 below the small letters: é 0xE9 gives É 0xC9. 0xFF is left out of
  // the range and returned unchanged. Digits pass through.
  if ((c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  return c;
}

}  // namespace

std::string KeyNameOfKeysym(unsigned long keysym) {
  for (const NamedKey& named : kNamedKeys) {
    if (named.keysym == keysym) return TrUtf8(named.name);
  }
  // Keysyms F1 to F35 are consecutive: XK_F1 + 11 gives "F12".
  if (keysym >= XK_F1 && keysym <= XK_F35) return "F" + std::to_string(keysym - XK_F1 + 1);
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
    // A keypad digit is the translated "KEY_NUM" word, a space and the digit, whatever NumLock
    // says.
    return TrUtf8("KEY_NUM") + " " + std::to_string(keysym - XK_KP_0);
  }
  const char32_t c = CharacterOf(keysym);
  // Empty for a keysym that types no character and has no name.
  if (c == 0) return "";
  // Only letters and digits are capitalised; other characters keep their form.
  return WideToUtf8(std::wstring(1, static_cast<wchar_t>(IsLetterOrDigit(c) ? Capital(c) : c)));
}

unsigned long KeysymOfScanCode(int scanCode) {
  if (scanCode <= 0) return 0;
  // An X keycode is the scan code plus 8, the inverse of ScanCodeFromHardwareKey. Level 0 is the
  // unshifted symbol and level 1 the shifted one; with fewer than two levels the answer is 0.
  const std::vector<unsigned long> levels = KeysymsOfKeycode(static_cast<unsigned>(scanCode) + 8);
  if (levels.size() < 2) return 0;
  const unsigned long unshifted = levels[0], shifted = levels[1];
  const bool shiftedDigit =
      (shifted >= XK_0 && shifted <= XK_9) || (shifted >= XK_KP_0 && shifted <= XK_KP_9);
  // On AZERTY the key that types "&" unshifted types "1" shifted, so XK_1 is returned. A keypad
  // key whose shifted level is a keypad digit also gives that digit.
  if (shiftedDigit) return shifted;
  // Falls back to the shifted symbol when the unshifted level is empty.
  return unshifted != 0 ? unshifted : shifted;
}

std::string KeyNameOfScanCode(int scanCode) { return KeyNameOfKeysym(KeysymOfScanCode(scanCode)); }

unsigned long KeysymOfVirtualKey(unsigned virtualKey) {
  // Digit and letter virtual keys are their ASCII codes. Letters map to the small-letter keysyms,
  // 0x60 to 0x69 to keypad digits, and 0x70 to 0x87 to F1 to F24.
  if (virtualKey >= '0' && virtualKey <= '9') return XK_0 + (virtualKey - '0');
  if (virtualKey >= 'A' && virtualKey <= 'Z') return XK_a + (virtualKey - 'A');
  if (virtualKey >= 0x60 && virtualKey <= 0x69) return XK_KP_0 + (virtualKey - 0x60);
  if (virtualKey >= 0x70 && virtualKey <= 0x87) return XK_F1 + (virtualKey - 0x70);
  for (const VirtualKey& key : kVirtualKeys) {
    if (key.code == virtualKey) return key.keysym;
  }
  return 0;
}

unsigned VirtualKeyOfKeysym(unsigned long keysym) {
  if (keysym >= XK_0 && keysym <= XK_9) return '0' + static_cast<unsigned>(keysym - XK_0);
  // Small and capital letter keysyms both give 'A' to 'Z', so either case finds the same number.
  if (keysym >= XK_a && keysym <= XK_z) return 'A' + static_cast<unsigned>(keysym - XK_a);
  if (keysym >= XK_A && keysym <= XK_Z) return 'A' + static_cast<unsigned>(keysym - XK_A);
  if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return 0x60 + static_cast<unsigned>(keysym - XK_KP_0);
  // Only F1 to F24 have numbers. A later function key falls through to the table and gives 0.
  if (keysym >= XK_F1 && keysym <= XK_F24) return 0x70 + static_cast<unsigned>(keysym - XK_F1);
  for (const VirtualKey& key : kVirtualKeys) {
    if (key.keysym == keysym) return key.code;
  }
  return 0;
}
