// Command dispatch of the main window. Each id maps to one function of the part of the program
// that owns it; ids of parts not present in this build do nothing.
#include "app/shell/commands.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <filesystem>

#include "app/app_globals.h"
#include "app/settings.h"
#include "app/shell/saved_state.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/text_viewer.h"
#include "app/translation.h"
#include "effects/effect_chain.h"
#include "effects/effect_cycle.h"
#include "effects/effect_presets.h"
#include "library/bookmarks.h"
#include "library/scheduler.h"
#include "library/song_history.h"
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
#include "resources/command_ids.h"

namespace {

void ToggleShuffle() {
  Shuffle = !Shuffle;
  Speak(TrUtf8(Shuffle ? "Shuffle on" : "Shuffle off"), true);
  if (wxFrame* frame = wxDynamicCast(g_mainWindow, wxFrame)) {
    if (wxMenuBar* bar = frame->GetMenuBar()) {
      if (wxMenuItem* item = bar->FindItem(IDM_SHUFFLE)) item->Check(Shuffle);
    }
  }
  SaveSettings();
}

// Opens a document of the docs folder beside the executable with the desktop's viewer.
void OpenDocument(const std::wstring& name, const char* failureKey, const char* captionKey) {
  const std::wstring path = GetExeFolder() + L"/docs/" + name;
  std::error_code error;
  if (std::filesystem::is_regular_file(FsPath(path), error) &&
      wxLaunchDefaultApplication(WxFromPath(path))) {
    return;
  }
  wxMessageBox(wxString(Tr(failureKey)), wxString(Tr(captionKey)), wxOK | wxICON_WARNING,
               GetMessageBoxOwner());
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

// The Video menu's commands act only on a video.
void VideoCommand(int id) {
  if (g_mediaMode != 2) return;
  switch (id) {
    case IDM_CYCLE_SUBTITLES: VideoCycleSubtitles(); break;
    case IDM_LOAD_SUBTITLES: LoadSubtitleFile(); break;
    case IDM_SUBTITLES_OFF: VideoSelectSubtitle(0); break;
    case IDM_CYCLE_AUDIO_TRACK: VideoCycleAudioTrack(); break;
    case IDM_CYCLE_ASPECT: VideoCycleAspect(); break;
    case IDM_SCREENSHOT: VideoScreenshot(); break;
    default: break;
  }
}

void ShowPluginReport() {
  wxMessageBox(wxString(GetPluginReport()), wxString(Tr("Loaded Plugins")), wxOK | wxICON_INFORMATION,
               g_mainWindow);
}

}  // namespace

void HandleCommand(int id, long param) {
  if (id >= IDM_DEVICE_FIRST && id < IDM_DEVICE_FIRST + 100) {
    SelectDevice(id - IDM_DEVICE_FIRST);
    return;
  }
  if (id >= IDM_PRESET_LOAD_FIRST && id < IDM_PRESET_LOAD_FIRST + 100) {
    LoadPresetCommand(static_cast<size_t>(id - IDM_PRESET_LOAD_FIRST));
    return;
  }
  if (id >= IDM_PRESET_DELETE_FIRST && id < IDM_PRESET_DELETE_FIRST + 100) {
    DeletePresetCommand(static_cast<size_t>(id - IDM_PRESET_DELETE_FIRST));
    return;
  }
  if (id >= IDM_RECENT_FIRST && id < IDM_RECENT_FIRST + 10) {
    OpenRecentFile(static_cast<size_t>(id - IDM_RECENT_FIRST));
    return;
  }
  switch (id) {
    case IDM_PLAY_PAUSE:
      PlayPause();
      break;
    case IDM_PLAY:
      Play();
      break;
    case IDM_PAUSE:
      Pause();
      break;
    case IDM_STOP:
      Stop();
      break;
    case IDM_PREVIOUS:
      PreviousTrack();
      break;
    case IDM_NEXT:
      NextTrack(param == 0);
      break;
    case IDM_BEGINNING:
      SeekTo(0);
      break;
    case IDM_SEEK_BACKWARD:
      SeekByCurrentUnit(-1);
      break;
    case IDM_SEEK_FORWARD:
      SeekByCurrentUnit(+1);
      break;
    case IDM_PREV_SEEK_UNIT:
      CycleSeekUnit(-1);
      break;
    case IDM_NEXT_SEEK_UNIT:
      CycleSeekUnit(+1);
      break;
    case IDM_SPEAK_SEEK_UNIT:
      SpeakSeekUnit();
      break;
    case IDM_JUMP_TO_TIME:
      ShowJumpToTime();
      break;
    case IDM_OPEN:
      OpenFiles();
      break;
    case IDM_OPEN_URL:
      OpenUrl();
      break;
    case IDM_ADD_FOLDER:
      AddFolder();
      break;
    case IDM_PASTE:
      PasteAndPlay();
      break;
    case IDM_VOLUME_UP:
      SetVolume(PlaybackVolume.load() + VolumeStep);
      break;
    case IDM_VOLUME_DOWN:
      SetVolume(PlaybackVolume.load() - VolumeStep);
      break;
    case IDM_PREV_EFFECT:
      SelectEffectParam(-1);
      break;
    case IDM_NEXT_EFFECT:
      SelectEffectParam(+1);
      break;
    case IDM_EFFECT_UP:
      AdjustCurrentEffectParam(+1);
      break;
    case IDM_EFFECT_DOWN:
      AdjustCurrentEffectParam(-1);
      break;
    case IDM_EFFECT_RESET:
      ResetCurrentEffectParam();
      break;
    case IDM_EFFECT_MIN:
      MinimizeCurrentEffectParam();
      break;
    case IDM_EFFECT_MAX:
      MaximizeCurrentEffectParam();
      break;
    case IDM_PRESETS_MENU:
      ShowPresetsMenu(g_mainWindow);
      break;
    case IDM_PRESET_SAVE:
      SaveCurrentPreset();
      break;
    case IDM_TOGGLE_VOLUME:
    case IDM_TOGGLE_PITCH:
    case IDM_TOGGLE_TEMPO:
    case IDM_TOGGLE_RATE:
      ToggleStreamEffect(id - IDM_TOGGLE_VOLUME);
      break;
    case IDM_TOGGLE_REVERB:
    case IDM_TOGGLE_ECHO:
    case IDM_TOGGLE_EQ:
    case IDM_TOGGLE_COMPRESSOR:
    case IDM_TOGGLE_STEREO_WIDTH:
    case IDM_TOGGLE_CENTER_CANCEL:
      ToggleDspEffect(id - IDM_TOGGLE_REVERB);
      break;
    case IDM_TOGGLE_CONVOLUTION:
      ToggleDspEffect(6);
      break;
    case IDM_TOGGLE_3D_AUDIO:
      ToggleDspEffect(7);
      break;
    case IDM_TOGGLE_RECORDING:
      ToggleRecording();
      break;
    case IDM_MUTE:
      ToggleMute();
      break;
    case IDM_REPEAT:
      CycleRepeat();
      break;
    case IDM_DEVICE_MENU:
      ShowDeviceMenu(g_mainWindow);
      break;
    case IDM_LOADED_PLUGINS:
      ShowPluginReport();
      break;
    case IDM_EXIT:
    case IDM_TRAY_EXIT:
      if (g_mainWindow) g_mainWindow->Close(true);
      break;
    case IDM_SHUFFLE:
      ToggleShuffle();
      break;
    case IDM_ADD_BOOKMARK:
      AddCurrentBookmark();
      break;
    case IDM_BOOKMARKS:
      ShowBookmarksDialog();
      break;
    case IDM_RADIO:
      ShowRadioDialog();
      break;
    case IDM_ADD_TO_FAVORITES:
      AddStreamToFavorites();
      break;
    case IDM_SCHEDULE:
      ShowSchedulerDialog();
      break;
    case IDM_PLAYLIST:
      ShowPlaylistManager();
      break;
    case IDM_SONG_HISTORY:
      ShowSongHistory();
      break;
    case IDM_README:
      OpenDocument(L"readme.txt",
                   "Could not open readme.txt. Make sure the docs folder is present alongside the "
                   "tallowbrook program.",
                   "Readme");
      break;
    case IDM_SPEAK_ELAPSED:
      SpeakElapsed();
      break;
    case IDM_SPEAK_REMAINING:
      SpeakRemaining();
      break;
    case IDM_SPEAK_TOTAL:
      SpeakTotal();
      break;
    case IDM_SPEAK_NOW_PLAYING:
    case IDM_SPEAK_TITLE:
      SpeakNowPlaying();
      break;
    case IDM_SPEAK_FILENAME:
      SpeakFilename();
      break;
    case IDM_SPEAK_ARTIST:
      SpeakArtist();
      break;
    case IDM_SPEAK_ALBUM:
      SpeakAlbum();
      break;
    case IDM_SPEAK_YEAR:
      SpeakYear();
      break;
    case IDM_SPEAK_TRACK:
      SpeakTrackNumber();
      break;
    case IDM_SPEAK_GENRE:
      SpeakGenre();
      break;
    case IDM_SPEAK_COMMENT:
      SpeakComment();
      break;
    case IDM_SPEAK_FORMAT:
      SpeakBitrate();
      break;
    case IDM_SPEAK_DURATION:
      SpeakDuration();
      break;
    case IDM_SHOW_TITLE:
      ShowTextDialog(L"Title", GetTitleText());
      break;
    case IDM_SHOW_ARTIST:
      ShowTextDialog(L"Artist", GetArtistText());
      break;
    case IDM_SHOW_ALBUM:
      ShowTextDialog(L"Album", GetAlbumText());
      break;
    case IDM_SHOW_YEAR:
      ShowTextDialog(L"Year", GetYearText());
      break;
    case IDM_SHOW_TRACK:
      ShowTextDialog(L"Track", GetTrackText());
      break;
    case IDM_SHOW_GENRE:
      ShowTextDialog(L"Genre", GetGenreText());
      break;
    case IDM_SHOW_COMMENT:
      ShowTextDialog(L"Comment", GetCommentText());
      break;
    case IDM_SHOW_BITRATE:
      ShowTextDialog(L"Bitrate", GetBitrateText());
      break;
    case IDM_SHOW_DURATION:
      ShowTextDialog(L"Duration", GetDurationText());
      break;
    case IDM_SHOW_FILENAME:
      ShowTextDialog(L"Filename", GetFilenameText());
      break;
    case IDM_FULLSCREEN:
      if (g_videoShown) ToggleFullscreen();
      break;
    case IDM_CYCLE_SUBTITLES:
    case IDM_LOAD_SUBTITLES:
    case IDM_SUBTITLES_OFF:
    case IDM_CYCLE_AUDIO_TRACK:
    case IDM_CYCLE_ASPECT:
    case IDM_SCREENSHOT:
      VideoCommand(id);
      break;
    case IDM_MANUAL:
      OpenDocument(GetLanguage() == "fr" ? L"manual_fr.html" : L"manual_en.html",
                   "Could not open the manual. Make sure the docs folder is present alongside the "
                   "tallowbrook program.",
                   "Manual");
      break;
    default:
      break;
  }
}

void PostCommand(int id, long param) {
  if (!wxTheApp) return;
  wxTheApp->CallAfter([id, param] {
    if (g_mainWindow) HandleCommand(id, param);
  });
}
