#include "online/podcasts_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/accessible.h"
#include "app/app_globals.h"
#include "app/dialog_builder.h"
#include "app/dialog_workers.h"
#include "app/settings.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/text_viewer.h"
#include "app/translation.h"
#include "app/virtual_list_box.h"
#include "library/store/database.h"
#include "library/store/stored_order.h"
#include "online/episode_planning.h"
#include "online/feed_credentials.h"
#include "online/feed_request.h"
#include "online/podcast_subscriptions.h"
#include "online/station_directory.h"
#include "playback/chapters.h"
#include "playback/open_commands.h"
#include "resources/dialog_950_podcasts.h"
#include "resources/dialog_970_add_podcast.h"
#include "resources/dialog_985_opml_import.h"

using namespace tb::online;

namespace {

constexpr int kSubscriptionsPage = 0;
constexpr int kSearchPage = 1;
constexpr int kMaxTermChars = 255;
// A chapters file is small; playing waits for it, so it gets a short bound.
const FeedLimits kChapterLimits{5000, 5000, 10000, int64_t(4) << 20};

// What one opening of the dialog holds: its controls, its lists and its requests. Episodes and
// search results live only here; the subscriptions are the store's, read again after each change.
struct PodcastsDialog {
  PodcastsDialog(wxDialog* owner, DownloadManager& manager)
      : dialog(owner), downloads(manager) {}
  wxDialog* dialog;
  DownloadManager& downloads;
  wxNotebook* tabs = nullptr;
  wxListBox* subscriptionsList = nullptr;
  VirtualListBox* episodesList = nullptr;
  wxTextCtrl* description = nullptr;
  wxTextCtrl* term = nullptr;
  wxListBox* resultsList = nullptr;
  std::vector<PodcastSubscription> subscriptions;
  std::vector<PodcastEpisode> episodes;
  std::vector<wxString> episodeLines;
  std::vector<PodcastSearchResult> results;
  int currentSubscriptionId = -1;  // the subscription whose episodes are loaded
  std::wstring currentSubscriptionName;
  int lastEpisodeCaret = -1;
  DialogWorkers workers;
  // The request of each kind under way; a newer one cancels it.
  DialogWorkers::Token load, search, play, preview, fetch;
};

struct LoadedFeed {
  FeedResult feed;
  FeedDiagnostics diagnostics;
  std::vector<wxString> lines;  // the episode list's lines, made on the worker
  KeptFor kept = KeptFor::kGood;  // where the credentials that brought it are kept
};

void SpeakCounts(const char* key, int first, int second) {
  SpeakWide(wxString::Format(wxString(Tr(key)), first, second).ToStdWstring(), true);
}

wxString Shown(const std::string& utf8) { return wxString::FromUTF8(utf8); }

void ShowPage(PodcastsDialog& p, int page) {
  for (int id : {IDC_PODCAST_SUBSCRIPTIONS_LABEL, IDC_PODCAST_SUBSCRIPTIONS,
                 IDC_PODCAST_SUBSCRIPTIONS_NOTE, IDC_PODCAST_EPISODES_LABEL, IDC_PODCAST_EPISODES,
                 IDC_PODCAST_DESCRIPTION_LABEL, IDC_PODCAST_DESCRIPTION, IDC_PODCAST_DOWNLOAD,
                 IDC_PODCAST_DOWNLOAD_ALL, IDC_PODCAST_EXPORT, IDC_PODCAST_REFRESH}) {
    if (wxWindow* w = p.dialog->FindWindow(id)) w->Show(page == kSubscriptionsPage);
  }
  for (int id : {IDC_PODCAST_TERM_LABEL, IDC_PODCAST_TERM, IDC_PODCAST_SEARCH,
                 IDC_PODCAST_RESULTS_LABEL, IDC_PODCAST_RESULTS, IDC_PODCAST_RESULTS_NOTE,
                 IDC_PODCAST_SUBSCRIBE, IDC_PODCAST_IMPORT, IDC_PODCAST_ADD_URL}) {
    if (wxWindow* w = p.dialog->FindWindow(id)) w->Show(page == kSearchPage);
  }
}

// The list shows what the store holds, nothing selected.
void RefreshSubscriptions(PodcastsDialog& p) {
  p.subscriptions = GetPodcastSubscriptions();
  wxArrayString names;
  for (const PodcastSubscription& s : p.subscriptions) names.Add(wxString(ShownText(s.name)));
  p.subscriptionsList->Set(names);
}

// The description box shows the episode's description from its top, nothing selected.
void ShowEpisode(PodcastsDialog& p, int row) {
  const std::string text =
      ValidRow(row, p.episodes.size()) ? DescriptionText(p.episodes[row].description) : "";
  p.description->SetValue(Shown(text));
  p.description->SetInsertionPoint(0);
  p.description->ShowPosition(0);
}

void EpisodeCaretMoved(PodcastsDialog& p, int row) {
  if (row == p.lastEpisodeCaret) return;
  p.lastEpisodeCaret = row;
  ShowEpisode(p, row);
}

void ShowEpisodes(PodcastsDialog& p, const LoadedFeed& loaded) {
  p.episodes = loaded.feed.episodes;
  p.episodeLines = loaded.lines;
  p.episodesList->SetRows(static_cast<unsigned>(p.episodeLines.size()),
                          [&p](unsigned row) { return p.episodeLines[row]; });
  p.lastEpisodeCaret = -1;
  p.episodesList->SetSelection(0);
  EpisodeCaretMoved(p, 0);
  const int count = static_cast<int>(p.episodes.size());
  if (loaded.feed.unreadableItems == 0) return SpeakCount("%d episodes", count);
  SpeakCounts("%d episodes, %d items of the feed could not be read", count,
              loaded.feed.unreadableItems);
}

std::wstring Trimmed(const wxString& text) {
  std::wstring s = text.ToStdWstring();
  const size_t first = s.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return {};
  return s.substr(first, s.find_last_not_of(L" \t") + 1 - first);
}

// Dialog 970: the feed URL (trimmed, never empty) and the credentials of its fetch. With
// `feedUrl` given, it asks for the credentials of that feed, its URL shown and fixed.
bool RunAddPodcastDialog(wxWindow* owner, std::wstring& url, FeedCredentials& credentials,
                         const std::wstring& feedUrl = {}) {
  wxDialog dialog;
  if (!BuildDialog(&dialog, owner, kAddPodcastDialog)) return false;
  auto* urlField = DialogControl<wxTextCtrl>(&dialog, IDC_ADD_PODCAST_URL);
  auto* userField = DialogControl<wxTextCtrl>(&dialog, IDC_ADD_PODCAST_USER);
  auto* passwordField = DialogControl<wxTextCtrl>(&dialog, IDC_ADD_PODCAST_PASSWORD);
  if (urlField == nullptr || userField == nullptr || passwordField == nullptr) return false;
  if (feedUrl.empty()) {
    urlField->SetFocus();
  } else {
    dialog.SetTitle(wxString(Tr("Feed Password")));
    urlField->SetValue(wxString(feedUrl));
    urlField->SetEditable(false);
    userField->SetValue(wxString::FromUTF8(credentials.userName));
    userField->SetFocus();
  }
  dialog.Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
    url = Trimmed(urlField->GetValue());
    if (url.empty()) {
      wxMessageBox(wxString(Tr("Please enter a feed URL.")), wxString(Tr("Add Podcast")),
                   wxOK | wxICON_WARNING, &dialog);
      urlField->SetFocus();
      return;
    }
    credentials.userName = userField->GetValue().utf8_string();
    credentials.password = passwordField->GetValue().utf8_string();
    dialog.EndModal(wxID_OK);
  }, wxID_OK);
  return dialog.ShowModal() == wxID_OK;
}

