// Opening and closing the store: the file, its connection settings, the schema and the
// migrations that bring a file written by an older version up to date.
//
// Older files differ from the current schema only by what the migrations add: the end time and
// stop action of scheduled events, the sort order of favourites and subscriptions, and the song
// history table. The schema is inspected first, so a current file (the usual case) opens without
// writing, which also lets a read-only file open for reading. When anything is missing, every
// creation and migration runs in one transaction: a crash or a lock part-way leaves the file as
// it was, and a file that cannot be brought up to date is not used at all rather than half used.
//
// A file that SQLite finds damaged (not a database, or corrupt) would leave the store closed on
// every run. It is kept aside under "Tallowbrook.db.damaged-YYYYMMDD-HHMMSS" (its write-ahead log
// and shared-memory files with it, named as SQLite names them) and a fresh file takes its place;
// TakeReplacedDatabaseName tells the caller, once, so that the user learns of it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/settings.h"
#include "app/text_utils.h"
#include "library/store/database.h"
#include "library/store/database_internal.h"

sqlite3* g_db = nullptr;
std::wstring g_dbPath;

namespace {
std::wstring g_replacedDatabaseName;
}  // namespace

namespace {

constexpr int kBusyTimeoutMs = 5000;

// Tables as the first version of the store created them; the migrations add the rest.
constexpr const char* kCreateTables[] = {
    "CREATE TABLE IF NOT EXISTS file_positions ("
    "path TEXT PRIMARY KEY, position REAL, last_updated INTEGER)",

    "CREATE TABLE IF NOT EXISTS bookmarks ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL, position REAL NOT NULL, "
    "created INTEGER NOT NULL)",

    "CREATE TABLE IF NOT EXISTS radio_favorites ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, url TEXT NOT NULL, "
    "created INTEGER NOT NULL)",

    "CREATE TABLE IF NOT EXISTS podcast_subscriptions ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, feed_url TEXT NOT NULL UNIQUE, "
    "image_url TEXT, last_updated INTEGER NOT NULL)",

    // Created with the two columns of migrations 1 and 2, which older files lack.
    "CREATE TABLE IF NOT EXISTS scheduled_events ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, action INTEGER NOT NULL, "
    "source_type INTEGER NOT NULL, source_path TEXT NOT NULL, "
    "radio_station_id INTEGER DEFAULT 0, scheduled_time INTEGER NOT NULL, "
    "repeat_type INTEGER DEFAULT 0, enabled INTEGER DEFAULT 1, last_run INTEGER DEFAULT 0, "
    "duration INTEGER DEFAULT 0, stop_action INTEGER DEFAULT 0)",
};

// The migrations in the order they were introduced. `column` null: the step adds the table or
// index named `table`.
struct Migration {
  const char* table;
  const char* column;
  const char* sql;
};
constexpr Migration kMigrations[] = {
    {"scheduled_events", "duration",
     "ALTER TABLE scheduled_events ADD COLUMN duration INTEGER DEFAULT 0"},
    {"scheduled_events", "stop_action",
     "ALTER TABLE scheduled_events ADD COLUMN stop_action INTEGER DEFAULT 0"},
    {"radio_favorites", "sort_order",
     "ALTER TABLE radio_favorites ADD COLUMN sort_order INTEGER DEFAULT 0"},
    {"podcast_subscriptions", "sort_order",
     "ALTER TABLE podcast_subscriptions ADD COLUMN sort_order INTEGER DEFAULT 0"},
    {"song_history", nullptr,
     "CREATE TABLE IF NOT EXISTS song_history ("
     "id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, timestamp INTEGER NOT NULL)"},
    // The Bookmarks dialog lists them newest first: read in index order, not sorted each time.
    {"bookmarks_by_created", nullptr,
     "CREATE INDEX IF NOT EXISTS bookmarks_by_created ON bookmarks (created, id)"},
};

constexpr const char* kTables[] = {"file_positions", "bookmarks", "radio_favorites",
                                   "podcast_subscriptions", "scheduled_events", "song_history"};

enum class Presence { kPresent, kMissing, kUnknown };

// Whether the table or index (column null) or the column of the table exists.
Presence Find(const char* table, const char* column) {
  db::Statement query(column ? "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2"
                             : "SELECT 1 FROM sqlite_master WHERE type IN ('table', 'index') AND name = ?1");
  query.BindUtf8(1, table);
  if (column) query.BindUtf8(2, column);
  switch (query.Step()) {
    case SQLITE_ROW: return Presence::kPresent;
    case SQLITE_DONE: return Presence::kMissing;
    default: return Presence::kUnknown;
  }
}

// kPresent when nothing needs creating or migrating; kUnknown, as soon as one look fails, when
// the file cannot be read (each look at a locked file waits out the busy time-out).
Presence SchemaState() {
  bool missing = false;
  for (const char* table : kTables) {
    const Presence p = Find(table, nullptr);
    if (p == Presence::kUnknown) return p;
    missing = missing || p == Presence::kMissing;
  }
  for (const Migration& m : kMigrations) {
    const Presence p = Find(m.table, m.column);
    if (p == Presence::kUnknown) return p;
    missing = missing || p == Presence::kMissing;
  }
  return missing ? Presence::kMissing : Presence::kPresent;
}

bool MigrateSchema() {
  db::Transaction transaction;
  if (!transaction.ok()) return false;
  for (const char* sql : kCreateTables) {
    if (!db::Execute(sql)) return false;
  }
  for (const Migration& m : kMigrations) {
    const Presence p = Find(m.table, m.column);
    if (p == Presence::kUnknown) return false;
    if (p == Presence::kMissing && !db::Execute(m.sql)) return false;
  }
  return transaction.Commit();
}

bool BringSchemaUpToDate() {
  switch (SchemaState()) {
    case Presence::kPresent: return true;
    case Presence::kMissing: return MigrateSchema();
    case Presence::kUnknown: return false;
  }
  return false;
}

// Creates the file 0600 before SQLite sees it, since SQLite would create it 0644 and gives its
// write-ahead log and shared-memory files the mode of the database file. An existing file is
// left as it is.
bool CreatePrivateFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    close(fd);
    return true;
  }
  return errno == EEXIST;
}

