#pragma once
// Dialog 600, the global hotkey of the Options dialog: the action, the key combination captured
// by the hotkey control, OK / Cancel.
#include "resources/dialog_template.h"

inline constexpr int IDD_HOTKEY = 600;
inline constexpr int IDC_HOTKEY_KEY = 601;
inline constexpr int IDC_HOTKEY_ACTION = 602;

inline constexpr ControlTemplate kHotkeyControls[] = {
    {kNoControlId, ControlClass::Static, 7, 7, 40, 10, kStyleNone, "&Action:"},
    {IDC_HOTKEY_ACTION, ControlClass::ComboBox, 50, 5, 143, 120, kDropDownList, nullptr},
    {kNoControlId, ControlClass::Static, 7, 25, 40, 10, kStyleNone, "&Hotkey:"},
    {IDC_HOTKEY_KEY, ControlClass::Hotkey, 50, 23, 143, 14, kStyleNone, nullptr},
    {IDOK, ControlClass::Button, 87, 45, 50, 14, kDefaultButton, "OK"},
    {IDCANCEL, ControlClass::Button, 143, 45, 50, 14, kStyleNone, "Cancel"},
};

inline constexpr DialogTemplate kHotkeyDialog = {
    IDD_HOTKEY, "Assign Global Hotkey", 200, 66, kDialogFixed, kHotkeyControls};