// Over plain http the user name and password go only when the user agrees; No is the default.
bool AgreesToPlainHttp(wxWindow* owner, const std::string& feedUrl, FeedCredentials& credentials) {
  if (!NeedsPlainHttpConsent(feedUrl, credentials)) return true;
  const int answer = wxMessageBox(
      wxString(Tr("This feed's address is not encrypted (http). Send the user name and password anyway?")),
      wxString(Tr("Add Podcast")), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING, owner);
  if (answer != wxYES) return false;
  credentials.plainHttpAllowed = true;
  return true;
}

// A feed fetched on a worker, with the lines of its episodes; credentials that brought it are
// kept for the next loads.
LoadedFeed FetchLoadedFeed(const std::string& url, const FeedCredentials* credentials,
                           const std::atomic<bool>* cancelled) {
  LoadedFeed loaded;
  loaded.feed = credentials ? FetchPodcastFeed(url, *credentials, &loaded.diagnostics, cancelled)
                            : FetchSubscribedFeed(url, &loaded.diagnostics, cancelled);
  if (credentials && loaded.feed.Ok() && !credentials->Empty()) {
    loaded.kept = KeepFeedCredentials(url, *credentials);
  }
  loaded.lines.reserve(loaded.feed.episodes.size());
  for (const PodcastEpisode& e : loaded.feed.episodes) loaded.lines.push_back(Shown(EpisodeLine(e)));
  return loaded;
}

