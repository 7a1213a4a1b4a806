// What the store keeps about media items: resume positions, bookmarks and the titles a live
// stream announced.
#include <utility>

#include "app/path_text.h"
#include "app/text_utils.h"
#include "library/store/database.h"
#include "library/store/database_internal.h"
#include "platform/text/outside_text.h"

namespace {

constexpr int kSongHistoryLimit = 100;

}  // namespace

void SaveFilePosition(const std::wstring& path, double position) {
  WaitForBackgroundPositions();
  db::Statement save(
      "INSERT OR REPLACE INTO file_positions (path, position, last_updated) VALUES (?, ?, ?)");
  save.BindPath(1, path).Bind(2, position).Bind(3, db::Now());
  save.Step();
}

double GetFilePosition(const std::wstring& path) {
  WaitForBackgroundPositions();
  db::Statement query("SELECT position FROM file_positions WHERE path = ?");
  query.BindPath(1, path);
  return query.StepRow() ? query.Real(0) : 0.0;
}

StoredPosition GetStoredPosition(const std::wstring& path) {
  WaitForBackgroundPositions();
  db::Statement query("SELECT position, last_updated FROM file_positions WHERE path = ?");
  query.BindPath(1, path);
  if (!query.StepRow()) return {};
  return {query.Real(0), query.Int64(1)};
}

bool FindStoredPositionInBackground(const std::wstring& path,
                                    std::function<void(StoredPosition)> answer) {
  if (!g_db) return false;
  return RunTask(
      TaskToken(),
      [file = StoreWriterPath(), path](TaskStop) {
        StoredPosition stored;
        RunOnStoreWriter(file, [&] { stored = GetStoredPosition(path); });
        return stored;
      },
      std::move(answer));
}

int64_t GetFilePositionTime(const std::wstring& path) {
  WaitForBackgroundPositions();
  db::Statement query("SELECT last_updated FROM file_positions WHERE path = ?");
  query.BindPath(1, path);
  return query.StepRow() ? query.Int64(0) : 0;
}

int32_t AddBookmark(const std::wstring& path, double position) {
  db::Statement insert("INSERT INTO bookmarks (path, position, created) VALUES (?, ?, ?)");
  insert.BindPath(1, path).Bind(2, position).Bind(3, db::Now());
  return db::InsertedId(insert.StepDone());
}

bool DeleteBookmark(int32_t id) {
  return db::ExecuteForId("DELETE FROM bookmarks WHERE id = ?", id);
}

std::vector<Bookmark> GetBookmarks() {
  std::vector<Bookmark> bookmarks;
  db::Statement query(
      "SELECT id, path, position, created FROM bookmarks ORDER BY created DESC, id DESC");
  while (query.StepRow()) {
    Bookmark b;
    b.id = query.Int(0);
    b.path = query.Path(1);
    b.position = query.Real(2);
    b.created = query.Int64(3);
    bookmarks.push_back(std::move(b));
  }
  return bookmarks;
}

// A stream's URL is shown whole: its last path part is often empty or says nothing.
std::wstring BookmarkDisplay(const Bookmark& bookmark) {
  const std::wstring& path = bookmark.path;
  return (IsUrl(path) ? path : ShownText(FileNameFromPath(path))) + L" @ " +
         FormatTime(bookmark.position);
}

// The check for a repeat, the insert and the trim to the newest 100 rows are one transaction, so
// a second instance cannot slip the same title in between and a failed trim leaves no extra row.
void AddSongHistory(const std::wstring& title) {
  const std::string utf8 = WideToUtf8(title);
  if (!db::Connection() || utf8.empty()) return;
  db::Transaction transaction;
  if (!transaction.ok()) return;
  {
    db::Statement newest("SELECT title FROM song_history ORDER BY id DESC LIMIT 1");
    const int step = newest.Step();
    if (step == SQLITE_ROW && newest.Utf8(0) == utf8) return;
    if (step != SQLITE_ROW && step != SQLITE_DONE) return;
  }
  db::Statement insert("INSERT INTO song_history (title, timestamp) VALUES (?, ?)");
  insert.BindUtf8(1, utf8).Bind(2, db::Now());
  if (!insert.StepDone()) return;
  db::Statement trim(
      "DELETE FROM song_history WHERE id NOT IN "
      "(SELECT id FROM song_history ORDER BY id DESC LIMIT ?)");
  trim.Bind(1, kSongHistoryLimit);
  if (!trim.StepDone()) return;
  transaction.Commit();
}

std::vector<SongHistoryEntry> GetSongHistory() {
  std::vector<SongHistoryEntry> entries;
  db::Statement query("SELECT id, title, timestamp FROM song_history ORDER BY id DESC LIMIT ?");
  query.Bind(1, kSongHistoryLimit);
  while (query.StepRow()) {
    // Titles stored by older versions were kept as the station sent them.
    std::wstring title = Utf8ToWide(tb::text::CleanOutsideText(query.Utf8(1)));
    if (!title.empty()) entries.push_back({query.Int(0), std::move(title), query.Int64(2)});
  }
  return entries;
}

void ClearSongHistory() { db::Execute("DELETE FROM song_history"); }
