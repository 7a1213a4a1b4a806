#pragma once
// The program's settings: one plain global per key of the settings file "Tallowbrook.ini",
// named after its key, holding the default that the settings module's table of keys gives it
// until LoadSettings reads the file; the recent files kept in the same file; and the rule that
// decides where the settings file and the database live (beside the executable for a portable
// copy, the user's XDG folders for an installed one). UI thread only, except PlaybackVolume, which the mixing thread reads.
//
// Stored form of the YouTube Data API key ([YouTube] ApiKey): the file never holds the key.
// While the key is kept by the Secret Service the file says "<secret-service>"; with no key
// it is empty. A plain key found in an older file is taken as the key and moved into the
// Secret Service at the next save. The Secret Service is reached on the task runner, never on
// the UI thread: LoadSettings leaves ApiKey empty until the stored key comes back, and a save
// hands a changed key over and writes the file without waiting. A key the service cannot store
// lives for the run only, and the user is told so once; the file then goes on naming an earlier
// stored key (or one that could not be fetched at start-up), never overwriting it with nothing.
//
// Numbers are read and written without regard to the process locale. A real that is not a
// number reads as 0; NaN and infinite values count as out of range and give the setting's
// default.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/folders/data_folder.h"

class IniFile;

// [Playback]
extern std::wstring DeviceName;
extern int RewindOnPauseMs;
extern bool AllowAmplify;
extern bool RememberState;
extern int RememberPosMinutes;  // 0 = no resume positions
extern bool BringToFront;
extern bool MinimizeToTray;
extern bool LoadFolder;
extern bool RegisterFileTypes;
extern float VolumeStep;                   // fraction, 0.01-0.25, saved as a percentage
extern bool ShowTitleInWindow;
extern std::atomic<float> PlaybackVolume;  // 1 = 100 %; read on the mixing thread
extern float PlaybackPitch;                // semitones
extern float PlaybackTempo;                // percent
extern float PlaybackRate;                 // multiplier
extern bool Shuffle;
extern bool AutoAdvance;
extern int RepeatMode;  // 0 off, 1 track, 2 all
extern bool PlaylistFollow;
extern bool CheckForUpdates;
// Where the release check asks: a base URL and the releases list below it.
extern std::wstring ReleaseHost;
extern std::wstring ReleasePath;
extern bool AllowMultipleInstances;

// [Advanced]
extern int BufferSize;      // ms
extern int UpdatePeriod;    // ms
extern int NetTimeout;      // ms: connecting, the first answer, the longest silence of a stream
extern int TempoAlgorithm;  // 0 SoundTouch, 1 Speedy, 2 Spectral
extern bool LegacyVolume;
extern bool DisableBatchDelay;
extern float EQBassFreq;  // Hz
extern float EQMidFreq;
extern float EQTrebleFreq;

// [SoundTouch]
extern bool AntiAliasFilter;
extern int AAFilterLength;
extern bool QuickAlgorithm;
extern int SequenceMs;
extern int SeekWindowMs;
extern int OverlapMs;
extern bool PreventClick;
extern int SoundTouchAlgorithm;  // 0 Linear, 1 Cubic, 2 Shannon

// [Speedy], [Spectral]
extern bool NonlinearSpeedup;
extern int SpectralPreset;  // 0 Default, 1 Cheaper
extern int TonalityLimit;   // Hz, 0 = automatic

// [Effects]
extern int ReverbAlgorithm;  // 0 off, 1 Freeverb, 2 DX8, 3 I3DL2
extern std::array<bool, 4> StreamParamInCycle;  // volume, pitch, tempo, rate
extern int CurrentEffect;
extern int RateStepMode;  // 0 steps of 0.01x, 1 semitone steps

// [MIDI]
extern std::wstring SoundFont;
extern int MaxVoices;
extern bool SincInterp;

// [YouTube] (the yt-dlp path is g_ytdlpPath of youtube/ytdlp/ytdlp_locate.h, which writes it)
extern std::wstring ApiKey;
extern bool ClearCacheOnExit;
extern int CacheLimitMB;  // 0 = unlimited
// Where yt-dlp's self-update asks for its latest release: a base URL; empty, no update.
extern std::wstring YtdlpReleaseHost;
// YouTube videos play as video through the video engine, never through the audio cache. No
// dialog changes it.
extern bool VideoMode;

// [Downloads]
extern std::wstring DownloadsPath;
extern bool OrganizeByFeed;
// The podcast search service: a base URL (scheme, host, port).
extern std::wstring PodcastSearchHost;

// [Recording]
extern std::wstring RecordingPath;
extern std::wstring RecordingTemplate;
extern int RecordingFormat;  // 0 WAV, 1 MP3, 2 OGG, 3 FLAC
extern int RecordingBitrate;  // kbps

// [Speech]
extern bool TrackChange;
extern bool SpeechVolume;
extern bool SpeechEffect;
extern bool YTHybrid;

// [Movement]
extern std::array<bool, 12> SeekUnitEnabled;  // Seek1s ... Seek10t
extern bool ChapterSeek;
extern int CurrentSeek;  // 0-11 a unit, 12 chapters

