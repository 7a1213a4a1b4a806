// The Internet Radio dialog's search against a local directory server with 1 000 stations: the
// time from Enter in the search field until "Found 1000 stations" has been spoken and the results
// are listed, and the longest the dialog's event loop went without a turn meanwhile (it must keep
// answering keys while the request runs on a worker). The goal is under 200 ms.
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

constexpr int kStations = 1000;
constexpr int kRounds = 15;

std::string ThousandStations() {
  std::string answer = "[";
  for (int i = 0; i < kStations; ++i) {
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

// Drives the open dialog from a 2 ms timer: each round clears the results, presses Enter in the
// search field and waits for the list; the gaps between ticks show how free the loop stayed.
class Driver : public wxTimer {
 public:
  Driver() { Start(2); }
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
      if (results->GetCount() == 0) return;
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
  bool started_ = false;
  bool waiting_ = false;
  Clock::time_point pressed_;
  Clock::time_point lastTick_ = Clock::now();
};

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
  tb::test::FixtureServer server;
  server.Route("/json/stations/search",
               tb::test::ServeBytes(ThousandStations(), tb::test::BytesOptions("application/json")));
  server.Route("/json/countries", tb::test::ServeBytes("[]", tb::test::BytesOptions("application/json")));
  std::string why;
  if (!server.Start(&why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  RadioDirectoryHosts().radioBrowser = server.Url("");
  Driver driver;
  ShowRadioDialog();
  driver.Stop();
  std::vector<double> times = driver.times;
  std::sort(times.begin(), times.end());
  if (times.empty()) {
    std::fprintf(stderr, "no search finished\n");
    return 1;
  }
  std::printf("Enter to \"Found %d stations\" spoken and listed, %zu rounds: median %.1f ms, "
              "worst %.1f ms (goal: under 200 ms)\n",
              kStations, times.size(), times[times.size() / 2], times.back());
  std::printf("longest turn of the dialog's event loop while a search ran: %.1f ms\n",
              driver.longestGapMs);
  CloseDatabase();
  tb::test::RemoveTree(folder);
  wxEntryCleanup();
  return 0;
}
