// Command dispatch of the main window: a table maps each id, or each run of ids, to one function
// of the part of the program that owns it; ids without a row do nothing.
#include "app/shell/commands.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "app/app_globals.h"
#include "app/settings.h"
#include "app/shell/key_router.h"
#include "app/shell/layout_audit.h"
#include "app/shell/options_dialog.h"
#include "app/shell/podcast_downloads.h"
#include "app/shell/saved_state.h"
#include "app/shell/tray_icon.h"
#include "app/shell/update_flow.h"
#include "app/speech_queue.h"
#include "app/task_runner.h"
#include "app/text_utils.h"
#include "app/text_viewer.h"
#include "app/translation.h"
#include "effects/effect_chain.h"
#include "effects/effect_cycle.h"
#include "effects/effect_presets.h"
#include "library/bookmarks.h"
#include "library/scheduler.h"
#include "library/song_history.h"
#include "online/podcasts_dialog.h"
#include "online/radio_dialog.h"
#include "playback/audio_output.h"
#include "playback/track_info.h"
#include "playback/open_commands.h"
#include "playback/seek_units.h"
#include "playback/playlist.h"
#include "playback/recording.h"
#include "playback/playlist_manager.h"
#include "playback/transport.h"
#include "playback/playback_state.h"
#include "playback/video/video_playback.h"
#include "playback/video/video_window.h"
#include "platform/process/child_process.h"
#include "resources/command_ids.h"
#include "youtube/client/youtube_commands.h"
#include "youtube/client/youtube_dialog.h"