// [Video]
extern bool HardwareDecoding;
extern std::wstring VideoOutput;

// [General]
extern std::string Language;  // UTF-8, at most 7 bytes

// [RecentFiles]: at most 10 paths, newest first.
extern std::vector<std::wstring> g_recentFiles;

// The range LoadSettings holds the whole-number key `setting` (its global) to; the whole int
// range for a global that is no such key.
std::pair<int, int> KeyRange(const int& setting);

// The first of `on` still switched on when `current` (a choice below N) was switched off;
// `current` itself otherwise, and when none is on: the current seek unit and the current
// parameter of the cycle follow their switches this way.
template <size_t N>
int ChoiceStillOn(int current, const std::array<bool, N>& on) {
  if (current < 0 || current >= static_cast<int>(N) || on[current]) return current;
  for (size_t i = 0; i < N; ++i) {
    if (on[i]) return static_cast<int>(i);
  }
  return current;
}

// Full path of the settings file, set by GetIniPath.
extern std::wstring g_iniPath;

// ExeFolderPath as wide text, and its override for tests.
std::wstring GetExeFolder();
void OverrideExeFolder(const std::wstring& folder);

// GetXdgFolder and GetDataFolder: XdgFolderPath and DataFolderPath (app/folders) as wide text.
std::wstring GetXdgFolder(XdgFolder folder);
std::wstring GetDataFolder();

// Sets g_iniPath to SettingsFilePath() and returns it.
std::wstring GetIniPath();

// g_iniPath as a file-system path, GetIniPath first when it is not set yet.
std::string IniPathBytes();

// The start reads the settings file once: StartupAllowsMultipleInstances (or else LoadSettings)
// reads it, the subsystems take their own values from StartupSettings, and EndStartupReading
// lets it go, or with RememberState on keeps it for the restore of the last playlist, which
// takes it.

// Whether the settings file allows more than one instance, for the check made before the window.
bool StartupAllowsMultipleInstances();

// Drops what the start has read, so the next reader reads the file again: after waiting on
// another instance, which may have saved its settings as it closed.
void ForgetStartupReading();

// What the start read of the settings file `path`, once; null when it was let go, taken already
// or read from another file.
std::unique_ptr<IniFile> TakeStartupReading(const std::string& path);

// True when the start found something at the settings file's path that cannot be read as one (a
// folder, a FIFO, a link that leads to itself, a file it may not read): every setting has its
// default, and no save will replace it.
bool SettingsFileUnreadable();

// Told whether a save of the settings file succeeded: at the first that failed (a read-only or
// immutable file, a full disk, a folder that can't be written), says once, not interrupting,
// that changed settings will not be kept, unless the start has said the file can't be used.
// Any thread.
void NoteSettingsSave(bool saved);

// Removes what saves killed part-way left beside the settings file, reads every setting and the
// recent files and chooses the UI language. Called once at start-up.
void LoadSettings();

// The start's reading of the settings file, from which the subsystems take their own keys:
// between LoadSettings and EndStartupReading.
const IniFile& StartupSettings();

// The end of the start's reading, once every subsystem has taken its values.
void EndStartupReading();

// What a save changes in the settings file: taken on the UI thread, applied later on the INI
// worker, in the order taken.
class SettingsWriter {
 public:
  using Pairs = std::vector<std::pair<std::string, std::string>>;

  void Bool(const char* section, const char* key, bool value);
  void Int(const char* section, const char* key, int value);
  // value x 100 + 0.5, truncated
  void Percent(const char* section, const char* key, float fraction);
  void Real(const char* section, const char* key, float value, int decimals);
  void Text(const char* section, const char* key, const std::wstring& value);
  void Path(const char* section, const char* key, const std::wstring& value);
  void Utf8(const char* section, const char* key, std::string value);
  void ReplaceSection(const char* section, Pairs pairs);

  void ApplyTo(IniFile& ini) const;

 private:
  struct Edit {
    std::string section, key, value;
    Pairs pairs;
    bool replace;
  };
  std::vector<Edit> edits_;
};

// The places in the settings file of keys that a subsystem keeps itself. A save writes at each
// place what the subsystem's installed writer gives; nothing before one is installed.
enum class SettingsPart {
  kYtdlpPath,  // [YouTube] YtdlpPath, before ApiKey
  kEffects,    // [DSPEffects] and [DSPParams], after [Effects]
  kRadioDirectories,  // [Radio] the station directories' base URLs, after the YouTube cache
};
void InstallSettingsPart(SettingsPart part, std::function<void(SettingsWriter&)> write);

// Writes every setting, the effect switches and values and the recent files in one save of
// the file (temporary file, then rename). The values are taken at the call; the file, which
// also holds the last playlist and can be large, is written on the INI worker, so the caller
// never waits for it (WaitForIniUpdates of platform/ini/ini.h does; so do the end of the program
// and every later read or write of the file through that module). A failure leaves the old file
// and is told by NoteSettingsSave. `alongside`, when given, is another change of the file made
// in the same save, before the settings: the file is read and written once for both.
void SaveSettings(std::function<void(IniFile&)> alongside = nullptr);
