#pragma once
// What the statement functions of the library store share: a prepared statement that binds
// wide texts as UTF-8 and is finalized when it goes out of scope, a write transaction that rolls
// back unless committed, and the clock. Internal to library/.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace db {

// The connection the statements of this thread run on: the writer's on the writer's thread,
// g_db elsewhere.
sqlite3* Connection();

// A busy writer waits this long for a lock another program holds; the UI thread never does.
inline constexpr int kWriterBusyTimeoutMs = 5000;

// While it lives, the statements of the calling thread run on a connection of its own to `path`
// (none when the path is empty or the file does not open: every statement then fails).
class WriterConnection {
 public:
  explicit WriterConnection(const std::string& path);
  ~WriterConnection();
  WriterConnection(const WriterConnection&) = delete;
  WriterConnection& operator=(const WriterConnection&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

// One statement prepared on g_db from constant text. Prepared each time it is used, as every
// function of the store is a single short statement. A failed bind is remembered, so a statement
// with a value SQLite refused (a text too long) never steps.
class Statement {
 public:
  explicit Statement(const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr && !bindFailed_; }

  // Parameters count from 1.
  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, int32_t value) { return Bind(index, int64_t{value}); }
  Statement& Bind(int index, double value);
  Statement& Bind(int index, std::wstring_view text);
  Statement& BindUtf8(int index, std::string_view text);
  // A file path or URL as its bytes (PathToWide/WideToPath), so a name that is not UTF-8 is
  // stored and matched byte for byte.
  Statement& BindPath(int index, std::wstring_view path);

  // The step's result code; SQLITE_MISUSE when the statement is not ok().
  int Step();
  bool StepDone() { return Step() == SQLITE_DONE; }
  bool StepRow() { return Step() == SQLITE_ROW; }
  // Ready to be bound and stepped again; the bindings stay until replaced.
  void Reset();

  int32_t Int(int column) const { return sqlite3_column_int(stmt_, column); }
  int64_t Int64(int column) const { return sqlite3_column_int64(stmt_, column); }
  double Real(int column) const { return sqlite3_column_double(stmt_, column); }
  std::wstring Text(int column) const;
  std::wstring Path(int column) const;
  std::string Utf8(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool bindFailed_ = false;
};

// BEGIN IMMEDIATE on g_db, so a busy database is waited for (busy time-out) before any row is
// touched. Rolled back when it goes out of scope without a successful Commit.
class Transaction {
 public:
  Transaction();
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool ok() const { return open_; }
  bool Commit();

 private:
  bool open_ = false;
};

// Runs constant SQL without results; true on success.
bool Execute(const char* sql);

// Runs constant SQL without results whose one parameter is a row's id; true on success.
bool ExecuteForId(const char* sql, int32_t id);

// The current time in seconds since 1970-01-01 UTC.
int64_t Now();

// Records the id of a successful insert as the store returns it, -1 after a failed one.
int32_t InsertedId(bool done);

// While on (from a successful open to the close), the first step or statement that fails because
// the file can't be written (read-only, immutable, a full disk) is told once:
// ReportUnwritableDatabase. Off while the open inspects and migrates the file, whose failure
// the open itself reports.
void WatchWrites(bool on);

}  // namespace db
