#pragma once
// The video engine: libmpv, bound at run time, playing into the main window's video host. One
// instance is made by the first video opened and kept until the window goes; an event thread
// mirrors the engine's state for the UI thread and moves the playlist on at the end of a video.
#include <cstdint>
#include <string>

#include "platform/video/mpv_binding.h"

class wxWindow;

// Why the library could not be bound, "" otherwise.
const std::wstring& VideoLoadError();
// The instance, null when none.
tb::mpv::Handle* VideoInstance();

// What the engine plays, as the event thread mirrors it for the UI thread.
struct VideoMirror {
  double timePos = 0;   // seconds into the file
  double duration = 0;  // seconds, 0 while unknown
  bool paused = true;
  bool idle = true;  // no file is loaded
  bool ended = false;  // the loaded file played to its end (it rests on its last frame)
};
VideoMirror VideoState();

// The UI thread's news to the mirror. Each load and each stop has a number: the end or the
// failure of a file reaches the UI thread with its load's number and is dropped when another item
// has been opened or stopped since. A file moves the playlist on once, however the engine reports
// its end.
// A file is about to be loaded: it plays from its start, nothing of the file before shows. Returns
// the load's number.
uint64_t VideoLoadSent();
// The engine was told to stop: an end or a failure already on its way stays unheard.
void VideoStopSent();
// The current file is over before the engine reached its end (a seek past it): its end is posted
// as the engine's own would be, and moves the playlist on once.
void VideoEndedEarly();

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
// Gives the engine's YouTube hook the yt-dlp located now, when it is another than the one the
// hook has (the updater installed a copy since): called before an address is loaded.
void VideoFollowYtdlp();
// Ends the event thread (waiting 3 s at most), then destroys the instance; the mirrors read as
// before any video. A thread that does not end in time is left with the instance to the end of
// the process.
void VideoShutdown();
