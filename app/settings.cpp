// The settings file: where it lives, and one table of every key read at start-up and written
// back at exit (its section, name, kind, default and range), in the order a save writes them.
#include "app/settings.h"

#include <locale.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "app/log.h"
#include "app/speech_queue.h"
#include "app/task_runner.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "platform/files/file_writer.h"
#include "platform/ini/ini.h"
#include "platform/secret/secret_store.h"
#include "platform/text/utf8.h"

// Each setting holds the default of its key in the table below until LoadSettings reads the file.
std::wstring DeviceName;
int RewindOnPauseMs;
bool AllowAmplify;
bool RememberState;
int RememberPosMinutes;
bool BringToFront;
bool MinimizeToTray;
bool LoadFolder;
bool RegisterFileTypes;
float VolumeStep;
bool ShowTitleInWindow;
std::atomic<float> PlaybackVolume;
float PlaybackPitch;
float PlaybackTempo;
float PlaybackRate;
bool Shuffle;
bool AutoAdvance;
int RepeatMode;
bool PlaylistFollow;
bool CheckForUpdates;
std::wstring ReleaseHost;
std::wstring ReleasePath;
bool AllowMultipleInstances;

int BufferSize;
int UpdatePeriod;
int NetTimeout;
int TempoAlgorithm;
bool LegacyVolume;
bool DisableBatchDelay;
float EQBassFreq;
float EQMidFreq;
float EQTrebleFreq;

bool AntiAliasFilter;
int AAFilterLength;
bool QuickAlgorithm;
int SequenceMs;
int SeekWindowMs;
int OverlapMs;
bool PreventClick;
int SoundTouchAlgorithm;

bool NonlinearSpeedup;
int SpectralPreset;
int TonalityLimit;

int ReverbAlgorithm;
std::array<bool, 4> StreamParamInCycle;
int CurrentEffect;
int RateStepMode;

std::wstring SoundFont;
int MaxVoices;
bool SincInterp;

std::wstring ApiKey;
bool ClearCacheOnExit;
int CacheLimitMB;
std::wstring YtdlpReleaseHost;
bool VideoMode;

std::wstring DownloadsPath;
bool OrganizeByFeed;
std::wstring PodcastSearchHost;

std::wstring RecordingPath;
std::wstring RecordingTemplate;
int RecordingFormat;
int RecordingBitrate;

bool TrackChange;
bool SpeechVolume;
bool SpeechEffect;
bool YTHybrid;

std::array<bool, 12> SeekUnitEnabled;
bool ChapterSeek;
int CurrentSeek;

bool HardwareDecoding;
std::wstring VideoOutput;

std::string Language;

std::vector<std::wstring> g_recentFiles;

std::wstring g_iniPath;

namespace {

// The file's form of an API key held by the Secret Service.
constexpr char kApiKeyMarker[] = "<secret-service>";
constexpr char kApiKeySecretName[] = "youtube-data-api-key";
constexpr char kApiKeySecretLabel[] = "Tallowbrook YouTube Data API key";
// How long a look-up or a store waits for the Secret Service at most (on the secret lane).
constexpr std::chrono::milliseconds kSecretServiceTimeout = std::chrono::seconds(2);

constexpr int kMaxRecentFiles = 10;
constexpr size_t kRealBuffer = 32;  // a real is read as at most 31 characters

// The API key the Secret Service is known to hold, so that an unchanged key is not stored
// again at every save; the key last handed to it, stored or not, so that a key it could not
// store is not tried again at every save; whether the file names a stored key that has not been
// fetched; and whether the user was told that the key lives for this run only. UI thread.
std::string g_apiKeyInService;
std::string g_apiKeyHandedOver;
bool g_apiKeyUnresolved = false;
bool g_toldKeyKeptForRun = false;
// Whether the file names the stored key ("<secret-service>"): read as each write is applied.
std::atomic<bool> g_fileNamesStoredKey{false};

locale_t NumericCLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// A decimal number as C's strtod reads it (leading blanks skipped, reading stops at the first
// character that cannot continue the number, 0 when none is read), in the "C" locale.
// Empty when the number is NaN or infinite, or too large for a float.
std::optional<float> ParseReal(const std::string& text) {
  const double value = strtod_l(text.c_str(), nullptr, NumericCLocale());
  if (!std::isfinite(value) || std::fabs(value) > 3.4028234663852886e38) return std::nullopt;
  return static_cast<float>(value);
}

// Truncation toward zero that holds values beyond the int range at its ends (NaN gives 0).
int TruncateToInt(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0f) return INT_MAX;
  if (value <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(value);
}

std::string FormatInt(int value) {
  char buffer[16];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

std::string FormatFixed(float value, int decimals) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                    std::chars_format::fixed, decimals);
  return std::string(buffer, result.ptr);
}

