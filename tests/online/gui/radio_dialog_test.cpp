// The Internet Radio dialog on a real modal dialog under Xvfb, with a real store file and a
// directory fixture server on 127.0.0.1: what a screen reader reads of its controls and of the
// favourites list through AT-SPI, Ctrl+Down moving a favourite with its order stored, and a search
// started by Enter in the search field whose results arrive while the dialog goes on answering.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/text_utils.h"
#include "app/translation.h"
#include "dialog_driver.h"
#include "fixture_server.h"
#include "library/store/database.h"
#include "online/radio_dialog.h"
#include "resources/dialog_850_radio.h"
#include "test_support.h"

namespace {

template <class T>
T* Control(wxDialog& dialog, int id) {
  return dynamic_cast<T*>(dialog.FindWindow(id));
}

std::vector<std::wstring> FavoriteNames() {
  std::vector<std::wstring> names;
  for (const RadioFavorite& f : GetRadioFavorites()) names.push_back(f.name);
  return names;
}

TEST(RadioDialogTest, ControlsAndFavoritesAreReadAndKeysWork) {
  InitTranslations();
  SetLanguage("en");
  const std::string folder = tb::test::MakeTempDir("radio_dialog");
  ASSERT_TRUE(OpenDatabaseInFolder(Utf8ToWide(folder)));
  ASSERT_GE(AddRadioFavorite(L"Alpha Jazz", L"http://127.0.0.1:1/alpha"), 0);
  ASSERT_GE(AddRadioFavorite(L"Beta Rock", L"http://127.0.0.1:1/beta"), 0);

  tb::test::FixtureServer server;
  server.Route("/json/countries", tb::test::ServeBytes(R"([{"name":"France"},{"name":"Japan"}])",
                                                      tb::test::BytesOptions("application/json")));
  server.Route("/json/stations/search",
               tb::test::ServeBytes(R"([{"name":"Cafe Jazz","url":"http://127.0.0.1:1/c","country":"France","bitrate":128},)"
                                    R"({"name":"Night Jazz","url":"http://127.0.0.1:1/n","country":"","bitrate":0}])",
                                    tb::test::BytesOptions("application/json")));
  std::string why;
  ASSERT_TRUE(server.Start(&why)) << why;
  RadioDirectoryHosts().radioBrowser = server.Url("");

  const std::string out = folder + "/view.txt";
  std::unique_ptr<tb::test::AtSpiDump> dump;
  std::string view;
  std::vector<std::wstring> movedOrder;
  std::vector<wxString> results;
  std::vector<wxString> countries;

  tb::test::ModalDialogSteps driver(IDD_RADIO, {
      [&](wxDialog& dialog) {
        if (wxWindow::FindFocus() != Control<wxListBox>(dialog, IDC_RADIO_FAVORITES)) return false;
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
        Control<wxListBox>(dialog, IDC_RADIO_FAVORITES)->SetSelection(0);
        wxUIActionSimulator().Char(WXK_DOWN, wxMOD_CONTROL);
        return true;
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
      [&](wxDialog& dialog) {
        if (wxWindow::FindFocus() != Control<wxTextCtrl>(dialog, IDC_RADIO_TERM)) return false;
        wxUIActionSimulator().Char(WXK_RETURN);
        return true;
      },
      [&](wxDialog& dialog) {
        auto* list = Control<wxListBox>(dialog, IDC_RADIO_RESULTS);
        if (list->GetCount() == 0) return false;
        for (unsigned i = 0; i < list->GetCount(); ++i) results.push_back(list->GetString(i));
        auto* country = dynamic_cast<wxItemContainer*>(dialog.FindWindow(IDC_RADIO_COUNTRY));
        for (unsigned i = 0; i < country->GetCount(); ++i) countries.push_back(country->GetString(i));
        wxUIActionSimulator().Char(WXK_ESCAPE);
        return true;
      },
  }, std::chrono::seconds(60));
  ShowRadioDialog();
  dump.reset();
  EXPECT_TRUE(driver.AllStepsRan());
  EXPECT_EQ(tb::test::OpenModalDialog(IDD_RADIO), nullptr);

  // The screen reader finds the favourites list by its label and reads its stations.
  EXPECT_NE(view.find("|Alpha Jazz|"), std::string::npos) << view;
  EXPECT_NE(view.find("|Beta Rock|"), std::string::npos) << view;
  EXPECT_NE(view.find("|Favorites|"), std::string::npos) << view;
  EXPECT_NE(view.find("push button|Add...|"), std::string::npos) << view;
  EXPECT_NE(view.find("push button|Import...|"), std::string::npos) << view;
  EXPECT_NE(view.find("push button|Export...|"), std::string::npos) << view;

  EXPECT_EQ(movedOrder, (std::vector<std::wstring>{L"Beta Rock", L"Alpha Jazz"}));
  EXPECT_EQ(results, (std::vector<wxString>{"Cafe Jazz (France) [128k]", "Night Jazz"}));
  EXPECT_EQ(countries, (std::vector<wxString>{"(Any)", "France", "Japan"}));
  bool searched = false;
  for (const auto& request : server.Requests()) {
    searched = searched ||
               request.target == "/json/stations/search?limit=100&hidebroken=true&name=cafe+jazz";
  }
  EXPECT_TRUE(searched);
  CloseDatabase();
  tb::test::RemoveTree(folder);
}

}  // namespace
