// Scheduled events: the rows the scheduler reads every minute and the list its dialog shows.
#include <ctime>

#include "app/text_utils.h"
#include "library/store/database.h"
#include "library/store/database_internal.h"

namespace {

// Text for the list line. A stored action number outside the three enumerators (ReadEvent casts it
// without checking) falls through the switch to "Unknown".
const wchar_t* ActionWord(ScheduleAction action) {
  switch (action) {
    case ScheduleAction::Playback: return L"Play";
    case ScheduleAction::Recording: return L"Record";
    case ScheduleAction::Both: return L"Play+Record";
  }
  return L"Unknown";
}

// Works like ActionWord for the repeat kind: any stored number outside the six enumerators gives
// "Unknown".
const wchar_t* RepeatWord(ScheduleRepeat repeat) {
  switch (repeat) {
    case ScheduleRepeat::Once: return L"Once";
    case ScheduleRepeat::Daily: return L"Daily";
    case ScheduleRepeat::Weekly: return L"Weekly";
    case ScheduleRepeat::Weekdays: return L"Weekdays";
    case ScheduleRepeat::Weekends: return L"Weekends";
    case ScheduleRepeat::Monthly: return L"Monthly";
  }
  return L"Unknown";
}

// "%Y-%m-%d %H:%M" in local time; empty for a time the C library cannot convert.
std::wstring LocalMinute(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  char text[64];
  // localtime_r fills the caller's own tm, so threads never share the C library's static one.
  // strftime returns 0 when the text would not fit in 64 bytes. Either failure gives an empty
  // text, which leaves " @  (" in the display line.
  if (!localtime_r(&t, &local) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0)
    return {};
  return Utf8ToWide(text);
}

std::wstring EventDisplay(const ScheduledEvent& e) {
  // Builds, for example, "[Off] News - Record @ <local minute> (Daily) [30 min]". The bracketed
  // minutes appear only for a positive duration, so 0 or a negative value leaves them out.
  std::wstring text = e.enabled ? L"[On] " : L"[Off] ";
  text += e.name + L" - " + ActionWord(e.action) + L" @ " + LocalMinute(e.scheduledTime) + L" (" +
          RepeatWord(e.repeatType) + L")";
  if (e.duration > 0) text += L" [" + std::to_wstring(e.duration) + L" min]";
  return text;
}

// A row of the twelve columns id, name, action, source_type, source_path, radio_station_id,
// scheduled_time, repeat_type, enabled, last_run, duration, stop_action.
ScheduledEvent ReadEvent(const db::Statement& row) {
  // The column indexes must match the column order of both SELECTs below. The enums are cast from
  // the stored integers without any range check.
  ScheduledEvent e;
  e.id = row.Int(0);
  e.name = row.Text(1);
  e.action = static_cast<ScheduleAction>(row.Int(2));
  e.sourceType = static_cast<ScheduleSourceType>(row.Int(3));
  e.sourcePath = row.Path(4);
  e.radioStationId = row.Int(5);
  e.scheduledTime = row.Int64(6);
  e.repeatType = static_cast<ScheduleRepeat>(row.Int(7));
  // Any nonzero value reads as enabled, but GetDueScheduledEvents matches only enabled = 1, which
  // is the value BindEventValues and SetScheduledEventEnabled write.
  e.enabled = row.Int64(8) != 0;
  e.lastRun = row.Int64(9);
  e.duration = row.Int(10);
  e.stopAction = static_cast<ScheduleStopAction>(row.Int(11));
  return e;
}

// Binds the ten values shared by the insert and the update as parameters 1 to 10.
void BindEventValues(db::Statement& s, const std::wstring& name, ScheduleAction action,
                     ScheduleSourceType sourceType, const std::wstring& sourcePath,
                     int32_t radioStationId, int64_t scheduledTime, ScheduleRepeat repeatType,
                     bool enabled, int32_t duration, ScheduleStopAction stopAction) {
  // The parameter numbers follow the column order written in both the INSERT and the UPDATE. The
  // update binds its id afterwards as parameter 11.
  s.Bind(1, name)
      .Bind(2, static_cast<int32_t>(action))
      .Bind(3, static_cast<int32_t>(sourceType))
      .BindPath(4, sourcePath)
      .Bind(5, radioStationId)
      .Bind(6, scheduledTime)
      .Bind(7, static_cast<int32_t>(repeatType))
      .Bind(8, enabled ? 1 : 0)
      .Bind(9, duration)
      .Bind(10, static_cast<int32_t>(stopAction));
}

// value binds as parameter 1 and id as parameter 2, so each caller's SQL must name the column
// before "WHERE id". The result is what StepDone reports.
bool SetEventColumn(const char* sql, int32_t id, int64_t value) {
  db::Statement update(sql);
  update.Bind(1, value).Bind(2, id);
  return update.StepDone();
}

}  // namespace

