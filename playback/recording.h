#pragma once
// Recording what is heard: the play stream, after tempo, pitch, rate and effects, is encoded on the
// engine's writer thread to a WAV, MP3, OGG or FLAC file (RecordingFormat) in the recording folder,
// named from the time-stamp template. Every outcome is said. The file is written under a
// temporary name and only takes its own once it is whole; a name already taken, also by a
// recording still being finished, gets " (2)", " (3)" ... before its extension.
//
// A recording follows its encoder: when the play stream goes away under it (another item, a
// device switch, a live stream ending) its file is closed whole, the status bar stops showing it
// and the next start begins a new one. The transport's Stop, also at the end of the playlist,
// stops it the same way. A write that fails midway (a full disk) removes the
// unfinished file and says so.
//
// UI thread only.
#include <ctime>
#include <string>
#include <string_view>

// Starts recording the play stream when no recording runs; says "Recording started", or why not
// ("Nothing to record" while nothing plays or is paused). True when a recording runs afterwards
// (also one that already ran).
bool StartRecording();

// Stops the running recording, if any, and says "Recording stopped". Returns at once: the file is
// finished on the engine's writer thread (a failure to finish it is said when known).
void StopRecording();

// Stops the running recording, or starts one (the R key).
void ToggleRecording();

// A recording runs: started, not stopped, and its file still being written.
bool IsRecording();

// The template with the placeholder words ("{year}", "{mois}", "{sec}" ...) replaced by the time
// formatter's codes, in the table's order; all other text is left as it is.
std::wstring ExpandTemplatePlaceholders(std::wstring_view templ);

// The file name (no folder) of a recording started at `when` (local time) with the template and
// format: the expanded template formatted by strftime's rules, then the format's extension.
// A template with a conversion the formatter does not know, one that gives an empty name, "." or
// "..", or one whose name reaches 256 characters or is too long for the file system is replaced by
// the default "%Y-%m-%d_%H-%M-%S". A '/' in the result becomes '-', a control character '_'.
std::wstring MakeRecordingFileName(std::wstring_view templ, int format, const std::tm& when);

// The folder recordings go to: RecordingPath without a final '/', else the user's music folder,
// else the home folder.
std::wstring RecordingFolder();

// Handles what finished recordings reported from the writer thread. Runs by itself on the UI
// thread through the application; tests without one call it.
void RunRecordingEndNotices();
