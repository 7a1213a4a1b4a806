#include "online/radio_dialog.h"

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/accessible.h"
#include "app/app_globals.h"
#include "app/dialog_builder.h"
#include "app/path_text.h"
#include "app/speech_queue.h"
#include "app/task_runner.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "app/virtual_list_box.h"
#include "library/store/database.h"
#include "library/store/stored_order.h"
#include "online/radio_favorites.h"
#include "playback/media_open.h"
#include "playback/open_commands.h"
#include "playback/playback_hooks.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/playlist_files.h"
#include "playback/transport.h"
#include "resources/dialog_850_radio.h"
#include "resources/dialog_860_add_station.h"

using namespace tb::online;

namespace {

constexpr int kFavoritesPage = 0;
constexpr int kRadioBrowserIndex = 0;
constexpr const char* kAnyCountry = "(Any)";

// The country list is asked for once a run; a fetch cut short by a closing dialog is asked for
// again by the next one. UI thread only.
struct Countries {
  std::vector<std::string> names;
  bool loaded = false;
};
Countries g_countries;

// What one opening of the dialog holds: its controls, its lists and its requests.
struct RadioDialog {
  explicit RadioDialog(wxDialog* owner) : dialog(owner) {}
  // However the dialog ends, no answer reaches it afterwards.
  ~RadioDialog() { open.Drop(); }
  wxDialog* dialog;
  wxNotebook* tabs = nullptr;
  VirtualListBox* favoritesList = nullptr;
  VirtualListBox* resultsList = nullptr;
  wxChoice* source = nullptr;
  wxTextCtrl* term = nullptr;
  wxComboBox* country = nullptr;
  std::vector<RadioFavorite> favorites;
  std::vector<StationResult> results;
  TaskToken open;      // the dialog's: each request's token is made within it
  TaskToken search;    // the search under way
  // The one station whose stream is being looked up: choosing another drops its answer.
  TaskToken resolution;
  TaskToken import;    // the file being read
};

tb::online::DirectoryHosts g_hosts;

// The token of a new request in `slot`: the one it replaces is dropped, its answer never lands.
const TaskToken& Renew(RadioDialog& r, TaskToken& slot) {
  slot.Drop();
  slot = TaskToken::Within(r.open);
  return slot;
}

// "Could not get stream URL", with the reason when a request failed.
void SpeakNoStream(FetchError error) {
  std::wstring text = Tr("Could not get stream URL");
  if (error != FetchError::None && error != FetchError::Cancelled) {
    text += L": " + Tr(FetchErrorText(error));
  }
  SpeakWide(text, true);
}

// Plays a station as the whole playlist. The item playing until now keeps its resume position
// under its own name.
void PlayStation(const std::wstring& url) {
  if (PlayStream() != 0 && CurrentItem()) {
    KeepResumePosition(*CurrentItem());
  }
  ReplacePlaylistAndPlay({url}, 0);
}

void CopyUrl(const std::wstring& url) {
  wxClipboardLocker locker;
  if (!locker) return;
  wxTheClipboard->SetData(new wxTextDataObject(wxString(url)));
  SpeakText("URL copied");
}

// The label a stream is offered under in the choice menu: the program's own in the UI language,
// a playlist's title as it stands, an "&" in either shown as itself.
wxString ChoiceLabel(const StreamChoice& choice) {
  wxString label = wxString::FromUTF8(choice.label);
  if (choice.ownLabel) {
    static constexpr std::string_view kNumbered = "Stream ";
    const std::string_view own = choice.label;
    const bool numbered = own.size() > kNumbered.size() && own.starts_with(kNumbered) &&
                          own.find_first_not_of("0123456789", kNumbered.size()) == std::string::npos;
    label = numbered ? wxString::Format(wxString(Tr("Stream %d")),
                                        std::atoi(choice.label.c_str() + kNumbered.size()))
                     : wxString(Tr(choice.label.c_str()));
  }
  label.Replace("&", "&&");
  return label;
}

// The country typed into the combo: "(Any)", in either language and wherever it stands, is no
// country, so a name typed beside it is taken alone.
std::wstring TypedCountry(std::wstring text) {
  for (const std::wstring& any : {Tr(kAnyCountry), std::wstring(L"(Any)")}) {
    for (size_t at; !any.empty() && (at = text.find(any)) != std::wstring::npos;) {
      text.erase(at, any.size());
    }
  }
  const size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return {};
  return text.substr(first, text.find_last_not_of(L" \t") + 1 - first);
}

// A station whose stream needs a request before it plays (a TuneIn or iHeart station, a
// playlist link): its lookup is said at once.
bool NeedsLookUp(const StationResult& station) {
  return station.source != RadioSource::RadioBrowser || IsPlaylistUrl(station.url);
}

void ShowPage(RadioDialog& r, int page) {
  const bool favorites = page == kFavoritesPage;
  for (int id : {IDC_RADIO_FAVORITES_LABEL, IDC_RADIO_FAVORITES, IDC_RADIO_FAVORITES_NOTE,
                 IDC_RADIO_ADD, IDC_RADIO_IMPORT, IDC_RADIO_EXPORT}) {
    if (wxWindow* w = r.dialog->FindWindow(id)) w->Show(favorites);
  }
  for (int id : {IDC_RADIO_SOURCE_LABEL, IDC_RADIO_SOURCE, IDC_RADIO_TERM_LABEL, IDC_RADIO_TERM,
                 IDC_RADIO_SEARCH, IDC_RADIO_RESULTS_LABEL, IDC_RADIO_RESULTS,
                 IDC_RADIO_RESULTS_NOTE, IDC_RADIO_ADD_RESULT}) {
    if (wxWindow* w = r.dialog->FindWindow(id)) w->Show(!favorites);
  }
  const bool country = !favorites && r.source->GetSelection() == kRadioBrowserIndex;
  for (int id : {IDC_RADIO_COUNTRY_LABEL, IDC_RADIO_COUNTRY}) {
    if (wxWindow* w = r.dialog->FindWindow(id)) w->Show(country);
  }
}

void FillCountries(RadioDialog& r) {
  const wxString typed = r.country->GetValue();
  r.country->Clear();
  r.country->Append(wxString(Tr(kAnyCountry)));
  for (const std::string& name : g_countries.names) r.country->Append(wxString::FromUTF8(name));
  if (!typed.empty()) {
    r.country->SetValue(typed);
  } else {
    r.country->SetSelection(0);
  }
}

// Shows `favorites` as the list, nothing selected.
void ShowFavorites(RadioDialog& r, std::vector<RadioFavorite> favorites) {
  r.favorites = std::move(favorites);
  r.favoritesList->SetRows(static_cast<unsigned>(r.favorites.size()), [&r](unsigned row) {
    return row < r.favorites.size() ? wxString(ShownText(FavoriteName(r.favorites[row].name)))
                                    : wxString();
  });
}

// Reads the favourites anew and shows them, nothing selected.
void RefreshFavorites(RadioDialog& r) { ShowFavorites(r, GetRadioFavorites()); }

// The row of the favourite with that id, -1 when there is none.
int RowOfFavorite(const RadioDialog& r, int32_t id) {
  for (size_t row = 0; row < r.favorites.size(); ++row) {
    if (r.favorites[row].id == id) return static_cast<int>(row);
  }
  return -1;
}

// Dialog 860 as Add Radio Station (`id` < 0: stored as a new favourite) or Edit Station.
bool RunStationDialog(wxWindow* owner, bool edit, std::wstring& name, std::wstring& url) {
  wxDialog dialog;
  if (!BuildDialog(&dialog, owner, kAddStationDialog)) return false;
  auto* nameField = DialogControl<wxTextCtrl>(&dialog, IDC_STATION_NAME);
  auto* urlField = DialogControl<wxTextCtrl>(&dialog, IDC_STATION_URL);
  if (nameField == nullptr || urlField == nullptr) return false;
  if (edit) dialog.SetTitle(wxString(Tr("Edit Station")));
  nameField->SetValue(wxString(ShownText(FavoriteName(name))));
  urlField->SetValue(wxString(FavoriteUrl(url)));  // never cut, however long
  nameField->SetFocus();
  nameField->SelectAll();
  bool stored = false;
  // A new station is stored by the store's writer (a database another instance holds never
  // holds up the dialog); the dialog closes on its answer and is not closed meanwhile.
  bool saving = false;
  dialog.Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) { if (!saving) event.Skip(); }, wxID_CANCEL);
  dialog.Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& event) {
    if (saving && event.CanVeto()) return event.Veto();
    event.Skip();
  });
  dialog.Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
    if (saving) return;
    const std::wstring typedName = FavoriteName(nameField->GetValue().ToStdWstring());
    const std::wstring typedUrl = urlField->GetValue().ToStdWstring();
    if (edit) {
      name = typedName;
      url = typedUrl;
      stored = true;
      dialog.EndModal(wxID_OK);
      return;
    }
    const auto refuse = [&](const char* text, wxTextCtrl* field, long icon) {
      wxMessageBox(wxString(Tr(text)), wxString(Tr("Add Station")), wxOK | icon, &dialog);
      field->SetFocus();
    };
    if (typedName.empty()) return refuse("Please enter a station name.", nameField, wxICON_WARNING);
    if (typedUrl.empty()) return refuse("Please enter a stream URL.", urlField, wxICON_WARNING);
    saving = RunStoreWrite(
        TaskToken(), [typedName, typedUrl] { return AddRadioFavorite(typedName, typedUrl); },
        [&, refuse](int32_t id) {
          saving = false;
          if (id < 0) return refuse("Failed to add station.", nameField, wxICON_ERROR);
          stored = true;
          dialog.EndModal(wxID_OK);
        });
  }, wxID_OK);
  dialog.ShowModal();
  return stored;
}

