#pragma once
// Dialog 910, the text viewer: one read-only multi-line edit and no buttons; the keyboard closes
// it. The caption "Tag" is replaced by the caller's caption when the dialog opens.
#include "resources/dialog_template.h"

inline constexpr int IDD_TEXT_VIEWER = 910;
inline constexpr int IDC_TEXT_VIEWER_EDIT = 911;

inline constexpr ControlTemplate kTextViewerControls[] = {
    {IDC_TEXT_VIEWER_EDIT, ControlClass::Edit, 7, 7, 286, 36, kMultiLine | kReadOnly, nullptr},
};

inline constexpr DialogTemplate kTextViewerDialog = {
    IDD_TEXT_VIEWER, "Tag", 300, 50, kDialogFixed, kTextViewerControls};