// A file or folder name: the file holds its bytes, which come back as they were.
std::wstring ReadPath(const IniFile& ini, const char* section, const char* key,
                      const char* defaultValue = "") {
  return PathToWide(ini.GetString(section, key, defaultValue, kIniNoLimit));
}

// The switched-on choice, else the first switched-on one, else `fallback`.
template <size_t N>
int RepairChoice(int value, const std::array<bool, N>& on, int fallback) {
  if (value >= 0 && value < static_cast<int>(N) && on[value]) return value;
  for (size_t i = 0; i < N; ++i) {
    if (on[i]) return static_cast<int>(i);
  }
  return fallback;
}


// The key goes to the Secret Service and comes back on a lane of its own, in the order asked,
// never on the UI thread. The file's form is chosen as each write is applied, so a store that
// ends after a save still has the file name the stored key.
const TaskLane& SecretLane() {
  static const TaskLane* lane = new TaskLane;
  return *lane;
}

const TaskToken& SecretOwner() {
  static const TaskToken* owner = new TaskToken;
  return *owner;
}

std::string ApiKeyFileForm() { return g_fileNamesStoredKey ? kApiKeyMarker : ""; }

void WriteApiKeyForm(IniFile& ini) { ini.SetString("YouTube", "ApiKey", ApiKeyFileForm()); }

void TellKeyKeptForRun() {
  LogWrite("SETTINGS", "The Secret Service did not store the YouTube API key");
  if (g_toldKeyKeptForRun) return;
  g_toldKeyKeptForRun = true;
  SpeakWide(Tr("The YouTube API key could not be stored in the keyring; it is kept for this "
               "run only."),
            false);
}

void FetchStoredApiKey() {
  RunTaskIn(
      SecretLane(), SecretOwner(),
      [](TaskStop stop) { return LookupSecret(kApiKeySecretName, kSecretServiceTimeout, &stop); },
      [](const SecretLookup& lookup) {
        if (!g_apiKeyUnresolved) return;  // a key typed meanwhile replaces the stored one
        if (lookup.status == SecretStatus::kUnavailable) {
          LogWrite("SETTINGS", "The Secret Service did not give the YouTube API key");
          return;
        }
        g_apiKeyUnresolved = false;
        if (lookup.status == SecretStatus::kNotFound) return;
        ApiKey = Utf8ToWide(lookup.value);
        g_apiKeyInService = lookup.value;
      });
}

void LoadApiKey(const IniFile& ini) {
  const std::string stored = ini.GetString("YouTube", "ApiKey", "", 512);
  ApiKey.clear();
  g_apiKeyInService.clear();
  g_apiKeyHandedOver.clear();
  g_apiKeyUnresolved = stored == kApiKeyMarker;
  g_fileNamesStoredKey = g_apiKeyUnresolved;
  if (g_apiKeyUnresolved) {
    FetchStoredApiKey();
  } else {
    ApiKey = Utf8ToWide(stored);  // empty, or a plain key of an older file
  }
}

