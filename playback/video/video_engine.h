#pragma once
// The video engine: libmpv, bound at run time, playing into the main window's video host. One
// instance is made by the first video opened and kept until the window goes; an event thread
// mirrors the engine's state for the UI thread and moves the playlist on at the end of a video.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/video/mpv_binding.h"

class wxWindow;

extern std::wstring g_videoLoadError;  // why the library could not be bound, "" otherwise
extern tb::mpv::Handle* g_mpv;          // the instance, null when none

// Written by the event thread, read by the UI thread.
extern std::atomic<double> g_videoTimePos;
extern std::atomic<double> g_videoDuration;
extern std::atomic<bool> g_videoPaused;
extern std::atomic<bool> g_videoIdle;
extern std::atomic<bool> g_videoEofReached;
// Counts the loads, and each stop: the end or the failure of a file reaches the UI thread with
// its load's number and is dropped when another item has been opened or stopped since. A file
// moves the playlist on once, however the engine reports its end.
extern std::atomic<uint64_t> g_videoLoadSerial;

// Binds libmpv (the attempts go to the diagnostic log); true at once when bound.
bool LoadMpvLibrary();
// Whether video can play: probed once per run.
bool IsVideoEngineAvailable();
// The engine is available and the extension is one of the video extensions.
bool IsVideoFile(const std::wstring& path);

// Creates and configures the instance for `window` and starts the event thread; true at once
// when the instance exists. UI thread.
bool VideoInit(wxWindow* window);
bool VideoIsInitialized();
// Ends the event thread (waiting 3 s at most), then destroys the instance; the mirrors read as
// before any video. A thread that does not end in time is left with the instance to the end of
// the process.
void VideoShutdown();