void PlayFavorite(RadioDialog& r) {
  const int row = r.favoritesList->GetSelection();
  if (ValidRow(row, r.favorites.size())) PlayStation(FavoriteUrl(r.favorites[row].url));
}

// The favourites' changes below are written by the store's writer: a database another instance
// holds never holds up the dialog. Their answers reach the list while the dialog is open.
void DeleteFavorite(RadioDialog& r) {
  const int row = r.favoritesList->GetSelection();
  if (!ValidRow(row, r.favorites.size())) return;
  RunStoreWrite(
      TaskToken(), [id = r.favorites[row].id] { return DeleteRadioFavorite(id); },
      [&r, open = r.open, row](bool deleted) {
        if (!deleted) return;
        SpeakText("Station removed");
        if (!open.Wanted()) return;
        RefreshFavorites(r);
        const int count = static_cast<int>(r.favorites.size());
        if (count > 0) r.favoritesList->SetSelection(row < count ? row : count - 1);
      });
}

void EditFavorite(RadioDialog& r) {
  const int row = r.favoritesList->GetSelection();
  if (!ValidRow(row, r.favorites.size())) return;
  std::wstring name = r.favorites[row].name;
  std::wstring url = r.favorites[row].url;
  if (!RunStationDialog(r.dialog, true, name, url)) return;
  const auto trim = [](std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t");
    text = first == std::wstring::npos ? L"" : text.substr(first, text.find_last_not_of(L" \t") + 1 - first);
  };
  trim(name);
  trim(url);
  const int32_t id = r.favorites[row].id;
  if (name.empty() || url.empty()) return;
  RunStoreWrite(
      TaskToken(), [id, name, url] { return UpdateRadioFavorite(id, name, url); },
      [&r, open = r.open, id, row](bool updated) {
        if (!updated) return;
        SpeakText("Station updated");
        if (!open.Wanted()) return;
        RefreshFavorites(r);
        // The new name may sort elsewhere: the selection goes with the station.
        const int now = RowOfFavorite(r, id);
        r.favoritesList->SetSelection(now >= 0 ? now : row);
      });
}

