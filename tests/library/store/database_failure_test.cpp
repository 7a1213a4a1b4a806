// The store under faults: another connection holding the lock, a read-only file, a step that
// fails in the middle of an order save, and a process killed while it saves an order.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "app/text_utils.h"
#include "database_support.h"
#include "spoken_support.h"
#include "library/store/database.h"
#include "test_support.h"

namespace {

// The two hand-ordered lists, so each fault is tried on both.
enum class List { kFavorites, kPodcasts };

const char* TableOf(List list) {
  return list == List::kFavorites ? "radio_favorites" : "podcast_subscriptions";
}

void AddNamed(List list, const std::wstring& name) {
  if (list == List::kFavorites) {
    ASSERT_GE(AddRadioFavorite(name, L"http://r/" + name), 1);
  } else {
    ASSERT_GE(AddPodcastSubscription(name, L"http://p/" + name, L""), 1);
  }
}

std::vector<std::wstring> Names(List list) {
  std::vector<std::wstring> names;
  if (list == List::kFavorites) {
    for (const auto& f : GetRadioFavorites()) names.push_back(f.name);
  } else {
    for (const auto& s : GetPodcastSubscriptions()) names.push_back(s.name);
  }
  return names;
}

// Saves the rows in reverse of their present order.
bool SaveReversed(List list) {
  if (list == List::kFavorites) {
    auto rows = GetRadioFavorites();
    std::reverse(rows.begin(), rows.end());
    return SaveRadioFavoriteOrder(rows);
  }
  auto rows = GetPodcastSubscriptions();
  std::reverse(rows.begin(), rows.end());
  return SavePodcastOrder(rows);
}

// Imports X, Y and Z (new names and URLs) into the list; the import's result.
int32_t ImportThree(List list) {
  if (list == List::kFavorites) {
    std::vector<RadioFavorite> rows(3);
    for (int i = 0; i < 3; ++i) {
      rows[i].name = std::wstring(1, L'X' + i);
      rows[i].url = L"http://r/" + rows[i].name;
    }
    return AddRadioFavorites(rows);
  }
  std::vector<PodcastSubscription> rows(3);
  for (int i = 0; i < 3; ++i) {
    rows[i].name = std::wstring(1, L'X' + i);
    rows[i].feedUrl = L"http://p/" + rows[i].name;
  }
  return AddPodcastSubscriptions(rows);
}

const std::vector<std::wstring> kSavedOrder = {L"D", L"C", L"B", L"A"};

// A, B, C, D added, then saved as D, C, B, A (sort orders 1 to 4).
void FillOrdered(List list) {
  for (const wchar_t* name : {L"A", L"B", L"C", L"D"}) AddNamed(list, name);
  ASSERT_TRUE(SaveReversed(list));
  ASSERT_EQ(Names(list), kSavedOrder);
}

std::string StoredOrder(RawDb& raw, List list) {
  const auto rows =
      raw.Rows(std::string("SELECT name || '=' || sort_order FROM ") + TableOf(list) +
               " ORDER BY name");
  std::string text;
  for (const auto& r : rows) text += r + " ";
  return text;
}

const std::string kSavedOrderStored = "A=4 B=3 C=2 D=1 ";

class Faults : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    ASSERT_TRUE(Open());
  }
};

// Every change the store can make, each with how to tell that it was refused.
std::vector<std::pair<const char*, std::function<bool()>>> RefusedWrites() {
  const auto event = [](int32_t id) {
    return UpdateScheduledEvent(id, L"n", ScheduleAction::Playback, ScheduleSourceType::File,
                                L"p", 0, 0, ScheduleRepeat::Once, true, 0,
                                ScheduleStopAction::Both);
  };
  return {
      {"AddBookmark", [] { return AddBookmark(L"/m/new", 1) == -1; }},
      {"DeleteBookmark", [] { return !DeleteBookmark(1); }},
      {"AddRadioFavorite", [] { return AddRadioFavorite(L"n", L"u") == -1; }},
      {"UpdateRadioFavorite", [] { return !UpdateRadioFavorite(1, L"n", L"u"); }},
      {"DeleteRadioFavorite", [] { return !DeleteRadioFavorite(1); }},
      {"SaveRadioFavoriteOrder", [] { return !SaveReversed(List::kFavorites); }},
      {"ResetRadioFavoriteOrder", [] { return !ResetRadioFavoriteOrder(); }},
      {"AddRadioFavorites", [] { return ImportThree(List::kFavorites) == -1; }},
      {"AddPodcastSubscription", [] { return AddPodcastSubscription(L"n", L"f", L"") == -1; }},
      {"TouchPodcastSubscription", [] { return !TouchPodcastSubscription(1); }},
      {"DeletePodcastSubscription", [] { return !DeletePodcastSubscription(1); }},
      {"SavePodcastOrder", [] { return !SaveReversed(List::kPodcasts); }},
      {"ResetPodcastOrder", [] { return !ResetPodcastOrder(); }},
      {"AddPodcastSubscriptions", [] { return ImportThree(List::kPodcasts) == -1; }},
      {"AddScheduledEvent",
       [] {
         return AddScheduledEvent(L"n", ScheduleAction::Playback, ScheduleSourceType::File, L"p",
                                  0, 0, ScheduleRepeat::Once, true, 0,
                                  ScheduleStopAction::Both) == -1;
       }},
      {"UpdateScheduledEvent", [event] { return !event(1); }},
      {"DeleteScheduledEvent", [] { return !DeleteScheduledEvent(1); }},
      {"SetScheduledEventEnabled", [] { return !SetScheduledEventEnabled(1, false); }},
      {"SetScheduledEventLastRun", [] { return !SetScheduledEventLastRun(1, 99); }},
      {"SetScheduledEventTime", [] { return !SetScheduledEventTime(1, 99); }},
  };
}

