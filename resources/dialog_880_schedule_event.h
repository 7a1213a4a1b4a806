/*
 * A constant template for the scheduled-event form. Its rows sit 20 apart, with labels from y 12
 * to 132, fields from y 10 to 130, the check box at 152, and OK and Cancel at 170. The file row
 * and the radio row take the same place, so the style flags decide which of the two a new dialog
 * shows. Control ids run from 881 to 895, and each value is used once.
 */
#pragma once
// Dialog 880, Add (or Edit) Scheduled Event: name, action, source; a file or folder with its two
// choosers, or a radio favourite, whichever the source shows; date and time pickers; repeat,
// duration in minutes, what the end stops, and whether the event is enabled.
#include "resources/dialog_template.h"

inline constexpr int IDD_SCHEDULE_EVENT = 880;
inline constexpr int IDC_EVENT_NAME = 881;
inline constexpr int IDC_EVENT_ACTION = 882;
inline constexpr int IDC_EVENT_SOURCE = 883;
inline constexpr int IDC_EVENT_FILE = 884;
inline constexpr int IDC_EVENT_BROWSE = 885;
inline constexpr int IDC_EVENT_RADIO = 886;
inline constexpr int IDC_EVENT_DATE = 887;
inline constexpr int IDC_EVENT_TIME = 888;
inline constexpr int IDC_EVENT_REPEAT = 889;
inline constexpr int IDC_EVENT_ENABLED = 890;
inline constexpr int IDC_EVENT_DURATION = 891;
inline constexpr int IDC_EVENT_STOP = 892;
// The ids are not in screen order: the folder chooser's id, 893, comes after the duration and stop
// ids, though the button sits in the file row.
inline constexpr int IDC_EVENT_BROWSE_FOLDER = 893;
inline constexpr int IDC_EVENT_FILE_LABEL = 894;
inline constexpr int IDC_EVENT_RADIO_LABEL = 895;

// On the file row, the edit spans 37 to 207, the "..." button 210 to 236 and "Folder..." 240 to
// 293. The radio label and combo take the same y of 70 to 72, with the combo spanning 35 to 273,
// but both start hidden, so the file chooser is what shows first.
inline constexpr ControlTemplate kScheduleEventControls[] = {
    {kNoControlId, ControlClass::Static, 7, 12, 40, 10, kStyleNone, "&Name:"},
    {IDC_EVENT_NAME, ControlClass::Edit, 49, 10, 244, 14, kStyleNone, nullptr},
    {kNoControlId, ControlClass::Static, 7, 32, 40, 10, kStyleNone, "&Action:"},
    {IDC_EVENT_ACTION, ControlClass::ComboBox, 49, 30, 100, 60, kDropDownList, nullptr},
    {kNoControlId, ControlClass::Static, 7, 52, 40, 10, kStyleNone, "&Source:"},
    {IDC_EVENT_SOURCE, ControlClass::ComboBox, 49, 50, 80, 60, kDropDownList, nullptr},
    {IDC_EVENT_FILE_LABEL, ControlClass::Static, 7, 72, 28, 10, kStyleNone, "&File:"},
    {IDC_EVENT_FILE, ControlClass::Edit, 37, 70, 170, 14, kStyleNone, nullptr},
    {IDC_EVENT_BROWSE, ControlClass::Button, 210, 70, 26, 14, kStyleNone, "..."},
    {IDC_EVENT_BROWSE_FOLDER, ControlClass::Button, 240, 70, 53, 14, kStyleNone, "F&older..."},
    {IDC_EVENT_RADIO_LABEL, ControlClass::Static, 7, 72, 27, 10, kHidden, "Ra&dio:"},
    {IDC_EVENT_RADIO, ControlClass::ComboBox, 35, 70, 238, 120, kDropDownList | kHidden, nullptr},
    {kNoControlId, ControlClass::Static, 7, 92, 27, 10, kStyleNone, "&Date:"},
    {IDC_EVENT_DATE, ControlClass::DatePicker, 35, 90, 100, 14, kStyleNone, nullptr},
    {kNoControlId, ControlClass::Static, 145, 92, 25, 10, kStyleNone, "&Time:"},
    {IDC_EVENT_TIME, ControlClass::TimePicker, 172, 90, 80, 14, kStyleNone, nullptr},
    {kNoControlId, ControlClass::Static, 7, 112, 40, 10, kStyleNone, "&Repeat:"},
    {IDC_EVENT_REPEAT, ControlClass::ComboBox, 49, 110, 100, 80, kDropDownList, nullptr},
    {kNoControlId, ControlClass::Static, 7, 132, 40, 10, kStyleNone, "D&uration:"},
    {IDC_EVENT_DURATION, ControlClass::Edit, 49, 130, 40, 14, kNumber, nullptr},
    {kNoControlId, ControlClass::Static, 93, 132, 87, 10, kNote, "minutes (0 = no limit)"},
    {kNoControlId, ControlClass::Static, 182, 132, 25, 10, kStyleNone, "S&top:"},
    {IDC_EVENT_STOP, ControlClass::ComboBox, 209, 130, 84, 60, kDropDownList, nullptr},
    {IDC_EVENT_ENABLED, ControlClass::Button, 7, 152, 60, 10, kCheckBox, "&Enabled"},
    {IDOK, ControlClass::Button, 189, 170, 50, 14, kDefaultButton, "OK"},
    {IDCANCEL, ControlClass::Button, 243, 170, 50, 14, kStyleNone, "Cancel"},
};

// The form is 300 by 190. Its rightmost controls (Folder..., Stop and Cancel) all end at 293,
// which leaves the same margin of seven as the left side.
inline constexpr DialogTemplate kScheduleEventDialog = {IDD_SCHEDULE_EVENT, "Add Scheduled Event",
                                                        300, 190, kDialogFixed,
                                                        kScheduleEventControls};