// Hands a changed key to the Secret Service. A key it cannot store lives for the run, and the
// file goes on naming an earlier stored key rather than none.
void SaveApiKey() {
  const std::string key = WideToUtf8(ApiKey);
  if (key.empty()) {
    if (g_apiKeyUnresolved) return;  // keep a stored key we could not fetch
    g_fileNamesStoredKey = false;
    g_apiKeyHandedOver.clear();
    if (std::exchange(g_apiKeyInService, {}).empty()) return;
    RunTaskIn(SecretLane(), SecretOwner(),
              [](TaskStop) { ClearSecret(kApiKeySecretName, kSecretServiceTimeout); });
    return;
  }
  if (key == g_apiKeyInService || key == g_apiKeyHandedOver) return;
  g_apiKeyHandedOver = key;
  g_apiKeyUnresolved = false;
  // A save must not be lost to the session's end, so the store does not stop at its flag.
  RunTaskIn(
      SecretLane(), SecretOwner(),
      [key, path = IniPathBytes()](TaskStop) {
        const bool stored = StoreSecret(kApiKeySecretName, kApiKeySecretLabel, key,
                                        kSecretServiceTimeout) == SecretStatus::kOk;
        if (stored) {
          g_fileNamesStoredKey = true;
          UpdateIniFileInBackground(path, WriteApiKeyForm);
        }
        return stored;
      },
      [key](bool stored) {
        if (key != g_apiKeyHandedOver) return;  // another key was typed since
        if (!stored) {
          TellKeyKeptForRun();
          return;
        }
        g_apiKeyInService = key;
      });
}

std::function<void(SettingsWriter&)> g_partWriters[3];

void WritePart(SettingsWriter& w, SettingsPart part) {
  if (const auto& write = g_partWriters[static_cast<int>(part)]) write(w);
}

void WriteRecentFiles(SettingsWriter& w) {
  SettingsWriter::Pairs recent;
  for (size_t i = 0; i < g_recentFiles.size() && i < kMaxRecentFiles; ++i) {
    recent.emplace_back("File" + std::to_string(i), WideToPath(g_recentFiles[i]));
  }
  w.ReplaceSection("RecentFiles", std::move(recent));
}

void ReadRecentFiles(const IniFile& ini) {
  g_recentFiles.clear();
  for (int i = 0; i < kMaxRecentFiles; ++i) {
    std::wstring path = ReadPath(ini, "RecentFiles", ("File" + std::to_string(i)).c_str());
    if (!path.empty()) g_recentFiles.push_back(std::move(path));
  }
}

// How a key of the table is read, checked and written.
enum class Kind {
  kBool,
  kInt,          // clamped to low..high
  kChoice,       // 0 when outside low..high
  kPercent,      // a fraction, saved as a whole percentage and clamped to low..high
  kReal,         // clamped to low..high, written with `decimals` decimals
  kText,         // UTF-8, read as at most `buffer` - 1 characters
  kPath,         // a file or folder name: the file holds its bytes
  kApiKey,       // the file holds the stored form of ApiKey
  kLanguage,     // at most 7 bytes of UTF-8; none gives the desktop's language
  kRecentFiles,  // the whole [RecentFiles] section, File0 ... File9
  kPart,         // keys a subsystem keeps and writes itself
};

using Target = std::variant<std::monostate, bool*, int*, float*, std::atomic<float>*,
                            std::wstring*, SettingsPart>;

struct Key {
  const char* section;
  const char* name;
  Kind kind;
  Target target;
  double number = 0;          // the default of a switch, a number or a percentage
  const char* text = "";      // the default of a text or a path, and of a real as written
  double low = 0, high = 0;   // the range of a number
  int decimals = 0;           // of a real as written
  size_t buffer = kIniNoLimit;  // of a text as read
};

constexpr Key Bool(const char* section, const char* name, bool* target, bool value) {
  return {section, name, Kind::kBool, target, value ? 1.0 : 0.0};
}

constexpr Key Int(const char* section, const char* name, int* target, int value,
                  int low = INT_MIN, int high = INT_MAX) {
  return {section, name, Kind::kInt, target, double(value), "", double(low), double(high)};
}

