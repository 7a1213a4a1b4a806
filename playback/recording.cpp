// Recording (recording.h): the recording's file name and folder, starting and stopping the
// engine's encoder on the play stream, and the notices its writer thread sends when a file is
// closed.
#include "playback/recording.h"

#include <glib.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "playback/playback_state.h"
#include "playback/status_refresh.h"
#include "platform/audio/encoder.h"

namespace audio = tb::audio;

namespace {

constexpr wchar_t kDefaultTemplate[] = L"%Y-%m-%d_%H-%M-%S";
constexpr size_t kMaxNameChars = 255;  // the name must stay below 256 characters
// Linux takes names of 255 bytes; the engine's temporary name adds 14 (".1234abcd.part") and a
// taken name " (nn)".
constexpr size_t kMaxNameBytes = 255 - 14 - 5;

audio::Handle g_encoder = 0;  // the running recording's encoder, 0 = none

// Paths of recordings whose files are not closed yet (the running one and those finishing),
// by encoder: their names are taken even before the files have them.
std::map<audio::Handle, std::wstring> g_unfinished;

struct EndNotice {
  audio::Handle encoder;
  audio::Error result;
};
std::mutex g_noticeMutex;
std::vector<EndNotice> g_notices;

// Writer thread.
void OnEncoderEnd(uint32_t encoder, audio::Error result, void*) {
  {
    std::lock_guard lock(g_noticeMutex);
    g_notices.push_back({encoder, result});
  }
  if (wxTheApp) wxTheApp->CallAfter([] { RunRecordingEndNotices(); });
}

const wchar_t* Extension(int format) {
  switch (format) {
    case 1: return L".mp3";
    case 2: return L".ogg";
    case 3: return L".flac";
    default: return L".wav";
  }
}

// Conversions of the C time formatter.
bool IsKnownConversion(wchar_t c) {
  return c != 0 && std::wcschr(L"aAbBcCdDeFgGhHIjmMnprRStTuUVwWxXyYzZ%", c) != nullptr;
}

bool TemplateIsAccepted(std::wstring_view format) {
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != L'%') continue;
    // glibc's flags and field width, then C's E or O modifier.
    while (i + 1 < format.size() && std::wcschr(L"_-0^#", format[i + 1]) != nullptr) ++i;
    while (i + 1 < format.size() && format[i + 1] >= L'0' && format[i + 1] <= L'9') ++i;
    if (++i < format.size() && (format[i] == L'E' || format[i] == L'O')) ++i;
    if (i >= format.size() || !IsKnownConversion(format[i])) return false;
  }
  return true;
}

// The formatted stem, or empty when the template cannot give a usable name.
std::wstring FormatStem(const std::wstring& format, const std::tm& when) {
  if (format.empty() || !TemplateIsAccepted(format)) return {};
  std::wstring out(4096, L'\0');
  const size_t n = std::wcsftime(out.data(), out.size(), format.c_str(), &when);
  out.resize(n);
  for (wchar_t& c : out) {
    if (c == L'/') c = L'-';
    if (c < 0x20 || c == 0x7f) c = L'_';
  }
  if (out == L"." || out == L"..") return {};
  return out;
}

bool NameFits(const std::wstring& name) {
  return name.size() < kMaxNameChars && WideToPath(name).size() <= kMaxNameBytes;
}

std::wstring MakeFileNameNow(int format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return MakeRecordingFileName(RecordingTemplate, format, local);
}

bool PathIsTaken(const std::wstring& path) {
  for (const auto& [encoder, unfinished] : g_unfinished) {
    if (unfinished == path) return true;
  }
  std::error_code error;
  return std::filesystem::symlink_status(FsPath(path), error).type() !=
         std::filesystem::file_type::not_found;
}

// folder/name, or with " (2)", " (3)" ... before the extension when that is taken.
std::wstring FreePath(const std::wstring& folder, const std::wstring& name) {
  const std::wstring base = folder + L"/";
  if (!PathIsTaken(base + name)) return base + name;
  const size_t dot = name.rfind(L'.');
  const std::wstring stem = name.substr(0, dot);
  const std::wstring extension = dot == std::wstring::npos ? L"" : name.substr(dot);
  std::wstring path;
  for (int n = 2; n < 10000; ++n) {
    path = base + stem + L" (" + std::to_wstring(n) + L")" + extension;
    if (!PathIsTaken(path)) break;
  }
  return path;
}

void SpeakWithFolder(const char* key, const std::wstring& folder) {
  SpeakWide(Tr(key) + L" " + ShownText(folder), true);
}

// Makes the folder when it is missing (one level); false, after saying why, when it cannot be
// made or written.
bool FolderIsReady(const std::wstring& folder) {
  const std::filesystem::path fs = FsPath(folder);
  std::error_code error;
  if (!std::filesystem::is_directory(fs, error)) {
    std::filesystem::create_directory(fs, error);
    if (!std::filesystem::is_directory(fs, error)) {
      SpeakWithFolder("Cannot create the recording folder:", folder);
      return false;
    }
  }
  if (::access(fs.c_str(), W_OK | X_OK) != 0) {
    SpeakWithFolder("Cannot write to the recording folder:", folder);
    return false;
  }
  return true;
}

audio::EncoderSettings SettingsFor(int format) {
  audio::EncoderSettings s;
  s.format = static_cast<audio::EncoderFormat>(format);
  // The setting is not checked when read: hold it to what the encoder takes.
  s.bitrate = format == 1 ? std::clamp(RecordingBitrate, 8, 320)
                          : std::clamp(RecordingBitrate, 32, 500);
  s.onEnd = OnEncoderEnd;
  return s;
}

