// The Internet Radio dialog on a real modal dialog under Xvfb, with real keys, a real store file
// and a directory fixture server on 127.0.0.1: what a screen reader reads of its controls and of
// the favourites list through AT-SPI, Ctrl+Down moving a favourite with its order stored, a search
// started by Enter whose results arrive while the dialog goes on answering; the station chosen
// last is the one that plays when an earlier one's playlist server is slow, and Stop drops the
// answer of a station still being looked up; a large import read while keys are answered; and the
// country field taking what is typed in one Tab stop.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/accessible.h"
#include "app/task_runner.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "app/virtual_list_box.h"
#include "dialog_driver.h"
#include "fixture_server.h"
#include "library/store/database.h"
#include "online/radio_dialog.h"
#include "playback/playlist.h"
#include "playback/transport.h"
#include "resources/dialog_850_radio.h"
#include "resources/dialog_860_add_station.h"
#include "spoken_support.h"
#include "test_support.h"

namespace {

using tb::test::KeysReach;
using tb::test::PressKey;
using Step = tb::test::ModalDialogSteps::Step;

template <class T>
T* Control(wxDialog& dialog, int id) {
  return dynamic_cast<T*>(dialog.FindWindow(id));
}

std::vector<std::wstring> FavoriteNames() {
  std::vector<std::wstring> names;
  for (const RadioFavorite& f : GetRadioFavorites()) names.push_back(f.name);
  return names;
}

bool Said(const std::vector<std::string>& spoken, const std::string& text) {
  for (const std::string& s : spoken) {
    if (s.find(text) != std::string::npos) return true;
  }
  return false;
}

// A JSON answer made when it is asked for (it may name the server's own port).
tb::test::HttpHandler JsonMadeWhenAsked(std::function<std::string()> body) {
  return [body](const tb::test::HttpRequest& request, tb::test::HttpConnection& c) {
    tb::test::ServeBytes(body(), tb::test::BytesOptions("application/json"))(request, c);
  };
}

// A playlist server whose n-th request waits at gate n (those past the gates answer at once).
// `ended` counts the requests answered or given up by the client while they waited.
struct SlowPlaylist {
  std::vector<std::shared_ptr<tb::test::Gate>> gates;
  std::string body;
  std::atomic<int> asked{0};
  std::atomic<int> ended{0};

  tb::test::HttpHandler Handler() {
    return [this](const tb::test::HttpRequest& request, tb::test::HttpConnection& c) {
      const size_t n = static_cast<size_t>(asked++);
      if (n >= gates.size() || gates[n]->WaitOpen(c)) {
        tb::test::ServeBytes(body, tb::test::BytesOptions("audio/x-scpls"))(request, c);
      }
      ++ended;
    };
  }
};

// The file chooser shown, nullptr when none is.
GtkWidget* ShownFileChooser() {
  GtkWidget* shown = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w && !shown; w = w->next) {
    GtkWidget* widget = GTK_WIDGET(w->data);
    if (GTK_IS_FILE_CHOOSER(widget) && GTK_IS_DIALOG(widget) && gtk_widget_get_visible(widget)) {
      shown = widget;
    }
  }
  g_list_free(windows);
  return shown;
}

// Chooses a path in the file chooser once it is shown, as typing it would: the path is given to
// the chooser, and once the chooser holds it (it loads its folder first), accepted.
class ChooserAnswer : public wxTimer {
 public:
  explicit ChooserAnswer(std::string path) : path_(std::move(path)) { Start(20); }
  ~ChooserAnswer() override { Stop(); }

  // The path was accepted and the chooser is gone: keys reach the dialog again.
  bool Done() const { return accepted_ && ShownFileChooser() == nullptr; }

  void Notify() override {
    GtkWidget* chooser = ShownFileChooser();
    if (chooser == nullptr) return;
    if (!given_) {
      given_ = gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), path_.c_str());
      return;
    }
    gchar* held = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    const bool holds = held && path_ == held;
    g_free(held);
    if (holds) {
      gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
      accepted_ = true;
    }
  }

 private:
  std::string path_;
  bool given_ = false;
  bool accepted_ = false;
};

class RadioDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitTranslations();
    SetLanguage("en");
    folder_ = tb::test::MakeTempDir("radio_dialog");
    ASSERT_TRUE(OpenDatabaseInFolder(Utf8ToWide(folder_)));
    server_.Route("/json/countries",
                  tb::test::ServeBytes(R"([{"name":"France"},{"name":"Japan"}])",
                                       tb::test::BytesOptions("application/json")));
  }
  void TearDown() override {
    // The dialog's workers are joined, as at the end of a session, before the store closes.
    EXPECT_TRUE(WaitForTasks(std::chrono::seconds(20))) << "a dialog worker still runs";
    CloseDatabase();
    tb::test::RemoveTree(folder_);
  }
  void Start() {
    std::string why;
    ASSERT_TRUE(server_.Start(&why)) << why;
    RadioDirectoryHosts().radioBrowser = server_.Url("");
  }
  bool Asked(const std::string& target) const {
    for (const auto& request : server_.Requests()) {
      if (request.target == target) return true;
    }
    return false;
  }

  std::string folder_;
  tb::test::FixtureServer server_;
};

TEST_F(RadioDialogTest, ControlsAndFavoritesAreReadAndKeysWork) {
  ASSERT_GE(AddRadioFavorite(L"Alpha Jazz", L"http://127.0.0.1:1/alpha"), 0);
  ASSERT_GE(AddRadioFavorite(L"Beta Rock", L"http://127.0.0.1:1/beta"), 0);
  // Older data may hold a line break in a name: it is shown on one line.
  ASSERT_GE(AddRadioFavorite(L"Gamma\r\n\tFolk", L"http://127.0.0.1:1/gamma"), 0);
  server_.Route("/json/stations/search",
                tb::test::ServeBytes(R"([{"name":"Cafe Jazz","url":"http://127.0.0.1:1/c","country":"France","bitrate":128},)"
                                     R"({"name":"Night Jazz","url":"http://127.0.0.1:1/n","country":"","bitrate":0}])",
                                     tb::test::BytesOptions("application/json")));
  Start();

  const std::string out = folder_ + "/view.txt";
  std::unique_ptr<tb::test::AtSpiDump> dump;
  std::string view;
  std::vector<std::wstring> movedOrder;
  std::vector<wxString> favorites;
  std::vector<wxString> results;
  std::vector<wxString> countries;
  std::string resultsDescription;

  tb::test::ModalDialogSteps steps(IDD_RADIO, {
      [&](wxDialog& dialog) {
        auto* list = Control<VirtualListBox>(dialog, IDC_RADIO_FAVORITES);
        if (wxWindow::FindFocus() != list) return false;
        for (unsigned i = 0; i < list->GetCount(); ++i) favorites.push_back(list->GetString(i));
        dump = std::make_unique<tb::test::AtSpiDump>(dialog.GetTitle().utf8_string(), out);
        EXPECT_TRUE(dump->Started());
        return true;
      },
      [&](wxDialog&) {  // the modal loop answers the script's questions while it runs
        if (!dump->Ended()) return false;
        view = dump->Text();
        return true;
      },
      [&](wxDialog& dialog) {
        auto* list = Control<VirtualListBox>(dialog, IDC_RADIO_FAVORITES);
        list->SetSelection(0);
        return PressKey(list, WXK_DOWN, wxMOD_CONTROL);
      },
      [&](wxDialog&) {
        if (FavoriteNames().front() != L"Beta Rock") return false;
        movedOrder = FavoriteNames();
        return true;
      },
      [&](wxDialog& dialog) {
        Control<wxNotebook>(dialog, IDC_RADIO_TABS)->SetSelection(1);
        auto* term = Control<wxTextCtrl>(dialog, IDC_RADIO_TERM);
        if (!term->IsShown()) return false;
        term->SetFocus();
        term->SetValue("cafe jazz");
        return true;
      },
      [&](wxDialog& dialog) { return PressKey(Control<wxTextCtrl>(dialog, IDC_RADIO_TERM), WXK_RETURN); },
      [&](wxDialog& dialog) {
        auto* list = Control<VirtualListBox>(dialog, IDC_RADIO_RESULTS);
        if (list->GetCount() == 0 || wxWindow::FindFocus() != list) return false;
        for (unsigned i = 0; i < list->GetCount(); ++i) results.push_back(list->GetString(i));
        auto* country = dynamic_cast<wxItemContainer*>(dialog.FindWindow(IDC_RADIO_COUNTRY));
        for (unsigned i = 0; i < country->GetCount(); ++i) countries.push_back(country->GetString(i));
        const char* description = atk_object_get_description(AccessibleOf(list));
        resultsDescription = description ? description : "";
        return PressKey(list, WXK_ESCAPE);
      },
  }, std::chrono::seconds(60));
  ShowRadioDialog();
  dump.reset();
  EXPECT_TRUE(steps.AllStepsRan());
  EXPECT_EQ(tb::test::OpenModalDialog(IDD_RADIO), nullptr);

  // The screen reader finds the favourites list by its label and reads its stations.
  EXPECT_NE(view.find("|Alpha Jazz|"), std::string::npos) << view;
  EXPECT_NE(view.find("|Beta Rock|"), std::string::npos) << view;
  EXPECT_NE(view.find("|Gamma Folk|"), std::string::npos) << view;
  EXPECT_NE(view.find("|Favorites|"), std::string::npos) << view;
  EXPECT_NE(view.find("push button|Add...|"), std::string::npos) << view;
  EXPECT_NE(view.find("push button|Import...|"), std::string::npos) << view;
  EXPECT_NE(view.find("push button|Export...|"), std::string::npos) << view;

  EXPECT_EQ(favorites, (std::vector<wxString>{"Alpha Jazz", "Beta Rock", "Gamma Folk"}));
  EXPECT_EQ(movedOrder, (std::vector<std::wstring>{L"Beta Rock", L"Alpha Jazz", L"Gamma\r\n\tFolk"}));
  EXPECT_EQ(results, (std::vector<wxString>{"Cafe Jazz (France) [128k]", "Night Jazz"}));
  EXPECT_EQ(resultsDescription, "Enter = play, Escape = close");
  EXPECT_EQ(countries, (std::vector<wxString>{"(Any)", "France", "Japan"}));
  EXPECT_TRUE(Asked("/json/stations/search?limit=100&hidebroken=true&name=cafe+jazz"));
}

