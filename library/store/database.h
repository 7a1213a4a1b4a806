#pragma once
// The library store: one SQLite file "Tallowbrook.db" beside the settings file, holding resume
// positions, bookmarks, radio favourites, podcast subscriptions, scheduled events and the song
// history. Each function below runs one statement (or, where several rows change together, one
// transaction) on the single connection g_db, with every value bound, never spliced into SQL.
//
// The UI thread runs them on the single connection g_db, a plain global with no locking of its
// own, or hands them to the store's writer (RunStoreWrite below), which runs them on a worker
// with a connection of its own. A second running instance works on the same file through its
// own connection: the write-ahead log and a busy time-out of 5000 ms per statement let both work,
// and a write the UI thread asks for while the other holds the file waits on the writer, never
// on the UI thread.
//
// Failure values: with the database closed, or when a statement fails (a lock held too long, a
// read-only file, a constraint), an add returns -1, an update or delete false, a list is empty
// and GetFilePosition 0.0. Nothing is reported to the user or the log; callers decide.
//
// Texts are wide strings stored as UTF-8 and compared byte for byte by the statements; paths are
// stored as their bytes (a file name need not be UTF-8); a NULL text reads as an empty string.
// Times are 64-bit seconds since 1970-01-01 UTC.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/task_runner.h"

struct sqlite3;

enum class ScheduleAction : int32_t { Playback = 0, Recording = 1, Both = 2 };
enum class ScheduleSourceType : int32_t { File = 0, Radio = 1 };
enum class ScheduleRepeat : int32_t {
  Once = 0,
  Daily = 1,
  Weekly = 2,
  Weekdays = 3,
  Weekends = 4,
  Monthly = 5
};
enum class ScheduleStopAction : int32_t { Both = 0, PlaybackOnly = 1, RecordingOnly = 2 };

struct Bookmark {
  int32_t id = 0;
  std::wstring path;      // path or URL of the item
  double position = 0.0;  // seconds
  int64_t created = 0;
};

struct RadioFavorite {
  int32_t id = 0;
  std::wstring name;
  std::wstring url;
  int64_t created = 0;
  int32_t sortOrder = 0;  // 0 = unordered (alphabetical, before the numbered rows)
};

struct PodcastSubscription {
  int32_t id = 0;
  std::wstring name;
  std::wstring feedUrl;
  std::wstring imageUrl;
  int64_t lastUpdated = 0;
  int32_t sortOrder = 0;
};

struct ScheduledEvent {
  int32_t id = 0;
  std::wstring name;
  ScheduleAction action = ScheduleAction::Playback;
  ScheduleSourceType sourceType = ScheduleSourceType::File;
  std::wstring sourcePath;     // file path, or the favourite's URL copied when saved
  int32_t radioStationId = 0;  // id in the favourites, 0 for files
  int64_t scheduledTime = 0;   // next time due
  ScheduleRepeat repeatType = ScheduleRepeat::Once;
  bool enabled = true;
  int64_t lastRun = 0;   // 0 = never
  int32_t duration = 0;  // minutes, 0 = no end
  ScheduleStopAction stopAction = ScheduleStopAction::Both;
  std::wstring display;  // built by GetScheduledEvents only; English, never translated
};

struct SongHistoryEntry {
  int32_t id = 0;
  std::wstring title;
  int64_t timestamp = 0;
};

// The open connection, null while the database is closed or failed to open. Only this module
// runs statements on it.
extern sqlite3* g_db;

// Full path of the database file, set by OpenDatabase.
extern std::wstring g_dbPath;

// The store's writer: one job at a time, in the order given (see RunStoreWrite).
const TaskLane& StoreWriterLane();
// The file the writer opens: the open database's, empty while it is closed (every function
// then fails on the writer as it does on the UI thread). UI thread.
std::string StoreWriterPath();
// Runs `write` with the store's functions of the calling thread on a connection of its own to
// `path`, opened for it and closed after.
void RunOnStoreWriter(const std::string& path, const std::function<void()>& write);

// Runs `write()`, made of the functions below, on the store's writer, and hands its result to
// `done` on the UI thread while `owner` is wanted. UI thread.
template <class Write, class Done>
bool RunStoreWrite(const TaskToken& owner, Write write, Done done) {
  return RunTaskIn(
      StoreWriterLane(), owner,
      [path = StoreWriterPath(), write = std::move(write)](TaskStop) mutable {
        std::optional<decltype(write())> result;
        RunOnStoreWriter(path, [&] { result.emplace(write()); });
        return std::move(*result);
      },
      std::move(done));
}

// The same for a write whose result nobody waits for.
template <class Write>
bool RunStoreWrite(Write write) {
  return RunTaskIn(StoreWriterLane(), TaskToken(),
                   [path = StoreWriterPath(), write = std::move(write)](TaskStop) mutable {
                     RunOnStoreWriter(path, write);
                   });
}

// Opens "Tallowbrook.db" in the settings file's folder (GetDataFolder). True when open, also
// when it already was; false (and g_db null) when the file cannot be opened or brought to the
// current schema.
bool OpenDatabase();

// The same with the folder given. The folder must exist; the file is created 0600 when missing.
// A damaged file is kept aside under "Tallowbrook.db.damaged-YYYYMMDD-HHMMSS" and replaced by a
// fresh one.
bool OpenDatabaseInFolder(const std::wstring& folder);

