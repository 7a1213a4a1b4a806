#pragma once
// Dialog 985, Importing Feeds: the progress of an OPML import while the names its outlines lack
// are read from their feeds, with Cancel.
#include "resources/dialog_template.h"

inline constexpr int IDD_OPML_IMPORT = 985;
inline constexpr int IDC_OPML_IMPORT_STATUS = 986;
inline constexpr int IDC_OPML_IMPORT_PROGRESS = 987;

inline constexpr ControlTemplate kOpmlImportControls[] = {
    {IDC_OPML_IMPORT_STATUS, ControlClass::Static, 7, 10, 226, 10, kStyleNone, "Importing feeds"},
    {IDC_OPML_IMPORT_PROGRESS, ControlClass::Progress, 7, 24, 226, 12, kStyleNone, nullptr},
    {IDCANCEL, ControlClass::Button, 183, 44, 50, 14, kStyleNone, "Cancel"},
};

inline constexpr DialogTemplate kOpmlImportDialog = {IDD_OPML_IMPORT, "Importing Feeds", 240, 65,
                                                     kDialogFixed, kOpmlImportControls};
