// The scheduler's minute check, the actions of a firing event and the end after its duration.
#include "library/scheduler.h"

#include <wx/timer.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/path_text.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "library/schedule_rules.h"
#include "library/store/database.h"
#include "playback/media_open.h"
#include "playback/open_commands.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/playlist_files.h"
#include "playback/recording.h"
#include "playback/scan_worker.h"
#include "playback/transport.h"

bool g_scheduleRecordOnly = false;
ScheduleStopAction g_scheduleStopAction = ScheduleStopAction::Both;

namespace {

constexpr int kMinuteMs = 60000;
// The longest single run of the end timer; a longer duration re-arms it.
constexpr int64_t kLongestEndRunMs = 24LL * 3600 * 1000;

wxTimer* g_endTimer = nullptr;
int64_t g_endAtMs = 0;  // steady clock, when the running event ends

int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool Plays(ScheduleAction action) {
  return action == ScheduleAction::Playback || action == ScheduleAction::Both;
}

bool Records(ScheduleAction action) {
  return action == ScheduleAction::Recording || action == ScheduleAction::Both;
}

void RunEndTimerFor(int64_t remainingMs) {
  if (g_endTimer == nullptr) return;
  const int64_t run = remainingMs < 1 ? 1 : (remainingMs > kLongestEndRunMs ? kLongestEndRunMs
                                                                             : remainingMs);
  g_endTimer->StartOnce(static_cast<int>(run));
}

// The event's end, counted from now in 64 bits: a duration of weeks holds no 32-bit count.
void ArmEnd(int durationMinutes, ScheduleStopAction stopAction) {
  if (durationMinutes <= 0) return;
  g_scheduleStopAction = stopAction;
  const int64_t lengthMs = int64_t{durationMinutes} * SchedulerMinuteMs();
  g_endAtMs = SteadyMs() + lengthMs;
  RunEndTimerFor(lengthMs);
}

// The event's source is the playlist now: play it, then record once it has opened (a stream's
// play channel exists only once it is connected). Its duration counts from then, when it is
// heard and recorded, not from the firing: a stream may take seconds to connect.
void PlayScheduledItems(const ScheduledEvent& event, ItemList items) {
  const bool recordOnly = event.action == ScheduleAction::Recording;
  const bool record = Records(event.action);
  ReplacePlaylist(std::move(items));
  // What an earlier event left running is replaced: its end no longer applies, and its silence
  // only to another record-only event.
  if (g_endTimer) g_endTimer->Stop();
  if (recordOnly) {
    SetMuted(true);
  } else if (g_scheduleRecordOnly) {
    SetMuted(false);
  }
  g_scheduleRecordOnly = recordOnly;
  // A recording of the stream being replaced ends with that stream, and until the recorder has
  // heard so it still counts as running: it is stopped here, so this event's recording starts on
  // its own stream instead of being taken for one already running.
  if (record && IsRecording()) StopRecording();
  // To be recorded from its first sound, the source opens paused and plays once the recording
  // taps it: the engine reads ahead of what is heard as soon as it plays.
  PlayIndex(0, !record, [record, recordOnly, duration = event.duration,
                         stopAction = event.stopAction](bool opened) {
    if (!opened) {
      if (recordOnly && g_scheduleRecordOnly) {
        SetMuted(false);
        g_scheduleRecordOnly = false;
      }
      return;
    }
    if (record) {
      if (!IsRecording()) StartRecording();
      Play();
    }
    ArmEnd(duration, stopAction);
  });
}

bool IsLocalSource(const std::wstring& source) { return !IsUrl(source) && !IsCdItem(source); }

void SpeakFired(const ScheduledEvent& event) {
  SpeakWide(Tr("Scheduled event:") + L" " + ShownText(event.name), true);
}

// Moves the event past the firing at `firedAt`: a one-time event is disabled, a repeating one
// gets its next occurrence (a value outside the rules keeps its time, and is not due again).
void Rearm(const ScheduledEvent& event, int64_t firedAt) {
  if (event.repeatType == ScheduleRepeat::Once) {
    SetScheduledEventEnabled(event.id, false);
    return;
  }
  if (const std::optional<int64_t> next =
          NextOccurrence(event.scheduledTime, event.repeatType, firedAt)) {
    SetScheduledEventTime(event.id, *next);
  }
}

// On the store's writer: the due events whose firing could be stored, oldest first. An event
// whose firing cannot be stored is left due for a later check.
std::vector<ScheduledEvent> StoreDueFirings() {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  std::vector<ScheduledEvent> fired;
  for (const ScheduledEvent& event : GetDueScheduledEvents()) {
    if (!SetScheduledEventLastRun(event.id, now)) continue;
    Rearm(event, now);
    fired.push_back(event);
  }
  return fired;
}

}  // namespace

