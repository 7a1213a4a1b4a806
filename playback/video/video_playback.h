#pragma once
// What plays through the video engine: loading, the transport, volume, and the commands of the
// Video menu. UI thread. Every operation does nothing (or answers its empty value) while there is
// no engine instance.
#include <string>

class wxWindow;

// Loads a local file; true when the engine took it.
bool VideoLoadFile(const std::wstring& path);
// Loads an http or https address.
bool VideoLoadUrl(const std::wstring& url);
void VideoPause();
void VideoResume();
void VideoTogglePause();
void VideoSeekRelative(double seconds);
void VideoSeekAbsolute(double seconds);
void VideoStop();
void VideoSetVolume(float volume);  // 1.0 = 100 %
void VideoSetMute(bool muted);
void VideoSetAudioOnly(bool audioOnly);
double VideoGetDuration();
double VideoGetPosition();
bool VideoIsPaused();
bool VideoIsPlaying();
std::wstring VideoGetMediaTitle();

void VideoCycleAspect();
void VideoCycleAudioTrack();
void VideoCycleSubtitles();
bool VideoLoadSubtitle(const std::wstring& path);
// 0 or less: subtitles off; n: the n-th subtitle track.
void VideoSelectSubtitle(int n);
void VideoScreenshot();

// The folder screenshots are saved in: the desktop's pictures folder.
std::wstring ScreenshotFolder();

// The text handed to the engine for a path: an absolute path, so no file name is ever read as
// one of the engine's protocols ("av://", "-", "memory://").
std::string EnginePathArgument(const std::wstring& path);