// F2 renames a favourite of a list never reordered, which then sorts by name: the selection goes
// with the station to its new row, so the next F2 or Delete acts on the station just renamed.
TEST_F(RadioDialogTest, TheSelectionFollowsARenamedStation) {
  ASSERT_GE(AddRadioFavorite(L"Alpha Jazz", L"http://127.0.0.1:1/alpha"), 0);
  ASSERT_GE(AddRadioFavorite(L"Beta Rock", L"http://127.0.0.1:1/beta"), 0);
  ASSERT_GE(AddRadioFavorite(L"Gamma Folk", L"http://127.0.0.1:1/gamma"), 0);
  Start();
  std::vector<std::string> rows;
  std::string selected;
  auto favorites = [](wxDialog& dialog) {
    return Control<VirtualListBox>(dialog, IDC_RADIO_FAVORITES);
  };
  tb::test::ModalDialogSteps edit(IDD_ADD_STATION, {
      [&](wxDialog& dialog) {
        auto* name = Control<wxTextCtrl>(dialog, IDC_STATION_NAME);
        if (wxWindow::FindFocus() != name) return false;
        name->SetValue("Zulu Swing");
        return PressKey(name, WXK_RETURN);
      },
  }, std::chrono::seconds(60));
  tb::test::ModalDialogSteps steps(IDD_RADIO, {
      [&](wxDialog& dialog) {
        if (!KeysReach(favorites(dialog))) return false;
        favorites(dialog)->SetSelection(0);
        return PressKey(favorites(dialog), WXK_F2);
      },
      [&](wxDialog& dialog) {
        auto* list = favorites(dialog);
        if (list->GetCount() != 3 || list->GetString(2) != "Zulu Swing") return false;
        for (unsigned i = 0; i < list->GetCount(); ++i) rows.push_back(list->GetString(i).utf8_string());
        const int row = list->GetSelection();
        selected = row >= 0 ? list->GetString(static_cast<unsigned>(row)).utf8_string() : "(none)";
        list->SetFocus();
        return PressKey(list, WXK_ESCAPE);
      },
  }, std::chrono::seconds(60));
  ShowRadioDialog();
  EXPECT_TRUE(edit.AllStepsRan());
  EXPECT_TRUE(steps.AllStepsRan());
  EXPECT_EQ(rows, (std::vector<std::string>{"Beta Rock", "Gamma Folk", "Zulu Swing"}));
  EXPECT_EQ(selected, "Zulu Swing");
}

