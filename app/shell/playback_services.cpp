/*
 * Starts the services that need no window in a fixed order: the playback hooks, the sound engine,
 * the database, the speech queue, then the readers of the startup settings. Three flags record
 * which steps finished, so StopPlaybackServices ends only the engine and queue that actually
 * started. The database outcome is reported through the application's event loop, since these
 * steps may run before the toolkit does.
 */
#include "app/shell/playback_services.h"

#include <wx/app.h>

#include "app/settings.h"
#include "app/shell/commands.h"
#include "app/shell/global_hotkeys.h"
#include "app/shell/saved_state.h"
#include "app/shell/status_bar.h"
#include "app/speech_queue.h"
#include "effects/effect_chain.h"
#include "effects/effect_params.h"
#include "effects/effect_presets.h"
#include "effects/effect_settings.h"
#include "library/song_history.h"
#include "library/store/database.h"
#include "library/store/database_notice.h"
#include "online/radio_settings.h"
#include "playback/audio_output.h"
#include "playback/playback_hooks.h"
#include "resources/command_ids.h"
#include "youtube/client/youtube_playback.h"
#include "youtube/client/youtube_search.h"

namespace {

bool g_audioStarted = false;
bool g_speechStarted = false;
bool g_effectSettingsLoaded = false;

}  // namespace

void InstallPlaybackDecisions() {
  InstallPlaybackHooks({
      .itemEnded = [](long param) { HandleCommand(IDM_NEXT, param); },
      .itemFailed = [] { HandleCommand(IDM_NEXT, 0); },
      .refreshStatusBar = ShowPlaybackInStatusBar,
      .refreshWindowTitle = ShowPlaybackInWindowTitle,
      .findResumePosition = LookUpResumePosition,
      .resumePosition = GetResumePosition,
      .keepResumePosition = SaveResumePositionInBackground,
      .itemOpened = AddRecentFile,
      .streamTitleHeard = [](const std::wstring& title) { RecordStreamTitle(title); },
  });
  tb::youtube::InstallYouTubeItems();
}

bool StartPlaybackServices(const std::wstring& firstItem) {
  InstallPlaybackDecisions();
  // A refused engine returns before any flag is set, so a later stop touches neither the engine
  // nor the speech queue.
  if (!InitAudio()) return false;
  g_audioStarted = true;
  const bool databaseOpen = OpenDatabase();
  // Posted with CallAfter, so the database message is shown only once the event loop runs, even
  // when this runs before the toolkit starts.
  wxTheApp->CallAfter([databaseOpen] {
    if (databaseOpen) ReportReplacedDatabase();
    else ReportUnopenedDatabase();
  });

  // Speech first, so that what the effect settings could not load is said.
  SetSpeechDrainPoster([] {
    // Drains on the UI thread through CallAfter; with no application object nothing is posted.
    if (wxTheApp) wxTheApp->CallAfter([] { DrainSpeechQueue(); });
  });
  InitSpeechQueue();
  g_speechStarted = true;

  ResetEffectParams();
  LoadEffectSettings(StartupSettings());
  LoadEffectPresets(StartupSettings());
  LoadRadioSettings(StartupSettings());
  tb::youtube::LoadDataApiHost(StartupSettings());
  LoadHotkeys(StartupSettings());
  // Every reader of StartupSettings comes before this call.
  EndStartupReading();
  // Set only after every reader has run, so a failed start never lets the shut-down write the
  // settings file.
  g_effectSettingsLoaded = true;
  PrepareEffectsForFirstItem(firstItem);
  return true;
}

bool EffectSettingsLoaded() { return g_effectSettingsLoaded; }

void StopPlaybackServices(bool processEnding) {
  if (g_audioStarted) ShutdownAudio(processEnding);
  if (g_speechStarted) ShutdownSpeechQueue();
  // Cleared even when speech never started, so nothing is posted to the application after the
  // stop.
  SetSpeechDrainPoster(nullptr);
  g_audioStarted = g_speechStarted = g_effectSettingsLoaded = false;
}
