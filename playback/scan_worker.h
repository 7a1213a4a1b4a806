#pragma once
// Folder scans off the UI thread. A job (a folder tree scanned, playlists read, what was pasted
// looked up) runs on one worker thread, jobs one after another in the order given; what follows
// each job runs with its result on the UI thread, in the same order. A job that takes noticeable
// time is said ("Scanning folder...") while the window keeps answering keys. The scans stay
// bounded by kMaxScanItems and kMaxScanDepth.
#include <functional>

#include "playback/playlist_files.h"

struct ScanResult {
  ItemList items;
  int start = 0;  // the item to play first
};

// Runs `scan` on the worker, then `done` with its result on the UI thread. Ignored once
// StopScans ran. UI thread.
void RunScan(std::function<ScanResult()> scan, std::function<void(ScanResult)> done);

// Waits for every job given so far and runs what follows them now, for a caller that needs the
// results before it goes on. UI thread.
void FinishScans();

// Shut-down: folder scans end at their next entry and are dropped; jobs that finish whole still
// run what follows them; the worker thread has ended when this returns. UI thread.
void StopScans();

// A start that found no toolkit: every job is dropped with what would follow it, and the worker
// has ended, posting nothing more to the application, when this returns. UI thread.
void DropScans();