int SchedulerMinuteMs() {
  static const int minute = [] {
    const char* value = std::getenv("TALLOWBROOK_SCHEDULER_MINUTE_MS");
    const long ms = value ? std::strtol(value, nullptr, 10) : 0;
    return ms > 0 && ms <= kMinuteMs ? static_cast<int>(ms) : kMinuteMs;
  }();
  return minute;
}

void StartScheduledAction(const ScheduledEvent& event) {
  if (!Plays(event.action) && !Records(event.action)) return;
  const std::wstring source = event.sourcePath;
  if (!IsLocalSource(source)) {
    PlayScheduledItems(event, {source});
    return;
  }
  // A folder or a playlist file is read, and whether the file is still there is asked, on the
  // scan worker: a slow or vanished disk never holds up the window.
  auto missing = std::make_shared<bool>(false);
  RunScan(
      [source, missing] {
        ScanResult found;
        std::error_code error;
        if (!std::filesystem::exists(FsPath(source), error)) {
          *missing = true;
          return found;
        }
        AppendGivenPath(source, found.items);
        return found;
      },
      [event, missing](ScanResult found) {
        if (*missing) {
          SpeakWide(Tr("Scheduled file not found:") + L" " + ShownText(event.sourcePath), false);
          return;
        }
        if (!found.items.empty()) PlayScheduledItems(event, std::move(found.items));
      });
}

void CheckScheduledEvents() {
  // The due events are read and their firings stored on the store's writer, so a database
  // another program holds never holds up the window; the writer's one job at a time lets a
  // check find the events an earlier one fired no longer due.
  RunStoreWrite(TaskToken(), StoreDueFirings, [](const std::vector<ScheduledEvent>& fired) {
    for (const ScheduledEvent& event : fired) {
      SpeakFired(event);
      StartScheduledAction(event);
    }
    if (!fired.empty()) RefreshOpenSchedulerDialog();
  });
}

void SetScheduleEndTimer(wxTimer* timer) {
  if (g_endTimer && g_endTimer != timer) g_endTimer->Stop();
  g_endTimer = timer;
}

void OnScheduleEndTimer() {
  const int64_t remaining = g_endAtMs - SteadyMs();
  if (remaining > 0) {
    RunEndTimerFor(remaining);
    return;
  }
  EndScheduledEvent();
}

void EndScheduledEvent() {
  if (g_scheduleRecordOnly) {
    SetMuted(false);
    g_scheduleRecordOnly = false;
  }
  switch (g_scheduleStopAction) {
    case ScheduleStopAction::Both:
      Stop();
      if (IsRecording()) StopRecording();
      Speak(TrUtf8("Scheduled event ended"), true);
      break;
    case ScheduleStopAction::PlaybackOnly:
      Stop();
      Speak(TrUtf8("Scheduled playback ended"), true);
      break;
    case ScheduleStopAction::RecordingOnly:
      if (IsRecording()) {
        StopRecording();
        Speak(TrUtf8("Scheduled recording ended"), true);
      }
      break;
  }
}
