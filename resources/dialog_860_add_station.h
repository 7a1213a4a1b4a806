/*
 * A constant template for the station prompt. The labels end at 7 + 64 = 71 and both edits start
 * at 73, so the fields form one column.
 */
#pragma once
// Dialog 860, Add Radio Station, also used as Edit Station: a name and a stream URL.
#include "resources/dialog_template.h"

inline constexpr int IDD_ADD_STATION = 860;
inline constexpr int IDC_STATION_NAME = 861;
inline constexpr int IDC_STATION_URL = 862;

// The example note sits under the URL edit at the same x of 73. Cancel's right edge, 223 + 50 =
// 273, matches the edits' 73 + 200, which leaves seven to the edge of the 280-wide dialog.
inline constexpr ControlTemplate kAddStationControls[] = {
    {kNoControlId, ControlClass::Static, 7, 12, 64, 10, kStyleNone, "Station &name:"},
    {IDC_STATION_NAME, ControlClass::Edit, 73, 10, 200, 14, kStyleNone, nullptr},
    {kNoControlId, ControlClass::Static, 7, 32, 64, 10, kStyleNone, "Stream &URL:"},
    {IDC_STATION_URL, ControlClass::Edit, 73, 30, 200, 14, kStyleNone, nullptr},
    {kNoControlId, ControlClass::Static, 73, 48, 200, 10, kNote,
     "(e.g., http://example.com:8000/radio.mp3)"},
    {IDOK, ControlClass::Button, 169, 68, 50, 14, kDefaultButton, "OK"},
    {IDCANCEL, ControlClass::Button, 223, 68, 50, 14, kStyleNone, "Cancel"},
};

inline constexpr DialogTemplate kAddStationDialog = {IDD_ADD_STATION, "Add Radio Station", 280, 90,
                                                     kDialogFixed, kAddStationControls};
