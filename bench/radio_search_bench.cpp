// The Internet Radio dialog's search against a local directory server answering 1 000 and then
// 20 000 stations: the time from Enter in the search field until the results are listed and
// "Found N stations" has been said (the speech log, TALLOWBROOK_SPEECH_LOG, holds the line), and
// the longest the dialog's event loop went without a turn meanwhile (it must keep answering keys
// while the request runs on a worker and while a long list fills). Goal: under 200 ms to the
// word for 1 000 stations, and no turn of the loop longer than a key's answer may wait (100 ms)
// for either size.
//
// Run with a display: `xvfb-run -a build/bench/radio_search_bench`.
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "app/virtual_list_box.h"
#include "bench/bench_measures.h"
#include "fixture_server.h"
#include "library/store/database.h"
#include "online/radio_dialog.h"
#include "resources/dialog_850_radio.h"
#include "test_support.h"

namespace {

using tb::bench::Clock;
using tb::bench::MsSince;

constexpr int kSizes[] = {1000, 20000};
constexpr int kRounds = 15;
constexpr double kGoalMs = 200;
constexpr double kLongestTurnMs = 100;

std::string Stations(int count) {
  std::string answer = "[";
  for (int i = 0; i < count; ++i) {
    if (i) answer += ",";
    answer += R"({"changeuuid":"0b0f4b5e","stationuuid":"9617a958","name":"Station )" +
              std::to_string(i) + R"(","url":"http://127.0.0.1:1/s)" + std::to_string(i) +
              R"(","url_resolved":"http://127.0.0.1:1/r)" + std::to_string(i) +
              R"(","homepage":"http://example.invalid/","favicon":"","tags":"jazz,blues",)"
              R"("country":"France","countrycode":"FR","state":"","language":"french",)"
              R"("votes":12,"codec":"MP3","bitrate":128,"hls":0,"lastcheckok":1})";
  }
  return answer + "]";
}

wxDialog* OpenRadioDialog() {
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = dynamic_cast<wxDialog*>(window);
    if (dialog && dialog->GetId() == IDD_RADIO && dialog->IsModal()) return dialog;
  }
  return nullptr;
}

// How many lines of the speech log say that a search found `stations`.
int FoundSaid(const std::string& log, int stations) {
  const std::string said = tb::test::ReadWholeFile(log);
  const std::string found = "Found " + std::to_string(stations) + " stations";
  int count = 0;
  for (size_t at = said.find(found); at != std::string::npos; at = said.find(found, at + 1)) {
    ++count;
  }
  return count;
}

// Drives the open dialog from a 2 ms timer: each round clears the results, presses Enter in the
// search field and waits for the list and the word; the gaps between ticks show how free the
// loop stayed.
class Driver : public wxTimer {
 public:
  Driver(int stations, std::string log) : stations_(stations), log_(std::move(log)) { Start(2); }
  std::vector<double> times;
  double longestGapMs = 0;

  void Notify() override {
    const auto now = Clock::now();
    if (waiting_) longestGapMs = std::max(longestGapMs, MsSince(lastTick_));
    lastTick_ = now;
    wxDialog* dialog = OpenRadioDialog();
    if (dialog == nullptr) return;
    auto* term = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(IDC_RADIO_TERM));
    auto* results = dynamic_cast<VirtualListBox*>(dialog->FindWindow(IDC_RADIO_RESULTS));
    if (!started_) {
      dynamic_cast<wxNotebook*>(dialog->FindWindow(IDC_RADIO_TABS))->SetSelection(1);
      term->SetValue("station");
      term->SetFocus();
      started_ = true;
      return;
    }
    if (waiting_) {
      if (static_cast<int>(results->GetCount()) != stations_ ||
          FoundSaid(log_, stations_) <= static_cast<int>(times.size())) {
        return;
      }
      times.push_back(MsSince(pressed_));
      waiting_ = false;
      if (static_cast<int>(times.size()) == kRounds) dialog->EndModal(wxID_CANCEL);
      return;
    }
    if (wxWindow::FindFocus() != term) {
      term->SetFocus();
      return;
    }
    results->SetRows(0, nullptr);  // the key arrives through the X server: the old list must not count
    pressed_ = Clock::now();
    waiting_ = true;
    wxUIActionSimulator().Char(WXK_RETURN);
  }

 private:
  const int stations_;
  const std::string log_;
  bool started_ = false;
  bool waiting_ = false;
  Clock::time_point pressed_;
  Clock::time_point lastTick_ = Clock::now();
};

// The rounds on a server answering `stations`; false when none finished.
bool Measure(int stations, const std::string& log) {
  tb::test::FixtureServer server;
  server.Route("/json/stations/search",
               tb::test::ServeBytes(Stations(stations), tb::test::BytesOptions("application/json")));
  server.Route("/json/countries", tb::test::ServeBytes("[]", tb::test::BytesOptions("application/json")));
  std::string why;
  if (!server.Start(&why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return false;
  }
  RadioDirectoryHosts().radioBrowser = server.Url("");
  std::remove(log.c_str());
  Driver driver(stations, log);
  ShowRadioDialog();
  driver.Stop();
  std::vector<double> times = driver.times;
  std::sort(times.begin(), times.end());
  if (times.empty()) {
    std::fprintf(stderr, "no search of %d stations finished\n", stations);
    return false;
  }
  const double median = times[times.size() / 2];
  std::printf("%d stations: Enter to listed and \"Found %d stations\" said, %zu rounds: median "
              "%.1f ms, worst %.1f ms%s; longest turn of the dialog's loop while a search ran: "
              "%.1f ms (goal under %.0f ms: %s); load %.1f\n",
              stations, stations, times.size(), median, times.back(),
              stations == kSizes[0]
                  ? (median < kGoalMs ? " (goal under 200 ms: met)" : " (goal under 200 ms: missed)")
                  : "",
              driver.longestGapMs, kLongestTurnMs,
              driver.longestGapMs < kLongestTurnMs ? "met" : "missed", tb::bench::LoadAverage());
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "the toolkit needs a display: run under xvfb-run\n");
    return 1;
  }
  InitTranslations();
  const std::string folder = tb::test::MakeTempDir("radio_search_bench");
  if (!OpenDatabaseInFolder(Utf8ToWide(folder))) return 1;
  // What is said goes to a log, as a screen reader would hear it, drained as the window does.
  const std::string log = folder + "/speech.log";
  setenv("TALLOWBROOK_SPEECH_LOG", log.c_str(), 1);
  InitSpeechQueue();
  SetSpeechDrainPoster([] { wxTheApp->CallAfter([] { DrainSpeechQueue(); }); });
  bool ok = true;
  for (const int stations : kSizes) ok = Measure(stations, log) && ok;
  SetSpeechDrainPoster(nullptr);
  ShutdownSpeechQueue();
  CloseDatabase();
  tb::test::RemoveTree(folder);
  wxEntryCleanup();
  return ok ? 0 : 1;
}
