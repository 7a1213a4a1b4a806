#pragma once
// The requests of one opening of a dialog, run by the task runner under a token of the dialog's
// own. A result reaches the dialog on the UI thread only while its request's token is wanted, so
// a request that a newer one replaced, or that the closing dialog dropped, never lands.
// Destroying the set drops every request and tells each worker, whose job returns by itself (a
// job holds copies of what it uses, never the dialog); the session's end joins them. UI thread
// only.
#include <atomic>
#include <functional>
#include <utility>

#include "app/task_runner.h"

class DialogWorkers {
 public:
  using Token = TaskToken;

  DialogWorkers() = default;
  ~DialogWorkers() { dialog_.Drop(); }
  DialogWorkers(const DialogWorkers&) = delete;
  DialogWorkers& operator=(const DialogWorkers&) = delete;

  // Runs `work` on a worker; `done` gets its result on the UI thread unless the request was
  // dropped first.
  template <class T>
  Token Run(std::function<T(const std::atomic<bool>*)> work, std::function<void(const T&)> done) {
    Token request = Token::Within(dialog_);
    RunTask(
        request, [work = std::move(work)](TaskStop stop) { return work(&stop); },
        [done = std::move(done)](T result) { done(result); });
    return request;
  }

  // The dialog's own token: dropped when the set is destroyed.
  const Token& Dialog() const { return dialog_; }

  // Drops a request, so that its result never lands.
  static void Cancel(const Token& token) { token.Drop(); }

 private:
  Token dialog_;
};
