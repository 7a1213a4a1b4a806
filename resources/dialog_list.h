/*
 * Gathers every dialog header so that one array can point at all the templates. Adding a dialog
 * needs both its include here and an entry in the array below.
 */
#pragma once
// Every dialog template of the program, in the order the manuals and the layout audit take them.
#include "resources/dialog_500_options.h"
#include "resources/dialog_600_hotkey.h"
#include "resources/dialog_650_open_url.h"
#include "resources/dialog_660_jump_to_time.h"
#include "resources/dialog_750_youtube.h"
#include "resources/dialog_810_bookmarks.h"
#include "resources/dialog_850_radio.h"
#include "resources/dialog_860_add_station.h"
#include "resources/dialog_870_scheduler.h"
#include "resources/dialog_880_schedule_event.h"
#include "resources/dialog_910_text_viewer.h"
#include "resources/dialog_915_preset_name.h"
#include "resources/dialog_930_playlist_manager.h"
#include "resources/dialog_950_podcasts.h"
#include "resources/dialog_970_add_podcast.h"
#include "resources/dialog_985_opml_import.h"
#include "resources/dialog_991_song_history.h"
#include "resources/dialog_995_update_progress.h"
#include "resources/dialog_template.h"

// The array holds 18 pointers, in the same order as the includes. Each template is an inline
// constexpr in its own header, so its address is a constant expression and is the same object in
// every translation unit.
inline constexpr const DialogTemplate* kProgramDialogs[] = {
    &kOptionsDialog,        &kHotkeyDialog,        &kOpenUrlDialog,     &kJumpToTimeDialog,
    &kYouTubeDialog,        &kBookmarksDialog,     &kRadioDialog,       &kAddStationDialog,
    &kSchedulerDialog,      &kScheduleEventDialog, &kTextViewerDialog,  &kPresetNameDialog,
    &kPlaylistManagerDialog, &kPodcastsDialog,     &kAddPodcastDialog,  &kOpmlImportDialog,
    &kSongHistoryDialog,    &kUpdateProgressDialog,
};
