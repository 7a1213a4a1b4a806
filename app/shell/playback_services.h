#pragma once
// The parts of the program that need no window: the sound engine, the database, the speech
// queue and the effect settings. They start before the main window is made, so that a sound file
// named on the command line is heard while the toolkit still builds the window, and they stop
// with the window's shut-down steps.
#include <string>

// False when the sound engine would not start (the user was told); nothing is left running then.
// `firstItem` is the local file the session will play first, when it is known at start (empty
// otherwise): the effects switched on are made ready for its rate meanwhile.
bool StartPlaybackServices(const std::wstring& firstItem);

// Whether the effect settings were read: only then may the shut-down write the settings file.
bool EffectSettingsLoaded();

// Ends the sound engine and the speech queue, where they started; the database is closed by the
// shut-down steps before this, and the settings are saved.
void StopPlaybackServices();