// Enter on a station whose playlist server is slow, then Enter on another: the second plays and
// goes on playing when the first one's answer comes. Enter on the slow one again, then Stop:
// its answer, when it comes, plays nothing either. Each slow answer is let go once the dialog has
// moved on, and either reaches the dialog or finds its request given up, whichever comes first.
TEST_F(RadioDialogTest, TheStationChosenLastIsTheOneThatPlays) {
  SlowPlaylist slow;
  slow.body = "[playlist]\nNumberOfEntries=1\nFile1=http://127.0.0.1:1/slow-stream\n";
  slow.gates = {std::make_shared<tb::test::Gate>(), std::make_shared<tb::test::Gate>()};
  server_.Route("/slow.pls", slow.Handler());
  server_.Route("/quick.pls", tb::test::ServeBytes("[playlist]\nFile1=http://127.0.0.1:1/quick-stream\n",
                                                   tb::test::BytesOptions("audio/x-scpls")));
  server_.Route("/json/stations/search", JsonMadeWhenAsked([this] {
    return R"([{"name":"Slow Jazz","url":")" + server_.Url("/slow.pls") + R"("},)"
           R"({"name":"Quick Jazz","url":")" + server_.Url("/quick.pls") + R"("}])";
  }));
  Start();
  ReplacePlaylist({L"/music/before.flac"});

  SpokenTexts spoken;
  std::vector<std::string> saidAtFirstEnter;
  std::vector<std::string> said;
  ItemList playingWhenSlowAnswered;
  auto results = [](wxDialog& dialog) { return Control<VirtualListBox>(dialog, IDC_RADIO_RESULTS); };
  auto term = [](wxDialog& dialog) { return Control<wxTextCtrl>(dialog, IDC_RADIO_TERM); };
  // A search after the slow answer: it needs a request of its own, so once its result is heard
  // that answer has been dealt with (it reached the dialog before it, or never will).
  auto focusTerm = [&](wxDialog& dialog) {
    term(dialog)->SetFocus();
    spoken.Take();
    said.clear();
    return true;
  };
  auto search = [&](wxDialog& dialog) { return PressKey(term(dialog), WXK_RETURN); };
  auto found = [&](wxDialog& dialog) {
    const std::vector<std::string> now = spoken.Take();
    said.insert(said.end(), now.begin(), now.end());
    return Said(said, "Found 2 stations") && KeysReach(results(dialog));
  };
  tb::test::ModalDialogSteps steps(IDD_RADIO, {
      [&](wxDialog& dialog) {
        Control<wxNotebook>(dialog, IDC_RADIO_TABS)->SetSelection(1);
        if (!term(dialog)->IsShown()) return false;
        term(dialog)->SetValue("jazz");
        return focusTerm(dialog);
      },
      search, found,
      [&](wxDialog& dialog) {
        spoken.Take();
        return PressKey(results(dialog), WXK_RETURN);  // Slow Jazz, selected first
      },
      [&](wxDialog& dialog) {
        if (slow.asked != 1) return false;
        saidAtFirstEnter = spoken.Take();
        results(dialog)->SetSelection(1);
        return PressKey(results(dialog), WXK_RETURN);  // Quick Jazz
      },
      [&](wxDialog&) {
        if (PlaylistItems() != ItemList{L"http://127.0.0.1:1/quick-stream"}) return false;
        slow.gates[0]->Open();
        return true;
      },
      // The newer choice gave the older request up, or its answer came and was dropped.
      [&](wxDialog& dialog) { return slow.ended == 1 && focusTerm(dialog); },
      search, found,
      [&](wxDialog& dialog) {
        playingWhenSlowAnswered = PlaylistItems();
        results(dialog)->SetSelection(0);
        return PressKey(results(dialog), WXK_RETURN);  // Slow Jazz again
      },
      [&](wxDialog&) {
        if (slow.asked != 2) return false;
        Stop();  // as the Stop hotkey does while the dialog is open
        slow.gates[1]->Open();
        return true;
      },
      [&](wxDialog& dialog) { return slow.ended == 2 && focusTerm(dialog); },
      search, found,
      [&](wxDialog& dialog) { return PressKey(results(dialog), WXK_ESCAPE); },
  }, std::chrono::seconds(60));
  ShowRadioDialog();
  EXPECT_TRUE(steps.AllStepsRan());

  // The lookup is said as soon as it begins, not only once its answer is in.
  EXPECT_TRUE(Said(saidAtFirstEnter, "Contacting station")) << ::testing::PrintToString(saidAtFirstEnter);
  EXPECT_EQ(playingWhenSlowAnswered, ItemList{L"http://127.0.0.1:1/quick-stream"});
  EXPECT_EQ(PlaylistItems(), ItemList{L"http://127.0.0.1:1/quick-stream"});
}

