#pragma once
// Whether a screen reader (or other assistive technology) is at work on this desktop, as the
// accessibility bus reports it: its IsEnabled flag, which Orca raises when it starts, or its
// ScreenReaderEnabled flag, which the desktop's screen-reader switch raises. The answer is read
// from a cached copy of those flags that follows their changes, so asking never waits.

// Starts following the flags; the answer is false until the bus has replied. UI thread, once the
// toolkit's main loop runs (the replies arrive through it).
void WatchScreenReader();

// The last reported state; false without a session bus or an accessibility bus. UI thread.
bool ScreenReaderRuns();