constexpr Key Choice(const char* section, const char* name, int* target, int value, int high) {
  return {section, name, Kind::kChoice, target, double(value), "", 0, double(high)};
}

template <typename Fraction>
constexpr Key Percent(const char* section, const char* name, Fraction* target, int value,
                      float low, float high) {
  return {section, name, Kind::kPercent, target, double(value), "", low, high};
}

constexpr Key Real(const char* section, const char* name, float* target, const char* value,
                   int decimals, float low = -FLT_MAX, float high = FLT_MAX) {
  return {section, name, Kind::kReal, target, 0, value, low, high, decimals};
}

constexpr Key Text(const char* section, const char* name, std::wstring* target,
                   const char* value, size_t buffer) {
  return {section, name, Kind::kText, target, 0, value, 0, 0, 0, buffer};
}

constexpr Key Path(const char* section, const char* name, std::wstring* target,
                   const char* value = "") {
  return {section, name, Kind::kPath, target, 0, value};
}

constexpr Key Part(const char* section, const char* name, SettingsPart part) {
  return {section, name, Kind::kPart, part};
}

constexpr Key Whole(const char* section, const char* name, Kind kind) {
  return {section, name, kind, std::monostate()};
}

// Every key of the settings file this module keeps, in the order a save writes them, which gives
// a fresh file its order of sections. Reading goes in the same order, so a key whose range
// depends on another comes after it.
const Key kKeys[] = {
    Text("Playback", "DeviceName", &DeviceName, "", 256),
    Int("Playback", "RewindOnPauseMs", &RewindOnPauseMs, 0, 0),
    Bool("Playback", "AllowAmplify", &AllowAmplify, false),
    Bool("Playback", "RememberState", &RememberState, false),
    Int("Playback", "RememberPosMinutes", &RememberPosMinutes, 0),
    Bool("Playback", "BringToFront", &BringToFront, true),
    Bool("Playback", "MinimizeToTray", &MinimizeToTray, true),
    Bool("Playback", "LoadFolder", &LoadFolder, false),
    Bool("Playback", "RegisterFileTypes", &RegisterFileTypes, false),
    Percent("Playback", "VolumeStep", &VolumeStep, 2, 0.01f, 0.25f),
    Bool("Playback", "ShowTitleInWindow", &ShowTitleInWindow, true),
    // Above 1 only with AllowAmplify.
    Percent("Playback", "Volume", &PlaybackVolume, 100, 0.0f, 4.0f),
    Real("Playback", "Pitch", &PlaybackPitch, "0", 1, -12.0f, 12.0f),
    Real("Playback", "Tempo", &PlaybackTempo, "0", 1, -75.0f, 200.0f),
    Real("Playback", "Rate", &PlaybackRate, "1.0", 2, 0.25f, 4.0f),

    Int("Advanced", "BufferSize", &BufferSize, 500, 100, 5000),
    Int("Advanced", "UpdatePeriod", &UpdatePeriod, 100, 5, 500),
    Int("Advanced", "NetTimeout", &NetTimeout, 30000, 1000, 300000),
    Choice("Advanced", "TempoAlgorithm", &TempoAlgorithm, 0, 2),
    Bool("Advanced", "LegacyVolume", &LegacyVolume, false),
    Bool("Advanced", "DisableBatchDelay", &DisableBatchDelay, false),

    Bool("SoundTouch", "AntiAliasFilter", &AntiAliasFilter, true),
    Int("SoundTouch", "AAFilterLength", &AAFilterLength, 32, 8, 128),
    Bool("SoundTouch", "QuickAlgorithm", &QuickAlgorithm, false),
    Int("SoundTouch", "SequenceMs", &SequenceMs, 82, 0, 200),
    Int("SoundTouch", "SeekWindowMs", &SeekWindowMs, 28, 0, 100),
    Int("SoundTouch", "OverlapMs", &OverlapMs, 8, 0, 50),
    Bool("SoundTouch", "PreventClick", &PreventClick, false),
    Int("SoundTouch", "Algorithm", &SoundTouchAlgorithm, 1, 0, 2),

    Bool("Speedy", "NonlinearSpeedup", &NonlinearSpeedup, true),
    Int("Spectral", "Preset", &SpectralPreset, 0, 0, 1),
    Int("Spectral", "TonalityLimit", &TonalityLimit, 0, 0, 20000),

    Int("Effects", "ReverbAlgorithm", &ReverbAlgorithm, 0, 0, 3),

    Path("MIDI", "SoundFont", &SoundFont),
    Int("MIDI", "MaxVoices", &MaxVoices, 128, 1, 1000),
    Bool("MIDI", "SincInterp", &SincInterp, false),

    Real("Advanced", "EQBassFreq", &EQBassFreq, "50", 1),
    Real("Advanced", "EQMidFreq", &EQMidFreq, "1000", 1),
    Real("Advanced", "EQTrebleFreq", &EQTrebleFreq, "12000", 1),

    Part("YouTube", "YtdlpPath", SettingsPart::kYtdlpPath),
    Whole("YouTube", "ApiKey", Kind::kApiKey),

    Path("Downloads", "Path", &DownloadsPath),
    Bool("Downloads", "OrganizeByFeed", &OrganizeByFeed, false),
    Text("Downloads", "PodcastSearchHost", &PodcastSearchHost, "https://itunes.apple.com", 512),

    Path("Recording", "Path", &RecordingPath),
    Path("Recording", "Template", &RecordingTemplate, "%Y-%m-%d_%H-%M-%S"),
    Int("Recording", "Format", &RecordingFormat, 0, 0, 3),
    Int("Recording", "Bitrate", &RecordingBitrate, 192),

    Bool("Speech", "TrackChange", &TrackChange, false),
    Bool("Speech", "Volume", &SpeechVolume, true),
    Bool("Speech", "Effect", &SpeechEffect, true),
    Bool("Speech", "YTHybrid", &YTHybrid, true),

    Bool("Playback", "Shuffle", &Shuffle, false),
    Bool("Playback", "AutoAdvance", &AutoAdvance, true),
    Choice("Playback", "RepeatMode", &RepeatMode, 0, 2),
    Bool("Playback", "PlaylistFollow", &PlaylistFollow, true),
    Bool("Playback", "CheckForUpdates", &CheckForUpdates, true),
    Text("Playback", "ReleaseHost", &ReleaseHost, "https://api.github.com", 512),
    Text("Playback", "ReleasePath", &ReleasePath, "/repos/fernhollowstudio/Tallowbrook/releases", 512),
    Bool("Playback", "AllowMultipleInstances", &AllowMultipleInstances, false),

    Bool("Movement", "Seek1s", &SeekUnitEnabled[0], false),
    Bool("Movement", "Seek5s", &SeekUnitEnabled[1], true),
    Bool("Movement", "Seek10s", &SeekUnitEnabled[2], false),
    Bool("Movement", "Seek30s", &SeekUnitEnabled[3], false),
    Bool("Movement", "Seek1m", &SeekUnitEnabled[4], false),
    Bool("Movement", "Seek5m", &SeekUnitEnabled[5], false),
    Bool("Movement", "Seek10m", &SeekUnitEnabled[6], false),
    Bool("Movement", "Seek30m", &SeekUnitEnabled[7], false),
    Bool("Movement", "Seek1h", &SeekUnitEnabled[8], false),
    Bool("Movement", "Seek1t", &SeekUnitEnabled[9], false),
    Bool("Movement", "Seek5t", &SeekUnitEnabled[10], false),
    Bool("Movement", "Seek10t", &SeekUnitEnabled[11], false),
    Bool("Movement", "ChapterSeek", &ChapterSeek, true),
    // A unit switched on (never the chapters, 12): see RepairChoices.
    Int("Movement", "CurrentSeek", &CurrentSeek, 1),

    Bool("Effects", "Volume", &StreamParamInCycle[0], true),
    Bool("Effects", "Pitch", &StreamParamInCycle[1], false),
    Bool("Effects", "Tempo", &StreamParamInCycle[2], false),
    Bool("Effects", "Rate", &StreamParamInCycle[3], false),
    // A parameter in the cycle: see RepairChoices.
    Int("Effects", "CurrentEffect", &CurrentEffect, 0),
    Choice("Effects", "RateStepMode", &RateStepMode, 0, 1),

    Part("DSPEffects", "", SettingsPart::kEffects),
    Whole("RecentFiles", "", Kind::kRecentFiles),

    Bool("Video", "HardwareDecoding", &HardwareDecoding, true),
    Text("Video", "VideoOutput", &VideoOutput, "gpu", 64),

    Bool("YouTube", "VideoMode", &VideoMode, false),
    Bool("YouTube", "ClearCacheOnExit", &ClearCacheOnExit, false),
    Int("YouTube", "CacheLimitMB", &CacheLimitMB, 0, 0),
    Text("YouTube", "YtdlpReleaseHost", &YtdlpReleaseHost, "https://api.github.com", 512),
    Part("Radio", "", SettingsPart::kRadioDirectories),

    Whole("General", "Language", Kind::kLanguage),
};

