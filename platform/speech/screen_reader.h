#pragma once
// Whether a screen reader presents this desktop: an assistive technology (Orca) has asked the
// accessibility bus's registry for the name changes of accessible objects, so it reads a window's
// new title itself. The accessibility flags of the bus say nothing reliable here (the launcher
// raises IsEnabled with no screen reader, and Orca leaves ScreenReaderEnabled down). The answer is
// a cached copy that follows the registry's changes, so asking never waits.

// Starts following the registry; the answer is false until it has replied. UI thread, once the
// toolkit's main loop runs (the replies arrive through it).
void WatchScreenReader();

// The last reported state; false without a session bus or an accessibility bus. UI thread.
bool ScreenReaderRuns();
