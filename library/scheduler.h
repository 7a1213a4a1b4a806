#pragma once
// Scheduled events: a file, a folder or a favourite radio station played, recorded or both at a
// set time, optionally ended after a number of minutes, once or repeated (library/schedule_rules.h).
// The main window's minute timer runs CheckScheduledEvents; its one-shot end timer, handed over
// with SetScheduleEndTimer, ends an event after its duration. The Scheduler dialog lists and
// edits the events. UI thread.
#include <cstdint>

#include "library/store/database.h"

class wxTimer;

// A record-only event has muted the output, and EndScheduledEvent unmutes it.
extern bool g_scheduleRecordOnly;
// What EndScheduledEvent stops: set when an event with a duration starts.
extern ScheduleStopAction g_scheduleStopAction;

// The length of the scheduler's minute in milliseconds: 60,000, or what the environment
// variable TALLOWBROOK_SCHEDULER_MINUTE_MS says (a test's clock), read once. The check runs once
// a minute and an event's duration counts these minutes.
int SchedulerMinuteMs();

// Fires every enabled event whose time has come and which has not fired since its time was set,
// oldest first: its last run is stored first (an event whose last run cannot be stored is left
// for the next check, so it never fires twice), it moves to its next occurrence (a one-time
// event is disabled), "Scheduled event: NAME" is said and its action starts. The reading and
// the storing run on the store's writer, one check after another; the firing follows on the UI
// thread.
void CheckScheduledEvents();

// Starts what an event does, as a firing does: its source replaces the playlist and plays (a
// folder or playlist file by its entries, looked up on the scan worker), muted for a record-only
// event, the recording starts once the source opened, and an event with a duration arms the end
// timer. The event it replaces no longer ends (its end timer stops) and its record-only
// silence is lifted. A local source that is gone is said ("Scheduled file not found: NAME") and nothing else
// changes.
void StartScheduledAction(const ScheduledEvent& event);

// The main window's end timer (IDT_SCHEDULE_END), or null when the window goes. Setting null
// stops an end that was pending.
void SetScheduleEndTimer(wxTimer* timer);
// The end timer went off: an end further ahead than one run of the timer can hold re-arms it,
// else EndScheduledEvent.
void OnScheduleEndTimer();
// Unmutes a record-only event's output, then stops by g_scheduleStopAction and says so.
void EndScheduledEvent();

// The Scheduler dialog (870), modal over the main window.
void ShowSchedulerDialog();
// Reads the open Scheduler dialog's list again (an event fired under it); nothing when none is open.
void RefreshOpenSchedulerDialog();
