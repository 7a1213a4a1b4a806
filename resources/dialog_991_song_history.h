#pragma once
// Dialog 991, Song History: the titles captured from stream metadata with their times, Copy,
// Clear and the default Close button.
#include "resources/dialog_template.h"

inline constexpr int IDD_SONG_HISTORY = 991;
inline constexpr int IDC_SONG_HISTORY_LIST = 992;
inline constexpr int IDC_SONG_HISTORY_COPY = 993;
inline constexpr int IDC_SONG_HISTORY_CLEAR = 994;

inline constexpr ControlTemplate kSongHistoryControls[] = {
    {kNoControlId, ControlClass::Static, 7, 8, 320, 10, kStyleNone,
     "Recent songs captured from stream metadata (Ctrl+C to copy):"},
    {IDC_SONG_HISTORY_LIST, ControlClass::ListBox, 7, 22, 386, 210, kVirtualList, nullptr},
    {IDC_SONG_HISTORY_COPY, ControlClass::Button, 7, 238, 50, 14, kStyleNone, "&Copy"},
    {IDC_SONG_HISTORY_CLEAR, ControlClass::Button, 62, 238, 50, 14, kStyleNone, "C&lear"},
    {IDCANCEL, ControlClass::Button, 343, 238, 50, 14, kDefaultButton, "Close"},
};

inline constexpr DialogTemplate kSongHistoryDialog = {
    IDD_SONG_HISTORY, "Song History", 400, 260, kDialogResizable, kSongHistoryControls};