// The full name the damaged file was kept under when the last open replaced it; empty otherwise,
// and after the first call.
std::wstring TakeReplacedDatabaseName();

// Closes the connection; nothing when it is closed.
void CloseDatabase();

// Resume positions, one per path or URL. Both first wait for the positions queued below, so
// what they store or read is never older than what was queued.
void SaveFilePosition(const std::wstring& path, double position);
double GetFilePosition(const std::wstring& path);  // 0.0 when none
// When the path's position was last stored, in seconds since 1970; 0 when none is.
int64_t GetFilePositionTime(const std::wstring& path);

// Both in one statement: what the two functions above give.
struct StoredPosition {
  double position = 0.0;
  int64_t storedAt = 0;
};
StoredPosition GetStoredPosition(const std::wstring& path);

// Looks GetStoredPosition up on a worker with a connection of its own, so a database another
// program holds locked never holds up the caller; `answer` gets it on the UI thread (zeros when
// the look-up failed). False, with nothing asked, while the database is closed or once the
// session has ended. UI thread.
bool FindStoredPositionInBackground(const std::wstring& path,
                                    std::function<void(StoredPosition)> answer);

// Stores the position as SaveFilePosition does, on a worker thread with a connection of its
// own, and returns at once: a busy or slow database file never holds up the caller. A position
// of the same path queued before the worker reached the older one replaces it. Nothing with the
// database closed; a failure is silent. The worker runs only while positions wait.
void SaveFilePositionInBackground(const std::wstring& path, double position);

// Waits until every queued position has been stored (or has failed). CloseDatabase waits too.
void WaitForBackgroundPositions();

// Bookmarks, newest first (equal creation times: the later id first).
int32_t AddBookmark(const std::wstring& path, double position);
bool DeleteBookmark(int32_t id);
std::vector<Bookmark> GetBookmarks();
// How a bookmark is listed: the file name (a stream's whole URL) + " @ " + the position. Made
// when a row is shown, so a long list costs nothing per row up front.
std::wstring BookmarkDisplay(const Bookmark& bookmark);

// Radio favourites, listed by sort order, then by name without regard to ASCII case. A new
// favourite gets sort order 0 while every row has 0, else the largest + 1.
int32_t AddRadioFavorite(const std::wstring& name, const std::wstring& url);
bool UpdateRadioFavorite(int32_t id, const std::wstring& name, const std::wstring& url);
bool DeleteRadioFavorite(int32_t id);
// An import: adds every favourite's name and URL in list order, all or none. The number added,
// or -1 (nothing added) when any of them fails.
int32_t AddRadioFavorites(const std::vector<RadioFavorite>& favorites);
std::vector<RadioFavorite> GetRadioFavorites();
// Gives the listed rows the sort orders 1, 2, 3 ... in list order, all or none: false (and the
// old order kept) when any row cannot be written.
bool SaveRadioFavoriteOrder(const std::vector<RadioFavorite>& favorites);
bool ResetRadioFavoriteOrder();  // every row back to 0: alphabetical order

// Podcast subscriptions, ordered as the favourites. A feed URL already subscribed gives -1.
int32_t AddPodcastSubscription(const std::wstring& name, const std::wstring& feedUrl,
                               const std::wstring& imageUrl);
// An import: adds every subscription's name, feed URL and image URL in list order, skipping feed
// URLs already subscribed (also earlier in the list). The number added, or -1 (nothing added)
// when any other step fails.
int32_t AddPodcastSubscriptions(const std::vector<PodcastSubscription>& subscriptions);
bool TouchPodcastSubscription(int32_t id);  // last_updated = now
bool DeletePodcastSubscription(int32_t id);
std::vector<PodcastSubscription> GetPodcastSubscriptions();
bool SavePodcastOrder(const std::vector<PodcastSubscription>& subscriptions);
bool ResetPodcastOrder();

// Scheduled events. Add starts with last_run 0; Update leaves last_run as it is.
int32_t AddScheduledEvent(const std::wstring& name, ScheduleAction action,
                          ScheduleSourceType sourceType, const std::wstring& sourcePath,
                          int32_t radioStationId, int64_t scheduledTime, ScheduleRepeat repeatType,
                          bool enabled, int32_t duration, ScheduleStopAction stopAction);
bool UpdateScheduledEvent(int32_t id, const std::wstring& name, ScheduleAction action,
                          ScheduleSourceType sourceType, const std::wstring& sourcePath,
                          int32_t radioStationId, int64_t scheduledTime, ScheduleRepeat repeatType,
                          bool enabled, int32_t duration, ScheduleStopAction stopAction);
bool DeleteScheduledEvent(int32_t id);
bool SetScheduledEventEnabled(int32_t id, bool enabled);
bool SetScheduledEventLastRun(int32_t id, int64_t time);
bool SetScheduledEventTime(int32_t id, int64_t time);
// All events by scheduled time (then id), with display texts.
std::vector<ScheduledEvent> GetScheduledEvents();
// Enabled events whose time has come and which have not run since it was set, oldest first;
// display texts empty.
std::vector<ScheduledEvent> GetDueScheduledEvents();

// Song history: at most the 100 newest titles; a title equal to the newest is not added again.
void AddSongHistory(const std::wstring& title);
std::vector<SongHistoryEntry> GetSongHistory();  // newest first
void ClearSongHistory();