void SayKeptForThisRun(const LoadedFeed& loaded) {
  if (loaded.kept != KeptFor::kThisRun) return;
  SpeakWide(Tr("The desktop's keyring could not keep the password: it is used until Tallowbrook closes."),
            false);
}

void LoadWithCredentials(PodcastsDialog& p, const std::string& url, const FeedCredentials* given);

// A feed that answered 401: its user name and password are asked for, and it loads with them.
// Cancel leaves the failure as the server gave it.
void AskForCredentials(PodcastsDialog& p, const std::string& url, const LoadedFeed& refused,
                       const FeedCredentials& tried) {
  std::wstring shownUrl;
  FeedCredentials credentials = tried;
  credentials.password.clear();
  if (RunAddPodcastDialog(p.dialog, shownUrl, credentials, Utf8ToWide(url)) &&
      AgreesToPlainHttp(p.dialog, url, credentials)) {
    return LoadWithCredentials(p, url, &credentials);
  }
  SpeakText("Failed to load episodes");
  ShowTextDialog(Tr("Podcast Load Failed"), FormatFeedDiagnostics(url, refused.diagnostics));
}

// The episodes of `url` replace those in the list, once they have come: fetched with `given`
// credentials, or with those kept for the feed.
void LoadWithCredentials(PodcastsDialog& p, const std::string& url, const FeedCredentials* given) {
  DialogWorkers::Cancel(p.load);
  p.episodes.clear();
  p.episodeLines.clear();
  p.episodesList->SetRows(0, nullptr);
  p.lastEpisodeCaret = -1;
  ShowEpisode(p, -1);
  SpeakText("Loading episodes");
  const std::optional<FeedCredentials> credentials =
      given ? std::optional<FeedCredentials>(*given) : std::nullopt;
  p.load = p.workers.Run<LoadedFeed>(
      [url, credentials](const std::atomic<bool>* cancelled) {
        return FetchLoadedFeed(url, credentials ? &*credentials : nullptr, cancelled);
      },
      [&p, url, credentials](const LoadedFeed& loaded) {
        if (loaded.feed.Ok()) {
          ShowEpisodes(p, loaded);
          return SayKeptForThisRun(loaded);
        }
        if (AsksForCredentials(loaded.diagnostics)) {
          return AskForCredentials(p, url, loaded, credentials.value_or(FeedCredentials()));
        }
        SpeakText("Failed to load episodes");
        ShowTextDialog(Tr("Podcast Load Failed"), FormatFeedDiagnostics(url, loaded.diagnostics));
      });
}

void LoadEpisodes(PodcastsDialog& p, const std::wstring& feedUrl) {
  LoadWithCredentials(p, WideToUtf8(feedUrl), nullptr);
}

// The selected subscription's episodes; false when none is selected.
bool LoadSelectedSubscription(PodcastsDialog& p) {
  const int row = p.subscriptionsList->GetSelection();
  if (!ValidRow(row, p.subscriptions.size())) return false;
  const PodcastSubscription& s = p.subscriptions[row];
  p.currentSubscriptionId = s.id;
  p.currentSubscriptionName = s.name;
  LoadEpisodes(p, s.feedUrl);
  return true;
}

void Refresh(PodcastsDialog& p) {
  const int row = p.subscriptionsList->GetSelection();
  if (!LoadSelectedSubscription(p)) return;
  RunStoreWrite([id = p.subscriptions[row].id] { TouchPodcastSubscription(id); });
}

void StartPlaying(const ItemList& items, const std::vector<PodcastChapter>& chapters) {
  if (!chapters.empty()) {
    std::vector<Chapter> list;
    list.reserve(chapters.size());
    for (const PodcastChapter& c : chapters) list.push_back({c.start, Utf8ToWide(c.title)});
    SetExternalChapters(list);
  }
  ReplacePlaylistAndPlay(items, 0);
  if (items.size() > 1) {
    SpeakCount("Playing %d episodes", static_cast<int>(items.size()));
  } else {
    SpeakText("Playing");
  }
}