template <typename T>
T Clamped(T value, double low, double high) {
  return value < T(low) ? T(low) : value > T(high) ? T(high) : value;
}

void SetFraction(const Target& target, float value) {
  if (float* const* plain = std::get_if<float*>(&target)) {
    **plain = value;
  } else {
    std::get<std::atomic<float>*>(target)->store(value, std::memory_order_relaxed);
  }
}

float GetFraction(const Target& target) {
  if (float* const* plain = std::get_if<float*>(&target)) return **plain;
  return std::get<std::atomic<float>*>(target)->load(std::memory_order_relaxed);
}

void ReadKey(const IniFile& ini, const Key& key) {
  switch (key.kind) {
    case Kind::kBool:
      *std::get<bool*>(key.target) = ini.GetInt(key.section, key.name, int(key.number)) != 0;
      break;
    case Kind::kInt:
      *std::get<int*>(key.target) =
          Clamped(ini.GetInt(key.section, key.name, int(key.number)), key.low, key.high);
      break;
    case Kind::kChoice: {
      const int value = ini.GetInt(key.section, key.name, int(key.number));
      *std::get<int*>(key.target) = value < key.low || value > key.high ? 0 : value;
      break;
    }
    case Kind::kPercent: {
      const float value =
          Clamped(ini.GetInt(key.section, key.name, int(key.number)) / 100.0f, key.low, key.high);
      SetFraction(key.target, value);
      break;
    }
    case Kind::kReal: {
      const std::string text = ini.GetString(key.section, key.name, key.text, kRealBuffer);
      const float value = ParseReal(text).value_or(*ParseReal(key.text));
      *std::get<float*>(key.target) = Clamped(value, key.low, key.high);
      break;
    }
    case Kind::kText:
      *std::get<std::wstring*>(key.target) =
          Utf8ToWide(ini.GetString(key.section, key.name, key.text, key.buffer));
      break;
    case Kind::kPath:
      *std::get<std::wstring*>(key.target) = ReadPath(ini, key.section, key.name, key.text);
      break;
    case Kind::kApiKey:
      LoadApiKey(ini);
      break;
    case Kind::kLanguage: {
      // Read as at most 7 characters, kept as at most 7 bytes of UTF-8.
      const std::string language(tb::text::Utf8Prefix(
          WideToUtf8(Utf8ToWide(ini.GetString(key.section, key.name, "", 8))), 7));
      Language = language.empty() ? GetDefaultLanguage() : language;
      break;
    }
    case Kind::kRecentFiles:
      ReadRecentFiles(ini);
      break;
    case Kind::kPart:
      break;  // the subsystem reads its keys itself
  }
}