// A 20 000-station file is read while keys are pressed in the dialog: each key is answered while
// the file is still being read (it comes through a pipe the test writes at its own time), and
// the stations are then listed at once, the keys answered in the long list too.
TEST_F(RadioDialogTest, ALargeImportIsReadWhileKeysAreAnswered) {
  constexpr int kStations = 20000;
  ASSERT_GE(AddRadioFavorite(L"Alpha Jazz", L"http://127.0.0.1:1/alpha"), 0);
  ASSERT_GE(AddRadioFavorite(L"Beta Rock", L"http://127.0.0.1:1/beta"), 0);
  ASSERT_GE(AddRadioFavorite(L"Gamma Folk", L"http://127.0.0.1:1/gamma"), 0);
  Start();
  const std::string pipe = folder_ + "/stations.m3u";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::string m3u = "#EXTM3U\n";
  for (int i = 0; i < kStations; ++i) {
    m3u += "#EXTINF:-1,Station " + std::to_string(i) + " Caf\xC3\xA9\nhttp://127.0.0.1:1/s" +
           std::to_string(i) + "\n";
  }
  std::thread writer;
  std::unique_ptr<tb::test::AtSpiDump> dump;
  const ChooserAnswer answer(pipe);
  SpokenTexts spoken;
  std::vector<int> focusWhileReading;
  std::vector<std::string> saidAtEnd;
  unsigned listedAtEnd = 0;
  int focusInLongList = -1;
  auto favorites = [](wxDialog& dialog) {
    return Control<VirtualListBox>(dialog, IDC_RADIO_FAVORITES);
  };
  // A key pressed while the chooser is still up would go to the chooser: the steps wait for the
  // path to be taken (a busy machine may run them before the chooser even shows).
  auto pressDown = [&](wxDialog& dialog) {
    if (!answer.Done()) return false;
    favorites(dialog)->SetFocus();
    return PressKey(favorites(dialog), WXK_DOWN);
  };
  auto answered = [&](int row) {
    return [&, row](wxDialog& dialog) {
      if (favorites(dialog)->GetFocusedRow() != row) return false;
      focusWhileReading.push_back(row);
      return true;
    };
  };
  tb::test::ModalDialogSteps steps(IDD_RADIO, {
      // The file chooser is made once the accessibility registry answers, as on a desktop with a
      // screen reader: made before, it may wait on the registry's start for long.
      [&](wxDialog& dialog) {
        dump = std::make_unique<tb::test::AtSpiDump>(dialog.GetTitle().utf8_string(),
                                                     folder_ + "/view.txt");
        return true;
      },
      [&](wxDialog& dialog) {
        if (!dump->Ended() || !KeysReach(favorites(dialog))) return false;
        favorites(dialog)->SetSelection(0);
        dialog.CallAfter([&dialog] {  // Import..., as a click does
          wxCommandEvent click(wxEVT_BUTTON, IDC_RADIO_IMPORT);
          click.SetEventObject(dialog.FindWindow(IDC_RADIO_IMPORT));
          dialog.ProcessWindowEvent(click);
        });
        return true;
      },
      pressDown, answered(1),
      pressDown, answered(2),
      [&](wxDialog& dialog) {
        EXPECT_EQ(favorites(dialog)->GetCount(), 3u) << "the file was not read yet";
        writer = std::thread([&] { std::ofstream(pipe, std::ios::binary) << m3u; });
        return true;
      },
      [&](wxDialog& dialog) {
        const std::vector<std::string> said = spoken.Take();
        saidAtEnd.insert(saidAtEnd.end(), said.begin(), said.end());
        if (!Said(saidAtEnd, "Imported")) return false;
        listedAtEnd = favorites(dialog)->GetCount();
        favorites(dialog)->SetSelection(kStations);
        return PressKey(favorites(dialog), WXK_DOWN);
      },
      [&](wxDialog& dialog) {
        if (favorites(dialog)->GetFocusedRow() != kStations + 1) return false;
        focusInLongList = favorites(dialog)->GetFocusedRow();
        return PressKey(favorites(dialog), WXK_ESCAPE);
      },
  }, std::chrono::seconds(60));
  ShowRadioDialog();
  dump.reset();
  if (writer.joinable()) writer.join();
  EXPECT_TRUE(steps.AllStepsRan());

  EXPECT_EQ(focusWhileReading, (std::vector<int>{1, 2}));
  EXPECT_TRUE(Said(saidAtEnd, "Imported 20000 stations")) << ::testing::PrintToString(saidAtEnd);
  EXPECT_EQ(listedAtEnd, static_cast<unsigned>(kStations + 3));
  EXPECT_EQ(focusInLongList, kStations + 1);
  EXPECT_EQ(GetRadioFavorites().size(), static_cast<size_t>(kStations + 3));
}

