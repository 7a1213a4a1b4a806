#pragma once
// Dialog 850, Internet Radio: a Favorites page (the saved stations, Add, Import, Export) and a
// Search page (source, term, country for radio-browser, the results, Add to Favorites) over one
// tab strip; the controller shows one page's controls at a time. Both lists are virtual, so a
// list of any length is filled and emptied at once; each list's note is its description.
#include "resources/dialog_template.h"

inline constexpr int IDD_RADIO = 850;
inline constexpr int IDC_RADIO_TABS = 851;
inline constexpr int IDC_RADIO_FAVORITES = 852;
inline constexpr int IDC_RADIO_ADD = 853;
inline constexpr int IDC_RADIO_IMPORT = 854;
inline constexpr int IDC_RADIO_TERM = 855;
inline constexpr int IDC_RADIO_SEARCH = 856;
inline constexpr int IDC_RADIO_RESULTS = 857;
inline constexpr int IDC_RADIO_ADD_RESULT = 858;
inline constexpr int IDC_RADIO_SOURCE = 859;
inline constexpr int IDC_RADIO_EXPORT = 863;
inline constexpr int IDC_RADIO_COUNTRY = 864;
inline constexpr int IDC_RADIO_COUNTRY_LABEL = 865;
inline constexpr int IDC_RADIO_RESULTS_LABEL = 866;
// Labels of one page, shown with it.
inline constexpr int IDC_RADIO_FAVORITES_LABEL = 867;
inline constexpr int IDC_RADIO_FAVORITES_NOTE = 868;
inline constexpr int IDC_RADIO_SOURCE_LABEL = 869;
inline constexpr int IDC_RADIO_TERM_LABEL = 870;
inline constexpr int IDC_RADIO_RESULTS_NOTE = 871;

inline constexpr ControlTemplate kRadioControls[] = {
    {IDC_RADIO_TABS, ControlClass::Tab, 7, 7, 336, 20, kStyleNone, nullptr},
    {IDC_RADIO_FAVORITES_LABEL, ControlClass::Static, 14, 28, 80, 10, kStyleNone, "Favorites"},
    {IDC_RADIO_FAVORITES, ControlClass::ListBox, 14, 40, 322, 183, kVirtualList, nullptr},
    {IDC_RADIO_FAVORITES_NOTE, ControlClass::Static, 14, 260, 264, 10, kNote,
     "Enter = play, Delete = remove, Escape = close"},
    {IDC_RADIO_ADD, ControlClass::Button, 160, 226, 56, 14, kStyleNone, "&Add..."},
    {IDC_RADIO_IMPORT, ControlClass::Button, 220, 226, 56, 14, kStyleNone, "&Import..."},
    {IDC_RADIO_EXPORT, ControlClass::Button, 280, 226, 56, 14, kStyleNone, "&Export..."},
    {IDC_RADIO_SOURCE_LABEL, ControlClass::Static, 14, 30, 30, 10, kHidden, "&Source:"},
    {IDC_RADIO_SOURCE, ControlClass::ComboBox, 47, 28, 90, 80, kDropDownList | kHidden, nullptr},
    {IDC_RADIO_TERM_LABEL, ControlClass::Static, 142, 18, 40, 10, kHidden, "Search"},
    {IDC_RADIO_TERM, ControlClass::Edit, 142, 28, 134, 14, kHidden, nullptr},
    {IDC_RADIO_SEARCH, ControlClass::Button, 280, 27, 56, 14, kHidden, "&Search"},
    {IDC_RADIO_COUNTRY_LABEL, ControlClass::Static, 14, 48, 36, 10, kHidden, "Co&untry:"},
    {IDC_RADIO_COUNTRY, ControlClass::ComboBox, 54, 46, 150, 160, kHidden, nullptr},
    {IDC_RADIO_RESULTS_LABEL, ControlClass::Static, 14, 62, 80, 10, kHidden, "S&tations:"},
    {IDC_RADIO_RESULTS, ControlClass::ListBox, 14, 74, 322, 149, kVirtualList | kHidden, nullptr},
    {IDC_RADIO_RESULTS_NOTE, ControlClass::Static, 14, 260, 264, 10, kNote | kHidden,
     "Enter = play, Escape = close"},
    {IDC_RADIO_ADD_RESULT, ControlClass::Button, 252, 226, 84, 14, kHidden, "Add to &Favorites"},
    {IDCANCEL, ControlClass::Button, 286, 258, 50, 14, kStyleNone, "Close"},
};

inline constexpr DialogTemplate kRadioDialog = {IDD_RADIO, "Internet Radio", 350, 280,
                                                kDialogResizable, kRadioControls};
