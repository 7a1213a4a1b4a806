#pragma once
// The parts of the program that need no window: the sound engine, the database, the speech
// queue and the effect settings. They start before the main window is made (before the toolkit,
// on a start that plays the sound files its command line names), so that such a file is heard
// while the toolkit still starts and builds the window, and they stop with the window's shut-down
// steps.
#include <string>

// Installs what the window's layer decides for playback (playback/playback_hooks.h): an item's
// end and failure move on to the next one, the status bar and title show what plays, and what
// playback keeps of items goes to the saved state and the database. The start does it first.
void InstallPlaybackDecisions();

// False when the sound engine would not start (the user was told, or is once the toolkit runs:
// app/held_message_boxes.h); nothing is left running then.
// `firstItem` is the local file the session will play first, when it is known at start (empty
// otherwise): the effects switched on are made ready for its rate meanwhile.
bool StartPlaybackServices(const std::wstring& firstItem);

// Whether the effect settings were read: only then may the shut-down write the settings file.
bool EffectSettingsLoaded();

// Ends the sound engine and the speech queue, where they started; the database is closed by the
// shut-down steps before this, and the settings are saved. `processEnding` as ShutdownAudio has
// it.
void StopPlaybackServices(bool processEnding = false);
