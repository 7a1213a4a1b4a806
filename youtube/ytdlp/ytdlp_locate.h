#pragma once
// Where yt-dlp is: found once at start-up, replaced by the updater after it installs a copy,
// read by every YouTube operation and by the video engine.
#include <mutex>
#include <string>

// Full path of yt-dlp, empty when none was found. Guarded by g_ytdlpPathLock: readers take a
// copy under the lock and work with the copy.
extern std::wstring g_ytdlpPath;
extern std::mutex g_ytdlpPathLock;

// Fills g_ytdlpPath with the first of: $XDG_DATA_HOME/Tallowbrook/yt-dlp (the updater's copy),
// <executable folder>/lib/yt-dlp, <executable folder>/yt-dlp, then the first executable
// "yt-dlp" in an absolute folder of PATH; empty when there is none.
void LocateYtdlp();

// The start's lookup, after LoadSettings: LocateYtdlp, and from then on every save of the
// settings writes the path found as [YouTube] YtdlpPath. The stored path is never read back.
void LocateYtdlpAtStart();

// A copy of g_ytdlpPath taken under its lock.
std::wstring GetYtdlpPath();

// True when g_ytdlpPath is not empty and names an existing file.
bool IsYtdlpAvailable();