// The selected episodes in list order become the playlist; the first one's chapters, when its
// feed names a chapters file, are read before it plays.
void PlaySelection(PodcastsDialog& p) {
  ItemList items;
  std::string chaptersUrl;
  for (const unsigned row : p.episodesList->GetSelectedRows()) {
    if (row >= p.episodes.size()) continue;
    if (items.empty()) chaptersUrl = p.episodes[row].chaptersUrl;
    items.push_back(Utf8ToWide(p.episodes[row].enclosureUrl));
  }
  if (items.empty()) return;
  DialogWorkers::Cancel(p.play);
  if (chaptersUrl.empty()) return StartPlaying(items, {});
  p.play = p.workers.Run<std::vector<PodcastChapter>>(
      [chaptersUrl](const std::atomic<bool>* cancelled) {
        return FetchPodcastChapters(chaptersUrl, cancelled, kChapterLimits);
      },
      [items](const std::vector<PodcastChapter>& chapters) { StartPlaying(items, chapters); });
}

// A double click plays the episode under the pointer alone, without chapters.
void PlayFocused(PodcastsDialog& p) {
  const int row = p.episodesList->GetFocusedRow();
  if (!ValidRow(row, p.episodes.size())) return;
  DialogWorkers::Cancel(p.play);
  StartPlaying({Utf8ToWide(p.episodes[row].enclosureUrl)}, {});
}

void DownloadEpisodes(PodcastsDialog& p, bool all) {
  const EpisodeDownloadTarget target = DownloadTargetFromSettings(WideToUtf8(p.currentSubscriptionName));
  if (all) return SpeakWide(DownloadAllEpisodes(p.downloads, target, p.episodes), true);
  std::vector<int> rows;
  for (const unsigned row : p.episodesList->GetSelectedRows()) rows.push_back(static_cast<int>(row));
  SpeakWide(DownloadSelectedEpisodes(p.downloads, target, p.episodes, rows), true);
}

void Unsubscribe(PodcastsDialog& p) {
  const int row = p.subscriptionsList->GetSelection();
  if (!ValidRow(row, p.subscriptions.size())) return;
  const PodcastSubscription s = p.subscriptions[row];
  const wxString question = wxString(Tr("Unsubscribe from \"")) + wxString(ShownText(s.name)) +
                           wxString(Tr("\"?"));
  if (wxMessageBox(question, wxString(Tr("Unsubscribe")), wxYES_NO | wxICON_QUESTION, p.dialog) !=
      wxYES) {
    return;
  }
  // Written by the store's writer: a database another instance holds never holds up the dialog.
  RunStoreWrite(
      TaskToken(), [id = s.id] { return DeletePodcastSubscription(id); },
      [&p, dialog = p.workers.Dialog()](bool) {
        if (dialog.Wanted()) RefreshSubscriptions(p);
        SpeakText("Unsubscribed");
      });
  // What the desktop keeps for the feed goes with it (the Secret Service may take a moment).
  const std::string feedUrl = WideToUtf8(s.feedUrl);
  p.workers.Run<int>(
      [feedUrl](const std::atomic<bool>*) {
        ClearFeedCredentials(feedUrl);
        return 0;
      },
      [](const int&) {});
}

void MoveSelectedSubscription(PodcastsDialog& p, int step) {
  const int row = p.subscriptionsList->GetSelection();
  if (!ValidRow(row, p.subscriptions.size())) return;
  RunStoreWrite(
      TaskToken(),
      [id = p.subscriptions[row].id, step] {
        return MoveStoredRow(id, step, GetPodcastSubscriptions, MoveSubscription);
      },
      [&p, dialog = p.workers.Dialog()](std::optional<int> target) {
        if (!target || !dialog.Wanted()) return;
        RefreshSubscriptions(p);
        if (!ValidRow(*target, p.subscriptions.size())) return;
        p.subscriptionsList->SetSelection(*target);
        SpeakWide(MovedItemText(p.subscriptions[*target].name,
                                *target > 0 ? &p.subscriptions[*target - 1].name : nullptr),
                  true);
      });
}