void MoveSelectedFavorite(RadioDialog& r, int step) {
  const int row = r.favoritesList->GetSelection();
  if (!ValidRow(row, r.favorites.size())) return;
  RunStoreWrite(
      TaskToken(),
      [id = r.favorites[row].id, step] {
        return MoveStoredRow(id, step, GetRadioFavorites, MoveFavorite);
      },
      [&r, open = r.open](std::optional<int> target) {
        if (!target || !open.Wanted()) return;
        RefreshFavorites(r);
        if (!ValidRow(*target, r.favorites.size())) return;
        r.favoritesList->SetSelection(*target);
        SpeakWide(MovedItemText(r.favorites[*target].name,
                                *target > 0 ? &r.favorites[*target - 1].name : nullptr),
                  true);
      });
}

void AddFavoriteByHand(RadioDialog& r) {
  std::wstring name;
  std::wstring url;
  if (CurrentItem() && IsUrl(*CurrentItem())) url = *CurrentItem();
  if (!RunStationDialog(r.dialog, false, name, url)) return;
  RefreshFavorites(r);
  SpeakText("Station added");
}

// The file is read and parsed on a worker, however large; its stations then go into the store in
// one transaction on the store's writer, which reads the list back for the page. Once read, an
// import is not lost to the dialog's closing.
void ImportFile(RadioDialog& r) {
  wxFileDialog chooser(r.dialog, wxFileSelectorPromptStr, "", "",
                       wxString(Tr("Playlist Files")) + "|*.m3u;*.m3u8;*.pls|" +
                           wxString(Tr("M3U Playlists")) + "|*.m3u;*.m3u8|" +
                           wxString(Tr("PLS Playlists")) + "|*.pls|" +
                           wxString(Tr("All Files")) + "|*",
                       wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (chooser.ShowModal() != wxID_OK) return;
  const std::wstring path = PathFromWx(chooser.GetPath());
  RunTask(
      Renew(r, r.import), [path](TaskStop) { return ReadFavoritesFile(path); },
      [&r](std::vector<RadioFavorite> stations) {
        if (stations.empty()) return SpeakText("No stations found to import");
        struct Stored {
          int32_t added = -1;
          std::vector<RadioFavorite> favorites;  // the list as it is now
        };
        RunStoreWrite(
            TaskToken(),
            [stations = std::move(stations)] {
              Stored stored;
              stored.added = AddRadioFavorites(stations);
              if (stored.added > 0) stored.favorites = GetRadioFavorites();
              return stored;
            },
            [&r, open = r.open](Stored stored) {
              if (stored.added <= 0) return SpeakText("No stations found to import");
              if (open.Wanted()) ShowFavorites(r, std::move(stored.favorites));
              SpeakCount("Imported %d stations", stored.added);
            });
      });
}

void ExportFile(RadioDialog& r) {
  if (r.favorites.empty()) {
    SpeakText("No favorites to export");
    return;
  }
  wxFileDialog chooser(r.dialog, wxFileSelectorPromptStr, "", "radio_favorites.m3u",
                       wxString(Tr("M3U Playlist")) + "|*.m3u|" + wxString(Tr("All Files")) + "|*",
                       wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (chooser.ShowModal() != wxID_OK) return;
  int written = 0;
  if (!ExportFavorites(WithM3uExtension(PathFromWx(chooser.GetPath())), r.favorites, &written)) {
    SpeakText("Failed to write file");
    return;
  }
  SpeakCount("Exported %d stations", written);
}

void StartSearch(RadioDialog& r) {
  ShowPage(r, r.tabs->GetSelection());
  const std::wstring term = r.term->GetValue().ToStdWstring();
  const int source = r.source->GetSelection();
  std::wstring country;
  if (source == kRadioBrowserIndex) {
    country = TypedCountry(r.country->GetValue().ToStdWstring());
  }
  if (term.empty() && country.empty()) {
    SpeakText("Enter a search term");
    return;
  }
  r.results.clear();
  r.resultsList->SetRows(0, nullptr);
  SpeakText("Searching");
  const DirectoryHosts hosts = g_hosts;
  RunTask(
      Renew(r, r.search),  // an older search never lands in this one
      [hosts, term, country, source](TaskStop stop) {
        switch (source) {
          case 1: return SearchTuneIn(hosts, term, &stop);
          case 2: return SearchIHeart(hosts, term, &stop);
          default: return SearchRadioBrowser(hosts, term, country, &stop);
        }
      },
      [&r](const SearchResult& found) {
        if (found.stations.empty()) {
          if (found.error != FetchError::None && found.error != FetchError::Empty) {
            SpeakWide(Tr("No stations found") + L": " + Tr(FetchErrorText(found.error)), true);
          } else {
            SpeakText("No stations found");
          }
          return;
        }
        r.results = found.stations;
        r.resultsList->SetRows(static_cast<unsigned>(r.results.size()), [&r](unsigned row) {
          return row < r.results.size() ? wxString::FromUTF8(StationLine(r.results[row]))
                                        : wxString();
        });
        SpeakCount("Found %d stations", static_cast<int>(r.results.size()));
        r.resultsList->SetSelection(0);
        r.resultsList->SetFocus();
      });
}

// The stream of the selected result, chosen from a menu when the station offers several; a
// playlist link chosen is resolved on a worker too. The lookup is said at once when it needs a
// request. One station is looked up at a time: a newer one, or the dialog closing, drops the
// older one's answer. `wanted` is asked before the menu and before `use`, which gets the URL on
// the UI thread, so what something newer made moot (a Stop) is dropped as well.
void WithSelectedStream(RadioDialog& r, bool speakWhenDismissed, std::function<bool()> wanted,
                        std::function<void(const std::wstring&)> use) {
  const int row = r.resultsList->GetSelection();
  if (!ValidRow(row, r.results.size())) return;
  const StationResult station = r.results[row];
  const DirectoryHosts hosts = g_hosts;
  if (NeedsLookUp(station)) SpeakText("Contacting station");
  RunTask(
      Renew(r, r.resolution),
      [hosts, station](TaskStop stop) { return StationStreamChoices(hosts, station, &stop); },
      [&r, speakWhenDismissed, wanted, use](const StationStreams& streams) {
        if (!wanted()) return;
        if (streams.choices.empty()) return SpeakNoStream(streams.error);
        std::string url = streams.choices[0].url;
        if (streams.choices.size() > 1) {
          wxMenu menu;
          for (size_t i = 0; i < streams.choices.size(); ++i) {
            menu.Append(static_cast<int>(i) + 1, ChoiceLabel(streams.choices[i]));
          }
          SetMenuAccessibleName(menu, wxString(Tr("Choose a stream")));
          const int chosen = r.dialog->GetPopupMenuSelectionFromUser(menu);
          if (chosen < 1 || chosen > static_cast<int>(streams.choices.size())) {
            if (speakWhenDismissed) SpeakNoStream(FetchError::None);
            return;
          }
          url = streams.choices[chosen - 1].url;
        }
        if (!IsPlaylistUrl(url)) return use(Utf8ToWide(url));
        RunTask(
            Renew(r, r.resolution), [url](TaskStop stop) { return ResolveChoice(url, &stop); },
            [wanted, use](const Resolved& resolved) {
              if (!wanted()) return;
              if (resolved.url.empty()) return SpeakNoStream(resolved.error);
              use(Utf8ToWide(resolved.url));
            });
      });
}

bool Always() { return true; }

// Plays the selected result once its stream is known, unless playback was asked for something
// else meanwhile (Stop, another item): the station chosen last is the one that plays.
void PlaySelectedResult(RadioDialog& r) {
  const unsigned long orders = PlaybackOrders();
  WithSelectedStream(
      r, false, [orders] { return PlaybackOrders() == orders; },
      [](const std::wstring& url) { PlayStation(url); });
}

void AddResultToFavorites(RadioDialog& r) {
  const int row = r.resultsList->GetSelection();
  if (!ValidRow(row, r.results.size())) {
    SpeakText("Select a station first");
    return;
  }
  const std::wstring name = Utf8ToWide(r.results[row].name);
  WithSelectedStream(r, false, Always, [&r, name](const std::wstring& url) {
    RunStoreWrite(
        TaskToken(), [name, url] { return AddRadioFavorite(name, url); },
        [&r, open = r.open](int32_t id) {
          if (id < 0) return SpeakText("Failed to add station");
          if (open.Wanted()) RefreshFavorites(r);
          SpeakText("Added to favorites");
        });
  });
}

void LayOutRadio(wxWindow* dialog, wxSize c) {
  PlaceControl(dialog, IDC_RADIO_TABS, 7, 7, c.x - 14, 20);
  PlaceControl(dialog, IDC_RADIO_FAVORITES, 14, 40, c.x - 28, c.y - 104);
  PlaceControl(dialog, IDC_RADIO_FAVORITES_NOTE, 14, c.y - 20, c.x - 86, 10);
  PlaceControl(dialog, IDC_RADIO_ADD, c.x - 190, c.y - 54, 56, 14);
  PlaceControl(dialog, IDC_RADIO_IMPORT, c.x - 130, c.y - 54, 56, 14);
  PlaceControl(dialog, IDC_RADIO_EXPORT, c.x - 70, c.y - 54, 56, 14);
  PlaceControl(dialog, IDC_RADIO_TERM, 142, 28, c.x - 216, 14);
  PlaceControl(dialog, IDC_RADIO_SEARCH, c.x - 70, 27, 56, 14);
  PlaceControl(dialog, IDC_RADIO_RESULTS, 14, 74, c.x - 28, c.y - 138);
  PlaceControl(dialog, IDC_RADIO_RESULTS_NOTE, 14, c.y - 20, c.x - 86, 10);
  PlaceControl(dialog, IDC_RADIO_ADD_RESULT, c.x - 98, c.y - 54, 84, 14);
  PlaceControl(dialog, IDCANCEL, c.x - 64, c.y - 22, 50, 14);
}

// Keys the lists and the search field take before the dialog's own handling.
void OnKey(RadioDialog& r, wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  const bool enter = key == WXK_RETURN || key == WXK_NUMPAD_ENTER;
  wxWindow* focus = wxWindow::FindFocus();
  if (key == WXK_ESCAPE) return r.dialog->EndModal(wxID_CANCEL);
  if (focus == r.term && enter) return StartSearch(r);
  if (focus == r.favoritesList) {
    if (event.ControlDown() && (key == WXK_UP || key == WXK_DOWN)) {
      return MoveSelectedFavorite(r, key == WXK_UP ? -1 : 1);
    }
    if (event.ControlDown() && key == 'C') {
      const int row = r.favoritesList->GetSelection();
      if (ValidRow(row, r.favorites.size())) CopyUrl(FavoriteUrl(r.favorites[row].url));
      return;
    }
    if (!event.HasAnyModifiers()) {
      if (enter) return PlayFavorite(r);
      if (key == WXK_DELETE || key == WXK_NUMPAD_DELETE) return DeleteFavorite(r);
      if (key == WXK_F2) return EditFavorite(r);
    }
  }
  if (focus == r.resultsList) {
    if (event.ControlDown() && key == 'C') {
      return WithSelectedStream(r, true, Always, [](const std::wstring& url) { CopyUrl(url); });
    }
    if (enter && !event.HasAnyModifiers()) return PlaySelectedResult(r);
  }
  event.Skip();
}

}  // namespace

tb::online::DirectoryHosts& RadioDirectoryHosts() { return g_hosts; }

void ShowRadioDialog() {
  wxDialog dialog;
  if (!BuildDialog(&dialog, g_mainWindow, kRadioDialog)) return;
  RadioDialog r(&dialog);
  r.tabs = DialogControl<wxNotebook>(&dialog, IDC_RADIO_TABS);
  r.favoritesList = DialogControl<VirtualListBox>(&dialog, IDC_RADIO_FAVORITES);
  r.resultsList = DialogControl<VirtualListBox>(&dialog, IDC_RADIO_RESULTS);
  r.source = DialogControl<wxChoice>(&dialog, IDC_RADIO_SOURCE);
  r.term = DialogControl<wxTextCtrl>(&dialog, IDC_RADIO_TERM);
  r.country = DialogControl<wxComboBox>(&dialog, IDC_RADIO_COUNTRY);
  if (!r.tabs || !r.favoritesList || !r.resultsList || !r.source || !r.term || !r.country) return;
  AddTab(r.tabs, wxString(Tr("Favorites")));
  AddTab(r.tabs, wxString(Tr("Search")));
  for (const char* name : kRadioSourceNames) r.source->Append(name);
  r.source->SetSelection(kRadioBrowserIndex);
  FillCountries(r);
  if (!g_countries.loaded) {
    const DirectoryHosts hosts = g_hosts;
    RunTask(
        r.open, [hosts](TaskStop stop) { return FetchCountries(hosts, &stop); },
        [&r](const CountryList& list) {
          g_countries.names = list.names;
          g_countries.loaded = true;
          FillCountries(r);
        });
  }
  RefreshFavorites(r);
  ShowPage(r, kFavoritesPage);

  dialog.Bind(wxEVT_CHAR_HOOK, [&r](wxKeyEvent& event) { OnKey(r, event); });
  TakeTabKeys(&dialog, r.tabs);
  r.tabs->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [&r](wxBookCtrlEvent& event) {
    ShowPage(r, event.GetSelection());
    (event.GetSelection() == kFavoritesPage ? static_cast<wxWindow*>(r.favoritesList) : r.term)->SetFocus();
  });
  r.source->Bind(wxEVT_CHOICE, [&r](wxCommandEvent&) { ShowPage(r, r.tabs->GetSelection()); });
  r.favoritesList->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED,
                        [&r](wxDataViewEvent&) { PlayFavorite(r); });
  r.resultsList->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED,
                      [&r](wxDataViewEvent&) { PlaySelectedResult(r); });
  dialog.Bind(wxEVT_BUTTON, [&r](wxCommandEvent&) { AddFavoriteByHand(r); }, WxIdOf(IDC_RADIO_ADD));
  dialog.Bind(wxEVT_BUTTON, [&r](wxCommandEvent&) { ImportFile(r); }, WxIdOf(IDC_RADIO_IMPORT));
  dialog.Bind(wxEVT_BUTTON, [&r](wxCommandEvent&) { ExportFile(r); }, WxIdOf(IDC_RADIO_EXPORT));
  dialog.Bind(wxEVT_BUTTON, [&r](wxCommandEvent&) { StartSearch(r); }, WxIdOf(IDC_RADIO_SEARCH));
  dialog.Bind(wxEVT_BUTTON, [&r](wxCommandEvent&) { AddResultToFavorites(r); },
              WxIdOf(IDC_RADIO_ADD_RESULT));
  dialog.Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent&) { dialog.EndModal(wxID_CANCEL); }, wxID_CANCEL);
  SetDialogLayout(&dialog, LayOutRadio);
  dialog.SetMinSize(wxSize(300, 200));
  r.favoritesList->SetFocus();
  if (!r.favorites.empty()) r.favoritesList->SetSelection(0);
  dialog.ShowModal();
}

void AddStreamToFavorites() {
  if (!CurrentItem()) {
    SpeakText("No stream playing");
    return;
  }
  std::wstring url = *CurrentItem();
  if (!IsUrl(url)) {
    SpeakText("Not a stream");
    return;
  }
  const wxString item(url);
  for (const RadioFavorite& f : GetRadioFavorites()) {
    if (wxString(f.url).IsSameAs(item, false)) {
      SpeakText("Stream already in favorites");
      return;
    }
  }
  std::wstring name;
  if (RunStationDialog(g_mainWindow, false, name, url)) SpeakText("Station added");
}
