#pragma once
// Dialog 970, Add Podcast: a feed URL, and a user name and password for its first fetch only.
#include "resources/dialog_template.h"

inline constexpr int IDD_ADD_PODCAST = 970;
inline constexpr int IDC_ADD_PODCAST_URL = 972;
inline constexpr int IDC_ADD_PODCAST_USER = 973;
inline constexpr int IDC_ADD_PODCAST_PASSWORD = 974;

inline constexpr ControlTemplate kAddPodcastControls[] = {
    {kNoControlId, ControlClass::Static, 7, 12, 55, 10, kStyleNone, "Feed &URL:"},
    {IDC_ADD_PODCAST_URL, ControlClass::Edit, 65, 10, 228, 14, kStyleNone, nullptr},
    {kNoControlId, ControlClass::Static, 65, 28, 220, 10, kNote,
     "(RSS feed URL, e.g., https://example.com/feed.xml)"},
    {kNoControlId, ControlClass::Static, 7, 48, 55, 10, kStyleNone, "&Username:"},
    {IDC_ADD_PODCAST_USER, ControlClass::Edit, 65, 46, 100, 14, kStyleNone, nullptr},
    {kNoControlId, ControlClass::Static, 172, 48, 40, 10, kStyleNone, "&Password:"},
    {IDC_ADD_PODCAST_PASSWORD, ControlClass::Edit, 215, 46, 78, 14, kPassword, nullptr},
    {kNoControlId, ControlClass::Static, 65, 64, 220, 10, kNote,
     "(Leave blank if feed doesn't require authentication)"},
    {IDOK, ControlClass::Button, 189, 80, 50, 14, kDefaultButton, "OK"},
    {IDCANCEL, ControlClass::Button, 243, 80, 50, 14, kStyleNone, "Cancel"},
};

inline constexpr DialogTemplate kAddPodcastDialog = {IDD_ADD_PODCAST, "Add Podcast", 300, 100,
                                                     kDialogFixed, kAddPodcastControls};