// One row of each kind, so every refused change has a row it would have touched.
void FillEveryTable() {
  SaveFilePosition(L"/m/a", 5.0);
  AddBookmark(L"/m/a", 5.0);
  FillOrdered(List::kFavorites);
  FillOrdered(List::kPodcasts);
  AddScheduledEvent(L"E", ScheduleAction::Playback, ScheduleSourceType::File, L"/m/a", 0, 10,
                    ScheduleRepeat::Once, true, 0, ScheduleStopAction::Both);
  AddSongHistory(L"T");
}

// Every table's rows as stored, to compare before and after a fault.
std::vector<std::string> Snapshot(const std::string& path) {
  RawDb raw(path);
  std::vector<std::string> all;
  for (const char* table : {"file_positions", "bookmarks", "radio_favorites",
                            "podcast_subscriptions", "scheduled_events", "song_history"}) {
    for (const auto& row : raw.Rows(std::string("SELECT * FROM ") + table + " ORDER BY 1"))
      all.push_back(std::string(table) + ": " + row);
  }
  return all;
}

// Reads keep working under the write-ahead log; every change waits out the busy time-out, then
// fails and leaves the rows as they were; once the lock goes, changes work again.
TEST_F(Faults, AnotherWriterHoldingTheLockRefusesChangesButNotReads) {
  FillEveryTable();
  const auto before = Snapshot(DbPath());
  RawDb other(DbPath());
  ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));
  sqlite3_busy_timeout(g_db, 20);

  for (const auto& [name, refused] : RefusedWrites()) EXPECT_TRUE(refused()) << name;
  SaveFilePosition(L"/m/a", 99.0);
  AddSongHistory(L"U");
  ClearSongHistory();
  EXPECT_EQ(GetFilePosition(L"/m/a"), 5.0);
  EXPECT_EQ(GetBookmarks().size(), 1u);
  EXPECT_EQ(Names(List::kFavorites), kSavedOrder);
  EXPECT_EQ(Names(List::kPodcasts), kSavedOrder);
  EXPECT_EQ(GetScheduledEvents().size(), 1u);
  EXPECT_EQ(GetSongHistory().size(), 1u);

  ASSERT_TRUE(other.Exec("ROLLBACK"));
  EXPECT_EQ(Snapshot(DbPath()), before);
  EXPECT_GE(AddBookmark(L"/m/b", 1.0), 1);
  EXPECT_TRUE(SaveReversed(List::kFavorites));
}

// A lock that keeps even readers out (exclusive locking mode, taken before the store opens):
// the open waits out the busy time-out on each statement, then fails and leaves the store
// closed; it opens once the lock is gone.
TEST_F(Faults, OpenFailsWhileTheFileIsLockedExclusively) {
  FillEveryTable();
  CloseDatabase();
  const auto before = Snapshot(DbPath());
  {
    RawDb other(DbPath());
    ASSERT_TRUE(other.Exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                           "UPDATE bookmarks SET position = position"));
    EXPECT_FALSE(Open());
    EXPECT_EQ(g_db, nullptr);
    EXPECT_TRUE(GetBookmarks().empty());
    other.Exec("ROLLBACK");
  }
  ASSERT_TRUE(Open());
  EXPECT_EQ(GetBookmarks().size(), 1u);
  CloseDatabase();
  EXPECT_EQ(Snapshot(DbPath()), before);
}

