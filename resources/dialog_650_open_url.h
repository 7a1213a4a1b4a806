/*
 * A constant template for the Open URL prompt, with one row per control.
 */
#pragma once
// Dialog 650, Open URL: a label, the address field and OK / Cancel.
#include "resources/dialog_template.h"

inline constexpr int IDD_OPEN_URL = 650;
inline constexpr int IDC_OPEN_URL_EDIT = 651;

// The margins match: the edit ends at 7 + 286 = 293 and Cancel at 243 + 50 = 293, which leaves
// seven to the edge of the 300-wide dialog, the same as the left margin.
inline constexpr ControlTemplate kOpenUrlControls[] = {
    {kNoControlId, ControlClass::Static, 7, 7, 286, 10, kStyleNone,
     "Enter stream &URL (http/https):"},
    {IDC_OPEN_URL_EDIT, ControlClass::Edit, 7, 20, 286, 14, kStyleNone, nullptr},
    {IDOK, ControlClass::Button, 187, 49, 50, 14, kDefaultButton, "OK"},
    {IDCANCEL, ControlClass::Button, 243, 49, 50, 14, kStyleNone, "Cancel"},
};

inline constexpr DialogTemplate kOpenUrlDialog = {
    IDD_OPEN_URL, "Open URL", 300, 70, kDialogFixed, kOpenUrlControls};