audio::Handle StartEncoderOn(const std::wstring& folder, int format, std::wstring* path) {
  *path = FreePath(folder, MakeFileNameNow(format));
  return audio::StartEncoder(PlayStream(), WideToPath(*path), SettingsFor(format));
}

const char* FallbackText(int format) {
  switch (format) {
    case 1: return "MP3 encoding failed.\nFalling back to WAV format.";
    case 2: return "OGG encoding failed.\nFalling back to WAV format.";
    default: return "FLAC encoding failed.\nFalling back to WAV format.";
  }
}

void SayStartFailure(audio::Error error, const std::wstring& folder) {
  if (error == audio::Error::Create) {
    SpeakWithFolder("Cannot write to the recording folder:", folder);
    return;
  }
  wchar_t text[256];
  std::swprintf(text, std::size(text), Tr("Failed to start recording (error %d)").c_str(),
                static_cast<int>(error));
  wxMessageBox(wxString(text), "Tallowbrook", wxOK | wxICON_ERROR, GetMessageBoxOwner());
}

void SayWriteFailure() {
  Speak(TrUtf8("Recording failed: the file could not be written (is the disk full?). Nothing was "
               "saved."),
        true);
}

}  // namespace

std::wstring ExpandTemplatePlaceholders(std::wstring_view templ) {
  static const struct {
    const wchar_t* word;
    const wchar_t* code;
  } kWords[] = {
      {L"{ann\u00e9e}", L"%Y"}, {L"{annee}", L"%Y"},  {L"{mois}", L"%m"},   {L"{jour}", L"%d"},
      {L"{heure}", L"%H"},      {L"{minute}", L"%M"}, {L"{seconde}", L"%S"}, {L"{year}", L"%Y"},
      {L"{month}", L"%m"},      {L"{day}", L"%d"},    {L"{hour}", L"%H"},   {L"{min}", L"%M"},
      {L"{second}", L"%S"},     {L"{sec}", L"%S"},
  };
  std::wstring out(templ);
  for (const auto& row : kWords) {
    const std::wstring_view word = row.word;
    const std::wstring_view code = row.code;
    for (size_t at = out.find(word); at != std::wstring::npos; at = out.find(word, at)) {
      out.replace(at, word.size(), code);
      at += code.size();
    }
  }
  return out;
}

std::wstring MakeRecordingFileName(std::wstring_view templ, int format, const std::tm& when) {
  const std::wstring extension = Extension(format);
  std::wstring name = FormatStem(ExpandTemplatePlaceholders(templ), when);
  if (name.empty() || !NameFits(name + extension)) name = FormatStem(kDefaultTemplate, when);
  return name + extension;
}

std::wstring RecordingFolder() {
  std::wstring folder = RecordingPath;
  if (folder.empty()) {
    const char* music = g_get_user_special_dir(G_USER_DIRECTORY_MUSIC);
    folder = PathToWide(music != nullptr ? music : g_get_home_dir());
  }
  while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
  return folder;
}

bool IsRecording() { return g_encoder != 0; }

bool StartRecording() {
  if (g_encoder != 0) return true;
  // A stopped stream (stopped, or played to the end of the list) gives nothing until played again.
  if (PlayStream() == 0 || audio::GetActiveState(PlayStream()) == audio::ActiveState::Stopped) {
    Speak(TrUtf8("Nothing to record"), true);
    return false;
  }
  audio::ChannelInfo info;
  if (!audio::GetChannelInfo(PlayStream(), &info)) {
    Speak(TrUtf8("Cannot get stream info"), true);
    return false;
  }
  const std::wstring folder = RecordingFolder();
  if (!FolderIsReady(folder)) return false;

  const int format = RecordingFormat >= 1 && RecordingFormat <= 3 ? RecordingFormat : 0;
  std::wstring path;
  audio::Handle encoder = StartEncoderOn(folder, format, &path);
  audio::Error error = audio::LastError();
  if (encoder == 0 && format != 0 && error != audio::Error::Create) {
    wxMessageBox(wxString(Tr(FallbackText(format))), "Tallowbrook", wxOK | wxICON_WARNING,
                 GetMessageBoxOwner());
    encoder = StartEncoderOn(folder, 0, &path);
    error = audio::LastError();
  }
  if (encoder == 0) {
    SayStartFailure(error, folder);
    return false;
  }
  g_encoder = encoder;
  g_unfinished[encoder] = path;
  Speak(TrUtf8("Recording started"), true);
  UpdateStatusBar();
  return true;
}

void StopRecording() {
  if (g_encoder == 0) return;
  audio::RequestEncoderStop(std::exchange(g_encoder, 0));
  Speak(TrUtf8("Recording stopped"), true);
  UpdateStatusBar();
}

void ToggleRecording() {
  if (IsRecording()) {
    StopRecording();
  } else {
    StartRecording();
  }
}

void RunRecordingEndNotices() {
  std::vector<EndNotice> notices;
  {
    std::lock_guard lock(g_noticeMutex);
    notices.swap(g_notices);
  }
  for (const EndNotice& notice : notices) {
    g_unfinished.erase(notice.encoder);
    const bool ok = notice.result == audio::Error::Ok;
    if (notice.encoder == g_encoder) {
      // Ended under the recording: the play stream went away, or a write failed.
      g_encoder = 0;
      if (!ok) audio::RequestEncoderStop(notice.encoder);  // its tap leaves the chain
      UpdateStatusBar();
      if (ok) Speak(TrUtf8("Recording stopped"), false);
    }
    if (!ok) SayWriteFailure();
  }
}
