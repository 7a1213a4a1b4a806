/*
 * A constant template, 450 by 300, for the podcast window. The controls without the hidden flag
 * form the Subscriptions page, so that page shows first. Every Search page control carries the
 * hidden flag, because both pages draw over the same area below the tab strip, which spans y 7 to
 * 27. The tab strip and Close belong to neither page and stay visible.
 */
#pragma once
// Dialog 950, Podcasts: a Subscriptions page (the subscribed podcasts, the loaded feed's episodes
// with the focused one's description, Download, Download All, Export OPML, Refresh) and a Search
// page (the directory search, its results, Subscribe, Import OPML, Add URL) over one tab strip;
// the controller shows one page's controls at a time.
#include "resources/dialog_template.h"

// The ids run from 951 to 978 and leave some values unused (954, 959 and 970 to 974). Each value
// appears once.
inline constexpr int IDD_PODCASTS = 950;
inline constexpr int IDC_PODCAST_TABS = 951;
inline constexpr int IDC_PODCAST_SUBSCRIPTIONS = 952;
inline constexpr int IDC_PODCAST_EPISODES = 953;
inline constexpr int IDC_PODCAST_DESCRIPTION = 955;
inline constexpr int IDC_PODCAST_REFRESH = 956;
inline constexpr int IDC_PODCAST_TERM = 960;
inline constexpr int IDC_PODCAST_SEARCH = 961;
inline constexpr int IDC_PODCAST_RESULTS = 962;
inline constexpr int IDC_PODCAST_SUBSCRIBE = 963;
inline constexpr int IDC_PODCAST_ADD_URL = 964;
inline constexpr int IDC_PODCAST_SUBSCRIPTIONS_LABEL = 965;
inline constexpr int IDC_PODCAST_EPISODES_LABEL = 966;
inline constexpr int IDC_PODCAST_SUBSCRIPTIONS_NOTE = 967;
inline constexpr int IDC_PODCAST_TERM_LABEL = 968;
inline constexpr int IDC_PODCAST_RESULTS_NOTE = 969;
inline constexpr int IDC_PODCAST_DOWNLOAD = 975;
inline constexpr int IDC_PODCAST_IMPORT = 976;
inline constexpr int IDC_PODCAST_DOWNLOAD_ALL = 977;
inline constexpr int IDC_PODCAST_EXPORT = 978;
// Labels of the description box and the results list, which a screen reader names them by.
inline constexpr int IDC_PODCAST_DESCRIPTION_LABEL = 957;
inline constexpr int IDC_PODCAST_RESULTS_LABEL = 958;

// On the Subscriptions page, the subscription list spans x 14 to 154, and the episode list and
// description span 172 to 436. The button row at y 244 runs Download 162 to 218, Download All 222
// to 294, Export 298 to 382 and Refresh 386 to 436. The episode list is virtual and multi-select,
// while the subscription and search result lists are plain list boxes.
inline constexpr ControlTemplate kPodcastsControls[] = {
    {IDC_PODCAST_TABS, ControlClass::Tab, 7, 7, 436, 20, kStyleNone, nullptr},
    {IDC_PODCAST_SUBSCRIPTIONS_LABEL, ControlClass::Static, 14, 28, 55, 10, kStyleNone,
     "&Subscriptions:"},
    {IDC_PODCAST_SUBSCRIPTIONS, ControlClass::ListBox, 14, 40, 140, 200, kStyleNone, nullptr},
    {IDC_PODCAST_SUBSCRIPTIONS_NOTE, ControlClass::Static, 14, 246, 140, 28, kNote,
     "Enter = load/play, Delete = unsubscribe, F5 = refresh, Escape = close"},
    {IDC_PODCAST_EPISODES_LABEL, ControlClass::Static, 172, 28, 50, 10, kStyleNone, "&Episodes:"},
    {IDC_PODCAST_EPISODES, ControlClass::ListBox, 172, 40, 264, 120, kVirtualList | kMultiSelect,
     nullptr},
    {IDC_PODCAST_DESCRIPTION_LABEL, ControlClass::Static, 172, 164, 100, 10, kStyleNone,
     "Episode description"},
    {IDC_PODCAST_DESCRIPTION, ControlClass::Edit, 172, 174, 264, 66, kMultiLine | kReadOnly,
     nullptr},
    {IDC_PODCAST_DOWNLOAD, ControlClass::Button, 162, 244, 56, 14, kStyleNone, "&Download"},
    {IDC_PODCAST_DOWNLOAD_ALL, ControlClass::Button, 222, 244, 72, 14, kStyleNone,
     "Download &All"},
    {IDC_PODCAST_EXPORT, ControlClass::Button, 298, 244, 84, 14, kStyleNone, "&Export OPML..."},
    {IDC_PODCAST_REFRESH, ControlClass::Button, 386, 244, 50, 14, kStyleNone, "&Refresh"},
    {IDC_PODCAST_TERM_LABEL, ControlClass::Static, 14, 30, 78, 10, kHidden, "&Search iTunes:"},
    {IDC_PODCAST_TERM, ControlClass::Edit, 96, 28, 260, 14, kHidden, nullptr},
    {IDC_PODCAST_SEARCH, ControlClass::Button, 360, 27, 56, 14, kHidden, "&Search"},
    {IDC_PODCAST_RESULTS_LABEL, ControlClass::Static, 14, 46, 100, 10, kHidden, "Search results"},
    {IDC_PODCAST_RESULTS, ControlClass::ListBox, 14, 56, 402, 167, kHidden, nullptr},
    {IDC_PODCAST_RESULTS_NOTE, ControlClass::Static, 14, 228, 150, 10, kNote | kHidden,
     "Enter = preview, Escape = close"},
    {IDC_PODCAST_SUBSCRIBE, ControlClass::Button, 191, 226, 55, 14, kHidden, "S&ubscribe"},
    {IDC_PODCAST_IMPORT, ControlClass::Button, 250, 226, 84, 14, kHidden, "&Import OPML..."},
    {IDC_PODCAST_ADD_URL, ControlClass::Button, 338, 226, 78, 14, kHidden, "&Add URL..."},
    {IDCANCEL, ControlClass::Button, 386, 278, 50, 14, kStyleNone, "Close"},
};

// On the Search page, the term edit spans 96 to 356 and Search spans 360 to 416 at y 28. The
// results list spans 14 to 416 from y 56, and its buttons sit at y 226 and end at 416. Close ends
// at 436, level with Refresh, and sits at y 278 to 292 in the 300-high dialog.
inline constexpr DialogTemplate kPodcastsDialog = {IDD_PODCASTS, "Podcasts", 450, 300,
                                                   kDialogResizable, kPodcastsControls};
