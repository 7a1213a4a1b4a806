#pragma once
// The last guard of the event loop. An exception that an event handler, a timer or a deferred
// call lets escape is written to the log and said to the user, and the program runs on: the
// action it interrupted is lost, never the session.
#include <wx/app.h>

// Logs the exception being handled (with `where` it was caught) and says that an action was
// stopped. Only inside a catch block.
void ReportEscapedException(const char* where);

// Runs `step`; an exception it throws is reported and goes no further.
template <class Step>
void RunGuarded(const char* where, Step&& step) {
  try {
    step();
  } catch (...) {
    ReportEscapedException(where);
  }
}

// The application object of the program: its event loop and deferred calls survive exceptions.
class GuardedApp : public wxApp {
 public:
  // Events dispatched by the toolkit (menus, keys, timers, dialogs): reported, the loop goes on.
  bool OnExceptionInMainLoop() override;
  // Deferred calls (CallAfter) and queued events, which the toolkit runs outside that guard.
  void ProcessPendingEvents() override;
  // An exception outside any event (start-up): reported before the toolkit ends the program.
  void OnUnhandledException() override;
};
