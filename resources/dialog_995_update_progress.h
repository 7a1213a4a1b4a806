#pragma once
// Dialog 995, Downloading Update (modeless): the download's state, which also names the bar for
// the screen reader, the progress bar and Cancel.
#include "resources/dialog_template.h"

inline constexpr int IDD_UPDATE_PROGRESS = 995;
inline constexpr int IDC_UPDATE_PROGRESS_BAR = 996;
inline constexpr int IDC_UPDATE_PROGRESS_TEXT = 997;

inline constexpr ControlTemplate kUpdateProgressControls[] = {
    {IDC_UPDATE_PROGRESS_TEXT, ControlClass::Static, 7, 7, 236, 10, kStyleNone,
     "Preparing download..."},
    {IDC_UPDATE_PROGRESS_BAR, ControlClass::Progress, 7, 20, 236, 12, kStyleNone, nullptr},
    {IDCANCEL, ControlClass::Button, 193, 49, 50, 14, kStyleNone, "Cancel"},
};

inline constexpr DialogTemplate kUpdateProgressDialog = {
    IDD_UPDATE_PROGRESS, "Downloading Update", 250, 70, kDialogFixed, kUpdateProgressControls};