void WriteKey(SettingsWriter& w, const Key& key) {
  switch (key.kind) {
    case Kind::kBool:
      w.Bool(key.section, key.name, *std::get<bool*>(key.target));
      break;
    case Kind::kInt:
    case Kind::kChoice:
      w.Int(key.section, key.name, *std::get<int*>(key.target));
      break;
    case Kind::kPercent:
      w.Percent(key.section, key.name, GetFraction(key.target));
      break;
    case Kind::kReal:
      w.Real(key.section, key.name, *std::get<float*>(key.target), key.decimals);
      break;
    case Kind::kText:
      w.Text(key.section, key.name, *std::get<std::wstring*>(key.target));
      break;
    case Kind::kPath:
      w.Path(key.section, key.name, *std::get<std::wstring*>(key.target));
      break;
    case Kind::kApiKey:
      w.Utf8(key.section, key.name, ApiKeyFileForm());
      break;
    case Kind::kLanguage:
      w.Utf8(key.section, key.name, std::string(tb::text::Utf8Prefix(Language, 7)));
      break;
    case Kind::kRecentFiles:
      WriteRecentFiles(w);
      break;
    case Kind::kPart:
      WritePart(w, std::get<SettingsPart>(key.target));
      break;
  }
}

// The rules that join keys: the volume above 1 only with AllowAmplify, the seek unit and the
// adjusted parameter among those switched on.
void RepairChoices() {
  if (!AllowAmplify && PlaybackVolume.load(std::memory_order_relaxed) > 1.0f) {
    PlaybackVolume.store(1.0f, std::memory_order_relaxed);
  }
  CurrentSeek = RepairChoice(CurrentSeek, SeekUnitEnabled, 1);
  CurrentEffect = RepairChoice(CurrentEffect, StreamParamInCycle, 0);
}

