// Playback operations of the video engine.
#include "playback/video/video_playback.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "app/path_text.h"
#include "playback/video/video_engine.h"
#include "platform/text/outside_text.h"

using tb::mpv::MpvApi;

namespace {

struct AspectRow {
  const char* value;
  const char* label;
};
constexpr AspectRow kAspects[] = {
    {"-1", "Auto"}, {"4:3", "4:3"}, {"16:9", "16:9"}, {"16:10", "16:10"}, {"2.35:1", "2.35:1"}};
int g_videoAspectIndex = 0;

int Command(std::initializer_list<const char*> arguments) {
  std::vector<const char*> list(arguments);
  list.push_back(nullptr);
  return MpvApi().command(VideoInstance(), list.data());
}

void SetFlag(const char* name, bool value) {
  int flag = value ? 1 : 0;
  MpvApi().setProperty(VideoInstance(), name, tb::mpv::kFormatFlag, &flag);
}

// A string property, "" when the engine has none.
std::string GetString(const char* name) {
  char* value = MpvApi().getPropertyString(VideoInstance(), name);
  if (value == nullptr) return {};
  std::string text = value;
  MpvApi().free(value);
  return text;
}

bool GetInt64(const char* name, int64_t& value) {
  return MpvApi().getProperty(VideoInstance(), name, tb::mpv::kFormatInt64, &value) >= 0;
}

// 0 when the engine has no value (no file loaded yet).
double GetDouble(const char* name) {
  double value = 0;
  return MpvApi().getProperty(VideoInstance(), name, tb::mpv::kFormatDouble, &value) >= 0 ? value
                                                                                           : 0;
}

// A seek to or past the end ends the file at once: the engine would go back to the last key
// frame before the end and play on from there, or rest on it when paused. The position and
// duration are the engine's own: the mirror learns of a new file's duration some time after it
// loaded.
void Seek(double seconds, bool relative) {
  if (!VideoInstance()) return;
  const double duration = GetDouble("duration");
  const double target = relative ? GetDouble("time-pos") + seconds : seconds;
  if (duration > 0 && target >= duration) {
    VideoEndedEarly();
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  Command({"seek", text, relative ? "relative" : "absolute"});
}

// Speaks the track that a cycle of `kind` ("audio" or "sub") chose: its title, else its
// language; false when it has neither.
bool SpeakCurrentTrack(const std::string& kind, const char* prefix) {
  const auto field = [&](const char* name) {
    return tb::text::CleanOutsideText(GetString(("current-tracks/" + kind + "/" + name).c_str()));
  };
  std::string name = field("title");
  if (name.empty()) name = field("lang");
  if (name.empty()) return false;
  Speak(TrUtf8(prefix) + name, true);
  return true;
}

// The engine answers the load later, with its number: the event thread follows the file from
// that answer on (video_engine.h). A file loads playing, whatever the one before was left at; the
// pause holds across files otherwise.
bool Load(const std::string& argument) {
  if (!VideoInstance()) return false;
  SetFlag("pause", false);
  const uint64_t serial = VideoLoadSent();
  const char* arguments[] = {"loadfile", argument.c_str(), nullptr};
  return MpvApi().commandAsync(VideoInstance(), serial, arguments) >= 0;
}

}  // namespace

std::string EnginePathArgument(const std::wstring& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(FsPath(path), error);
  return error ? "./" + WideToPath(path) : absolute.string();
}

bool VideoLoadFile(const std::wstring& path) { return Load(EnginePathArgument(path)); }

bool VideoLoadUrl(const std::wstring& url) {
  if (!StartsWithNoCase(url, L"http://") && !StartsWithNoCase(url, L"https://")) return false;
  VideoFollowYtdlp();
  return Load(WideToUtf8(url));
}

void VideoPause() {
  if (VideoInstance()) SetFlag("pause", true);
}

void VideoResume() {
  if (VideoInstance()) SetFlag("pause", false);
}

// The engine turns its own pause over: a pause the mirror has not heard of yet is not set again.
void VideoTogglePause() {
  if (VideoInstance()) Command({"cycle", "pause"});
}

void VideoSeekRelative(double seconds) { Seek(seconds, true); }
void VideoSeekAbsolute(double seconds) { Seek(seconds, false); }

void VideoStop() {
  if (!VideoInstance()) return;
  Command({"stop"});
  VideoStopSent();
}

void VideoSetVolume(float volume) {
  if (!VideoInstance()) return;
  double percent = static_cast<double>(volume) * 100.0;
  MpvApi().setProperty(VideoInstance(), "volume", tb::mpv::kFormatDouble, &percent);
}

void VideoSetMute(bool muted) {
  if (VideoInstance()) SetFlag("mute", muted);
}

void VideoSetAudioOnly(bool audioOnly) {
  if (VideoInstance()) MpvApi().setPropertyString(VideoInstance(), "vid", audioOnly ? "no" : "auto");
}

double VideoGetDuration() { return VideoState().duration; }
double VideoGetPosition() { return VideoState().timePos; }

bool VideoIsPaused() {
  const VideoMirror state = VideoState();
  return VideoInstance() && state.paused && !state.idle;
}

bool VideoIsPlaying() {
  const VideoMirror state = VideoState();
  return VideoInstance() && !state.paused && !state.idle;
}

std::wstring VideoGetMediaTitle() {
  if (!VideoInstance()) return {};
  return Utf8ToWide(tb::text::CleanOutsideText(GetString("media-title")));
}

void VideoCycleAspect() {
  if (!VideoInstance()) return;
  g_videoAspectIndex = (g_videoAspectIndex + 1) % static_cast<int>(std::size(kAspects));
  const AspectRow& row = kAspects[g_videoAspectIndex];
  MpvApi().setPropertyString(VideoInstance(), "video-aspect-override", row.value);
  Speak(TrUtf8("Aspect: ") + row.label, true);
}

void VideoCycleAudioTrack() {
  if (!VideoInstance()) return;
  Command({"cycle", "audio"});
  SpeakCurrentTrack("audio", "Audio: ");
}

void VideoCycleSubtitles() {
  if (!VideoInstance()) return;
  Command({"cycle", "sub"});
  if (!SpeakCurrentTrack("sub", "Subtitle: ")) Speak(TrUtf8("Subtitles off"), true);
}

bool VideoLoadSubtitle(const std::wstring& path) {
  if (!VideoInstance()) return false;
  const bool loaded = Command({"sub-add", EnginePathArgument(path).c_str()}) == 0;
  Speak(TrUtf8(loaded ? "Subtitle loaded" : "Failed to load subtitle"), true);
  return loaded;
}

void VideoSelectSubtitle(int n) {
  if (!VideoInstance()) return;
  if (n <= 0) {
    MpvApi().setPropertyString(VideoInstance(), "sid", "no");
    Speak(TrUtf8("Subtitles off"), true);
    return;
  }
  int64_t count = 0;
  if (!GetInt64("track-list/count", count)) return;
  int seen = 0;
  for (int64_t i = 0; i < count; ++i) {
    if (GetString(("track-list/" + std::to_string(i) + "/type").c_str()) != "sub") continue;
    if (++seen != n) continue;
    int64_t id = 0;
    if (GetInt64(("track-list/" + std::to_string(i) + "/id").c_str(), id)) {
      MpvApi().setPropertyString(VideoInstance(), "sid", std::to_string(id).c_str());
    }
    return;
  }
}

std::wstring ScreenshotFolder() {
  if (const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES)) {
    return PathToWide(pictures);
  }
  return PathToWide(g_get_home_dir()) + L"/Pictures";
}

void VideoScreenshot() {
  if (!VideoInstance()) return;
  const std::wstring folder = ScreenshotFolder();
  std::error_code error;
  std::filesystem::create_directories(FsPath(folder), error);
  MpvApi().setPropertyString(VideoInstance(), "screenshot-directory", WideToPath(folder).c_str());
  const bool saved = Command({"screenshot"}) >= 0;
  Speak(TrUtf8(saved ? "Screenshot saved" : "Screenshot failed"), true);
}
