#pragma once
// Accelerator table 300 and the single-key shortcuts.
//
// Accelerators name the key by its place on a US keyboard as a PC scan code, never by the
// character it types: the number row, comma, minus and equals then keep their meaning on any
// layout, and Shift+1 stays Shift+1 where the layout turns it into another symbol. Under X11 a
// key's hardware keycode minus 8 is its PC scan code; keys beyond the typing block (arrows,
// Home, End, function keys) carry the extended scan codes that evdev gives them.
#include "resources/command_ids.h"

enum KeyModifier : int {
  kModNone = 0,
  kModCtrl = 1,
  kModShift = 2,
};

// PC scan codes (set 1) of the keys used below, as evdev numbers them.
enum ScanCode : int {
  kScanEscape = 0x01,
  kScan1 = 0x02,  // 1..9 are 0x02..0x0A, 0 is 0x0B
  kScan0 = 0x0B,
  kScanMinus = 0x0C,
  kScanEquals = 0x0D,
  kScanBackspace = 0x0E,
  kScanE = 0x12,
  kScanR = 0x13,
  kScanT = 0x14,
  kScanY = 0x15,
  kScanU = 0x16,
  kScanO = 0x18,
  kScanP = 0x19,
  kScanLeftBracket = 0x1A,
  kScanRightBracket = 0x1B,
  kScanA = 0x1E,
  kScanS = 0x1F,
  kScanD = 0x20,
  kScanH = 0x23,
  kScanJ = 0x24,
  kScanZ = 0x2C,
  kScanX = 0x2D,
  kScanC = 0x2E,
  kScanV = 0x2F,
  kScanB = 0x30,
  kScanM = 0x32,
  kScanComma = 0x33,
  kScanPeriod = 0x34,
  kScanSpace = 0x39,
  kScanF1 = 0x3B,
  kScanF11 = 0x57,
  kScanF12 = 0x58,
  kScanHome = 0x66,
  kScanUp = 0x67,
  kScanLeft = 0x69,
  kScanRight = 0x6A,
  kScanEnd = 0x6B,
  kScanDown = 0x6C,
};

struct AcceleratorRow {
  int modifiers;  // KeyModifier bits; Alt is never part of an accelerator
  int scanCode;
  int command;
};