// An older file that needs migrating while another writer holds the lock is not used half
// migrated: the open fails and the file keeps its old schema whole.
TEST_F(Faults, OlderFileIsNotMigratedPartlyWhileLocked) {
  CloseDatabase();
  std::filesystem::remove(DbPath());
  {
    RawDb old(DbPath());
    old.Exec("PRAGMA journal_mode=WAL");
    old.Exec("CREATE TABLE file_positions (path TEXT PRIMARY KEY, position REAL, "
             "last_updated INTEGER)");
    old.Exec("CREATE TABLE radio_favorites (id INTEGER PRIMARY KEY AUTOINCREMENT, "
             "name TEXT NOT NULL, url TEXT NOT NULL, created INTEGER NOT NULL)");
    old.Exec("INSERT INTO radio_favorites (name, url, created) VALUES ('R', 'http://r/', 1)");
  }
  std::string schemaBefore;
  {
    RawDb other(DbPath());
    schemaBefore = other.Value("SELECT group_concat(sql, ';') FROM sqlite_master");
    ASSERT_TRUE(other.Exec("BEGIN IMMEDIATE"));
    EXPECT_FALSE(Open());
    EXPECT_EQ(g_db, nullptr);
    other.Exec("ROLLBACK");
    EXPECT_EQ(other.Value("SELECT group_concat(sql, ';') FROM sqlite_master"), schemaBefore);
  }
  ASSERT_TRUE(Open());
  ASSERT_EQ(GetRadioFavorites().size(), 1u);
  EXPECT_EQ(GetRadioFavorites()[0].sortOrder, 0);
}

// The file as another user sees it when it may read but not write the file: as the user
// "nobody" (when the tests run as root), with the folder writable or not.
TEST_F(Faults, ReadOnlyFileRefusesEveryChange) {
  FillEveryTable();
  CloseDatabase();
  const auto before = Snapshot(DbPath());
  ASSERT_EQ(chmod(DbPath().c_str(), 0444), 0);

  const struct {
    const char* name;
    mode_t folderMode;
  } cases[] = {{"folder writable", 0777}, {"folder read-only", 0555}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(DbPath() + "-wal");
    std::filesystem::remove(DbPath() + "-shm");
    ASSERT_EQ(chmod(dir.c_str(), c.folderMode), 0);
    const int result = tb::test::RunUnprivileged([&] {
      SpokenTexts spoken;
      if (!Open()) return 0;  // nothing readable without a shared-memory file: closed store
      sqlite3_busy_timeout(g_db, 20);
      int code = 10;
      for (const auto& [name, refused] : RefusedWrites()) {
        ++code;
        if (!refused()) return code;
      }
      SaveFilePosition(L"/m/a", 99.0);
      AddSongHistory(L"U");
      ClearSongHistory();
      if (GetFilePosition(L"/m/a") != 5.0) return 2;
      if (Names(List::kFavorites) != kSavedOrder) return 3;
      if (GetSongHistory().size() != 1u) return 4;
      // The first refused change is told, once.
      const std::vector<std::string> told = spoken.Take();
      if (told != std::vector<std::string>{"+ The database file cannot be written, so no resume "
                                           "position, bookmark, favourite or scheduled event "
                                           "will be kept: " + DbPath()}) {
        return 5;
      }
      CloseDatabase();
      return 1;
    });
    // Writable folder: the companions can be made, so the file is read; read-only folder: the
    // store is closed. Either way, nothing changed.
    EXPECT_EQ(result, c.folderMode == 0777 ? 1 : 0);
    EXPECT_EQ(Snapshot(DbPath()), before);
  }
  chmod(dir.c_str(), 0700);
}

// A FIFO, a socket or a device at the database's path is not opened, not even to read its
// header: the store stays closed at once, and the path is left as it was.
TEST_F(DatabaseTest, WhatIsNoFileIsNeverOpened) {
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* what;
    std::function<void()> make;
    bool (*kind)(mode_t);
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(rename(fifo.c_str(), DbPath().c_str()), 0); },
       [](mode_t m) { return S_ISFIFO(m); }},
      {"a device", [&] { ASSERT_EQ(symlink("/dev/zero", DbPath().c_str()), 0); },
       [](mode_t m) { return S_ISLNK(m); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(DbPath());
    c.make();
    auto opened = std::async(std::launch::async, [&] { return Open(); });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // A reader blocked in open: a writer lets it go, so the test ends.
      close(open(DbPath().c_str(), O_WRONLY | O_NONBLOCK));
      ADD_FAILURE() << "the open waited on " << c.what;
    }
    EXPECT_FALSE(opened.get());
    EXPECT_EQ(g_db, nullptr);
    struct stat st {};
    ASSERT_EQ(lstat(DbPath().c_str(), &st), 0);
    EXPECT_TRUE(c.kind(st.st_mode)) << "replaced";
    EXPECT_FALSE(std::filesystem::exists(DbPath() + "-wal"));
  }
}