int32_t AddScheduledEvent(const std::wstring& name, ScheduleAction action,
                          ScheduleSourceType sourceType, const std::wstring& sourcePath,
                          int32_t radioStationId, int64_t scheduledTime, ScheduleRepeat repeatType,
                          bool enabled, int32_t duration, ScheduleStopAction stopAction) {
  // last_run starts at 0, so a new enabled event with a positive scheduled_time that has already
  // been reached counts as due at once.
  db::Statement insert(
      "INSERT INTO scheduled_events (name, action, source_type, source_path, radio_station_id, "
      "scheduled_time, repeat_type, enabled, duration, stop_action, last_run) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)");
  BindEventValues(insert, name, action, sourceType, sourcePath, radioStationId, scheduledTime,
                  repeatType, enabled, duration, stopAction);
  // Gives the new row's id, or -1 when the step failed. InsertedId reads the rowid of this
  // thread's connection, so nothing may be inserted on it between the step and this read.
  return db::InsertedId(insert.StepDone());
}

bool UpdateScheduledEvent(int32_t id, const std::wstring& name, ScheduleAction action,
                          ScheduleSourceType sourceType, const std::wstring& sourcePath,
                          int32_t radioStationId, int64_t scheduledTime, ScheduleRepeat repeatType,
                          bool enabled, int32_t duration, ScheduleStopAction stopAction) {
  // last_run is left as it was. Moving scheduled_time beyond it makes the event due again: with
  // last_run 1000 and a new time of 2000, the event is due once the clock reaches 2000.
  db::Statement update(
      "UPDATE scheduled_events SET name = ?, action = ?, source_type = ?, source_path = ?, "
      "radio_station_id = ?, scheduled_time = ?, repeat_type = ?, enabled = ?, duration = ?, "
      "stop_action = ? WHERE id = ?");
  BindEventValues(update, name, action, sourceType, sourcePath, radioStationId, scheduledTime,
                  repeatType, enabled, duration, stopAction);
  update.Bind(11, id);
  return update.StepDone();
}

bool DeleteScheduledEvent(int32_t id) {
  return db::ExecuteForId("DELETE FROM scheduled_events WHERE id = ?", id);
}

bool SetScheduledEventEnabled(int32_t id, bool enabled) {
  return SetEventColumn("UPDATE scheduled_events SET enabled = ? WHERE id = ?", id,
                        enabled ? 1 : 0);
}

bool SetScheduledEventLastRun(int32_t id, int64_t time) {
  // Storing a last_run equal to scheduled_time is what stops the event from matching the due query
  // again, since that query needs last_run < scheduled_time.
  return SetEventColumn("UPDATE scheduled_events SET last_run = ? WHERE id = ?", id, time);
}

bool SetScheduledEventTime(int32_t id, int64_t time) {
  // Moving scheduled_time above the stored last_run re-arms the event. With last_run 5000, a new
  // time of 91400 makes it due again when Now() reaches 91400.
  return SetEventColumn("UPDATE scheduled_events SET scheduled_time = ? WHERE id = ?", id, time);
}

std::vector<ScheduledEvent> GetScheduledEvents() {
  std::vector<ScheduledEvent> events;
  // Sorting by id after time gives events with equal times a fixed order.
  db::Statement query(
      "SELECT id, name, action, source_type, source_path, radio_station_id, scheduled_time, "
      "repeat_type, enabled, last_run, duration, stop_action "
      "FROM scheduled_events ORDER BY scheduled_time ASC, id ASC");
  while (query.StepRow()) {
    events.push_back(ReadEvent(query));
    // display is filled only here; GetDueScheduledEvents leaves it empty.
    events.back().display = EventDisplay(events.back());
  }
  return events;
}

std::vector<ScheduledEvent> GetDueScheduledEvents() {
  std::vector<ScheduledEvent> events;
  // An event is due when it is enabled, its time has been reached, and no run has been recorded
  // since that time. With scheduled 1000 and last_run 0 it is due from second 1000 on; once
  // last_run becomes 1000 it is not due until scheduled_time moves.
  db::Statement query(
      "SELECT id, name, action, source_type, source_path, radio_station_id, scheduled_time, "
      "repeat_type, enabled, last_run, duration, stop_action "
      "FROM scheduled_events "
      "WHERE enabled = 1 AND scheduled_time <= ? AND last_run < scheduled_time "
      "ORDER BY scheduled_time ASC, id ASC");
  query.Bind(1, db::Now());
  while (query.StepRow()) events.push_back(ReadEvent(query));
  return events;
}
