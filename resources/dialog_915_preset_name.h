/*
 * A constant template for naming an effect preset, with one row per control.
 */
#pragma once
// Dialog 915, Save Effect Preset: a label, the name field and OK / Cancel.
#include "resources/dialog_template.h"

inline constexpr int IDD_PRESET_NAME = 915;
inline constexpr int IDC_PRESET_NAME_EDIT = 916;

// The edit spans 7 to 193. OK (87 to 137) and Cancel (143 to 193) sit at y 42, and their height of
// 14 ends at 56, seven short of the 63-high dialog.
inline constexpr ControlTemplate kPresetNameControls[] = {
    {kNoControlId, ControlClass::Static, 7, 7, 186, 10, kStyleNone, "Preset &name:"},
    {IDC_PRESET_NAME_EDIT, ControlClass::Edit, 7, 20, 186, 14, kStyleNone, nullptr},
    {IDOK, ControlClass::Button, 87, 42, 50, 14, kDefaultButton, "OK"},
    {IDCANCEL, ControlClass::Button, 143, 42, 50, 14, kStyleNone, "Cancel"},
};

inline constexpr DialogTemplate kPresetNameDialog = {
    IDD_PRESET_NAME, "Save Effect Preset", 200, 63, kDialogFixed, kPresetNameControls};
