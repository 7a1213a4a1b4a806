#pragma once
// The YouTube work of the program's start and end that belongs to no dialog: at the start, the
// sweep of what killed cache downloads left, the trim of the cache to [YouTube] CacheLimitMB and,
// 5 s later, yt-dlp's self-update, all on yt-dlp workers; at the end, every yt-dlp run cancelled
// and its worker joined, then the cache cleared when [YouTube] ClearCacheOnExit is set.
// UI thread.

// When the main window is created.
void StartYouTubeUpkeep();

// In the shut-down, before the settings are saved or the process ends.
void EndYouTubeUpkeep();
