/*
 * Declares the dialog's numbers and its constant template, which app/dialog_builder.h turns into
 * windows. The ten control rows are listed in creation order, and that order is also the tab
 * order: each label comes just before the field it names. OK and Cancel come last.
 */
#pragma once
// Dialog 970, Add Podcast: a feed URL, and a user name and password for its first fetch only.
#include "resources/dialog_template.h"

inline constexpr int IDD_ADD_PODCAST = 970;
inline constexpr int IDC_ADD_PODCAST_URL = 972;
inline constexpr int IDC_ADD_PODCAST_USER = 973;
inline constexpr int IDC_ADD_PODCAST_PASSWORD = 974;

// The URL field's right edge is 73 + 220 = 293, which leaves the same 7-unit margin as the left
// edge within the 300-unit width. The Username and Password pairs share one row at y 46 to 48.
inline constexpr ControlTemplate kAddPodcastControls[] = {
    {kNoControlId, ControlClass::Static, 7, 12, 64, 10, kStyleNone, "Feed &URL:"},
    {IDC_ADD_PODCAST_URL, ControlClass::Edit, 73, 10, 220, 14, kStyleNone, nullptr},
    {kNoControlId, ControlClass::Static, 73, 28, 220, 10, kNote,
     "(RSS feed URL, e.g., https://example.com/feed.xml)"},
    {kNoControlId, ControlClass::Static, 7, 48, 64, 10, kStyleNone, "&Username:"},
    {IDC_ADD_PODCAST_USER, ControlClass::Edit, 73, 46, 90, 14, kStyleNone, nullptr},
    {kNoControlId, ControlClass::Static, 168, 48, 50, 10, kStyleNone, "&Password:"},
    {IDC_ADD_PODCAST_PASSWORD, ControlClass::Edit, 221, 46, 72, 14, kPassword, nullptr},
    {kNoControlId, ControlClass::Static, 73, 64, 220, 10, kNote,
     "(Leave blank if feed doesn't require authentication)"},
    {IDOK, ControlClass::Button, 189, 80, 50, 14, kDefaultButton, "OK"},
    {IDCANCEL, ControlClass::Button, 243, 80, 50, 14, kStyleNone, "Cancel"},
};

// The dialog is fixed-size, 300 by 100 units. The lowest controls, OK and Cancel, end at 80 + 14 =
// 94.
inline constexpr DialogTemplate kAddPodcastDialog = {IDD_ADD_PODCAST, "Add Podcast", 300, 100,
                                                     kDialogFixed, kAddPodcastControls};