void Search(PodcastsDialog& p) {
  const std::wstring term = p.term->GetValue().ToStdWstring().substr(0, kMaxTermChars);
  if (term.empty()) return;
  DialogWorkers::Cancel(p.search);
  SpeakText("Searching");
  p.resultsList->Clear();
  p.results.clear();
  // A setting that is not a base URL leaves an address the request refuses: the search fails.
  const std::string base = DirectoryBase(WideToUtf8(PodcastSearchHost));
  p.search = p.workers.Run<PodcastSearch>(
      [base, term](const std::atomic<bool>* cancelled) { return SearchPodcasts(base, term, cancelled); },
      [&p](const PodcastSearch& search) {
        if (search.failed) return SpeakText("Search failed");
        if (search.results.empty()) return SpeakText("No results");
        p.results = search.results;
        wxArrayString lines;
        for (const PodcastSearchResult& r : p.results) {
          lines.Add(Shown(r.artistName.empty() ? r.collectionName : r.collectionName + " - " + r.artistName));
        }
        p.resultsList->Set(lines);
        p.resultsList->SetSelection(0);
        p.resultsList->SetFocus();
        SpeakCount("%d results", static_cast<int>(p.results.size()));
      });
}

// Plays the first episode of the selected result's feed; nothing is subscribed.
void Preview(PodcastsDialog& p) {
  const int row = p.resultsList->GetSelection();
  if (!ValidRow(row, p.results.size())) return;
  DialogWorkers::Cancel(p.preview);
  SpeakText("Loading preview");
  const std::string url = p.results[row].feedUrl;
  p.preview = p.workers.Run<FeedResult>(
      [url](const std::atomic<bool>* cancelled) {
        return FetchPodcastFeed(url, FeedCredentials(), nullptr, cancelled);
      },
      [](const FeedResult& feed) {
        if (!feed.Ok()) return SpeakText("No episodes found");
        StartPlaying({Utf8ToWide(feed.episodes.front().enclosureUrl)}, {});
      });
}

// Stores a subscription and says how that went.
void Subscribe(PodcastsDialog& p, const std::wstring& name, const std::wstring& feedUrl,
               const char* doneText) {
  RunStoreWrite(
      TaskToken(), [name, feedUrl] { return AddPodcastSubscription(name, feedUrl, L""); },
      [&p, dialog = p.workers.Dialog(), doneText](int32_t id) {
        if (id < 1) return SpeakText("Already subscribed or failed");
        if (dialog.Wanted()) RefreshSubscriptions(p);
        SpeakText(doneText);
      });
}

void SubscribeToResult(PodcastsDialog& p) {
  const int row = p.resultsList->GetSelection();
  if (!ValidRow(row, p.results.size())) return SpeakText("Select a podcast first");
  Subscribe(p, Utf8ToWide(p.results[row].collectionName), Utf8ToWide(p.results[row].feedUrl),
            "Subscribed");
}

// Dialog 970, then the feed is fetched and subscribed under its channel title. Credentials,
// typed or written into the URL, go with the fetch and are kept by the desktop's Secret Service
// (else for this run, which is said) once it succeeded; the subscription keeps the URL without
// them.
void AddByUrl(PodcastsDialog& p) {
  std::wstring typedUrl;
  FeedCredentials credentials;
  if (!RunAddPodcastDialog(p.dialog, typedUrl, credentials)) return;
  FeedCredentials inUrl;
  const std::string feedUrl = TakeUserInfo(WideToUtf8(typedUrl), inUrl);
  if (credentials.Empty()) credentials = inUrl;
  const std::wstring url = Utf8ToWide(feedUrl);
  if (!AgreesToPlainHttp(p.dialog, feedUrl, credentials)) return;
  DialogWorkers::Cancel(p.fetch);
  SpeakText("Fetching feed");
  p.fetch = p.workers.Run<LoadedFeed>(
      [feedUrl, credentials](const std::atomic<bool>* cancelled) {
        return FetchLoadedFeed(feedUrl, &credentials, cancelled);
      },
      [&p, url, feedUrl](const LoadedFeed& loaded) {
        if (!loaded.feed.Ok()) {
          SpeakText("Failed to fetch feed");
          ShowTextDialog(Tr("Podcast Fetch Failed"), FormatFeedDiagnostics(feedUrl, loaded.diagnostics));
          return;
        }
        const std::string& title = loaded.feed.channelTitle;
        Subscribe(p, title.empty() ? Tr("Unknown Podcast") : Utf8ToWide(title), url, "Podcast added");
        SayKeptForThisRun(loaded);
      });
}

wxString ReadingFeedText(int feed, int total) {
  return wxString::Format(wxString(Tr("Reading feed %d of %d")), feed, total);
}

