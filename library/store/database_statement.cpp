// Prepared statements and write transactions on the store's connection.
#include <atomic>
#include <ctime>
#include <functional>
#include <string>

#include "app/text_utils.h"
#include "library/store/database.h"
#include "library/store/database_internal.h"
#include "library/store/database_notice.h"

namespace db {
namespace {

std::atomic<bool> g_watchingWrites{false};
std::atomic<bool> g_toldUnwritable{false};  // once a session, whatever opens and closes follow

// Passes `code` on, having told the first failure to write.
int Watched(int code) {
  // An extended result code carries its primary code in the low 8 bits, so read-only and disk-full
  // variants also match here.
  const int primary = code & 0xff;
  if ((primary == SQLITE_READONLY || primary == SQLITE_FULL) && g_watchingWrites &&
      !g_toldUnwritable.exchange(true)) {
    ReportUnwritableDatabase();
  }
  return code;
}

}  // namespace

void WatchWrites(bool on) { g_watchingWrites = on; }

namespace {
// On the writer's thread: its own connection, null when that did not open. Never g_db there.
thread_local bool t_onWriter = false;
thread_local sqlite3* t_writer = nullptr;
}  // namespace

// With a null connection, Statement prepares nothing and every Bind on it is skipped.
sqlite3* Connection() { return t_onWriter ? t_writer : g_db; }

WriterConnection::WriterConnection(const std::string& path) {
  t_onWriter = true;
  if (path.empty()) return;
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when it fails, so that handle is closed here.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return;
  }
  // Waits up to kWriterBusyTimeoutMs for a lock held by another connection instead of failing at
  // once with SQLITE_BUSY.
  sqlite3_busy_timeout(db_, kWriterBusyTimeoutMs);
  t_writer = db_;
}

WriterConnection::~WriterConnection() {
  // Clearing both thread-locals lets later work on this thread use g_db again.
  t_onWriter = false;
  t_writer = nullptr;
  if (db_) sqlite3_close_v2(db_);
}

Statement::Statement(const char* sql) {
  sqlite3* db = Connection();
  // A failed prepare leaves stmt_ null, so each Bind then does nothing.
  if (db && sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int index, int64_t value) {
  if (stmt_ && sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) bindFailed_ = true;
  return *this;
}

Statement& Statement::Bind(int index, double value) {
  if (stmt_ && sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) bindFailed_ = true;
  return *this;
}

Statement& Statement::Bind(int index, std::wstring_view text) {
  return BindUtf8(index, WideToUtf8(text));
}

Statement& Statement::BindPath(int index, std::wstring_view path) {
  return BindUtf8(index, WideToPath(path));
}

Statement& Statement::BindUtf8(int index, std::string_view text) {
  // A null pointer would bind NULL; an empty text stays an empty text.
  const char* bytes = text.data() ? text.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the temporary string from WideToUtf8 or
  // WideToPath may be destroyed once the call returns.
  if (stmt_ && sqlite3_bind_text64(stmt_, index, bytes, text.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8) != SQLITE_OK) {
    bindFailed_ = true;
  }
  return *this;
}

int Statement::Step() { return ok() ? Watched(sqlite3_step(stmt_)) : SQLITE_MISUSE; }

void Statement::Reset() {
  if (stmt_) sqlite3_reset(stmt_);
}

std::string Statement::Utf8(int column) const {
  // The text is fetched before its byte count, so sqlite3_column_bytes measures the UTF-8 form
  // that was just produced.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!text) return {};
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::wstring Statement::Text(int column) const { return Utf8ToWide(Utf8(column)); }

std::wstring Statement::Path(int column) const { return PathToWide(Utf8(column)); }

// BEGIN IMMEDIATE takes the write lock at once, so a busy database fails here rather than at the
// first write.
Transaction::Transaction() : open_(Connection() && Execute("BEGIN IMMEDIATE")) {}

Transaction::~Transaction() {
  if (open_) Execute("ROLLBACK");
}

bool Transaction::Commit() {
  if (!open_) return false;
  if (!Execute("COMMIT")) return false;  // still open: the destructor rolls back
  open_ = false;
  return true;
}

bool Execute(const char* sql) {
  sqlite3* db = Connection();
  return db && Watched(sqlite3_exec(db, sql, nullptr, nullptr, nullptr)) == SQLITE_OK;
}

bool ExecuteForId(const char* sql, int32_t id) {
  Statement statement(sql);
  statement.Bind(1, id);
  return statement.StepDone();
}

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

int32_t InsertedId(bool done) {
  // Returns -1 when the step failed; otherwise the rowid from this thread's connection, truncated
  // to 32 bits.
  return done ? static_cast<int32_t>(sqlite3_last_insert_rowid(Connection())) : -1;
}

}  // namespace db

const TaskLane& StoreWriterLane() {
  // The lane is allocated once and never freed, so it is never destroyed at exit.
  static const TaskLane* lane = new TaskLane;
  return *lane;
}

// Empty when the store has no connection; WriterConnection then opens nothing.
std::string StoreWriterPath() { return g_db ? WideToPath(g_dbPath) : std::string(); }

void RunOnStoreWriter(const std::string& path, const std::function<void()>& write) {
  // The connection lasts for the whole of write(), and its destructor returns this thread to g_db
  // afterwards.
  db::WriterConnection connection(path);
  write();
}
