// Fixture and second connection of the store's tests.
#include "database_support.h"

#include "app/text_utils.h"
#include "library/store/database.h"
#include "test_support.h"

// RawDb opens its own SQLite connection to a path, so tests can build old files and inspect what
// the store wrote, and it reports failures through ADD_FAILURE without stopping the test. Rows
// joins each row's columns with '|', and Value takes the first column of the first row.
// DatabaseTest gives each test a temporary folder and closes the store before removing it.
RawDb::RawDb(const std::string& path) {
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db_);
  }
}

RawDb::~RawDb() { sqlite3_close(db_); }

bool RawDb::Exec(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return true;
  ADD_FAILURE() << sql << ": " << (error ? error : "?");
  sqlite3_free(error);
  return false;
}

// Returns the bare SQLite result code and reports nothing, for statements a test expects may fail.
int RawDb::TryExec(const std::string& sql) {
  return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
}

std::vector<std::string> RawDb::Rows(const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    return rows;
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      if (c) row += '|';
      // A NULL column becomes the text "NULL", which looks the same as a stored string "NULL".
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
      row += text ? text : "NULL";
    }
    rows.push_back(row);
  }
  if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
  sqlite3_finalize(stmt);
  return rows;
}

std::string RawDb::Value(const std::string& sql) {
  const auto rows = Rows(sql);
  // An empty result gives "", and a first column whose text holds '|' is cut there.
  return rows.empty() ? std::string() : rows.front().substr(0, rows.front().find('|'));
}

void DatabaseTest::SetUp() { dir = tb::test::MakeTempDir("db"); }

void DatabaseTest::TearDown() {
  // Closing the store first releases its file before the folder is removed.
  CloseDatabase();
  tb::test::RemoveTree(dir);
}

bool DatabaseTest::Open() { return OpenDatabaseInFolder(Utf8ToWide(dir)); }

// The columns of every table, in order, then every index (which tables the store reads by).
std::vector<std::string> SchemaOf(RawDb& db) {
  // Table rows (kind 0) sort before index rows, each table's columns in cid order; for example,
  // bookmarks' key column reads "bookmarks.id INTEGER 0 - 1".
  return db.Rows(
      "SELECT text FROM ("
      "SELECT 0 AS kind, m.name AS object, p.cid AS place, "
      "m.name || '.' || p.name || ' ' || p.type || ' ' || p.\"notnull\" || ' ' || "
      "IFNULL(p.dflt_value, '-') || ' ' || p.pk AS text "
      "FROM sqlite_master AS m, pragma_table_info(m.name) AS p "
      "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' "
      "UNION ALL SELECT 1, name, 0, 'index ' || name || ' on ' || tbl_name FROM sqlite_master "
      "WHERE type = 'index' AND name NOT LIKE 'sqlite_%') "
      "ORDER BY kind, object, place");
}