// "(Any)" is selected when the field gets the focus, so what is typed replaces it; whatever is
// left of it beside a typed name counts for nothing; the field is one Tab stop.
TEST_F(RadioDialogTest, TheCountryFieldTakesWhatIsTyped) {
  server_.Route("/json/stations/search", tb::test::ServeBytes("[]", tb::test::BytesOptions("application/json")));
  Start();
  long from = -1;
  long to = -1;
  std::string focusAfterTab;
  auto country = [](wxDialog& dialog) { return Control<wxComboBox>(dialog, IDC_RADIO_COUNTRY); };
  tb::test::ModalDialogSteps steps(IDD_RADIO, {
      [&](wxDialog& dialog) {
        Control<wxNotebook>(dialog, IDC_RADIO_TABS)->SetSelection(1);
        if (!country(dialog)->IsShown()) return false;
        auto* term = Control<wxTextCtrl>(dialog, IDC_RADIO_TERM);
        term->SetFocus();
        return true;
      },
      [&](wxDialog& dialog) { return PressKey(Control<wxTextCtrl>(dialog, IDC_RADIO_TERM), WXK_TAB); },
      [&](wxDialog& dialog) { return PressKey(dialog.FindWindow(IDC_RADIO_SEARCH), WXK_TAB); },
      [&](wxDialog& dialog) {
        if (wxWindow::FindFocus() != country(dialog)) return false;
        country(dialog)->GetSelection(&from, &to);
        if (to <= from) return false;  // selected once the focus has settled
        return PressKey(country(dialog), WXK_TAB);
      },
      [&](wxDialog& dialog) {
        const wxWindow* focus = wxWindow::FindFocus();
        if (focus == country(dialog)) return false;
        focusAfterTab = focus == nullptr ? "a widget of no window (the combo's button)"
                        : focus == dialog.FindWindow(IDC_RADIO_RESULTS) ? "the results"
                        : wxString(focus->GetClassInfo()->GetClassName()).utf8_string();
        country(dialog)->SetValue("Belgium(Any)");
        Control<wxTextCtrl>(dialog, IDC_RADIO_TERM)->SetFocus();
        return true;
      },
      [&](wxDialog& dialog) { return PressKey(Control<wxTextCtrl>(dialog, IDC_RADIO_TERM), WXK_RETURN); },
      [&](wxDialog& dialog) {
        if (!Asked("/json/stations/search?limit=100&hidebroken=true&country=Belgium&order=clickcount&reverse=true")) {
          return false;
        }
        return PressKey(Control<wxTextCtrl>(dialog, IDC_RADIO_TERM), WXK_ESCAPE);
      },
  }, std::chrono::seconds(60));
  ShowRadioDialog();
  EXPECT_TRUE(steps.AllStepsRan());
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, 5);
  // From the country field, Tab leaves it: its button takes no stop of its own.
  EXPECT_EQ(focusAfterTab, "the results");
}

}  // namespace