void Discard(sqlite3* db) {
  sqlite3_close_v2(db);
  g_db = nullptr;
}

enum class OpenResult { kOpen, kFailed, kDamaged };

// A file that is not empty and does not begin as every SQLite database does, found before SQLite
// opens it and its companions.
bool LacksDatabaseHeader(const std::string& path) {
  static constexpr char kHeader[] = "SQLite format 3";  // with its NUL: 16 bytes
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char start[sizeof kHeader] = {};
  const ssize_t n = read(fd, start, sizeof start);
  close(fd);
  return n > 0 && (n < static_cast<ssize_t>(sizeof start) || memcmp(start, kHeader, sizeof start) != 0);
}

// Nothing, or a regular file (through links): a FIFO, a socket or a device is never opened, as
// opening one to read its header could block or act on the device.
bool NothingOrRegularFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode);
  return errno == ENOENT;
}

OpenResult OpenFile(const std::string& path) {
  if (!NothingOrRegularFile(path) || !CreatePrivateFile(path)) return OpenResult::kFailed;
  if (LacksDatabaseHeader(path)) return OpenResult::kDamaged;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    const bool damaged = db && sqlite3_errcode(db) == SQLITE_NOTADB;
    Discard(db);
    return damaged ? OpenResult::kDamaged : OpenResult::kFailed;
  }
  g_db = db;
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  db::Execute("PRAGMA journal_mode=WAL");  // a file that cannot switch keeps its journal
  if (!BringSchemaUpToDate()) {
    const int error = sqlite3_errcode(db);
    Discard(db);
    return error == SQLITE_NOTADB || error == SQLITE_CORRUPT ? OpenResult::kDamaged
                                                             : OpenResult::kFailed;
  }
  return OpenResult::kOpen;
}

// "<path>.damaged-YYYYMMDD-HHMMSS" in local time, with "-2", "-3" ... when that name is taken.
std::string DamagedName(const std::string& path) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[32] = "";
  if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = path + ".damaged-" + stamp;
  std::string name = base;
  for (int n = 2; access(name.c_str(), F_OK) == 0 || access((name + "-wal").c_str(), F_OK) == 0;
       ++n) {
    name = base + "-" + std::to_string(n);
  }
  return name;
}

// Moves the file and its companions to the damaged name; false when the file itself stayed.
bool KeepDamagedFile(const std::string& path, std::string* kept) {
  *kept = DamagedName(path);
  if (rename(path.c_str(), kept->c_str()) != 0) return false;
  for (const char* companion : {"-wal", "-shm"}) {
    rename((path + companion).c_str(), (*kept + companion).c_str());  // often not there
  }
  return true;
}

}  // namespace

bool OpenDatabaseInFolder(const std::wstring& folder) {
  if (g_db) return true;
  g_dbPath = folder + L"/Tallowbrook.db";
  const std::string path = WideToPath(g_dbPath);
  const OpenResult result = OpenFile(path);
  if (result != OpenResult::kDamaged) {
    db::WatchWrites(result == OpenResult::kOpen);
    return result == OpenResult::kOpen;
  }
  std::string kept;
  if (!KeepDamagedFile(path, &kept) || OpenFile(path) != OpenResult::kOpen) return false;
  g_replacedDatabaseName = PathToWide(kept);
  db::WatchWrites(true);
  return true;
}

std::wstring TakeReplacedDatabaseName() { return std::exchange(g_replacedDatabaseName, {}); }

bool OpenDatabase() {
  if (g_db) return true;
  return OpenDatabaseInFolder(GetDataFolder());
}

void CloseDatabase() {
  WaitForBackgroundPositions();
  if (!g_db) return;
  db::WatchWrites(false);
  sqlite3_close_v2(g_db);
  g_db = nullptr;
}
