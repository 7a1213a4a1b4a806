// The descriptions of key-description mode, by the command each key stands for.
#include "app/key_description.h"

#include "app/key_commands.h"
#include "app/key_names.h"
#include "app/translation.h"
#include "resources/command_ids.h"
#include "resources/key_tables.h"

#include <string>

namespace {

struct Description {
  int command;
  const char* text;  // a key of the string table
};

// Read row by row by CommandDescriptionKey; the first row with a command wins. Each text is a
// string-table key that DescribeKey passes to TrUtf8. A command missing here gives null, which
// DescribeKey speaks as "no action assigned".
constexpr Description kDescriptions[] = {
    // single keys
    {IDM_REPEAT, "Cycle repeat mode"},
    {IDM_TOGGLE_RECORDING, "Toggle recording"},
    {IDM_MUTE, "Toggle mute"},
    {IDM_PRESETS_MENU, "Effect presets menu"},
    {IDM_PREV_EFFECT, "Previous effect parameter"},
    {IDM_NEXT_EFFECT, "Next effect parameter"},
    {IDM_DEVICE_MENU, "Audio device menu"},
    {IDM_SHUFFLE, "Toggle shuffle"},
    {IDM_JUMP_TO_TIME, "Jump to time"},
    {IDM_PREVIOUS, "Previous track"},
    {IDM_PLAY, "Play"},
    {IDM_PAUSE, "Pause"},
    {IDM_STOP, "Stop"},
    {IDM_NEXT, "Next track"},
    {IDM_ADD_BOOKMARK, "Add bookmark"},
    {IDM_PREV_SEEK_UNIT, "Decrease seek unit"},
    {IDM_NEXT_SEEK_UNIT, "Increase seek unit"},
    // accelerators
    {IDM_OPEN, "Open file"},
    {IDM_ADD_FOLDER, "Add folder"},
    {IDM_PLAYLIST, "Playlist"},
    {IDM_OPEN_URL, "Open URL"},
    {IDM_YOUTUBE, "YouTube"},
    {IDM_RADIO, "Radio"},
    {IDM_ADD_TO_FAVORITES, "Add stream to favorites"},
    {IDM_PODCASTS, "Podcasts"},
    {IDM_SCHEDULE, "Schedule"},
    {IDM_HIDE_TO_TRAY, "Hide to tray"},
    {IDM_SONG_HISTORY, "Song history"},
    {IDM_PASTE, "Paste from clipboard"},
    {IDM_OPTIONS, "Options"},
    {IDM_BOOKMARKS, "Bookmarks manager"},
    {IDM_PLAY_PAUSE, "Play/Pause"},
    {IDM_BEGINNING, "Beginning of track"},
    {IDM_SEEK_BACKWARD, "Seek backward"},
    {IDM_SEEK_FORWARD, "Seek forward"},
    {IDM_EFFECT_UP, "Increase current parameter"},
    {IDM_EFFECT_DOWN, "Decrease current parameter"},
    {IDM_VOLUME_UP, "Volume up"},
    {IDM_VOLUME_DOWN, "Volume down"},
    {IDM_EFFECT_RESET, "Reset effect to default"},
    {IDM_EFFECT_MIN, "Set effect to minimum"},
    {IDM_EFFECT_MAX, "Set effect to maximum"},
    {IDM_SPEAK_ELAPSED, "Speak elapsed time"},
    {IDM_SPEAK_REMAINING, "Speak remaining time"},
    {IDM_SPEAK_TOTAL, "Speak total duration"},
    {IDM_TOGGLE_VOLUME, "Toggle Volume"},
    {IDM_TOGGLE_PITCH, "Toggle Pitch"},
    {IDM_TOGGLE_TEMPO, "Toggle Tempo"},
    {IDM_TOGGLE_RATE, "Toggle Rate"},
    {IDM_TOGGLE_REVERB, "Cycle Reverb algorithm"},
    {IDM_TOGGLE_ECHO, "Toggle Echo"},
    {IDM_TOGGLE_EQ, "Toggle Equalizer"},
    {IDM_TOGGLE_COMPRESSOR, "Toggle Compressor"},
    {IDM_TOGGLE_STEREO_WIDTH, "Toggle Stereo Width"},
    {IDM_TOGGLE_CENTER_CANCEL, "Toggle Center Cancel"},
    {IDM_TOGGLE_CONVOLUTION, "Toggle Convolution Reverb"},
    {IDM_TOGGLE_3D_AUDIO, "Toggle 3D Audio"},
    {IDM_SPEAK_TITLE, "Speak title tag"},
    {IDM_SPEAK_ARTIST, "Speak artist tag"},
    {IDM_SPEAK_ALBUM, "Speak album tag"},
    {IDM_SPEAK_YEAR, "Speak year tag"},
    {IDM_SPEAK_TRACK, "Speak track number tag"},
    {IDM_SPEAK_GENRE, "Speak genre tag"},
    {IDM_SPEAK_COMMENT, "Speak comment tag"},
    {IDM_SPEAK_FORMAT, "Speak bitrate tag"},
    {IDM_SPEAK_DURATION, "Speak duration tag"},
    {IDM_SPEAK_FILENAME, "Speak filename"},
    {IDM_SHOW_TITLE, "Show title in window"},
    {IDM_SHOW_ARTIST, "Show artist in window"},
    {IDM_SHOW_ALBUM, "Show album in window"},
    {IDM_SHOW_YEAR, "Show year in window"},
    {IDM_SHOW_TRACK, "Show track number in window"},
    {IDM_SHOW_GENRE, "Show genre in window"},
    {IDM_SHOW_COMMENT, "Show comment in window"},
    {IDM_SHOW_BITRATE, "Show bitrate in window"},
    {IDM_SHOW_DURATION, "Show duration in window"},
    {IDM_SHOW_FILENAME, "Show filename in window"},
    {IDM_FULLSCREEN, "Toggle fullscreen"},
    {IDM_CYCLE_AUDIO_TRACK, "Cycle audio track"},
    {IDM_SCREENSHOT, "Take screenshot"},
    {IDM_MANUAL, "Open manual"},
    {IDM_KEYBOARD_HELP, "Toggle keyboard help"},
};

// Keys of the shortcut tables that are named by a word of the string table, not by what they
// type.
struct NamedKey {
  int scanCode;
  const char* key;
};

// UsKeyName checks these before the digit, function-key and letter rules. A scan code listed here
// gets its translated word, not a character.
constexpr NamedKey kNamedKeys[] = {
    {kScanEscape, "KEY_ESCAPE"},        {kScanMinus, "KEY_MINUS"},
    {kScanEquals, "KEY_EQUALS"},        {kScanBackspace, "KEY_BACKSPACE"},
    {kScanLeftBracket, "KEY_LEFT_BRACKET"}, {kScanRightBracket, "KEY_RIGHT_BRACKET"},
    {kScanComma, "KEY_COMMA"},          {kScanPeriod, "KEY_PERIOD"},
    {kScanSpace, "KEY_SPACE"},          {kScanHome, "KEY_HOME"},
    {kScanEnd, "KEY_END"},              {kScanUp, "KEY_UP"},
    {kScanDown, "KEY_DOWN"},            {kScanLeft, "KEY_LEFT"},
    {kScanRight, "KEY_RIGHT"},
};

// The letters of the US layout's rows, by scan code.
constexpr struct {
  // Scan code of the row's first letter; each later letter is one code further. For example 0x1E +
  // 3 is "F".
  int first;
  const char* letters;
} kLetterRows[] = {{0x10, "QWERTYUIOP"}, {0x1E, "ASDFGHJKL"}, {0x2C, "ZXCVBNM"}};

std::string UsKeyName(int scanCode) {
  for (const NamedKey& named : kNamedKeys) {
    if (named.scanCode == scanCode) return TrUtf8(named.key);
  }
  // Digits by their offset from kScan1: kScan1 + 2 gives "3". kScan0 is matched alone because '0'
  // does not follow '9' in character order.
  if (scanCode >= kScan1 && scanCode < kScan0) return std::string(1, char('1' + scanCode - kScan1));
  if (scanCode == kScan0) return "0";
  // F1 to F10 by offset from kScanF1: kScanF1 + 4 gives "F5". F11 and F12 are matched by their own
  // constants.
  if (scanCode >= kScanF1 && scanCode < kScanF1 + 10) return "F" + std::to_string(scanCode - kScanF1 + 1);
  if (scanCode == kScanF11) return "F11";
  if (scanCode == kScanF12) return "F12";
  for (const auto& row : kLetterRows) {
    const int index = scanCode - row.first;
    // The row's length bounds the index. 0x26 is index 8 of the row at 0x1E, giving "L". 0x27 is
    // past that row and before the next, so no row takes it.
    if (index >= 0 && index < static_cast<int>(std::char_traits<char>::length(row.letters))) {
      return std::string(1, row.letters[index]);
    }
  }
  // A key with no US name is shown as "?".
  return "?";
}

}  // namespace

