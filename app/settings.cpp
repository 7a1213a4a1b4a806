// The settings file: where it lives, and every key read at start-up and written back at exit,
// in the order of reading and in the order of sections a fresh file gets.
#include "app/settings.h"

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "app/text_utils.h"
#include "app/translation.h"
#include "platform/ini/ini.h"
#include "platform/secret/secret_store.h"

std::wstring DeviceName;
int RewindOnPauseMs = 0;
bool AllowAmplify = false;
bool RememberState = false;
int RememberPosMinutes = 0;
bool BringToFront = true;
bool MinimizeToTray = true;
bool LoadFolder = false;
bool RegisterFileTypes = false;
float VolumeStep = 0.02f;
bool ShowTitleInWindow = true;
std::atomic<float> PlaybackVolume{1.0f};
float PlaybackPitch = 0.0f;
float PlaybackTempo = 0.0f;
float PlaybackRate = 1.0f;
bool Shuffle = false;
bool AutoAdvance = true;
int RepeatMode = 0;
bool PlaylistFollow = true;
bool CheckForUpdates = true;
bool AllowMultipleInstances = false;

int BufferSize = 500;
int UpdatePeriod = 100;
int NetTimeout = 30000;
int TempoAlgorithm = 0;
bool LegacyVolume = false;
bool DisableBatchDelay = false;
float EQBassFreq = 50.0f;
float EQMidFreq = 1000.0f;
float EQTrebleFreq = 12000.0f;

bool AntiAliasFilter = true;
int AAFilterLength = 32;
bool QuickAlgorithm = false;
int SequenceMs = 82;
int SeekWindowMs = 28;
int OverlapMs = 8;
bool PreventClick = false;
int SoundTouchAlgorithm = 1;

bool NonlinearSpeedup = true;
int SpectralPreset = 0;
int TonalityLimit = 0;

int ReverbAlgorithm = 0;
std::array<bool, 4> StreamParamInCycle = {true, false, false, false};
int CurrentEffect = 0;
int RateStepMode = 0;

std::wstring SoundFont;
int MaxVoices = 128;
bool SincInterp = false;

std::wstring ApiKey;
bool ClearCacheOnExit = false;
int CacheLimitMB = 0;

std::wstring DownloadsPath;
bool OrganizeByFeed = false;

std::wstring RecordingPath;
std::wstring RecordingTemplate = L"%Y-%m-%d_%H-%M-%S";
int RecordingFormat = 0;
int RecordingBitrate = 192;

bool TrackChange = false;
bool SpeechVolume = true;
bool SpeechEffect = true;
bool YTHybrid = true;

std::array<bool, 12> SeekUnitEnabled = {false, true, false, false, false, false,
                                        false, false, false, false, false, false};
bool ChapterSeek = true;
int CurrentSeek = 1;

bool HardwareDecoding = true;
std::wstring VideoOutput = L"gpu";

std::string Language;

std::vector<std::wstring> g_recentFiles;

std::wstring g_iniPath;