// Table 300: 65 rows.
inline constexpr AcceleratorRow kAccelerators[] = {
    {kModCtrl, kScanO, IDM_OPEN},
    {kModCtrl | kModShift, kScanO, IDM_ADD_FOLDER},
    {kModCtrl, kScanP, IDM_PLAYLIST},
    {kModCtrl, kScanU, IDM_OPEN_URL},
    {kModCtrl, kScanY, IDM_YOUTUBE},
    {kModCtrl, kScanR, IDM_RADIO},
    {kModCtrl, kScanD, IDM_ADD_TO_FAVORITES},
    {kModCtrl | kModShift, kScanP, IDM_PODCASTS},
    {kModCtrl, kScanS, IDM_SCHEDULE},
    {kModCtrl, kScanH, IDM_HIDE_TO_TRAY},
    {kModCtrl | kModShift, kScanH, IDM_SONG_HISTORY},
    {kModCtrl, kScanComma, IDM_OPTIONS},
    {kModNone, kScanSpace, IDM_PLAY_PAUSE},
    {kModNone, kScanLeft, IDM_SEEK_BACKWARD},
    {kModNone, kScanRight, IDM_SEEK_FORWARD},
    {kModNone, kScanUp, IDM_EFFECT_UP},
    {kModNone, kScanDown, IDM_EFFECT_DOWN},
    {kModCtrl, kScanUp, IDM_VOLUME_UP},
    {kModCtrl, kScanDown, IDM_VOLUME_DOWN},
    {kModCtrl | kModShift, kScanE, IDM_SPEAK_ELAPSED},
    {kModCtrl | kModShift, kScanR, IDM_SPEAK_REMAINING},
    {kModCtrl | kModShift, kScanT, IDM_SPEAK_TOTAL},
    {kModNone, kScanHome, IDM_BEGINNING},
    {kModCtrl, kScanM, IDM_BOOKMARKS},
    {kModNone, kScanBackspace, IDM_EFFECT_RESET},
    {kModCtrl, kScanHome, IDM_EFFECT_MIN},
    {kModCtrl, kScanEnd, IDM_EFFECT_MAX},
    {kModNone, kScanF1, IDM_MANUAL},
    {kModNone, kScanF12, IDM_KEYBOARD_HELP},
    {kModCtrl, kScanV, IDM_PASTE},
    {kModNone, kScanF11, IDM_FULLSCREEN},
    {kModCtrl | kModShift, kScanA, IDM_CYCLE_AUDIO_TRACK},
    {kModCtrl | kModShift, kScanS, IDM_SCREENSHOT},
    {kModCtrl, kScan1 + 0, IDM_TOGGLE_VOLUME},
    {kModCtrl, kScan1 + 1, IDM_TOGGLE_PITCH},
    {kModCtrl, kScan1 + 2, IDM_TOGGLE_TEMPO},
    {kModCtrl, kScan1 + 3, IDM_TOGGLE_RATE},
    {kModCtrl, kScan1 + 4, IDM_TOGGLE_REVERB},
    {kModCtrl, kScan1 + 5, IDM_TOGGLE_ECHO},
    {kModCtrl, kScan1 + 6, IDM_TOGGLE_EQ},
    {kModCtrl, kScan1 + 7, IDM_TOGGLE_COMPRESSOR},
    {kModCtrl, kScan1 + 8, IDM_TOGGLE_STEREO_WIDTH},
    {kModCtrl, kScan0, IDM_TOGGLE_CENTER_CANCEL},
    {kModCtrl, kScanMinus, IDM_TOGGLE_CONVOLUTION},
    {kModCtrl, kScanEquals, IDM_TOGGLE_3D_AUDIO},
    {kModNone, kScan1 + 0, IDM_SPEAK_TITLE},
    {kModNone, kScan1 + 1, IDM_SPEAK_ARTIST},
    {kModNone, kScan1 + 2, IDM_SPEAK_ALBUM},
    {kModNone, kScan1 + 3, IDM_SPEAK_YEAR},
    {kModNone, kScan1 + 4, IDM_SPEAK_TRACK},
    {kModNone, kScan1 + 5, IDM_SPEAK_GENRE},
    {kModNone, kScan1 + 6, IDM_SPEAK_COMMENT},
    {kModNone, kScan1 + 7, IDM_SPEAK_FORMAT},
    {kModNone, kScan1 + 8, IDM_SPEAK_DURATION},
    {kModNone, kScan0, IDM_SPEAK_FILENAME},
    {kModShift, kScan1 + 0, IDM_SHOW_TITLE},
    {kModShift, kScan1 + 1, IDM_SHOW_ARTIST},
    {kModShift, kScan1 + 2, IDM_SHOW_ALBUM},
    {kModShift, kScan1 + 3, IDM_SHOW_YEAR},
    {kModShift, kScan1 + 4, IDM_SHOW_TRACK},
    {kModShift, kScan1 + 5, IDM_SHOW_GENRE},
    {kModShift, kScan1 + 6, IDM_SHOW_COMMENT},
    {kModShift, kScan1 + 7, IDM_SHOW_BITRATE},
    {kModShift, kScan1 + 8, IDM_SHOW_DURATION},
    {kModShift, kScan0, IDM_SHOW_FILENAME},
};

struct SingleKeyRow {
  int scanCode;
  int command;
};

// Shortcuts of one key, taken only when neither Ctrl, Alt nor Shift is down.
inline constexpr SingleKeyRow kSingleKeys[] = {
    {kScanE, IDM_REPEAT},           {kScanR, IDM_TOGGLE_RECORDING},
    {kScanU, IDM_MUTE},             {kScanP, IDM_PRESETS_MENU},
    {kScanLeftBracket, IDM_PREV_EFFECT}, {kScanRightBracket, IDM_NEXT_EFFECT},
    {kScanA, IDM_DEVICE_MENU},      {kScanH, IDM_SHUFFLE},
    {kScanJ, IDM_JUMP_TO_TIME},     {kScanZ, IDM_PREVIOUS},
    {kScanX, IDM_PLAY},             {kScanC, IDM_PAUSE},
    {kScanV, IDM_STOP},             {kScanB, IDM_NEXT},
    {kScanM, IDM_ADD_BOOKMARK},     {kScanComma, IDM_PREV_SEEK_UNIT},
    {kScanPeriod, IDM_NEXT_SEEK_UNIT},
};
