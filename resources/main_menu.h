/*
 * The menu bar is a flat list of rows rather than a tree. A PopupBegin row opens a submenu, every
 * row after it belongs to that submenu, and the matching PopupEnd row closes it. Popups can nest,
 * as Recent Files does inside File. Whoever builds the menu must keep a stack of open popups while
 * reading the rows in order.
 */
#pragma once
// Menu 100, the main window's menu bar, as data: rows in order, popups opened and closed by
// their own rows. Texts are the English keys that the translation looks up.
#include "resources/command_ids.h"

// Each PopupBegin needs exactly one PopupEnd after it. The table below has five of each: File,
// Recent Files, Playback, Video and Help.
enum class MenuRowKind { Item, Separator, PopupBegin, PopupEnd };

struct MenuRow {
  MenuRowKind kind;
  // For a PopupBegin or Item row, this is the English key. "&" marks the mnemonic, and the part
  // after "\t" is the shortcut shown at the right of the item. Separator and PopupEnd rows carry
  // nullptr here.
  const char* text;
  // This is the command sent when the item is chosen. It is 0 for popup rows, separators and the
  // "(Empty)" placeholder.
  int id;
};

// A shortcut shown after "\t" is only text. The keys themselves are bound in
// resources/key_tables.h: chords such as Ctrl+O go in kAccelerators, and single letters such as X
// for Play go in kSingleKeys. Alt+F4 for Exit has no row there, because no accelerator takes Alt.
// The top level holds four popups, and only File nests a fifth.
inline constexpr MenuRow kMainMenu[] = {
    {MenuRowKind::PopupBegin, "&File", 0},
    {MenuRowKind::Item, "&Open...\tCtrl+O", IDM_OPEN},
    {MenuRowKind::Item, "Add &Folder...\tCtrl+Shift+O", IDM_ADD_FOLDER},
    {MenuRowKind::Item, "&Playlist...\tCtrl+P", IDM_PLAYLIST},
    {MenuRowKind::Item, "Open &URL...\tCtrl+U", IDM_OPEN_URL},
    {MenuRowKind::Item, "Paste from clip&board\tCtrl+V", IDM_PASTE},
    {MenuRowKind::Item, "&YouTube...\tCtrl+Y", IDM_YOUTUBE},
    {MenuRowKind::Item, "&Radio...\tCtrl+R", IDM_RADIO},
    {MenuRowKind::Item, "&Add Stream to Favorites...\tCtrl+D", IDM_ADD_TO_FAVORITES},
    {MenuRowKind::Item, "&Podcasts...\tCtrl+Shift+P", IDM_PODCASTS},
    {MenuRowKind::Item, "&Schedule...\tCtrl+S", IDM_SCHEDULE},
    {MenuRowKind::Item, "Song &History...\tCtrl+Shift+H", IDM_SONG_HISTORY},
    {MenuRowKind::Separator, nullptr, 0},
    {MenuRowKind::PopupBegin, "Recent &Files", 0},
    {MenuRowKind::Item, "(Empty)", 0},
    {MenuRowKind::PopupEnd, nullptr, 0},
    {MenuRowKind::Separator, nullptr, 0},
    {MenuRowKind::Item, "&Hide to Tray\tCtrl+H", IDM_HIDE_TO_TRAY},
    {MenuRowKind::Separator, nullptr, 0},
    {MenuRowKind::Item, "O&ptions...\tCtrl+,", IDM_OPTIONS},
    {MenuRowKind::Separator, nullptr, 0},
    {MenuRowKind::Item, "E&xit\tAlt+F4", IDM_EXIT},
    {MenuRowKind::PopupEnd, nullptr, 0},

    {MenuRowKind::PopupBegin, "&Playback", 0},
    {MenuRowKind::Item, "&Play\tX", IDM_PLAY},
    {MenuRowKind::Item, "Pa&use\tC", IDM_PAUSE},
    {MenuRowKind::Item, "Play/Pause\tSpace", IDM_PLAY_PAUSE},
    {MenuRowKind::Item, "&Stop\tV", IDM_STOP},
    {MenuRowKind::Separator, nullptr, 0},
    {MenuRowKind::Item, "P&revious\tZ", IDM_PREVIOUS},
    {MenuRowKind::Item, "&Next\tB", IDM_NEXT},
    {MenuRowKind::Separator, nullptr, 0},
    {MenuRowKind::Item, "S&huffle\tH", IDM_SHUFFLE},
    {MenuRowKind::Item, "R&epeat\tE", IDM_REPEAT},
    {MenuRowKind::Separator, nullptr, 0},
    {MenuRowKind::Item, "Seek &Backward\tLeft", IDM_SEEK_BACKWARD},
    {MenuRowKind::Item, "Seek &Forward\tRight", IDM_SEEK_FORWARD},
    {MenuRowKind::Item, "&Beginning\tHome", IDM_BEGINNING},
    {MenuRowKind::Item, "&Jump to Time...\tJ", IDM_JUMP_TO_TIME},
    {MenuRowKind::Separator, nullptr, 0},
    {MenuRowKind::Item, "Volume &Up\tUp", IDM_VOLUME_UP},
    {MenuRowKind::Item, "Volume &Down\tDown", IDM_VOLUME_DOWN},
    {MenuRowKind::Separator, nullptr, 0},
    {MenuRowKind::Item, "Speak &Elapsed\tCtrl+Shift+E", IDM_SPEAK_ELAPSED},
    {MenuRowKind::Item, "Speak &Remaining\tCtrl+Shift+R", IDM_SPEAK_REMAINING},
    {MenuRowKind::Item, "Speak &Total\tCtrl+Shift+T", IDM_SPEAK_TOTAL},
    {MenuRowKind::PopupEnd, nullptr, 0},

    {MenuRowKind::PopupBegin, "&Video", 0},
    {MenuRowKind::Item, "&Fullscreen\tF11", IDM_FULLSCREEN},
    {MenuRowKind::Separator, nullptr, 0},
    {MenuRowKind::Item, "Cycle &Subtitles", IDM_CYCLE_SUBTITLES},
    {MenuRowKind::Item, "&Load Subtitle File...", IDM_LOAD_SUBTITLES},
    {MenuRowKind::Item, "Subtitles &Off", IDM_SUBTITLES_OFF},
    {MenuRowKind::Separator, nullptr, 0},
    {MenuRowKind::Item, "Cycle &Audio Track", IDM_CYCLE_AUDIO_TRACK},
    {MenuRowKind::Separator, nullptr, 0},
    {MenuRowKind::Item, "Cycle Aspect &Ratio", IDM_CYCLE_ASPECT},
    {MenuRowKind::Separator, nullptr, 0},
    {MenuRowKind::Item, "Take Scr&eenshot", IDM_SCREENSHOT},
    {MenuRowKind::PopupEnd, nullptr, 0},

    {MenuRowKind::PopupBegin, "&Help", 0},
    {MenuRowKind::Item, "&Manual\tF1", IDM_MANUAL},
    {MenuRowKind::Item, "&Readme", IDM_README},
    {MenuRowKind::Item, "Check for &Updates...", IDM_CHECK_UPDATES},
    {MenuRowKind::Separator, nullptr, 0},
    {MenuRowKind::Item, "&Loaded Plugins...", IDM_LOADED_PLUGINS},
    {MenuRowKind::Separator, nullptr, 0},
    {MenuRowKind::Item, "&Test YouTube playback", IDM_TEST_YOUTUBE},
    {MenuRowKind::Item, "C&lear YouTube cache...", IDM_CLEAR_YOUTUBE_CACHE},
    {MenuRowKind::Separator, nullptr, 0},
    {MenuRowKind::Item, "Audit dialog &layout...", IDM_AUDIT_LAYOUT},
    {MenuRowKind::PopupEnd, nullptr, 0},
};
