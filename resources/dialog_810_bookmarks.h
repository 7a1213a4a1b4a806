#pragma once
// Dialog 810, Bookmarks: a choice between the current file's bookmarks and all of them, and the
// list, which takes Enter (jump), Delete (remove) and Escape (close) itself; the note saying so
// describes the list, which the controller names after the dialog.
#include "resources/dialog_template.h"

inline constexpr int IDD_BOOKMARKS = 810;
inline constexpr int IDC_BOOKMARK_LIST = 811;
inline constexpr int IDC_BOOKMARK_FILTER = 812;

inline constexpr ControlTemplate kBookmarksControls[] = {
    {kNoControlId, ControlClass::Static, 7, 10, 31, 10, kStyleNone, "&Show:"},
    {IDC_BOOKMARK_FILTER, ControlClass::ComboBox, 40, 8, 120, 60, kDropDownList, nullptr},
    {kNoControlId, ControlClass::Static, 165, 10, 178, 10, kNote,
     "Enter = jump, Delete = remove, Escape = close"},
    {IDC_BOOKMARK_LIST, ControlClass::ListBox, 7, 26, 336, 198, kVirtualList, nullptr},
    {IDCANCEL, ControlClass::Button, 293, 230, 50, 14, kStyleNone, "Close"},
};

inline constexpr DialogTemplate kBookmarksDialog = {IDD_BOOKMARKS,    "Bookmarks",       350, 250,
                                                    kDialogResizable, kBookmarksControls};
