#include "youtube/client/youtube_dialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_globals.h"
#include "app/dialog_builder.h"
#include "app/settings.h"
#include "app/speech_queue.h"
#include "app/task_runner.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "resources/dialog_750_youtube.h"
#include "youtube/client/youtube_downloads.h"
#include "youtube/client/youtube_playback.h"
#include "youtube/client/youtube_search.h"
#include "youtube/ytdlp/ytdlp_locate.h"
#include "youtube/ytdlp/ytdlp_runner.h"

using namespace tb::youtube;

namespace {

using Token = std::shared_ptr<std::atomic<bool>>;

// One opening of the dialog: its controls, the results it lists and the work it started. Each
// piece of work has a token; its answer reaches the dialog only while the token is clear, and
// closing the dialog sets them all (which also stops the yt-dlp runs and fetches).
struct YouTubeDialog {
  wxDialog* dialog = nullptr;
  wxTextCtrl* query = nullptr;
  wxListBox* list = nullptr;
  wxWindow* loadMore = nullptr;
  std::vector<YouTubeResult> results;  // list line i shows results[i]
  std::string lastQuery;               // what Load More searches again
  std::string nextPageToken;           // empty: no further page, Load More disabled
  int fetchedCount = 0;
  Token search;                        // the search or listing whose answer replaces the list
  Token more;                          // the Load More under way: one at a time
  std::vector<Token> tokens;