// Names the entries that lack one from their feeds on a worker, with dialog 985 showing how far
// it got; Cancel there (or Escape) gives a cancelled plan. The status, which says the feed being
// read, is also the description of the focused Cancel, so a screen reader reads each new one.
OpmlImportPlan ResolveWithProgress(PodcastsDialog& p, const std::vector<OpmlEntry>& entries) {
  OpmlImportPlan plan;
  plan.cancelled = true;
  wxDialog progress;
  if (!BuildDialog(&progress, p.dialog, kOpmlImportDialog)) return plan;
  auto* status = DialogControl<wxStaticText>(&progress, IDC_OPML_IMPORT_STATUS);
  auto* gauge = DialogControl<wxGauge>(&progress, IDC_OPML_IMPORT_PROGRESS);
  auto* cancel = DialogControl<wxButton>(&progress, IDCANCEL);
  if (status == nullptr || gauge == nullptr || cancel == nullptr) return plan;
  const int total = UnnamedEntries(entries);
  gauge->SetRange(total);
  status->SetLabel(ReadingFeedText(1, total));
  SetNoteFor(status, cancel);
  // Reports of the worker land only while the progress dialog is up.
  const TaskToken shown = TaskToken::Within(p.workers.Dialog());
  const std::wstring unknownName = Tr("Unknown Podcast");
  const DialogWorkers::Token token = p.workers.Run<OpmlImportPlan>(
      [entries, unknownName, shown, status, gauge](const std::atomic<bool>* cancelled) {
        return PlanOpmlImport(entries, unknownName, OpmlImportLimits(),
                              [shown, status, gauge](int done, int total) {
                                PostWhileWanted(shown, [status, gauge, done, total] {
                                  gauge->SetValue(done);
                                  if (done < total) {
                                    status->SetLabel(ReadingFeedText(done + 1, total));
                                  }
                                });
                              },
                              cancelled);
      },
      [shown, &plan, &progress](const OpmlImportPlan& resolved) {
        if (!shown.Wanted()) return;
        plan = resolved;
        progress.EndModal(wxID_OK);
      });
  progress.ShowModal();
  shown.Drop();
  DialogWorkers::Cancel(token);
  return plan;
}

// Stores the subscriptions `plan()` gives on the store's writer, in one transaction, then reads
// the list again and says the counts. An import under way is not lost to the dialog's closing.
template <class Plan>
void StoreImport(PodcastsDialog& p, int entries, Plan plan) {
  RunStoreWrite(
      TaskToken(),
      [plan = std::move(plan)] { return StoreOpmlImport(plan()); },
      [&p, dialog = p.workers.Dialog(), entries](int32_t added) {
        const int imported = std::max(0, static_cast<int>(added));
        const int skipped = entries - imported;
        if (dialog.Wanted()) RefreshSubscriptions(p);
        if (skipped == 0) return SpeakCount("Imported %d feeds", imported);
        SpeakCounts("Imported %d feeds, %d skipped", imported, skipped);
      });
}

