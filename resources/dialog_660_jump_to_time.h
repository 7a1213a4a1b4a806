/*
 * A constant template for the Jump to Time prompt, with one row per control.
 */
#pragma once
// Dialog 660, Jump to Time: a label, the time field and OK / Cancel.
#include "resources/dialog_template.h"

inline constexpr int IDD_JUMP_TO_TIME = 660;
inline constexpr int IDC_JUMP_TO_TIME_EDIT = 661;

// The buttons sit right-aligned under the edit. OK spans 87 to 137 and Cancel spans 143 to 193,
// which is where the 7 + 186 edit ends, seven short of the 200-wide dialog.
inline constexpr ControlTemplate kJumpToTimeControls[] = {
    {kNoControlId, ControlClass::Static, 7, 7, 186, 10, kStyleNone,
     "Enter &time (mm:ss or hh:mm:ss):"},
    {IDC_JUMP_TO_TIME_EDIT, ControlClass::Edit, 7, 20, 186, 14, kStyleNone, nullptr},
    {IDOK, ControlClass::Button, 87, 49, 50, 14, kDefaultButton, "OK"},
    {IDCANCEL, ControlClass::Button, 143, 49, 50, 14, kStyleNone, "Cancel"},
};

inline constexpr DialogTemplate kJumpToTimeDialog = {
    IDD_JUMP_TO_TIME, "Jump to Time", 200, 70, kDialogFixed, kJumpToTimeControls};