// A read-only file that would need migrating is not opened at all.
TEST_F(Faults, ReadOnlyOlderFileIsNotOpened) {
  CloseDatabase();
  std::filesystem::remove(DbPath());
  {
    RawDb old(DbPath());
    old.Exec("CREATE TABLE file_positions (path TEXT PRIMARY KEY, position REAL, "
             "last_updated INTEGER)");
  }
  ASSERT_EQ(chmod(DbPath().c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  const int result = tb::test::RunUnprivileged([&] { return Open() ? 1 : 0; });
  chmod(dir.c_str(), 0700);
  EXPECT_EQ(result, 0);
}

// A step that fails part-way (here a trigger refusing the third row) undoes the rows already
// written and reports the failure.
TEST_F(Faults, OrderSaveWithAFailingStepKeepsTheOldOrder) {
  for (List list : {List::kFavorites, List::kPodcasts}) {
    SCOPED_TRACE(TableOf(list));
    FillOrdered(list);
    RawDb raw(DbPath());
    raw.Exec(std::string("CREATE TRIGGER refuse BEFORE UPDATE OF sort_order ON ") +
             TableOf(list) + " WHEN NEW.name = 'C' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_FALSE(SaveReversed(list));
    EXPECT_EQ(StoredOrder(raw, list), kSavedOrderStored);
    EXPECT_EQ(Names(list), kSavedOrder);
    raw.Exec("DROP TRIGGER refuse");
    EXPECT_TRUE(SaveReversed(list));
    EXPECT_EQ(StoredOrder(raw, list), "A=1 B=2 C=3 D=4 ");
  }
}

// An import whose second row is refused (a trigger) adds nothing and says so.
TEST_F(Faults, ImportWithAFailingRowAddsNothing) {
  for (List list : {List::kFavorites, List::kPodcasts}) {
    SCOPED_TRACE(TableOf(list));
    FillOrdered(list);
    RawDb raw(DbPath());
    raw.Exec(std::string("CREATE TRIGGER refuse BEFORE INSERT ON ") + TableOf(list) +
             " WHEN NEW.name = 'Y' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_EQ(ImportThree(list), -1);
    EXPECT_EQ(Names(list), kSavedOrder);
    raw.Exec("DROP TRIGGER refuse");
    EXPECT_EQ(ImportThree(list), 3);
    EXPECT_EQ(Names(list).size(), 7u);
  }
}

// Runs `operation` in a child process that is killed (SIGKILL, no clean-up of any kind) when
// SQLite reports the `killAtRow`-th row change, so while the operation holds its transaction.
// True when the child died that way.
bool KilledPartWay(int killAtRow, const std::function<void()>& operation,
                   const std::function<bool()>& open) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (!open()) _exit(3);
    static int rowsLeft;
    rowsLeft = killAtRow;
    sqlite3_update_hook(
        g_db,
        [](void*, int, const char*, const char*, sqlite3_int64) {
          if (--rowsLeft == 0) raise(SIGKILL);
        },
        nullptr);
    operation();
    _exit(4);  // the operation ended without reaching the row
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The process dies (SIGKILL, no clean-up of any kind) while an order save holds its
// transaction: after the first row is written, or after the last one before the commit. The
// next open finds the old order whole.
TEST_F(Faults, KilledDuringOrderSaveLeavesTheOldOrderWhole) {
  for (List list : {List::kFavorites, List::kPodcasts}) {
    for (int killAtRow : {1, 4}) {
      SCOPED_TRACE(std::string(TableOf(list)) + ", killed at row " + std::to_string(killAtRow));
      FillOrdered(list);
      CloseDatabase();  // a connection must not cross fork()
      ASSERT_TRUE(
          KilledPartWay(killAtRow, [list] { SaveReversed(list); }, [this] { return Open(); }));
      ASSERT_TRUE(Open());
      EXPECT_EQ(Names(list), kSavedOrder);
      RawDb raw(DbPath());
      EXPECT_EQ(StoredOrder(raw, list), kSavedOrderStored);
      EXPECT_EQ(raw.Value("PRAGMA integrity_check"), "ok");
      raw.Exec(std::string("DELETE FROM ") + TableOf(list));
    }
  }
}

TEST_F(Faults, KilledDuringImportAddsNothing) {
  for (List list : {List::kFavorites, List::kPodcasts}) {
    SCOPED_TRACE(TableOf(list));
    FillOrdered(list);
    CloseDatabase();
    ASSERT_TRUE(KilledPartWay(2, [list] { ImportThree(list); }, [this] { return Open(); }));
    ASSERT_TRUE(Open());
    EXPECT_EQ(Names(list), kSavedOrder);
    RawDb raw(DbPath());
    EXPECT_EQ(raw.Value("PRAGMA integrity_check"), "ok");
  }
}

}  // namespace
