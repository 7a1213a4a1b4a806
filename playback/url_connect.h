#pragma once
// Opening network streams away from the UI thread.
//
// Each open runs as a job of the task runner (app/task_runner.h). One open is wanted at a time:
// Start gives up the open before it, and Cancel gives it up without a new one. A given-up open is
// told to stop (its transfer ends at once), and whatever it opened is freed on a worker, never
// delivered. The result of the wanted open reaches the UI thread through the poster as a task that
// calls `opened` there, unless the open was given up meanwhile.
//
// Start, Cancel, Pending and Shutdown are called from the UI thread; tasks run there.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/audio/errors.h"
#include "platform/audio/source.h"
#include "platform/audio/url_source.h"

class UrlConnector {
 public:
  // Runs a task on the UI thread later (from any thread).
  using Poster = std::function<void(std::function<void()>)>;
  // The open's result: a source, or none and the reason.
  using Opened = std::function<void(tb::audio::SourcePtr source, tb::audio::Error error)>;

  explicit UrlConnector(Poster poster);
  ~UrlConnector();  // Shutdown with the default bound
  UrlConnector(const UrlConnector&) = delete;
  UrlConnector& operator=(const UrlConnector&) = delete;

  void Start(const std::string& url, const tb::audio::UrlOptions& options, Opened opened);
  void Cancel();
  // An open is under way whose result has not been delivered.
  bool Pending() const;

  // Gives up every open and waits up to `bound` for the workers to end; no task is posted from
  // now on. True when every worker ended in time (the others are left to end by themselves).
  bool Shutdown(std::chrono::milliseconds bound = std::chrono::milliseconds(3000));

  struct Shared;  // what the workers share with the connector; they may outlive it

 private:
  std::shared_ptr<Shared> shared_;
};