// Linear search; null when no row has the command.
const char* CommandDescriptionKey(int command) {
  for (const Description& row : kDescriptions) {
    if (row.command == command) return row.text;
  }
  return nullptr;
}

std::string ShortcutText(int modifiers, int scanCode) {
  // Names the key by its US place through UsKeyName, not by the current layout as DescribeKey
  // does. Alt is never shown, and each masked bit converts to true when set.
  return ModifierPrefix(modifiers & kModCtrl, modifiers & kModShift, false) + UsKeyName(scanCode);
}

std::string ModifierPrefix(bool ctrl, bool shift, bool alt) {
  std::string prefix;
  if (ctrl) prefix += TrUtf8("KEY_MOD_CTRL") + "+";
  if (shift) prefix += TrUtf8("KEY_MOD_SHIFT") + "+";
  if (alt) prefix += TrUtf8("KEY_MOD_ALT") + "+";
  return prefix;
}

std::string DescribeKey(int scanCode, bool ctrl, bool shift, bool alt) {
  // Named by the current layout; with no display or no symbol the name is empty and becomes "?".
  std::string name = KeyNameOfScanCode(scanCode);
  if (name.empty()) name = "?";
  const int modifiers = (ctrl ? kModCtrl : 0) | (shift ? kModShift : 0);
  int command = 0;
  // The single-key table is consulted only with no modifier down, as the main window does.
  if (!ctrl && !shift && !alt) command = FindSingleKeyCommand(scanCode);
  // Alt excludes every command. A bare key with no single-key command is still looked up as an
  // accelerator with modifiers 0. For example Ctrl+Shift passes kModCtrl | kModShift.
  if (command == 0 && !alt) command = FindAcceleratorCommand(modifiers, scanCode);
  // A command found in the key tables but missing from kDescriptions also gives "no action
  // assigned".
  const char* text = command ? CommandDescriptionKey(command) : nullptr;
  return ModifierPrefix(ctrl, shift, alt) + name + " : " + TrUtf8(text ? text : "no action assigned");
}