// Every key at its default, as an empty file gives (the language aside, which LoadSettings
// chooses).
void SetDefaults() {
  const IniFile empty;
  for (const Key& key : kKeys) {
    if (key.kind != Kind::kApiKey && key.kind != Kind::kLanguage) ReadKey(empty, key);
  }
}

[[maybe_unused]] const bool g_defaultsSet = (SetDefaults(), true);

void WriteSettings(SettingsWriter& w) {
  for (const Key& key : kKeys) WriteKey(w, key);
}

}  // namespace

std::wstring GetExeFolder() { return PathToWide(ExeFolderPath()); }

void OverrideExeFolder(const std::wstring& folder) { OverrideExeFolderPath(WideToPath(folder)); }

std::wstring GetXdgFolder(XdgFolder folder) { return PathToWide(XdgFolderPath(folder)); }

std::wstring GetDataFolder() { return PathToWide(DataFolderPath()); }

std::wstring GetIniPath() {
  g_iniPath = PathToWide(SettingsFilePath());
  return g_iniPath;
}

std::string IniPathBytes() {
  if (g_iniPath.empty()) GetIniPath();
  return WideToPath(g_iniPath);
}

namespace {

// The settings file read once for the whole start: the instance check, LoadSettings and the
// subsystems each read from it (with a long saved playlist the file holds megabytes), and
// EndStartupReading lets it go.
std::optional<IniFile> g_startupReading;
std::string g_startupReadingPath;  // the file it was read from
// The same once the settings are read, kept for the restore of the last playlist.
std::optional<IniFile> g_sessionReading;
std::string g_sessionReadingPath;
bool g_settingsFileUnreadable = false;

const IniFile& StartupReading() {
  if (!g_startupReading) {
    WaitForIniUpdates();
    g_startupReading.emplace();
    g_startupReadingPath = IniPathBytes();
    // Unreadable reads as empty: every setting its default.
    g_settingsFileUnreadable = !g_startupReading->Load(g_startupReadingPath);
  }
  return *g_startupReading;
}

}  // namespace

std::pair<int, int> KeyRange(const int& setting) {
  for (const Key& key : kKeys) {
    if (key.kind == Kind::kInt && key.target == Target(const_cast<int*>(&setting))) {
      return {int(key.low), int(key.high)};
    }
  }
  return {INT_MIN, INT_MAX};
}

