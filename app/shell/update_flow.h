#pragma once
// The program's self-update as the user meets it: Help > Check for Updates and the silent check
// 3 seconds after the start (CheckForUpdates), the question that shows the new release's version
// and notes, the download in the modeless Downloading Update dialog, and the installation into a
// portable copy, after which the program closes so that the script replaces it and starts the new
// copy. One flow at a time. The check, the download and the archive's check run on one worker;
// everything shown or spoken comes from the UI thread. UI thread only.
#include <string>

// Once the main window shows: tells how the update that started this run went (`previousResult`,
// what tb::update::TakeUpdateResult gave at the start), clears what an interrupted update left
// beside a portable copy, and schedules the start-up check.
void StartUpdateFlowAtStart(const std::string& previousResult);

// Starts a release check. Not `silent` (the menu command): every outcome is shown, and a flow
// already running is said. Silent: only a newer release is.
void StartUpdateCheck(bool silent);

// The end of the program: cancels the worker without waiting for it; an unfinished download's
// folder is removed once the worker has returned (the session end's join waits for that, within
// its bound). Touches no window (the progress dialog goes with the main window).
void StopUpdateFlow();
