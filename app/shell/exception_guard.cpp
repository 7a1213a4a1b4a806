// The last guard: what escaped is logged with its message, and the user hears that the action
// stopped. Nothing here may throw again, and nothing waits on the user: a modal box inside a
// failing handler would start a nested loop over the very state that just failed.
#include "app/shell/exception_guard.h"

#include <exception>
#include <string>

#include "app/log.h"
#include "app/speech_queue.h"
#include "app/translation.h"

namespace {

// The message of the exception being handled.
std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

void ReportEscapedException(const char* where) {
  try {
    LogPrintf("ERROR", "%s: %s", where ? where : "event", CurrentExceptionText().c_str());
    Speak(TrUtf8("An internal error stopped the last action. Tallowbrook keeps running."), true);
  } catch (...) {
    // Out of memory while reporting: the program still runs on.
  }
}

bool GuardedApp::OnExceptionInMainLoop() {
  ReportEscapedException("event handler");
  return true;
}

void GuardedApp::ProcessPendingEvents() {
  // One deferred call failing must not keep the ones queued after it from running.
  for (;;) {
    try {
      wxApp::ProcessPendingEvents();
      return;
    } catch (...) {
      ReportEscapedException("deferred call");
    }
  }
}

void GuardedApp::OnUnhandledException() { ReportEscapedException("start-up"); }