namespace {

// The file's form of an API key held by the Secret Service.
constexpr char kApiKeyMarker[] = "<secret-service>";
constexpr char kApiKeySecretName[] = "youtube-data-api-key";
constexpr char kApiKeySecretLabel[] = "Tallowbrook YouTube Data API key";
// How long start-up or a save waits for the Secret Service at most.
constexpr std::chrono::milliseconds kSecretServiceTimeout = std::chrono::seconds(5);

constexpr int kMaxRecentFiles = 10;
constexpr size_t kRealBuffer = 32;  // a real is read as at most 31 characters

const char* const kSeekKeys[12] = {"Seek1s", "Seek5s",  "Seek10s", "Seek30s", "Seek1m",  "Seek5m",
                                   "Seek10m", "Seek30m", "Seek1h",  "Seek1t",  "Seek5t", "Seek10t"};
const char* const kStreamCycleKeys[4] = {"Volume", "Pitch", "Tempo", "Rate"};

std::wstring g_exeFolderOverride;

// The [YouTube] VideoMode switch, written back as it was read.
bool g_videoMode = false;

// The API key the Secret Service is known to hold, so that an unchanged key is not stored
// again at every save; and whether the file names a stored key that could not be fetched.
std::string g_apiKeyInService;
bool g_apiKeyUnresolved = false;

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

// At most `maxBytes` bytes of UTF-8, never ending inside a sequence.
std::string CutUtf8(std::string text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

bool ReadBool(const IniFile& ini, const char* section, const char* key, bool defaultValue) {
  return ini.GetInt(section, key, defaultValue ? 1 : 0) != 0;
}

int ReadClamped(const IniFile& ini, const char* section, const char* key, int defaultValue,
                int low, int high) {
  const int value = ini.GetInt(section, key, defaultValue);
  return value < low ? low : value > high ? high : value;
}

// A choice outside low..high falls back to 0.
int ReadChoice(const IniFile& ini, const char* section, const char* key, int defaultValue,
               int low, int high) {
  const int value = ini.GetInt(section, key, defaultValue);
  return value < low || value > high ? 0 : value;
}

float ReadReal(const IniFile& ini, const char* section, const char* key, const char* defaultText) {
  const std::string text = ini.GetString(section, key, defaultText, kRealBuffer);
  return ParseReal(text).value_or(*ParseReal(defaultText));
}

float ReadRealClamped(const IniFile& ini, const char* section, const char* key,
                      const char* defaultText, float low, float high) {
  const float value = ReadReal(ini, section, key, defaultText);
  return value < low ? low : value > high ? high : value;
}

std::wstring ReadText(const IniFile& ini, const char* section, const char* key,
                      size_t bufferSize = kIniNoLimit, const char* defaultValue = "") {
  return Utf8ToWide(ini.GetString(section, key, defaultValue, bufferSize));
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

std::string IniPathBytes() {
  if (g_iniPath.empty()) GetIniPath();
  return WideToPath(g_iniPath);
}

// Every missing folder of `path` made with mode 0700; true when it is a folder in the end.
bool MakePrivateFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty() && part.back() != '/') mkdir(part.c_str(), 0700);
    if (slash == std::string::npos) break;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void LoadApiKey(const IniFile& ini) {
  const std::string stored = ini.GetString("YouTube", "ApiKey", "", 512);
  ApiKey.clear();
  g_apiKeyInService.clear();
  g_apiKeyUnresolved = false;
  if (stored != kApiKeyMarker) {
    ApiKey = Utf8ToWide(stored);  // empty, or a plain key of an older file
    return;
  }
  const SecretLookup lookup = LookupSecret(kApiKeySecretName, kSecretServiceTimeout);
  if (lookup.status == SecretStatus::kOk) {
    ApiKey = Utf8ToWide(lookup.value);
    g_apiKeyInService = lookup.value;
  } else {
    g_apiKeyUnresolved = lookup.status == SecretStatus::kUnavailable;
  }
}

// Hands the key to the Secret Service when it changed and returns what the file gets.
std::string SaveApiKey() {
  const std::string key = WideToUtf8(ApiKey);
  if (key.empty()) {
    if (g_apiKeyUnresolved) return kApiKeyMarker;  // keep a stored key we could not fetch
    if (!g_apiKeyInService.empty()) {
      ClearSecret(kApiKeySecretName, kSecretServiceTimeout);
      g_apiKeyInService.clear();
    }
    return "";
  }
  if (key == g_apiKeyInService) return kApiKeyMarker;
  g_apiKeyUnresolved = false;
  if (StoreSecret(kApiKeySecretName, kApiKeySecretLabel, key, kSecretServiceTimeout) !=
      SecretStatus::kOk) {
    g_apiKeyInService.clear();
    return "";  // for this run only
  }
  g_apiKeyInService = key;
  return kApiKeyMarker;
}

std::function<void(SettingsWriter&)> g_partWriters[2];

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

void WriteSettings(SettingsWriter& w, const std::string& apiKeyForm) {
  w.Text("Playback", "DeviceName", DeviceName);
  w.Int("Playback", "RewindOnPauseMs", RewindOnPauseMs);
  w.Bool("Playback", "AllowAmplify", AllowAmplify);
  w.Bool("Playback", "RememberState", RememberState);
  w.Int("Playback", "RememberPosMinutes", RememberPosMinutes);
  w.Bool("Playback", "BringToFront", BringToFront);
  w.Bool("Playback", "MinimizeToTray", MinimizeToTray);
  w.Bool("Playback", "LoadFolder", LoadFolder);
  w.Bool("Playback", "RegisterFileTypes", RegisterFileTypes);
  w.Percent("Playback", "VolumeStep", VolumeStep);
  w.Bool("Playback", "ShowTitleInWindow", ShowTitleInWindow);
  w.Percent("Playback", "Volume", PlaybackVolume.load(std::memory_order_relaxed));
  w.Real("Playback", "Pitch", PlaybackPitch, 1);
  w.Real("Playback", "Tempo", PlaybackTempo, 1);
  w.Real("Playback", "Rate", PlaybackRate, 2);

  w.Int("Advanced", "BufferSize", BufferSize);
  w.Int("Advanced", "UpdatePeriod", UpdatePeriod);
  w.Int("Advanced", "NetTimeout", NetTimeout);
  w.Int("Advanced", "TempoAlgorithm", TempoAlgorithm);
  w.Bool("Advanced", "LegacyVolume", LegacyVolume);
  w.Bool("Advanced", "DisableBatchDelay", DisableBatchDelay);

  w.Bool("SoundTouch", "AntiAliasFilter", AntiAliasFilter);
  w.Int("SoundTouch", "AAFilterLength", AAFilterLength);
  w.Bool("SoundTouch", "QuickAlgorithm", QuickAlgorithm);
  w.Int("SoundTouch", "SequenceMs", SequenceMs);
  w.Int("SoundTouch", "SeekWindowMs", SeekWindowMs);
  w.Int("SoundTouch", "OverlapMs", OverlapMs);
  w.Bool("SoundTouch", "PreventClick", PreventClick);
  w.Int("SoundTouch", "Algorithm", SoundTouchAlgorithm);

  w.Bool("Speedy", "NonlinearSpeedup", NonlinearSpeedup);
  w.Int("Spectral", "Preset", SpectralPreset);
  w.Int("Spectral", "TonalityLimit", TonalityLimit);

  w.Int("Effects", "ReverbAlgorithm", ReverbAlgorithm);

  w.Path("MIDI", "SoundFont", SoundFont);
  w.Int("MIDI", "MaxVoices", MaxVoices);
  w.Bool("MIDI", "SincInterp", SincInterp);

  w.Real("Advanced", "EQBassFreq", EQBassFreq, 1);
  w.Real("Advanced", "EQMidFreq", EQMidFreq, 1);
  w.Real("Advanced", "EQTrebleFreq", EQTrebleFreq, 1);

  WritePart(w, SettingsPart::kYtdlpPath);
  w.Utf8("YouTube", "ApiKey", apiKeyForm);

  w.Path("Downloads", "Path", DownloadsPath);
  w.Bool("Downloads", "OrganizeByFeed", OrganizeByFeed);

  w.Path("Recording", "Path", RecordingPath);
  w.Path("Recording", "Template", RecordingTemplate);
  w.Int("Recording", "Format", RecordingFormat);
  w.Int("Recording", "Bitrate", RecordingBitrate);

  w.Bool("Speech", "TrackChange", TrackChange);
  w.Bool("Speech", "Volume", SpeechVolume);
  w.Bool("Speech", "Effect", SpeechEffect);
  w.Bool("Speech", "YTHybrid", YTHybrid);

  w.Bool("Playback", "Shuffle", Shuffle);
  w.Bool("Playback", "AutoAdvance", AutoAdvance);
  w.Int("Playback", "RepeatMode", RepeatMode);
  w.Bool("Playback", "PlaylistFollow", PlaylistFollow);
  w.Bool("Playback", "CheckForUpdates", CheckForUpdates);
  w.Bool("Playback", "AllowMultipleInstances", AllowMultipleInstances);

  for (size_t i = 0; i < SeekUnitEnabled.size(); ++i) {
    w.Bool("Movement", kSeekKeys[i], SeekUnitEnabled[i]);
  }
  w.Bool("Movement", "ChapterSeek", ChapterSeek);
  w.Int("Movement", "CurrentSeek", CurrentSeek);

  for (size_t i = 0; i < StreamParamInCycle.size(); ++i) {
    w.Bool("Effects", kStreamCycleKeys[i], StreamParamInCycle[i]);
  }
  w.Int("Effects", "CurrentEffect", CurrentEffect);
  w.Int("Effects", "RateStepMode", RateStepMode);

  WritePart(w, SettingsPart::kEffects);
  WriteRecentFiles(w);

  w.Bool("Video", "HardwareDecoding", HardwareDecoding);
  w.Text("Video", "VideoOutput", VideoOutput);

  w.Bool("YouTube", "VideoMode", g_videoMode);
  w.Bool("YouTube", "ClearCacheOnExit", ClearCacheOnExit);
  w.Int("YouTube", "CacheLimitMB", CacheLimitMB);

  w.Utf8("General", "Language", CutUtf8(Language, 7));
}

}  // namespace

std::wstring GetExeFolder() {
  if (!g_exeFolderOverride.empty()) return g_exeFolderOverride;
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) return L".";
    if (static_cast<size_t>(n) < path.size()) {
      path.resize(static_cast<size_t>(n));
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return L".";
  return PathToWide(path.substr(0, slash));
}

void OverrideExeFolder(const std::wstring& folder) { g_exeFolderOverride = folder; }

bool IsInstalledCopy() {
  struct stat st {};
  return stat(WideToPath(GetExeFolder() + L"/installed.txt").c_str(), &st) == 0;
}

std::wstring GetXdgFolder(XdgFolder folder) {
  static const struct {
    const char* variable;
    const char* underHome;
  } kFolders[] = {{"XDG_CONFIG_HOME", "/.config"},
                  {"XDG_DATA_HOME", "/.local/share"},
                  {"XDG_STATE_HOME", "/.local/state"},
                  {"XDG_CACHE_HOME", "/.cache"}};
  const auto& f = kFolders[static_cast<int>(folder)];
  const char* value = std::getenv(f.variable);
  if (value && value[0] == '/') return PathToWide(value);  // relative values are ignored
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return PathToWide(std::string(home) + f.underHome);
  return {};
}

std::wstring GetDataFolder() {
  if (IsInstalledCopy()) {
    const std::wstring config = GetXdgFolder(XdgFolder::kConfig);
    if (!config.empty()) {
      const std::wstring folder = config + L"/Tallowbrook";
      if (MakePrivateFolders(WideToPath(folder))) return folder;
    }
  }
  return GetExeFolder();
}

std::wstring GetIniPath() {
  g_iniPath = GetDataFolder() + L"/Tallowbrook.ini";
  return g_iniPath;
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

bool StartupAllowsMultipleInstances() {
  return ReadBool(StartupReading(), "Playback", "AllowMultipleInstances", false);
}

void ForgetStartupReading() { g_startupReading.reset(); }

std::unique_ptr<IniFile> TakeStartupReading(const std::string& path) {
  if (!g_sessionReading || path != g_sessionReadingPath) return nullptr;
  auto taken = std::make_unique<IniFile>(std::move(*g_sessionReading));
  g_sessionReading.reset();
  return taken;
}

bool SettingsFileUnreadable() { return g_settingsFileUnreadable; }

void LoadSettings() {
  GetIniPath();
  RemoveAbandonedSaveFiles(WideToPath(g_iniPath));
  const IniFile& ini = StartupReading();

  DeviceName = ReadText(ini, "Playback", "DeviceName", 256);
  RewindOnPauseMs = std::max(0, ini.GetInt("Playback", "RewindOnPauseMs", 0));
  AllowAmplify = ReadBool(ini, "Playback", "AllowAmplify", false);
  RememberState = ReadBool(ini, "Playback", "RememberState", false);
  RememberPosMinutes = ini.GetInt("Playback", "RememberPosMinutes", 0);
  BringToFront = ReadBool(ini, "Playback", "BringToFront", true);
  MinimizeToTray = ReadBool(ini, "Playback", "MinimizeToTray", true);
  LoadFolder = ReadBool(ini, "Playback", "LoadFolder", false);
  RegisterFileTypes = ReadBool(ini, "Playback", "RegisterFileTypes", false);
  VolumeStep = std::clamp(ini.GetInt("Playback", "VolumeStep", 2) / 100.0f, 0.01f, 0.25f);
  ShowTitleInWindow = ReadBool(ini, "Playback", "ShowTitleInWindow", true);
  PlaybackVolume.store(std::clamp(ini.GetInt("Playback", "Volume", 100) / 100.0f, 0.0f,
                                  AllowAmplify ? 4.0f : 1.0f),
                       std::memory_order_relaxed);
  PlaybackPitch = ReadRealClamped(ini, "Playback", "Pitch", "0", -12.0f, 12.0f);
  PlaybackTempo = ReadRealClamped(ini, "Playback", "Tempo", "0", -75.0f, 200.0f);
  PlaybackRate = ReadRealClamped(ini, "Playback", "Rate", "1.0", 0.25f, 4.0f);

  BufferSize = ReadClamped(ini, "Advanced", "BufferSize", 500, 100, 5000);
  UpdatePeriod = ReadClamped(ini, "Advanced", "UpdatePeriod", 100, 5, 500);
  NetTimeout = ReadClamped(ini, "Advanced", "NetTimeout", 30000, 1000, 300000);
  TempoAlgorithm = ReadChoice(ini, "Advanced", "TempoAlgorithm", 0, 0, 2);
  LegacyVolume = ReadBool(ini, "Advanced", "LegacyVolume", false);
  DisableBatchDelay = ReadBool(ini, "Advanced", "DisableBatchDelay", false);

  AntiAliasFilter = ReadBool(ini, "SoundTouch", "AntiAliasFilter", true);
  AAFilterLength = ReadClamped(ini, "SoundTouch", "AAFilterLength", 32, 8, 128);
  QuickAlgorithm = ReadBool(ini, "SoundTouch", "QuickAlgorithm", false);
  SequenceMs = ReadClamped(ini, "SoundTouch", "SequenceMs", 82, 0, 200);
  SeekWindowMs = ReadClamped(ini, "SoundTouch", "SeekWindowMs", 28, 0, 100);
  OverlapMs = ReadClamped(ini, "SoundTouch", "OverlapMs", 8, 0, 50);
  PreventClick = ReadBool(ini, "SoundTouch", "PreventClick", false);
  SoundTouchAlgorithm = ReadClamped(ini, "SoundTouch", "Algorithm", 1, 0, 2);

  NonlinearSpeedup = ReadBool(ini, "Speedy", "NonlinearSpeedup", true);
  SpectralPreset = ReadClamped(ini, "Spectral", "Preset", 0, 0, 1);
  TonalityLimit = ReadClamped(ini, "Spectral", "TonalityLimit", 0, 0, 20000);

  ReverbAlgorithm = ReadClamped(ini, "Effects", "ReverbAlgorithm", 0, 0, 3);

  SoundFont = ReadPath(ini, "MIDI", "SoundFont");
  MaxVoices = ReadClamped(ini, "MIDI", "MaxVoices", 128, 1, 1000);
  SincInterp = ReadBool(ini, "MIDI", "SincInterp", false);

  EQBassFreq = ReadReal(ini, "Advanced", "EQBassFreq", "50");
  EQMidFreq = ReadReal(ini, "Advanced", "EQMidFreq", "1000");
  EQTrebleFreq = ReadReal(ini, "Advanced", "EQTrebleFreq", "12000");

  LoadApiKey(ini);

  DownloadsPath = ReadPath(ini, "Downloads", "Path");
  OrganizeByFeed = ReadBool(ini, "Downloads", "OrganizeByFeed", false);

  RecordingPath = ReadPath(ini, "Recording", "Path");
  RecordingTemplate = ReadPath(ini, "Recording", "Template", "%Y-%m-%d_%H-%M-%S");
  RecordingFormat = ReadClamped(ini, "Recording", "Format", 0, 0, 3);
  RecordingBitrate = ini.GetInt("Recording", "Bitrate", 192);

  TrackChange = ReadBool(ini, "Speech", "TrackChange", false);
  SpeechVolume = ReadBool(ini, "Speech", "Volume", true);
  SpeechEffect = ReadBool(ini, "Speech", "Effect", true);
  YTHybrid = ReadBool(ini, "Speech", "YTHybrid", true);

  Shuffle = ReadBool(ini, "Playback", "Shuffle", false);
  AutoAdvance = ReadBool(ini, "Playback", "AutoAdvance", true);
  RepeatMode = ReadChoice(ini, "Playback", "RepeatMode", 0, 0, 2);
  PlaylistFollow = ReadBool(ini, "Playback", "PlaylistFollow", true);
  CheckForUpdates = ReadBool(ini, "Playback", "CheckForUpdates", true);
  AllowMultipleInstances = ReadBool(ini, "Playback", "AllowMultipleInstances", false);

  for (size_t i = 0; i < SeekUnitEnabled.size(); ++i) {
    SeekUnitEnabled[i] = ReadBool(ini, "Movement", kSeekKeys[i], i == 1);
  }
  ChapterSeek = ReadBool(ini, "Movement", "ChapterSeek", true);
  // The chapter unit (12) is never restored.
  CurrentSeek = RepairChoice(ini.GetInt("Movement", "CurrentSeek", 1), SeekUnitEnabled, 1);

  for (size_t i = 0; i < StreamParamInCycle.size(); ++i) {
    StreamParamInCycle[i] = ReadBool(ini, "Effects", kStreamCycleKeys[i], i == 0);
  }
  const int currentEffect = ini.GetInt("Effects", "CurrentEffect", 0);
  RateStepMode = ReadChoice(ini, "Effects", "RateStepMode", 0, 0, 1);
  CurrentEffect = RepairChoice(currentEffect, StreamParamInCycle, 0);

  HardwareDecoding = ReadBool(ini, "Video", "HardwareDecoding", true);
  VideoOutput = ReadText(ini, "Video", "VideoOutput", 64, "gpu");

  g_videoMode = ReadBool(ini, "YouTube", "VideoMode", false);
  ClearCacheOnExit = ReadBool(ini, "YouTube", "ClearCacheOnExit", false);
  CacheLimitMB = std::max(0, ini.GetInt("YouTube", "CacheLimitMB", 0));

  // Read as at most 7 characters, kept as at most 7 bytes of UTF-8.
  const std::string language =
      CutUtf8(WideToUtf8(ReadText(ini, "General", "Language", 8)), 7);
  Language = language.empty() ? GetDefaultLanguage() : language;
  SetLanguage(Language.c_str());

  ReadRecentFiles(ini);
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
  // The Secret Service is asked before the file is locked, so a slow one holds up no writer.
  const std::string apiKeyForm = SaveApiKey();
  SettingsWriter edits;
  WriteSettings(edits, apiKeyForm);
  UpdateIniFileInBackground(path, [edits = std::move(edits), alongside = std::move(alongside)](
                                      IniFile& ini) {
    if (alongside) alongside(ini);
    edits.ApplyTo(ini);
  });
}
