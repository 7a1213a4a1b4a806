#pragma once
// Dialog 870, Scheduler: the list of scheduled events, named by the label above it, which takes
// Enter (toggle), Delete (remove) and Escape (close) itself; Add, Edit and Close.
#include "resources/dialog_template.h"

inline constexpr int IDD_SCHEDULER = 870;
inline constexpr int IDC_SCHEDULE_LIST = 871;
inline constexpr int IDC_SCHEDULE_ADD = 872;
inline constexpr int IDC_SCHEDULE_EDIT = 873;

inline constexpr ControlTemplate kSchedulerControls[] = {
    {kNoControlId, ControlClass::Static, 7, 7, 366, 10, kStyleNone,
     "Scheduled events (Enter = toggle, Delete = remove, Escape = close):"},
    {IDC_SCHEDULE_LIST, ControlClass::ListBox, 7, 20, 366, 225, kVirtualList, nullptr},
    {IDC_SCHEDULE_ADD, ControlClass::Button, 7, 252, 50, 14, kStyleNone, "&Add..."},
    {IDC_SCHEDULE_EDIT, ControlClass::Button, 61, 252, 50, 14, kStyleNone, "&Edit..."},
    {IDCANCEL, ControlClass::Button, 323, 260, 50, 14, kStyleNone, "Close"},
};

inline constexpr DialogTemplate kSchedulerDialog = {IDD_SCHEDULER, "Scheduler",       380, 280,
                                                    kDialogResizable, kSchedulerControls};
