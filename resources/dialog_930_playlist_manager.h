#pragma once
// Dialog 930, Playlist Manager: the playlist as a list with several rows selectable, the Save
// button and the note on the list's keys, which describes the list (the controller names the list
// after the dialog). The list takes its keys itself: Alt+Up and Alt+Down, Delete, Enter, Ctrl+A,
// Ctrl+V and Escape.
#include "resources/dialog_template.h"

inline constexpr int IDD_PLAYLIST_MANAGER = 930;
inline constexpr int IDC_PLAYLIST_LIST = 931;
inline constexpr int IDC_PLAYLIST_SAVE = 932;
inline constexpr int IDC_PLAYLIST_KEYS = 933;

inline constexpr ControlTemplate kPlaylistManagerControls[] = {
    {IDC_PLAYLIST_KEYS, ControlClass::Static, 73, 224, 270, 20, kNote,
     "Alt+Up/Down: Move  |  Delete: Remove  |  Enter: Play  |  Ctrl+V: Paste  |  Esc: Close"},
    {IDC_PLAYLIST_LIST, ControlClass::ListBox, 7, 7, 336, 210, kVirtualList | kMultiSelect,
     nullptr},
    {IDC_PLAYLIST_SAVE, ControlClass::Button, 7, 223, 62, 14, kStyleNone, "&Save..."},
};

inline constexpr DialogTemplate kPlaylistManagerDialog = {
    IDD_PLAYLIST_MANAGER, "Playlist Manager", 350, 250, kDialogResizable, kPlaylistManagerControls};
