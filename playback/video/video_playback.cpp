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
#include "playback/path_text.h"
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
  return MpvApi().command(g_mpv, list.data());
}

void SetFlag(const char* name, bool value) {
  int flag = value ? 1 : 0;
  MpvApi().setProperty(g_mpv, name, tb::mpv::kFormatFlag, &flag);
}

// A string property, "" when the engine has none.
std::string GetString(const char* name) {
  char* value = MpvApi().getPropertyString(g_mpv, name);
  if (value == nullptr) return {};
  std::string text = value;
  MpvApi().free(value);
  return text;
}

bool GetInt64(const char* name, int64_t& value) {
  return MpvApi().getProperty(g_mpv, name, tb::mpv::kFormatInt64, &value) >= 0;
}

// A paused video seeked to its end would rest on its last frame: it plays on to its end, and
// the playlist moves on as after any other end.
void Seek(double seconds, bool relative) {
  if (!g_mpv) return;
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  Command({"seek", text, relative ? "relative" : "absolute"});
  const double target = relative ? g_videoTimePos + seconds : seconds;
  if (g_videoPaused && g_videoDuration > 0 && target >= g_videoDuration) SetFlag("pause", false);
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
  if (!g_mpv) return false;
  g_videoEofReached = false;
  g_videoIdle = false;
  SetFlag("pause", false);
  g_videoPaused = false;
  g_videoTimePos = 0;  // not the file before's
  g_videoDuration = 0;
  const char* arguments[] = {"loadfile", argument.c_str(), nullptr};
  return MpvApi().commandAsync(g_mpv, ++g_videoLoadSerial, arguments) >= 0;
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
  return Load(WideToUtf8(url));
}

void VideoPause() {
  if (g_mpv) SetFlag("pause", true);
}

void VideoResume() {
  if (g_mpv) SetFlag("pause", false);
}

void VideoTogglePause() {
  if (g_mpv) SetFlag("pause", !g_videoPaused);
}

void VideoSeekRelative(double seconds) { Seek(seconds, true); }
void VideoSeekAbsolute(double seconds) { Seek(seconds, false); }

void VideoStop() {
  if (!g_mpv) return;
  ++g_videoLoadSerial;  // an end or a failure already on its way stays unheard
  Command({"stop"});
  g_videoTimePos = 0;
  g_videoDuration = 0;
  g_videoIdle = true;
}

void VideoSetVolume(float volume) {
  if (!g_mpv) return;
  double percent = static_cast<double>(volume) * 100.0;
  MpvApi().setProperty(g_mpv, "volume", tb::mpv::kFormatDouble, &percent);
}

void VideoSetMute(bool muted) {
  if (g_mpv) SetFlag("mute", muted);
}

void VideoSetAudioOnly(bool audioOnly) {
  if (g_mpv) MpvApi().setPropertyString(g_mpv, "vid", audioOnly ? "no" : "auto");
}

double VideoGetDuration() { return g_videoDuration; }
double VideoGetPosition() { return g_videoTimePos; }
bool VideoIsPaused() { return g_mpv && g_videoPaused && !g_videoIdle; }
bool VideoIsPlaying() { return g_mpv && !g_videoPaused && !g_videoIdle; }

std::wstring VideoGetMediaTitle() {
  if (!g_mpv) return {};
  return Utf8ToWide(tb::text::CleanOutsideText(GetString("media-title")));
}

void VideoCycleAspect() {
  if (!g_mpv) return;
  g_videoAspectIndex = (g_videoAspectIndex + 1) % static_cast<int>(std::size(kAspects));
  const AspectRow& row = kAspects[g_videoAspectIndex];
  MpvApi().setPropertyString(g_mpv, "video-aspect-override", row.value);
  Speak(TrUtf8("Aspect: ") + row.label, true);
}

void VideoCycleAudioTrack() {
  if (!g_mpv) return;
  Command({"cycle", "audio"});
  SpeakCurrentTrack("audio", "Audio: ");
}

void VideoCycleSubtitles() {
  if (!g_mpv) return;
  Command({"cycle", "sub"});
  if (!SpeakCurrentTrack("sub", "Subtitle: ")) Speak(TrUtf8("Subtitles off"), true);
}

bool VideoLoadSubtitle(const std::wstring& path) {
  if (!g_mpv) return false;
  const bool loaded = Command({"sub-add", EnginePathArgument(path).c_str()}) == 0;
  Speak(TrUtf8(loaded ? "Subtitle loaded" : "Failed to load subtitle"), true);
  return loaded;
}

void VideoSelectSubtitle(int n) {
  if (!g_mpv) return;
  if (n <= 0) {
    MpvApi().setPropertyString(g_mpv, "sid", "no");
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
      MpvApi().setPropertyString(g_mpv, "sid", std::to_string(id).c_str());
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
  if (!g_mpv) return;
  const std::wstring folder = ScreenshotFolder();
  std::error_code error;
  std::filesystem::create_directories(FsPath(folder), error);
  MpvApi().setPropertyString(g_mpv, "screenshot-directory", WideToPath(folder).c_str());
  const bool saved = Command({"screenshot"}) >= 0;
  Speak(TrUtf8(saved ? "Screenshot saved" : "Screenshot failed"), true);
}
