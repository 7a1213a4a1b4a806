#pragma once
// Dialog 750, YouTube: a field for a search text or a pasted address, the results, and Load More,
// Download and Close. Modeless, beside the main window.
#include "resources/dialog_template.h"

inline constexpr int IDD_YOUTUBE = 750;
inline constexpr int IDC_YOUTUBE_QUERY = 751;
inline constexpr int IDC_YOUTUBE_RESULTS = 752;
inline constexpr int IDC_YOUTUBE_LOAD_MORE = 753;
inline constexpr int IDC_YOUTUBE_DOWNLOAD = 754;

inline constexpr ControlTemplate kYouTubeControls[] = {
    {kNoControlId, ControlClass::Static, 7, 10, 120, 10, kStyleNone, "&Search or paste URL:"},
    {IDC_YOUTUBE_QUERY, ControlClass::Edit, 7, 22, 336, 14, kStyleNone, nullptr},
    {kNoControlId, ControlClass::Static, 7, 42, 50, 10, kStyleNone, "&Results:"},
    {IDC_YOUTUBE_RESULTS, ControlClass::ListBox, 7, 54, 336, 200, kStyleNone, nullptr},
    {IDC_YOUTUBE_LOAD_MORE, ControlClass::Button, 7, 260, 72, 14, kDisabled, "&Load More"},
    {IDC_YOUTUBE_DOWNLOAD, ControlClass::Button, 83, 260, 70, 14, kStyleNone, "&Download"},
    {IDCANCEL, ControlClass::Button, 293, 260, 50, 14, kStyleNone, "Close"},
};

inline constexpr DialogTemplate kYouTubeDialog = {IDD_YOUTUBE, "YouTube", 350, 280, kDialogResizable,
                                                  kYouTubeControls};