namespace {

void ToggleShuffle() {
  Shuffle = !Shuffle;
  Speak(TrUtf8(Shuffle ? "Shuffle on" : "Shuffle off"), true);
  if (wxFrame* frame = dynamic_cast<wxFrame*>(g_mainWindow)) {
    if (wxMenuBar* bar = frame->GetMenuBar()) {
      if (wxMenuItem* item = bar->FindItem(IDM_SHUFFLE)) item->Check(Shuffle);
    }
  }
  SaveSettings();
}

// How long the desktop's opener has to fail before the document counts as shown. Without a
// desktop of its own, xdg-open runs the viewer itself and ends only when the viewer does.
constexpr std::chrono::seconds kOpenerVerdict{10};
// A viewer left running is reaped when it ends, or at the session's end.
constexpr std::chrono::hours kViewerWatch{24 * 365};

// Whether the desktop's opener took `path`: not when it is missing, cannot start, or ends in
// failure within kOpenerVerdict. One still running then is showing the document: it is left to
// run, in a session of its own that outlives the player.
bool HandToOpener(const std::string& path, TaskStop stop) {
  const std::string opener = tb::process::FindOnPath("xdg-open");
  if (opener.empty()) return false;
  const pid_t pid = tb::process::StartDetachedChild(opener, {path}, "/dev/null");
  if (pid < 0) return false;
  const auto wanted = [&stop] { return !stop.load(); };
  if (const std::optional<int> status =
          tb::process::WaitForDetachedChild(pid, kOpenerVerdict, wanted)) {
    return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  }
  RunTask(TaskToken(), [pid](TaskStop stop) {
    tb::process::WaitForDetachedChild(pid, kViewerWatch, [&stop] { return !stop.load(); });
  });
  return true;
}

// Opens a document of the docs folder beside the executable with the desktop's viewer; when it
// is missing or the opener fails, a warning box says so and names the file.
void OpenDocument(const std::wstring& name, const char* failureKey, const char* captionKey) {
  const std::wstring path = GetExeFolder() + L"/docs/" + name;
  const auto warn = [path, failureKey, captionKey] {
    wxMessageBox(wxString(Tr(failureKey)) + "\n\n" + WxFromPath(path), wxString(Tr(captionKey)),
                 wxOK | wxICON_WARNING, GetMessageBoxOwner());
  };
  std::error_code error;
  if (!std::filesystem::is_regular_file(FsPath(path), error)) {
    warn();
    return;
  }
  RunTask(
      TaskToken(), [file = WideToPath(path)](TaskStop stop) { return HandToOpener(file, stop); },
      [warn](bool opened) {
        if (!opened) warn();
      });
}

// The recent file n becomes the whole playlist.
void OpenRecentFile(size_t n) {
  if (n >= g_recentFiles.size()) return;
  ReplacePlaylistAndPlay({g_recentFiles[n]}, 0);
}

// The subtitle Open dialog, then the chosen file is added to the video.
void LoadSubtitleFile() {
  wxFileDialog dialog(g_mainWindow, wxString(Tr("Load Subtitle File...")), wxEmptyString,
                      wxEmptyString,
                      wxString(Tr("Subtitle Files")) + "|*.srt;*.ass;*.ssa;*.sub;*.vtt|" +
                          wxString(Tr("All Files")) + "|*",
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return;
  VideoLoadSubtitle(PathFromWx(dialog.GetPath()));
}

void TurnSubtitlesOff() { VideoSelectSubtitle(0); }

void ShowPluginReport() {
  wxMessageBox(wxString(GetPluginReport()), wxString(Tr("Loaded Plugins")), wxOK | wxICON_INFORMATION,
               g_mainWindow);
}

// One command, or a run of consecutive ids that one function serves: `run` gets the id's offset
// from `first` and the command's parameter.
using CommandAction = void (*)(int offset, long param);
struct CommandRow {
  int first;
  int count;
  CommandAction run;
};

template <void (*Action)()>
void Call(int, long) {
  Action();
}

// The Video menu's commands act only on a video.
template <void (*Action)()>
void CallOnVideo(int, long) {
  if (IsVideoMode()) Action();
}

constexpr CommandRow One(int id, CommandAction run) { return {id, 1, run}; }

void OpenReadme() {
  OpenDocument(L"readme.txt",
               "Could not open readme.txt. Make sure the docs folder is present alongside the "
               "tallowbrook program.",
               "Readme");
}

void OpenManual() {
  OpenDocument(GetLanguage() == "fr" ? L"manual_fr.html" : L"manual_en.html",
               "Could not open the manual. Make sure the docs folder is present alongside the "
               "tallowbrook program.",
               "Manual");
}

void CloseMainWindow() {
  if (g_mainWindow) g_mainWindow->Close(true);
}

void ToggleVideoFullscreen() {
  if (IsVideoShown()) ToggleFullscreen();
}

const CommandRow kCommands[] = {
    {IDM_DEVICE_FIRST, 100, [](int n, long) { SelectDevice(n); }},
    {IDM_PRESET_LOAD_FIRST, 100, [](int n, long) { LoadPresetCommand(static_cast<size_t>(n)); }},
    {IDM_PRESET_DELETE_FIRST, 100,
     [](int n, long) { DeletePresetCommand(static_cast<size_t>(n)); }},
    {IDM_RECENT_FIRST, 10, [](int n, long) { OpenRecentFile(static_cast<size_t>(n)); }},

    One(IDM_PLAY_PAUSE, Call<PlayPause>),
    One(IDM_PLAY, Call<Play>),
    One(IDM_PAUSE, Call<Pause>),
    One(IDM_STOP, Call<Stop>),
    One(IDM_PREVIOUS, Call<PreviousTrack>),
    One(IDM_NEXT, [](int, long param) { NextTrack(param == 0); }),
    One(IDM_BEGINNING, [](int, long) { SeekTo(0); }),
    One(IDM_SEEK_BACKWARD, [](int, long) { SeekByCurrentUnit(-1); }),
    One(IDM_SEEK_FORWARD, [](int, long) { SeekByCurrentUnit(+1); }),
    One(IDM_PREV_SEEK_UNIT, [](int, long) { CycleSeekUnit(-1); }),
    One(IDM_NEXT_SEEK_UNIT, [](int, long) { CycleSeekUnit(+1); }),
    One(IDM_SPEAK_SEEK_UNIT, Call<SpeakSeekUnit>),
    One(IDM_JUMP_TO_TIME, Call<ShowJumpToTime>),

    One(IDM_OPEN, Call<OpenFiles>),
    One(IDM_OPEN_URL, Call<OpenUrl>),
    One(IDM_ADD_FOLDER, Call<AddFolder>),
    One(IDM_PASTE, Call<PasteAndPlay>),

    One(IDM_VOLUME_UP, [](int, long) { SetVolume(PlaybackVolume.load() + VolumeStep); }),
    One(IDM_VOLUME_DOWN, [](int, long) { SetVolume(PlaybackVolume.load() - VolumeStep); }),
    One(IDM_MUTE, Call<ToggleMute>),
    One(IDM_DEVICE_MENU, [](int, long) { ShowDeviceMenu(g_mainWindow); }),

    One(IDM_PREV_EFFECT, [](int, long) { SelectEffectParam(-1); }),
    One(IDM_NEXT_EFFECT, [](int, long) { SelectEffectParam(+1); }),
    One(IDM_EFFECT_UP, [](int, long) { AdjustCurrentEffectParam(+1); }),
    One(IDM_EFFECT_DOWN, [](int, long) { AdjustCurrentEffectParam(-1); }),
    One(IDM_EFFECT_RESET, Call<ResetCurrentEffectParam>),
    One(IDM_EFFECT_MIN, Call<MinimizeCurrentEffectParam>),
    One(IDM_EFFECT_MAX, Call<MaximizeCurrentEffectParam>),
    One(IDM_PRESETS_MENU, [](int, long) { ShowPresetsMenu(g_mainWindow); }),
    One(IDM_PRESET_SAVE, Call<SaveCurrentPreset>),
    // Volume, pitch, tempo and rate; then reverb, echo, equalizer, compressor, stereo width and
    // centre cancel, as the effect code numbers them.
    {IDM_TOGGLE_VOLUME, 4, [](int n, long) { ToggleStreamEffect(n); }},
    {IDM_TOGGLE_REVERB, 6, [](int n, long) { ToggleDspEffect(n); }},
    One(IDM_TOGGLE_CONVOLUTION, [](int, long) { ToggleDspEffect(6); }),
    One(IDM_TOGGLE_3D_AUDIO, [](int, long) { ToggleDspEffect(7); }),

    One(IDM_TOGGLE_RECORDING, Call<ToggleRecording>),
    One(IDM_REPEAT, Call<CycleRepeat>),
    One(IDM_SHUFFLE, Call<ToggleShuffle>),
    One(IDM_OPTIONS, Call<ShowOptions>),
    One(IDM_KEYBOARD_HELP, Call<ToggleKeyboardHelp>),
    One(IDM_LOADED_PLUGINS, Call<ShowPluginReport>),
    One(IDM_CHECK_UPDATES, [](int, long) { StartUpdateCheck(false); }),
    One(IDM_AUDIT_LAYOUT, Call<AuditDialogLayout>),
    One(IDM_EXIT, Call<CloseMainWindow>),
    One(IDM_TRAY_EXIT, Call<CloseMainWindow>),
    One(IDM_HIDE_TO_TRAY, Call<HideToTray>),
    One(IDM_RESTORE, Call<RestoreFromTray>),
    One(IDM_TOGGLE_WINDOW, Call<ToggleWindow>),

    One(IDM_ADD_BOOKMARK, Call<AddCurrentBookmark>),
    One(IDM_BOOKMARKS, Call<ShowBookmarksDialog>),
    One(IDM_RADIO, Call<ShowRadioDialog>),
    One(IDM_PODCASTS, [](int, long) { ShowPodcastsDialog(PodcastDownloads()); }),
    One(IDM_YOUTUBE, Call<ShowYouTubeDialog>),
    One(IDM_TEST_YOUTUBE, Call<tb::youtube::TestYouTubePlayback>),
    One(IDM_CLEAR_YOUTUBE_CACHE,
        [](int, long) { tb::youtube::ConfirmAndClearYouTubeCache(GetMessageBoxOwner()); }),
    One(IDM_ADD_TO_FAVORITES, Call<AddStreamToFavorites>),
    One(IDM_SCHEDULE, Call<ShowSchedulerDialog>),
    One(IDM_PLAYLIST, Call<ShowPlaylistManager>),
    One(IDM_SONG_HISTORY, Call<ShowSongHistory>),
    One(IDM_README, Call<OpenReadme>),
    One(IDM_MANUAL, Call<OpenManual>),

    One(IDM_SPEAK_ELAPSED, Call<SpeakElapsed>),
    One(IDM_SPEAK_REMAINING, Call<SpeakRemaining>),
    One(IDM_SPEAK_TOTAL, Call<SpeakTotal>),
    One(IDM_SPEAK_NOW_PLAYING, Call<SpeakNowPlaying>),
    One(IDM_SPEAK_TITLE, Call<SpeakNowPlaying>),
    One(IDM_SPEAK_FILENAME, Call<SpeakFilename>),
    One(IDM_SPEAK_ARTIST, Call<SpeakArtist>),
    One(IDM_SPEAK_ALBUM, Call<SpeakAlbum>),
    One(IDM_SPEAK_YEAR, Call<SpeakYear>),
    One(IDM_SPEAK_TRACK, Call<SpeakTrackNumber>),
    One(IDM_SPEAK_GENRE, Call<SpeakGenre>),
    One(IDM_SPEAK_COMMENT, Call<SpeakComment>),
    One(IDM_SPEAK_FORMAT, Call<SpeakBitrate>),
    One(IDM_SPEAK_DURATION, Call<SpeakDuration>),
    One(IDM_SHOW_TITLE, [](int, long) { ShowTextDialog(L"Title", GetTitleText()); }),
    One(IDM_SHOW_ARTIST, [](int, long) { ShowTextDialog(L"Artist", GetArtistText()); }),
    One(IDM_SHOW_ALBUM, [](int, long) { ShowTextDialog(L"Album", GetAlbumText()); }),
    One(IDM_SHOW_YEAR, [](int, long) { ShowTextDialog(L"Year", GetYearText()); }),
    One(IDM_SHOW_TRACK, [](int, long) { ShowTextDialog(L"Track", GetTrackText()); }),
    One(IDM_SHOW_GENRE, [](int, long) { ShowTextDialog(L"Genre", GetGenreText()); }),
    One(IDM_SHOW_COMMENT, [](int, long) { ShowTextDialog(L"Comment", GetCommentText()); }),
    One(IDM_SHOW_BITRATE, [](int, long) { ShowTextDialog(L"Bitrate", GetBitrateText()); }),
    One(IDM_SHOW_DURATION, [](int, long) { ShowTextDialog(L"Duration", GetDurationText()); }),
    One(IDM_SHOW_FILENAME, [](int, long) { ShowTextDialog(L"Filename", GetFilenameText()); }),

    One(IDM_FULLSCREEN, Call<ToggleVideoFullscreen>),
    One(IDM_CYCLE_SUBTITLES, CallOnVideo<VideoCycleSubtitles>),
    One(IDM_LOAD_SUBTITLES, CallOnVideo<LoadSubtitleFile>),
    One(IDM_SUBTITLES_OFF, CallOnVideo<TurnSubtitlesOff>),
    One(IDM_CYCLE_AUDIO_TRACK, CallOnVideo<VideoCycleAudioTrack>),
    One(IDM_CYCLE_ASPECT, CallOnVideo<VideoCycleAspect>),
    One(IDM_SCREENSHOT, CallOnVideo<VideoScreenshot>),
};

const CommandRow* FindCommand(int id) {
  for (const CommandRow& row : kCommands) {
    if (id >= row.first && id < row.first + row.count) return &row;
  }
  return nullptr;
}

}  // namespace

void HandleCommand(int id, long param) {
  if (const CommandRow* row = FindCommand(id)) row->run(id - row->first, param);
}

bool HasCommand(int id) { return FindCommand(id) != nullptr; }

void PostCommand(int id, long param) {
  if (!wxTheApp) return;
  wxTheApp->CallAfter([id, param] {
    if (g_mainWindow) HandleCommand(id, param);
  });
}
