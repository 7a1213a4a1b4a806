#pragma once
// The end of the session as the system brings it: SIGTERM, SIGINT and SIGHUP (log-out, Ctrl+C,
// a closed terminal) and the loss of the X display run the same orderly shut-down as closing
// the main window, so the playlist, the resume position, the recent files and the settings are
// saved; then the process ends.
//
// How the process ends, as its parent sees it:
// - closed by the user (Alt+F4, Exit): exit code 0;
// - the start failed (no display, no audio output, no window): exit code 1;
// - ended by a signal: once the state is saved the process ends by that same signal, which a
//   shell reports as 128 + its number (143 for SIGTERM, 130 for SIGINT, 129 for SIGHUP), and a
//   script interrupted by Ctrl+C stops as it should;
// - the display went away: saved, then ended as if hung up (SIGHUP, 129): the connection the
//   program lived on was cut, as a terminal's is when it closes.
// A second signal during the shut-down ends the process at once, and a shut-down that has not
// ended within kSessionEndBoundMs is ended the same way, saved or not.
#include <functional>

// Long enough for a database locked by another instance (its 5 s busy time-out) and the
// settings; short enough for a desktop that waits for its programs before it ends the session.
inline constexpr int kSessionEndBoundMs = 10000;

// Before the toolkit starts: the signal handlers (which only note the signal and write a byte to
// a pipe the event loop watches) and the thread that bounds the shut-down.
void InstallSessionEndSignals();

// Once the toolkit has opened the display: `endSession` runs on the UI thread when a signal
// came; `saveWithoutDisplay` runs when the display is gone, where no window may be touched.
void SetSessionEndActions(std::function<void()> endSession,
                          std::function<void()> saveWithoutDisplay);

// A signal or the loss of the display ends the session: the process ends by a signal once the
// shut-down has saved, running no destructors.
bool SessionEndsBySignal();

// The process exit code for what the event loop returned (0 or the toolkit's -1 for a failed
// start). After a signal or the loss of the display, ends the process by its signal instead.
int FinishProcess(int loopResult);
