// Resume positions stored off the caller's thread: a queue of the latest position per path and
// a job of the task runner that runs only while the queue holds something, writing through its
// own connection to the same file (the write-ahead log lets both connections work). The job
// ignores the session end's flag (a save must finish); the end joins it within its bound.
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "app/task_runner.h"
#include "app/text_utils.h"
#include "library/store/database.h"

extern sqlite3* g_db;
extern std::wstring g_dbPath;

namespace {

constexpr int kBusyTimeoutMs = 5000;

struct QueuedPosition {
  std::string file;  // the database file
  std::string path;  // the item, as its bytes
  double position;
};

bool Store(const QueuedPosition& queued) {
  sqlite3* db = nullptr;
  bool stored = false;
  if (sqlite3_open_v2(queued.file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_stmt* save = nullptr;
    if (sqlite3_prepare_v2(db,
                           "INSERT OR REPLACE INTO file_positions (path, position, last_updated) "
                           "VALUES (?, ?, ?)",
                           -1, &save, nullptr) == SQLITE_OK) {
      sqlite3_bind_text64(save, 1, queued.path.data(), queued.path.size(), SQLITE_STATIC,
                          SQLITE_UTF8);
      sqlite3_bind_double(save, 2, queued.position);
      sqlite3_bind_int64(save, 3, static_cast<sqlite3_int64>(std::time(nullptr)));
      stored = sqlite3_step(save) == SQLITE_DONE;
    }
    sqlite3_finalize(save);
  }
  sqlite3_close_v2(db);
  return stored;
}

// Never destroyed: a job may still be writing while the program's statics go.
class PositionQueue {
 public:
  void Push(QueuedPosition queued) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      const auto same = std::find_if(queue_.begin(), queue_.end(), [&](const QueuedPosition& q) {
        return q.path == queued.path && q.file == queued.file;
      });
      if (same != queue_.end()) {
        same->position = queued.position;
      } else {
        queue_.push_back(std::move(queued));
      }
      if (running_) return;
      running_ = true;
    }
    const bool started = RunTask(TaskToken(), [this](TaskStop) {
      std::unique_lock<std::mutex> hold(mutex_);
      StoreQueued(hold);
    });
    // Once the session has ended no job starts: what is queued then is stored by WaitEmpty.
    if (started) return;
    std::lock_guard<std::mutex> hold(mutex_);
    running_ = false;
    idle_.notify_all();
  }

  void WaitEmpty() {
    std::unique_lock<std::mutex> hold(mutex_);
    idle_.wait(hold, [this] { return !running_; });
    if (!queue_.empty()) {
      running_ = true;
      StoreQueued(hold);
    }
  }

 private:
  // Stores until the queue is empty, the lock held between positions only.
  void StoreQueued(std::unique_lock<std::mutex>& hold) {
    while (!queue_.empty()) {
      const QueuedPosition next = std::move(queue_.front());
      queue_.erase(queue_.begin());
      hold.unlock();
      Store(next);
      hold.lock();
    }
    running_ = false;
    idle_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<QueuedPosition> queue_;
  bool running_ = false;  // a job (or WaitEmpty) is storing the queue
};

PositionQueue& Queue() {
  static PositionQueue* queue = new PositionQueue;
  return *queue;
}

}  // namespace

void SaveFilePositionInBackground(const std::wstring& path, double position) {
  if (!g_db) return;
  Queue().Push({WideToPath(g_dbPath), WideToPath(path), position});
}

void WaitForBackgroundPositions() { Queue().WaitEmpty(); }