// The file is read, parsed and (when every entry is named) planned and stored on workers; only
// the naming of entries without a name shows a dialog, on the UI thread, while its worker reads
// their feeds.
void ImportOpml(PodcastsDialog& p) {
  wxFileDialog chooser(p.dialog, wxString(Tr("Import OPML")), "", "",
                       wxString(Tr("OPML Files")) + " (*.opml;*.xml)|*.opml;*.xml|" +
                           wxString(Tr("All Files")) + "|*",
                       wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (chooser.ShowModal() != wxID_OK) return;
  const std::string path = WideToPath(PathFromWx(chooser.GetPath()));
  struct ReadFile {
    std::vector<OpmlEntry> entries;
    int unusable = 0;  // outlines whose feed address no request can fetch: counted as skipped
  };
  p.workers.Run<ReadFile>(
      [path](const std::atomic<bool>*) {
        ReadFile read;
        read.entries = ReadOpmlFile(path, &read.unusable);
        return read;
      },
      [&p](const ReadFile& read) {
        const std::vector<OpmlEntry>& entries = read.entries;
        if (entries.empty() && read.unusable == 0) return SpeakText("No feeds found in file");
        SpeakText("Importing feeds");
        const int count = static_cast<int>(entries.size()) + read.unusable;
        if (UnnamedEntries(entries) == 0) {
          return StoreImport(p, count, [entries, unknownName = Tr("Unknown Podcast")] {
            return PlanOpmlImport(entries, unknownName, OpmlImportLimits(), nullptr, nullptr);
          });
        }
        OpmlImportPlan plan = ResolveWithProgress(p, entries);
        if (plan.cancelled) return SpeakText("Import cancelled");
        StoreImport(p, count, [plan = std::move(plan)] { return plan; });
      });
}

void ExportOpml(PodcastsDialog& p) {
  if (p.subscriptions.empty()) return SpeakText("No subscriptions to export");
  wxFileDialog chooser(p.dialog, wxString(Tr("Export OPML")), "", "podcasts.opml",
                       wxString(Tr("OPML Files")) + " (*.opml)|*.opml|" + wxString(Tr("All Files")) + "|*",
                       wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (chooser.ShowModal() != wxID_OK) return;
  std::wstring path = PathFromWx(chooser.GetPath());
  if (chooser.GetFilterIndex() == 0 && FileNameFromPath(path).find(L'.') == std::wstring::npos) {
    path += L".opml";
  }
  if (!ExportPodcastOpml(WideToPath(path), p.subscriptions)) return SpeakText("Failed to create file");
  SpeakCount("Exported %d subscriptions", static_cast<int>(p.subscriptions.size()));
}

// The template's rectangles follow the size: the lists and the description grow, the buttons keep
// their distance from the right and bottom edges.
void LayOutPodcasts(wxWindow* dialog, wxSize c) {
  const int w = c.x;
  const int h = c.y;
  const int l = (w - 28) / 3;
  const int e = (h - 90) * 55 / 100;
  PlaceControl(dialog, IDC_PODCAST_TABS, 7, 7, w - 14, 20);
  PlaceControl(dialog, IDC_PODCAST_SUBSCRIPTIONS, 14, 40, l, h - 100);
  PlaceControl(dialog, IDC_PODCAST_SUBSCRIPTIONS_NOTE, 14, h - 54, l, 28);
  PlaceControl(dialog, IDC_PODCAST_EPISODES_LABEL, l + 22, 28, 50, 10);
  PlaceControl(dialog, IDC_PODCAST_EPISODES, l + 22, 40, w - l - 36, e - 10);
  PlaceControl(dialog, IDC_PODCAST_DESCRIPTION_LABEL, l + 22, e + 34, 100, 10);
  PlaceControl(dialog, IDC_PODCAST_DESCRIPTION, l + 22, e + 44, w - l - 36, h - e - 104);
  PlaceControl(dialog, IDC_PODCAST_DOWNLOAD, w - 288, h - 56, 56, 14);
  PlaceControl(dialog, IDC_PODCAST_DOWNLOAD_ALL, w - 228, h - 56, 72, 14);
  PlaceControl(dialog, IDC_PODCAST_EXPORT, w - 152, h - 56, 84, 14);
  PlaceControl(dialog, IDC_PODCAST_REFRESH, w - 64, h - 56, 50, 14);
  PlaceControl(dialog, IDC_PODCAST_TERM, 96, 28, w - 190, 14);
  PlaceControl(dialog, IDC_PODCAST_SEARCH, w - 90, 27, 56, 14);
  PlaceControl(dialog, IDC_PODCAST_RESULTS, 14, 56, w - 48, h - 133);
  PlaceControl(dialog, IDC_PODCAST_RESULTS_NOTE, 14, h - 72, 150, 10);
  PlaceControl(dialog, IDC_PODCAST_SUBSCRIBE, w - 259, h - 74, 55, 14);
  PlaceControl(dialog, IDC_PODCAST_IMPORT, w - 200, h - 74, 84, 14);
  PlaceControl(dialog, IDC_PODCAST_ADD_URL, w - 112, h - 74, 78, 14);
  PlaceControl(dialog, IDCANCEL, w - 64, h - 22, 50, 14);
}

// Keys the lists and the search field take before the dialog's own handling. Ctrl with the
// arrows and Ctrl+Space in the episode list are the list's own: they move the focus without
// selecting and add the focused episode to the selection.
void OnKey(PodcastsDialog& p, wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  const bool enter = (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !event.HasAnyModifiers();
  wxWindow* focus = wxWindow::FindFocus();
  if (key == WXK_ESCAPE) return p.dialog->EndModal(wxID_CANCEL);
  const bool onSubscriptionsPage = p.tabs->GetSelection() == kSubscriptionsPage;
  if (key == WXK_F5 && !event.HasAnyModifiers() && onSubscriptionsPage) return Refresh(p);
  if (focus == p.subscriptionsList) {
    if (enter) {
      if (LoadSelectedSubscription(p)) p.episodesList->SetFocus();
      return;
    }
    if ((key == WXK_DELETE || key == WXK_NUMPAD_DELETE) && !event.HasAnyModifiers()) {
      return Unsubscribe(p);
    }
    if (event.GetModifiers() == wxMOD_CONTROL && (key == WXK_UP || key == WXK_DOWN)) {
      return MoveSelectedSubscription(p, key == WXK_UP ? -1 : 1);
    }
  }
  if (enter && focus != nullptr && (focus == p.episodesList || p.episodesList->IsDescendant(focus))) {
    return PlaySelection(p);
  }
  if (enter && focus == p.term) return Search(p);
  if (enter && focus == p.resultsList) return Preview(p);
  event.Skip();
}

}  // namespace

void ShowPodcastsDialog(DownloadManager& downloads) {
  wxDialog dialog;
  if (!BuildDialog(&dialog, g_mainWindow, kPodcastsDialog)) return;
  PodcastsDialog p(&dialog, downloads);
  p.tabs = DialogControl<wxNotebook>(&dialog, IDC_PODCAST_TABS);
  p.subscriptionsList = DialogControl<wxListBox>(&dialog, IDC_PODCAST_SUBSCRIPTIONS);
  p.episodesList = DialogControl<VirtualListBox>(&dialog, IDC_PODCAST_EPISODES);
  p.description = DialogControl<wxTextCtrl>(&dialog, IDC_PODCAST_DESCRIPTION);
  p.term = DialogControl<wxTextCtrl>(&dialog, IDC_PODCAST_TERM);
  p.resultsList = DialogControl<wxListBox>(&dialog, IDC_PODCAST_RESULTS);
  if (!p.tabs || !p.subscriptionsList || !p.episodesList || !p.description || !p.term ||
      !p.resultsList) {
    return;
  }
  AddTab(p.tabs, wxString(Tr("Subscriptions")));
  AddTab(p.tabs, wxString(Tr("Search")));
  p.term->SetMaxLength(kMaxTermChars);
  RefreshSubscriptions(p);
  ShowPage(p, kSubscriptionsPage);

  dialog.Bind(wxEVT_CHAR_HOOK, [&p](wxKeyEvent& event) { OnKey(p, event); });
  TakeTabKeys(&dialog, p.tabs);
  p.tabs->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [&p](wxBookCtrlEvent& event) {
    ShowPage(p, event.GetSelection());
    (event.GetSelection() == kSubscriptionsPage ? static_cast<wxWindow*>(p.subscriptionsList) : p.term)
        ->SetFocus();
  });
  p.episodesList->OnFocusedRowChanged([&p](int row) { EpisodeCaretMoved(p, row); });
  p.subscriptionsList->Bind(wxEVT_LISTBOX_DCLICK, [&p](wxCommandEvent&) {
    if (LoadSelectedSubscription(p)) p.episodesList->SetFocus();
  });
  p.episodesList->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [&p](wxDataViewEvent&) { PlayFocused(p); });
  // Enter previews, as the list's note says; only a double click subscribes.
  p.resultsList->Bind(wxEVT_LISTBOX_DCLICK, [&p](wxCommandEvent&) {
    if (HandlingKeyPress()) return Preview(p);
    SubscribeToResult(p);
  });
  const auto onButton = [&dialog](int id, std::function<void()> action) {
    dialog.Bind(wxEVT_BUTTON, [action](wxCommandEvent&) { action(); }, WxIdOf(id));
  };
  onButton(IDC_PODCAST_REFRESH, [&p] { Refresh(p); });
  onButton(IDC_PODCAST_DOWNLOAD, [&p] { DownloadEpisodes(p, false); });
  onButton(IDC_PODCAST_DOWNLOAD_ALL, [&p] { DownloadEpisodes(p, true); });
  onButton(IDC_PODCAST_EXPORT, [&p] { ExportOpml(p); });
  onButton(IDC_PODCAST_SEARCH, [&p] { Search(p); });
  onButton(IDC_PODCAST_SUBSCRIBE, [&p] { SubscribeToResult(p); });
  onButton(IDC_PODCAST_IMPORT, [&p] { ImportOpml(p); });
  onButton(IDC_PODCAST_ADD_URL, [&p] { AddByUrl(p); });
  onButton(IDCANCEL, [&dialog] { dialog.EndModal(wxID_CANCEL); });
  SetDialogLayout(&dialog, LayOutPodcasts);
  dialog.SetMinSize(wxSize(400, 250));
  // The first subscription is selected and read as the dialog opens; Down goes on to the second.
  if (!p.subscriptions.empty()) SelectListRow(p.subscriptionsList, 0);
  p.subscriptionsList->SetFocus();
  dialog.ShowModal();
}
