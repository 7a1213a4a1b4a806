#pragma once
// The requests of one opening of a dialog, each on a worker thread of its own with a cancel token.
// A result reaches the dialog on the UI thread only while its token is clear, so a request that a
// newer one replaced, or that the closing dialog cancelled, never lands. Destroying the set cancels
// every token and joins every worker: none outlives the dialog. UI thread only.
#include <wx/window.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

class DialogWorkers {
 public:
  using Token = std::shared_ptr<std::atomic<bool>>;

  explicit DialogWorkers(wxWindow* owner) : owner_(owner) {}
  ~DialogWorkers() {
    for (Worker& w : workers_) *w.token = true;
    for (Worker& w : workers_) w.thread.join();
  }
  DialogWorkers(const DialogWorkers&) = delete;
  DialogWorkers& operator=(const DialogWorkers&) = delete;

  // Runs `work` on a worker; `done` gets its result on the UI thread unless the token was set
  // first. Workers that have ended are joined here, so a long-open dialog keeps no idle threads.
  template <class T>
  Token Run(std::function<T(const std::atomic<bool>*)> work, std::function<void(const T&)> done) {
    JoinEnded();
    auto token = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    wxWindow* owner = owner_;
    std::thread thread([owner, token, ended, work = std::move(work), done = std::move(done)] {
      T result = work(token.get());
      if (!*token) {
        owner->CallAfter([token, done, result = std::move(result)] {
          if (!*token) done(result);
        });
      }
      *ended = true;
    });
    workers_.push_back({token, ended, std::move(thread)});
    return token;
  }

  // Sets the token of a request (when there is one), so that its result never lands.
  static void Cancel(const Token& token) {
    if (token) *token = true;
  }

 private:
  struct Worker {
    Token token;
    std::shared_ptr<std::atomic<bool>> ended;
    std::thread thread;
  };

  void JoinEnded() {
    std::erase_if(workers_, [](Worker& w) {
      if (!*w.ended) return false;
      w.thread.join();
      return true;
    });
  }

  wxWindow* owner_;
  std::vector<Worker> workers_;
};
