#pragma once
// The road from one playlist item to sound: PlayFile opens a local file (or hands a URL to
// PlayUrl and a video to the video engine), puts the tempo processor behind it, arms the
// end-of-track sync and starts playing. UI thread.
#include <string>

// True when something now plays.
bool PlayFile(const std::wstring& path);
// `quiet` keeps the failure boxes of a stream that cannot be opened from showing.
bool PlayUrl(const std::wstring& url, bool quiet);

// "http://", "https://" or "ftp://" at the start, in any case.
bool IsUrl(const std::wstring& text);
bool IsVideoExtension(const std::wstring& path);
bool IsMidiExtension(const std::wstring& path);

// Frees the current item's streams, syncs and tempo processor (device switch, shut-down).
void CloseCurrentAudio();

// The text a failed open shows for an engine error code, for files and for URLs.
const char* FileErrorText(int code);
const char* UrlErrorText(int code);
