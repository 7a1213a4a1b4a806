// The last guard of the event loop, on the program's own application class: exceptions thrown
// by a deferred call, a queued menu command and a timer are logged and said, and the loop runs
// the work queued after them.
#include "app/shell/exception_guard.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/log.h"
#include "app/speech_queue.h"
#include "app/translation.h"
#include "test_support.h"

namespace {

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Each of the three escapes is followed by queued work that must still run, and the test ends by
// checking the log for each error and the speech log for one spoken notice per escape.
TEST(ExceptionGuard, TheLoopRunsOnAfterEachKindOfEscape) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the toolkit needs a display";
  const std::string folder = tb::test::MakeTempDir("guard");
  // The state folder holds the log and the speech log that the test reads at the end, and the
  // speech address names a socket in the temp folder that nothing listens on.
  setenv("XDG_STATE_HOME", folder.c_str(), 1);
  setenv("TALLOWBROOK_SPEECH_LOG", (folder + "/spoken.log").c_str(), 1);
  setenv("SPEECHD_ADDRESS", ("unix_socket:" + folder + "/no-server.sock").c_str(), 1);

  static char name[] = "exception_guard_test";
  static char* argv[] = {name, nullptr};
  int argc = 1;
  // The instance must be set before wxEntryStart, so the loop that runs below is the guarded
  // application's own.
  wxApp::SetInstance(new GuardedApp());
  ASSERT_TRUE(wxEntryStart(argc, argv));
  ASSERT_TRUE(wxTheApp->CallOnInit());
  LogInit();
  InitTranslations();
  InitSpeechQueue();
  // Drains are posted onto the loop, so what the guard says is queued while the loop runs and
  // reaches the spoken log.
  SetSpeechDrainPoster([] { wxTheApp->CallAfter([] { DrainSpeechQueue(); }); });

  auto* frame = new wxFrame(nullptr, wxID_ANY, "guard");
  frame->Bind(wxEVT_MENU, [](wxCommandEvent&) { throw std::runtime_error("menu failed"); });
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [](wxTimerEvent&) { throw std::runtime_error("timer failed"); });
  bool ranAfterDeferred = false, ranAfterMenu = false, ranAfterTimer = false;

  // The queue order is a throwing deferred call, then its flag, then a menu event thrown by the
  // frame, then a frame call that sets its flag and starts the throwing 10 ms timer.
  wxTheApp->CallAfter([] { throw std::runtime_error("deferred call failed"); });
  wxTheApp->CallAfter([&] { ranAfterDeferred = true; });
  wxQueueEvent(frame, new wxCommandEvent(wxEVT_MENU, 1));
  frame->CallAfter([&] {
    ranAfterMenu = true;
    timer.StartOnce(10);
  });
  wxTimer end;
  end.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    ranAfterTimer = true;
    wxTheApp->ExitMainLoop();
  });
  // 500 ms leaves the 10 ms timer time to fire and throw first, so setting ranAfterTimer shows the
  // loop outlived that escape.
  end.StartOnce(500);
  wxTheApp->MainLoop();

  EXPECT_TRUE(ranAfterDeferred);
  EXPECT_TRUE(ranAfterMenu);
  EXPECT_TRUE(ranAfterTimer);
  // This last drain writes any speech still queued before the spoken log is read.
  DrainSpeechQueue();
  const std::string log = tb::test::ReadWholeFile(folder + "/Tallowbrook/tallowbrook.log");
  EXPECT_NE(log.find("[ERROR] deferred call: deferred call failed"), std::string::npos) << log;
  EXPECT_NE(log.find("menu failed"), std::string::npos) << log;
  EXPECT_NE(log.find("[ERROR] event handler: timer failed"), std::string::npos) << log;
  const std::string spoken = tb::test::ReadWholeFile(folder + "/spoken.log");
  EXPECT_EQ(CountOf(spoken, "An internal error stopped the last action. Tallowbrook keeps running."),
            3)
      << spoken;

  // The poster is cleared first, so no drain is posted to an application that is being taken down.
  SetSpeechDrainPoster(nullptr);
  ShutdownSpeechQueue();
  LogShutdown();
  frame->Destroy();
  wxEntryCleanup();
  tb::test::RemoveTree(folder);
}

}  // namespace