  void CancelAll() {
    for (const Token& token : tokens) *token = true;
    tokens.clear();
  }
};

std::unique_ptr<YouTubeDialog> g_open;

void SayWithReason(const char* key, const std::wstring& reason) {
  SpeakWide(reason.empty() ? Tr(key) : Tr(key) + L": " + reason, true);
}

// Runs `work` on a yt-dlp worker; `done` gets its result on the UI thread, unless the token was
// set first. Null when no worker could start (the session is ending).
template <class T>
Token Run(YouTubeDialog& d, std::function<T(const std::atomic<bool>*)> work,
          std::function<void(YouTubeDialog&, T&)> done) {
  auto token = std::make_shared<std::atomic<bool>>(false);
  std::erase_if(d.tokens, [](const Token& t) { return t.use_count() == 1; });
  d.tokens.push_back(token);
  const bool started = StartYtdlpWorker([token, work = std::move(work), done = std::move(done)] {
    T result = work(token.get());
    if (*token || !wxTheApp) return;
    wxTheApp->CallAfter([token, done, result = std::move(result)]() mutable {
      if (!*token && g_open) done(*g_open, result);
    });
  });
  if (!started) {
    *token = true;
    return nullptr;
  }
  return token;
}

bool SelectedRow(const YouTubeDialog& d, int& row) {
  row = d.list->GetSelection();
  return row != wxNOT_FOUND && row < static_cast<int>(d.results.size());
}

// The list shows the results; Load More is enabled exactly when a further page exists.
void FillResultsList(YouTubeDialog& d) {
  wxArrayString lines;
  for (const YouTubeResult& r : d.results) lines.Add(wxString::FromUTF8(ResultLine(r)));
  d.list->Set(lines);
  d.loadMore->Enable(!d.nextPageToken.empty());
}

void ForgetResults(YouTubeDialog& d) {
  if (d.search) *d.search = true;  // an older search never lands in the new one
  if (d.more) *d.more = true;
  d.search = d.more = nullptr;
  d.results.clear();
  d.nextPageToken.clear();
  d.fetchedCount = 0;
  FillResultsList(d);
}

SearchRequest RequestFor(const YouTubeDialog& d, std::string pageToken) {
  SearchRequest request;
  request.query = d.lastQuery;
  request.pageToken = std::move(pageToken);
  request.apiKey = WideToUtf8(ApiKey);
  request.apiBase = DataApiBase();
  for (const YouTubeResult& r : d.results) request.listedIds.push_back(r.id);
  request.fetchedCount = d.fetchedCount;
  return request;
}

void StartSearch(YouTubeDialog& d) {
  SpeakText("Searching");
  SearchRequest request = RequestFor(d, "");
  d.search = Run<SearchAnswer>(
      d,
      [request](const std::atomic<bool>* cancelled) mutable {
        request.cancelled = cancelled;
        return YouTubeSearch(request);
      },
      [](YouTubeDialog& d, SearchAnswer& answer) {
        d.search = nullptr;
        if (!answer.ok || answer.results.empty()) {
          return SayWithReason("No results or search failed", answer.failure);
        }
        d.results = std::move(answer.results);
        d.nextPageToken = answer.nextPageToken;
        d.fetchedCount = answer.fetchedCount;
        FillResultsList(d);
        SpeakCount("%d results", static_cast<int>(d.results.size()));
      });
}

void StartPlaylist(YouTubeDialog& d, const std::string& playlistId) {
  d.search = Run<SearchAnswer>(
      d,
      [playlistId](const std::atomic<bool>* cancelled) { return LoadPlaylist(playlistId, cancelled); },
      [](YouTubeDialog& d, SearchAnswer& answer) {
        d.search = nullptr;
        d.results = std::move(answer.results);
        FillResultsList(d);
        if (answer.ok) return SpeakText("Playlist loaded");
        SayWithReason("No results or search failed", answer.failure);
      });
}

// Enter in the field: the pasted address, or a search for the text.
void SearchOrOpenUrl(YouTubeDialog& d) {
  const std::string text = WideToUtf8(d.query->GetValue().ToStdWstring());
  if (text.find_first_not_of(" \t") == std::string::npos) return;
  ForgetResults(d);
  d.lastQuery = text;
  if (IsYouTubeAddress(text)) {
    const PastedAddress address = ParseYouTubeUrl(text);
    if (address.kind == PastedAddress::Kind::kPlaylist) return StartPlaylist(d, address.id);
    if (address.kind == PastedAddress::Kind::kVideo) return PlayYouTubeVideo(address.id, "");
  }
  StartSearch(d);
}

// The selected line, said after what the screen reader says of the list (its label alone when
// the focus comes to it, nothing when the toolkit rebuilds its lines).
void SaySelectedLine(const YouTubeDialog& d) {
  const int row = d.list->GetSelection();
  if (row == wxNOT_FOUND) return;
  SpeakWide(d.list->GetString(static_cast<unsigned>(row)).ToStdWstring(), false);
}

void PlaySelectedResult(YouTubeDialog& d) {
  int row = 0;
  if (SelectedRow(d, row)) PlayYouTubeVideo(d.results[row].id, d.results[row].title);
}

// The next page, appended. `selected` is the line to select again afterwards (-1: none); by the
// button every answer is spoken, in the background only one that brought results.
void LoadMore(YouTubeDialog& d, int selected, bool byButton) {
  if (d.nextPageToken.empty() || (!byButton && d.more)) return;
  if (d.more) *d.more = true;
  SpeakText("Loading more");
  SearchRequest request = RequestFor(d, d.nextPageToken);
  d.more = Run<SearchAnswer>(
      d,
      [request](const std::atomic<bool>* cancelled) mutable {
        request.cancelled = cancelled;
        return YouTubeSearch(request);
      },
      [selected, byButton](YouTubeDialog& d, SearchAnswer& answer) {
        d.more = nullptr;
        d.nextPageToken = answer.ok ? answer.nextPageToken : std::string();
        d.fetchedCount = answer.fetchedCount;
        const int added = static_cast<int>(answer.results.size());
        for (YouTubeResult& r : answer.results) d.results.push_back(std::move(r));
        FillResultsList(d);
        if (selected >= 0 && selected < static_cast<int>(d.results.size())) d.list->SetSelection(selected);
        if (!answer.ok && !answer.failure.empty()) return SayWithReason("No results or search failed", answer.failure);
        if (byButton || added > 0) SpeakCount("%d more loaded", added);
        if (!byButton) SaySelectedLine(d);
      });
}

void OnSelectionChanged(YouTubeDialog& d) {
  const int row = d.list->GetSelection();
  if (row >= 0 && row + 1 == static_cast<int>(d.list->GetCount())) LoadMore(d, row, false);
}

void SayDownloadOutcome(const DownloadOutcome& outcome) {
  const std::wstring name = ShownText(FileNameFromPath(PathToWide(outcome.path)));
  switch (outcome.kind) {
    case DownloadOutcome::Kind::kDownloaded: return SpeakWide(Tr("Downloaded: ") + name, true);
    case DownloadOutcome::Kind::kAlreadyThere:
      return SpeakWide(Tr("Already downloaded: ") + name, true);
    case DownloadOutcome::Kind::kFailed: return SpeakWide(outcome.failure, true);
  }
}

// A download is the user's, not the dialog's: closing the dialog leaves it running, and its end
// is said all the same. Only the end of the session stops it.
void DownloadSelectedResult(YouTubeDialog& d) {
  int row = 0;
  if (!SelectedRow(d, row)) return;
  const YouTubeResult result = d.results[row];
  SpeakText("Downloading");
  RunTask(
      TaskToken(),
      [result](TaskStop stop) {
        return DownloadToFolder(YouTubeDownloadsFolder(), result.id, result.title, &stop);
      },
      SayDownloadOutcome);
}

// An event handler that acts on the open dialog; an event that comes after it closed (its window
// is destroyed later) does nothing.
template <class F>
auto WhileOpen(F action) {
  return [action](wxCommandEvent&) {
    if (g_open) action(*g_open);
  };
}

void LayOutYouTube(wxWindow* dialog, wxSize c) {
  PlaceControl(dialog, IDC_YOUTUBE_QUERY, 7, 22, c.x - 14, 14);
  PlaceControl(dialog, IDC_YOUTUBE_RESULTS, 7, 54, c.x - 14, c.y - 90);
  PlaceControl(dialog, IDC_YOUTUBE_LOAD_MORE, 7, c.y - 30, 72, 14);
  PlaceControl(dialog, IDC_YOUTUBE_DOWNLOAD, 83, c.y - 30, 70, 14);
  PlaceControl(dialog, IDCANCEL, c.x - 57, c.y - 30, 50, 14);
}

// The letter after the '&' of a label's text in the interface language, upper case.
int MnemonicOf(const char* key) {
  const wxString label(Tr(key));
  const int at = label.Find('&');
  return at == wxNOT_FOUND || at + 1 >= static_cast<int>(label.length())
             ? 0
             : static_cast<int>(wxToupper(label[at + 1]));
}

void OnKey(YouTubeDialog& d, wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  const bool enter = (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !event.HasAnyModifiers();
  if (key == WXK_ESCAPE && !event.HasAnyModifiers()) return CloseYouTubeDialog();
  // GTK gives the results label's mnemonic to the list's scrolled window, where the arrows do not
  // reach the list: the list takes it itself.
  if (event.GetModifiers() == wxMOD_ALT && key == MnemonicOf("&Results:")) {
    d.list->SetFocus();
    return SaySelectedLine(d);
  }
  wxWindow* focus = wxWindow::FindFocus();
  if (enter && focus == d.query) return SearchOrOpenUrl(d);
  if (enter && focus == d.list) return PlaySelectedResult(d);
  event.Skip();
}

}  // namespace

wxDialog* OpenYouTubeDialog() { return g_open ? g_open->dialog : nullptr; }

void CloseYouTubeDialog() {
  if (!g_open) return;
  std::unique_ptr<YouTubeDialog> closing = std::move(g_open);
  closing->CancelAll();
  closing->dialog->Destroy();
}

void ShowYouTubeDialog() {
  if (g_open) {
    g_open->dialog->Raise();
    g_open->query->SetFocus();
    return;
  }
  if (!IsYtdlpAvailable()) {
    wxMessageBox(wxString(Tr("The YouTube extractor was not found. Please reinstall Tallowbrook.")),
                 wxString(Tr("YouTube")), wxOK | wxICON_WARNING, g_mainWindow);
    return;
  }
  auto* dialog = new wxDialog();
  if (!BuildDialog(dialog, g_mainWindow, kYouTubeDialog)) {
    dialog->Destroy();
    return;
  }
  auto d = std::make_unique<YouTubeDialog>();
  d->dialog = dialog;
  d->query = DialogControl<wxTextCtrl>(dialog, IDC_YOUTUBE_QUERY);
  d->list = DialogControl<wxListBox>(dialog, IDC_YOUTUBE_RESULTS);
  d->loadMore = dialog->FindWindow(WxIdOf(IDC_YOUTUBE_LOAD_MORE));
  if (!d->query || !d->list || !d->loadMore) {
    dialog->Destroy();
    return;
  }
  g_open = std::move(d);
  dialog->Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& event) {
    if (g_open) OnKey(*g_open, event);
  });
  dialog->Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent&) { CloseYouTubeDialog(); });
  dialog->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { CloseYouTubeDialog(); }, wxID_CANCEL);
  dialog->Bind(wxEVT_BUTTON, WhileOpen([](YouTubeDialog& d) { LoadMore(d, d.list->GetSelection(), true); }),
               WxIdOf(IDC_YOUTUBE_LOAD_MORE));
  dialog->Bind(wxEVT_BUTTON, WhileOpen(DownloadSelectedResult), WxIdOf(IDC_YOUTUBE_DOWNLOAD));
  g_open->list->Bind(wxEVT_LISTBOX, WhileOpen(OnSelectionChanged));
  g_open->list->Bind(wxEVT_LISTBOX_DCLICK, WhileOpen(PlaySelectedResult));
  SetDialogLayout(dialog, LayOutYouTube);
  dialog->SetMinSize(wxSize(400, 300));
  FillResultsList(*g_open);
  dialog->Show();
  g_open->query->SetFocus();
}