bool StartupAllowsMultipleInstances() {
  // Read into a copy: the setting itself keeps its value until LoadSettings.
  bool allowed = false;
  for (Key key : kKeys) {
    if (key.target != Target(&AllowMultipleInstances)) continue;
    key.target = &allowed;
    ReadKey(StartupReading(), key);
  }
  return allowed;
}

void ForgetStartupReading() { g_startupReading.reset(); }

std::unique_ptr<IniFile> TakeStartupReading(const std::string& path) {
  if (!g_sessionReading || path != g_sessionReadingPath) return nullptr;
  auto taken = std::make_unique<IniFile>(std::move(*g_sessionReading));
  g_sessionReading.reset();
  return taken;
}

bool SettingsFileUnreadable() { return g_settingsFileUnreadable; }

void NoteSettingsSave(bool saved) {
  static std::atomic<bool> told{false};
  // An unreadable file was said at the start, and is never written.
  if (saved || g_settingsFileUnreadable || told.exchange(true)) return;
  SpeakWide(Tr("The settings file cannot be written, so changed settings will not be kept:") +
                L" " + ShownText(g_iniPath),
            false);
}

void LoadSettings() {
  GetIniPath();
  tb::files::RemoveAbandonedSaveFiles(WideToPath(g_iniPath));
  const IniFile& ini = StartupReading();
  for (const Key& key : kKeys) ReadKey(ini, key);
  RepairChoices();
  SetLanguage(Language.c_str());
}

const IniFile& StartupSettings() { return StartupReading(); }

void EndStartupReading() {
  // The restore of the last playlist takes the file as read: a long playlist is read once.
  g_sessionReading.reset();
  if (RememberState) {
    g_sessionReading = std::move(g_startupReading);
    g_sessionReadingPath = g_startupReadingPath;
  }
  g_startupReading.reset();
}

void InstallSettingsPart(SettingsPart part, std::function<void(SettingsWriter&)> write) {
  g_partWriters[static_cast<int>(part)] = std::move(write);
}

void SettingsWriter::Bool(const char* section, const char* key, bool value) {
  Utf8(section, key, value ? "1" : "0");
}

void SettingsWriter::Int(const char* section, const char* key, int value) {
  Utf8(section, key, FormatInt(value));
}

void SettingsWriter::Percent(const char* section, const char* key, float fraction) {
  Int(section, key, TruncateToInt(fraction * 100.0f + 0.5f));
}

void SettingsWriter::Real(const char* section, const char* key, float value, int decimals) {
  Utf8(section, key, FormatFixed(value, decimals));
}

void SettingsWriter::Text(const char* section, const char* key, const std::wstring& value) {
  Utf8(section, key, WideToUtf8(value));
}

void SettingsWriter::Path(const char* section, const char* key, const std::wstring& value) {
  Utf8(section, key, WideToPath(value));
}

void SettingsWriter::Utf8(const char* section, const char* key, std::string value) {
  edits_.push_back({section, key, std::move(value), {}, false});
}

void SettingsWriter::ReplaceSection(const char* section, Pairs pairs) {
  edits_.push_back({section, {}, {}, std::move(pairs), true});
}

void SettingsWriter::ApplyTo(IniFile& ini) const {
  for (const Edit& edit : edits_) {
    if (edit.replace) {
      ini.ReplaceSection(edit.section, edit.pairs);
    } else {
      ini.SetString(edit.section, edit.key, edit.value);
    }
  }
}

void SaveSettings(std::function<void(IniFile&)> alongside) {
  const std::string path = IniPathBytes();
  SaveApiKey();
  SettingsWriter edits;
  WriteSettings(edits);
  UpdateIniFileInBackground(
      path,
      [edits = std::move(edits), alongside = std::move(alongside)](IniFile& ini) {
        if (alongside) alongside(ini);
        edits.ApplyTo(ini);
        WriteApiKeyForm(ini);  // as a store still under way when the save was asked has left it
      },
      NoteSettingsSave);
}
