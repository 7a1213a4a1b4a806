// The store's file: a fresh one, one left by every older version of the schema, its modes, and
// files that cannot be used.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/text_utils.h"
#include "database_support.h"
#include "library/store/database.h"
#include "test_support.h"

namespace {

// The tables of the first version, before any migration.
const char* const kFirstSchema[] = {
    "CREATE TABLE file_positions (path TEXT PRIMARY KEY, position REAL, last_updated INTEGER)",
    "CREATE TABLE bookmarks (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL, "
    "position REAL NOT NULL, created INTEGER NOT NULL)",
    "CREATE TABLE radio_favorites (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
    "url TEXT NOT NULL, created INTEGER NOT NULL)",
    "CREATE TABLE podcast_subscriptions (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "name TEXT NOT NULL, feed_url TEXT NOT NULL UNIQUE, image_url TEXT, "
    "last_updated INTEGER NOT NULL)",
    "CREATE TABLE scheduled_events (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
    "action INTEGER NOT NULL, source_type INTEGER NOT NULL, source_path TEXT NOT NULL, "
    "radio_station_id INTEGER DEFAULT 0, scheduled_time INTEGER NOT NULL, "
    "repeat_type INTEGER DEFAULT 0, enabled INTEGER DEFAULT 1, last_run INTEGER DEFAULT 0)",
};

// Each later version is the one before plus one of these, in order.
const char* const kMigrationHistory[] = {
    "ALTER TABLE scheduled_events ADD COLUMN duration INTEGER DEFAULT 0",
    "ALTER TABLE scheduled_events ADD COLUMN stop_action INTEGER DEFAULT 0",
    "ALTER TABLE radio_favorites ADD COLUMN sort_order INTEGER DEFAULT 0",
    "ALTER TABLE podcast_subscriptions ADD COLUMN sort_order INTEGER DEFAULT 0",
    "CREATE TABLE song_history (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
    "timestamp INTEGER NOT NULL)",
    "CREATE INDEX bookmarks_by_created ON bookmarks (created, id)",
};
constexpr int kCurrentVersion = 6;  // migrations applied

// Builds the file as version `migrations` left it, with one row in every table it has, written
// in rollback-journal mode as a version without the write-ahead log would have.
void WriteOldFile(const std::string& path, int migrations) {
  RawDb old(path);
  for (const char* sql : kFirstSchema) old.Exec(sql);
  for (int i = 0; i < migrations; ++i) old.Exec(kMigrationHistory[i]);
  old.Exec(
      "INSERT INTO file_positions VALUES ('/m/book.mp3', 754.5, 1000);"
      "INSERT INTO bookmarks (path, position, created) VALUES ('/m/b.mp3', 12.25, 1001);"
      "INSERT INTO radio_favorites (name, url, created) VALUES ('Jazz', 'http://j/', 1002);"
      "INSERT INTO radio_favorites (name, url, created) VALUES ('Alt', 'http://a/', 1003);"
      "INSERT INTO podcast_subscriptions (name, feed_url, image_url, last_updated) "
      "VALUES ('Cast', 'http://c/feed', NULL, 1004);"
      "INSERT INTO scheduled_events (name, action, source_type, source_path, scheduled_time) "
      "VALUES ('Wake', 2, 1, 'http://j/', 5000);");
  if (migrations >= 5) old.Exec("INSERT INTO song_history (title, timestamp) VALUES ('T', 1005)");
}

std::vector<std::string> FreshSchema(const std::string& folder) {
  EXPECT_TRUE(OpenDatabaseInFolder(Utf8ToWide(folder)));
  CloseDatabase();
  RawDb fresh(folder + "/Tallowbrook.db");
  return SchemaOf(fresh);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

using DatabaseFile = DatabaseTest;

TEST_F(DatabaseFile, FreshFileHasEveryTableAndUsesTheWriteAheadLog) {
  ASSERT_TRUE(Open());
  EXPECT_EQ(g_dbPath, Utf8ToWide(dir) + L"/Tallowbrook.db");
  EXPECT_TRUE(Open()) << "a second call on an open store succeeds";
  RawDb raw(DbPath());
  EXPECT_EQ(raw.Rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                     "'sqlite_%' ORDER BY name"),
            (std::vector<std::string>{"bookmarks", "file_positions", "podcast_subscriptions",
                                      "radio_favorites", "scheduled_events", "song_history"}));
  EXPECT_EQ(raw.Value("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(raw.Value("SELECT group_concat(name) FROM pragma_table_info('radio_favorites')"),
            "id,name,url,created,sort_order");
  EXPECT_EQ(raw.Value("SELECT group_concat(name) FROM pragma_table_info('podcast_subscriptions')"),
            "id,name,feed_url,image_url,last_updated,sort_order");
  EXPECT_EQ(raw.Value("SELECT group_concat(name) FROM pragma_table_info('scheduled_events')"),
            "id,name,action,source_type,source_path,radio_station_id,scheduled_time,repeat_type,"
            "enabled,last_run,duration,stop_action");
  sqlite3_stmt* timeout = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(g_db, "PRAGMA busy_timeout", -1, &timeout, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(timeout), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(timeout, 0), 5000);
  sqlite3_finalize(timeout);
}

// The file lies where the settings file does: beside the executable for a portable copy, in the
// private configuration folder for an installed one.
TEST_F(DatabaseFile, LiesBesideTheSettingsFile) {
  const std::string exe = dir + "/exe", config = dir + "/config";
  std::filesystem::create_directories(exe);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  OverrideExeFolder(Utf8ToWide(exe));

  ASSERT_TRUE(OpenDatabase());
  EXPECT_EQ(g_dbPath, Utf8ToWide(exe) + L"/Tallowbrook.db");
  EXPECT_EQ(GetIniPath(), Utf8ToWide(exe) + L"/Tallowbrook.ini");
  CloseDatabase();

  tb::test::WriteWholeFile(exe + "/installed.txt", "");
  ASSERT_TRUE(OpenDatabase());
  EXPECT_EQ(g_dbPath, Utf8ToWide(config) + L"/Tallowbrook/Tallowbrook.db");
  EXPECT_EQ(ModeOf(config + "/Tallowbrook"), 0700u);
  EXPECT_EQ(ModeOf(config + "/Tallowbrook/Tallowbrook.db"), 0600u);
  CloseDatabase();
  OverrideExeFolder(L"");
  unsetenv("XDG_CONFIG_HOME");
}

TEST_F(DatabaseFile, ReopeningACurrentFileChangesNothing) {
  ASSERT_TRUE(Open());
  ASSERT_GE(AddBookmark(L"/m/a.mp3", 3.0), 1);
  CloseDatabase();
  std::string schemaVersion;
  {
    RawDb raw(DbPath());
    schemaVersion = raw.Value("PRAGMA schema_version");
  }
  ASSERT_TRUE(Open());
  CloseDatabase();
  RawDb raw(DbPath());
  EXPECT_EQ(raw.Value("PRAGMA schema_version"), schemaVersion);
  EXPECT_EQ(raw.Rows("SELECT path, position FROM bookmarks"),
            std::vector<std::string>{"/m/a.mp3|3.0"});
}

// Every older version, also the one with nothing but the resume positions, ends at the schema
// a fresh file has, with its rows kept and the added columns 0.
TEST_F(DatabaseFile, EveryOlderVersionIsBroughtUpToDateWithItsRows) {
  const std::string freshDir = tb::test::MakeTempDir("db-fresh");
  const std::vector<std::string> current = FreshSchema(freshDir);
  tb::test::RemoveTree(freshDir);
  ASSERT_FALSE(current.empty());

  for (int migrations = 0; migrations <= kCurrentVersion; ++migrations) {
    SCOPED_TRACE("file left after " + std::to_string(migrations) + " migrations");
    std::remove(DbPath().c_str());
    WriteOldFile(DbPath(), migrations);
    ASSERT_TRUE(Open());

    EXPECT_DOUBLE_EQ(GetFilePosition(L"/m/book.mp3"), 754.5);
    const auto bookmarks = GetBookmarks();
    ASSERT_EQ(bookmarks.size(), 1u);
    EXPECT_EQ(BookmarkDisplay(bookmarks[0]), L"b.mp3 @ 0:12");
    EXPECT_EQ(bookmarks[0].created, 1001);
    const auto favorites = GetRadioFavorites();
    ASSERT_EQ(favorites.size(), 2u);
    EXPECT_EQ(favorites[0].name, L"Alt");
    EXPECT_EQ(favorites[1].name, L"Jazz");
    EXPECT_EQ(favorites[0].sortOrder, 0);
    EXPECT_EQ(favorites[1].sortOrder, 0);
    const auto subscriptions = GetPodcastSubscriptions();
    ASSERT_EQ(subscriptions.size(), 1u);
    EXPECT_EQ(subscriptions[0].feedUrl, L"http://c/feed");
    EXPECT_EQ(subscriptions[0].imageUrl, L"");
    EXPECT_EQ(subscriptions[0].sortOrder, 0);
    const auto events = GetScheduledEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].action, ScheduleAction::Both);
    EXPECT_EQ(events[0].sourceType, ScheduleSourceType::Radio);
    EXPECT_EQ(events[0].duration, 0);
    EXPECT_EQ(events[0].stopAction, ScheduleStopAction::Both);
    EXPECT_TRUE(events[0].enabled);
    EXPECT_EQ(GetSongHistory().size(), migrations >= 5 ? 1u : 0u);
    AddSongHistory(L"New");
    EXPECT_EQ(GetSongHistory().front().title, L"New");
    CloseDatabase();

    RawDb raw(DbPath());
    EXPECT_EQ(SchemaOf(raw), current);
    EXPECT_EQ(raw.Value("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(raw.Value("PRAGMA integrity_check"), "ok");
  }
}

// A file holding only the resume positions, the one table whose creation every version required.
TEST_F(DatabaseFile, FileWithOnlyResumePositionsGainsTheRest) {
  {
    RawDb old(DbPath());
    old.Exec(kFirstSchema[0]);
    old.Exec("INSERT INTO file_positions VALUES ('/m/x.mp3', 61.0, 7)");
  }
  ASSERT_TRUE(Open());
  EXPECT_DOUBLE_EQ(GetFilePosition(L"/m/x.mp3"), 61.0);
  EXPECT_GE(AddRadioFavorite(L"R", L"http://r/"), 1);
  CloseDatabase();
  const std::string freshDir = tb::test::MakeTempDir("db-fresh");
  const std::vector<std::string> current = FreshSchema(freshDir);
  tb::test::RemoveTree(freshDir);
  RawDb raw(DbPath());
  EXPECT_EQ(SchemaOf(raw), current);
}

// The file and its log and shared-memory companions are private whatever the umask says.
TEST_F(DatabaseFile, FileAndCompanionsAreCreatedPrivate) {
  const mode_t old = umask(0);
  const bool opened = Open();
  umask(old);
  ASSERT_TRUE(opened);
  ASSERT_GE(AddBookmark(L"/m/a.mp3", 1.0), 1);  // the log holds the change until a checkpoint
  for (const char* suffix : {"", "-wal", "-shm"}) {
    SCOPED_TRACE(suffix);
    EXPECT_EQ(ModeOf(DbPath() + suffix), 0600u);
  }
}

TEST_F(DatabaseFile, FilesThatCannotBeUsedLeaveTheStoreClosed) {
  struct Case {
    const char* name;
    std::string folder;
    std::string contents;  // of Tallowbrook.db, written first when not empty
  };
  const std::vector<Case> cases = {
      {"missing folder", dir + "/missing", ""},
      {"folder named like the file", dir + "/dbdir", ""},
  };
  std::filesystem::create_directories(dir + "/dbdir/Tallowbrook.db");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.folder + "/Tallowbrook.db";
    if (!c.contents.empty()) tb::test::WriteWholeFile(path, c.contents);
    EXPECT_FALSE(OpenDatabaseInFolder(Utf8ToWide(c.folder)));
    EXPECT_EQ(g_db, nullptr);
    EXPECT_EQ(AddBookmark(L"/m/a.mp3", 1.0), -1);
    if (!c.contents.empty()) {
      EXPECT_EQ(tb::test::ReadWholeFile(path), c.contents);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));
}

// A damaged file is kept aside with its companions, once told, and a fresh store works at once;
// the next open is an ordinary one.
TEST_F(DatabaseFile, DamagedFileIsKeptAsideAndReplacedByAFreshOne) {
  const std::string path = dir + "/Tallowbrook.db";
  const struct {
    const char* name;
    std::string contents;
  } cases[] = {
      {"garbage", std::string(4096, 'x')},
      // A real header whose pages are overwritten: the schema cannot be read.
      {"corrupt pages", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string contents = c.contents;
    if (contents.empty()) {
      WriteOldFile(path, kCurrentVersion);
      contents = tb::test::ReadWholeFile(path);
      for (size_t i = 100; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 37);
    }
    tb::test::WriteWholeFile(path, contents);
    tb::test::WriteWholeFile(path + "-wal", "old log");
    tb::test::WriteWholeFile(path + "-shm", "old memory");

    ASSERT_TRUE(OpenDatabaseInFolder(Utf8ToWide(dir)));
    EXPECT_GE(AddBookmark(L"/m/a.mp3", 1.0), 1);
    const std::string kept = WideToUtf8(TakeReplacedDatabaseName());
    EXPECT_EQ(TakeReplacedDatabaseName(), L"");  // told once
    CloseDatabase();
    ASSERT_EQ(kept.rfind(path + ".damaged-", 0), 0u) << kept;
    const std::string stamp = kept.substr(path.size() + 9);
    ASSERT_GE(stamp.size(), 15u) << stamp;  // YYYYMMDD-HHMMSS, then -2 for a second one
    EXPECT_EQ(stamp[8], '-');
    EXPECT_EQ(tb::test::ReadWholeFile(kept), contents);
    // SQLite itself reads, and on closing removes, the companions of a file with a real header.
    if (!c.contents.empty()) {
      EXPECT_EQ(tb::test::ReadWholeFile(kept + "-wal"), "old log");
      EXPECT_EQ(tb::test::ReadWholeFile(kept + "-shm"), "old memory");
    }
    EXPECT_EQ(ModeOf(path) & 0777, 0600u);

    ASSERT_TRUE(OpenDatabaseInFolder(Utf8ToWide(dir)));
    EXPECT_EQ(TakeReplacedDatabaseName(), L"");
    EXPECT_EQ(GetBookmarks().size(), 1u);
    CloseDatabase();
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
  }
  // Two damaged files in the same second are both kept.
  size_t kept = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    kept += name.find(".damaged-") != std::string::npos && name.find("-wal") == std::string::npos &&
                    name.find("-shm") == std::string::npos
                ? 1
                : 0;
  }
  EXPECT_EQ(kept, 2u);
}

}  // namespace

