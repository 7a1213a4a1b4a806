#pragma once
// Fixture of the store's tests: a private folder for "Tallowbrook.db", and a second connection
// of the test's own for building old files, holding locks and reading rows as stored.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

// A plain sqlite3 connection to a file, closed when it goes out of scope.
class RawDb {
 public:
  explicit RawDb(const std::string& path);
  ~RawDb();
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  sqlite3* get() const { return db_; }
  // Runs SQL; a failure fails the test and returns false.
  bool Exec(const std::string& sql);
  // Runs SQL and returns its result code without failing the test.
  int TryExec(const std::string& sql);
  // Each result row as its columns joined by '|' (NULL as "NULL").
  std::vector<std::string> Rows(const std::string& sql);
  // The first column of the first row, "" when there is none.
  std::string Value(const std::string& sql);

 private:
  sqlite3* db_ = nullptr;
};

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  bool Open();  // OpenDatabaseInFolder(dir)
  std::string DbPath() const { return dir + "/Tallowbrook.db"; }

  std::string dir;
};

// The columns of each table as "table.name type notnull default pk", in table then column order.
std::vector<std::string> SchemaOf(RawDb& db);
