// The Podcasts dialog on a real modal dialog under Xvfb with real keys, a real store file and a
// feed server on 127.0.0.1: the first subscription is selected at opening and the first Down
// goes to the second; Enter on a search result previews it, subscribing to nothing; Enter on a subscription
// loads its episodes while the dialog goes on answering; Ctrl+Down moves the focus without
// selecting and shows that episode's description; Ctrl+Space adds it; Enter plays both with the
// first one's chapters; F5 reloads the feed; Delete unsubscribes after the question; Ctrl+Down
// moves a subscription with its order stored; a feed that fails is said and its report shown.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "app/task_runner.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "app/virtual_list_box.h"
#include "dialog_driver.h"
#include "fixture_server.h"
#include "library/store/database.h"
#include "online/download_manager.h"
#include "online/feed_credentials.h"
#include "online/podcasts_dialog.h"
#include "playback/chapters.h"
#include "playback/playlist.h"
#include "resources/dialog_910_text_viewer.h"
#include "resources/dialog_950_podcasts.h"
#include "resources/dialog_970_add_podcast.h"
#include "spoken_support.h"
#include "test_support.h"

namespace {

using tb::test::PressKey;

constexpr const char* kFeed =
    "<?xml version=\"1.0\"?><rss xmlns:podcast=\"https://podcastindex.org/namespace/1.0\">"
    "<channel><title>Fixture Cast</title>"
    "<item><title>First</title><pubDate>Wed, 03 Jan 2024 10:00:00 GMT</pubDate>"
    "<description>&lt;p&gt;One &amp;amp; two&lt;/p&gt;&lt;p&gt;Three&lt;/p&gt;</description>"
    "<enclosure url=\"http://127.0.0.1:1/first.mp3\"/><podcast:chapters url=\"CHAPTERS\"/></item>"
    "<item><title>Second</title><description>Plain notes</description>"
    "<enclosure url=\"http://127.0.0.1:1/second.mp3\"/></item>"
    "<item><title>Third</title><enclosure url=\"http://127.0.0.1:1/third.mp3\"/></item>"
    "</channel></rss>";

constexpr const char* kChapters =
    R"({"version":"1.2.0","chapters":[{"startTime":0,"title":"Intro"},{"startTime":125.5,"title":"Main"}]})";

class PodcastsDriver : public tb::test::DialogDriver<wxWindow> {
 public:
  PodcastsDriver(int controlId, std::vector<Step> steps)
      : DialogDriver(IDD_PODCASTS, controlId, std::move(steps), std::chrono::seconds(60)) {}
};

std::vector<wxString> Rows(VirtualListBox* list) {
  std::vector<wxString> rows;
  for (unsigned i = 0; i < list->GetCount(); ++i) rows.push_back(list->GetString(i));
  return rows;
}

std::vector<std::wstring> SubscriptionNames() {
  std::vector<std::wstring> names;
  for (const PodcastSubscription& s : GetPodcastSubscriptions()) names.push_back(s.name);
  return names;
}

bool Said(const std::vector<std::string>& spoken, const std::string& text) {
  for (const std::string& s : spoken) {
    if (s == "! " + text) return true;
  }
  return false;
}

class PodcastsDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitTranslations(); }
  void SetUp() override {
    SetLanguage("en");
    folder_ = tb::test::MakeTempDir("podcasts_dialog");
    ASSERT_TRUE(OpenDatabaseInFolder(Utf8ToWide(folder_)));
  }
  void TearDown() override {
    // The dialog's workers are joined, as at the end of a session, before the store closes.
    EXPECT_TRUE(WaitForTasks(std::chrono::seconds(20))) << "a dialog worker still runs";
    ReplacePlaylist({});
    CloseDatabase();
    tb::test::RemoveTree(folder_);
  }
  // Downloads are not started here; the dialog only needs their manager.
  tb::online::DownloadManager downloads_{[](std::function<void()> report) { wxTheApp->CallAfter(report); },
                                         [](const std::wstring&) {}};
  std::string folder_;
};

int FeedRequests(const tb::test::FixtureServer& server, const std::string& path) {
  int count = 0;
  for (const auto& request : server.Requests()) count += request.path == path ? 1 : 0;
  return count;
}

TEST_F(PodcastsDialogTest, EpisodesLoadPlayAndRefreshByKeys) {
  tb::test::FixtureServer server;
  std::string feed = kFeed;
  server.Route("/chapters.json", tb::test::ServeBytes(kChapters, tb::test::BytesOptions("application/json")));
  std::string why;
  // The chapters URL names the server's port, which is known once it is started: the feed is
  // served by a handler that reads it then.
  std::string served;
  server.Route("/feed.xml", [&served](const tb::test::HttpRequest& request, tb::test::HttpConnection& c) {
    tb::test::ServeBytes(served, tb::test::BytesOptions("application/rss+xml"))(request, c);
  });
  ASSERT_TRUE(server.Start(&why)) << why;
  feed.replace(feed.find("CHAPTERS"), 8, server.Url("/chapters.json"));
  served = feed;
  ASSERT_GE(AddPodcastSubscription(L"Fixture Cast", Utf8ToWide(server.Url("/feed.xml")), L""), 1);
  ASSERT_GE(AddPodcastSubscription(L"Other Cast", L"http://127.0.0.1:1/other.xml", L""), 1);

  SpokenTexts spoken;
  int selectedAtOpen = wxNOT_FOUND, selectedAfterDown = wxNOT_FOUND;
  std::vector<wxString> rows;
  std::vector<unsigned> selectedAfterLoad, selectedAfterMove, selectedAfterToggle;
  wxString firstDescription, secondDescription;
  std::vector<std::string> saidWhileLoading;
  int requestsBeforeRefresh = 0;
  VirtualListBox* episodes = nullptr;
  PodcastsDriver driver(IDC_PODCAST_SUBSCRIPTIONS, {
      [&](wxDialog*, wxWindow* list) {
        selectedAtOpen = static_cast<wxListBox*>(list)->GetSelection();
        return PressKey(list, WXK_DOWN);  // the first Down goes to the second row
      },
      [&](wxDialog*, wxWindow* list) {
        if (static_cast<wxListBox*>(list)->GetSelection() == selectedAtOpen) return false;
        selectedAfterDown = static_cast<wxListBox*>(list)->GetSelection();
        return PressKey(list, WXK_UP);
      },
      [&](wxDialog* dialog, wxWindow* list) {
        if (static_cast<wxListBox*>(list)->GetSelection() != 0) return false;
        episodes = dynamic_cast<VirtualListBox*>(dialog->FindWindow(IDC_PODCAST_EPISODES));
        return PressKey(list, WXK_RETURN);
      },
  });
  // The focus moved to the episode list: a second driver presses the keys there.
  PodcastsDriver inList(IDC_PODCAST_EPISODES, {
      [&](wxDialog* dialog, wxWindow* list) {
        if (!driver.AllStepsRan() || episodes->GetCount() != 3) return false;
        saidWhileLoading = spoken.Take();
        rows = Rows(episodes);
        selectedAfterLoad = episodes->GetSelectedRows();
        firstDescription = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(IDC_PODCAST_DESCRIPTION))->GetValue();
        return PressKey(list, WXK_DOWN, wxMOD_CONTROL);
      },
      [&](wxDialog* dialog, wxWindow* list) {
        if (episodes->GetFocusedRow() != 1) return false;
        selectedAfterMove = episodes->GetSelectedRows();
        secondDescription = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(IDC_PODCAST_DESCRIPTION))->GetValue();
        return PressKey(list, WXK_SPACE, wxMOD_CONTROL);
      },
      [&](wxDialog*, wxWindow* list) {
        if (episodes->GetSelectedRows().size() != 2) return false;
        selectedAfterToggle = episodes->GetSelectedRows();
        spoken.Take();
        return PressKey(list, WXK_RETURN);
      },
      [&](wxDialog*, wxWindow* list) {
        if (PlaylistItems().size() != 2) return false;
        requestsBeforeRefresh = FeedRequests(server, "/feed.xml");
        return PressKey(list, WXK_F5);
      },
      [&](wxDialog*, wxWindow* list) {
        if (FeedRequests(server, "/feed.xml") != requestsBeforeRefresh + 1 || episodes->GetCount() != 3) return false;
        return PressKey(list, WXK_ESCAPE);
      },
  });
  ShowPodcastsDialog(downloads_);
  EXPECT_TRUE(driver.AllStepsRan());
  EXPECT_TRUE(inList.AllStepsRan());
  EXPECT_EQ(tb::test::OpenModalDialog(IDD_PODCASTS), nullptr);

  EXPECT_EQ(selectedAtOpen, 0);  // selected and read as the dialog opens
  EXPECT_EQ(selectedAfterDown, 1);
  EXPECT_EQ(FeedRequests(server, "/other.xml"), 0);
  EXPECT_TRUE(Said(saidWhileLoading, "Loading episodes"));
  EXPECT_TRUE(Said(saidWhileLoading, "3 episodes"));
  EXPECT_EQ(rows, (std::vector<wxString>{"First (03 Jan 2024) - One & two Three", "Second - Plain notes", "Third"}));
  EXPECT_EQ(selectedAfterLoad, (std::vector<unsigned>{0}));
  EXPECT_EQ(firstDescription, "One & two\n\nThree");
  EXPECT_EQ(selectedAfterMove, (std::vector<unsigned>{0}));  // the focus moved alone
  EXPECT_EQ(secondDescription, "Plain notes");
  EXPECT_EQ(selectedAfterToggle, (std::vector<unsigned>{0, 1}));
  EXPECT_EQ(PlaylistItems(), (ItemList{L"http://127.0.0.1:1/first.mp3", L"http://127.0.0.1:1/second.mp3"}));
  ASSERT_EQ(g_chapters.size(), 2u);
  EXPECT_EQ(g_chapters[1].start, 125.5);
  EXPECT_EQ(g_chapters[1].title, L"Main");
  EXPECT_EQ(FeedRequests(server, "/chapters.json"), 1);
  EXPECT_TRUE(Said(spoken.Take(), "Playing 2 episodes"));
  // F5 touched the subscription it reloaded.
  EXPECT_GT(GetPodcastSubscriptions()[0].lastUpdated, 0);
}

TEST_F(PodcastsDialogTest, SubscriptionsMoveAndAFailedFeedIsReported) {
  tb::test::FixtureServer server;
  server.Route("/broken.xml", tb::test::ServeStatus(500, "<html>Internal error</html>"));
  std::string why;
  ASSERT_TRUE(server.Start(&why)) << why;
  ASSERT_GE(AddPodcastSubscription(L"Alpha", Utf8ToWide(server.Url("/broken.xml")), L""), 1);
  ASSERT_GE(AddPodcastSubscription(L"Beta", L"http://127.0.0.1:1/beta.xml", L""), 1);

  SpokenTexts spoken;
  std::vector<std::wstring> movedOrder;
  std::vector<std::string> saidOnMove;
  wxString report;
  PodcastsDriver driver(IDC_PODCAST_SUBSCRIPTIONS, {
      [&](wxDialog*, wxWindow* list) {
        static_cast<wxListBox*>(list)->SetSelection(0);
        return PressKey(list, WXK_DOWN, wxMOD_CONTROL);
      },
      [&](wxDialog*, wxWindow* list) {
        // The move is stored by the store's writer, and its answer moves the selection.
        if (SubscriptionNames().front() != L"Beta" ||
            static_cast<wxListBox*>(list)->GetSelection() != 1) {
          return false;
        }
        movedOrder = SubscriptionNames();
        saidOnMove = spoken.Take();
        EXPECT_EQ(static_cast<wxListBox*>(list)->GetSelection(), 1);
        return PressKey(list, WXK_RETURN);  // Alpha, now second, fails to load
      },
  });
  // The failure's report comes up in the text viewer over the dialog.
  tb::test::DialogDriver<wxWindow> viewer(IDD_TEXT_VIEWER, IDC_TEXT_VIEWER_EDIT, {
      [&](wxDialog* dialog, wxWindow* text) {
        report = dialog->GetTitle() + "\n" + dynamic_cast<wxTextCtrl*>(text)->GetValue();
        return PressKey(text, WXK_ESCAPE);
      },
  }, std::chrono::seconds(60));
  PodcastsDriver close(IDC_PODCAST_EPISODES, {
      [&](wxDialog*, wxWindow* list) {
        if (!viewer.AllStepsRan()) return false;
        return PressKey(list, WXK_ESCAPE);
      },
  });
  ShowPodcastsDialog(downloads_);
  EXPECT_TRUE(driver.AllStepsRan());
  EXPECT_TRUE(viewer.AllStepsRan());
  EXPECT_TRUE(close.AllStepsRan());
  EXPECT_EQ(movedOrder, (std::vector<std::wstring>{L"Beta", L"Alpha"}));
  EXPECT_TRUE(Said(saidOnMove, "Alpha moved below Beta"));
  EXPECT_NE(report.find("Podcast Load Failed"), wxString::npos) << report;
  EXPECT_NE(report.find("500"), wxString::npos) << report;
  EXPECT_TRUE(Said(spoken.Take(), "Failed to load episodes"));
}

TEST_F(PodcastsDialogTest, EnterOnASearchResultPreviewsItAndSubscribesToNothing) {
  tb::test::FixtureServer server;
  std::string why;
  std::string answer;
  server.Route("/search", [&answer](const tb::test::HttpRequest& request, tb::test::HttpConnection& c) {
    tb::test::ServeBytes(answer, tb::test::BytesOptions("application/json"))(request, c);
  });
  server.Route("/rock.xml", tb::test::ServeBytes(kFeed, tb::test::BytesOptions("application/rss+xml")));
  ASSERT_TRUE(server.Start(&why)) << why;
  answer = R"({"resultCount":1,"results":[{"collectionName":"Rock Show","artistName":"Ann",)"
           R"("feedUrl":")" + server.Url("/rock.xml") + R"("}]})";
  const std::wstring savedHost = PodcastSearchHost;
  PodcastSearchHost = Utf8ToWide(server.Url(""));

  SpokenTexts spoken;
  PodcastsDriver opened(IDC_PODCAST_SUBSCRIPTIONS, {
      [&](wxDialog* dialog, wxWindow*) {
        dynamic_cast<wxNotebook*>(dialog->FindWindow(IDC_PODCAST_TABS))->SetSelection(1);
        dialog->FindWindow(IDC_PODCAST_TERM)->SetFocus();
        return true;
      },
  });
  PodcastsDriver inField(IDC_PODCAST_TERM, {
      [&](wxDialog*, wxWindow* term) {
        static_cast<wxTextCtrl*>(term)->SetValue("rock");
        return PressKey(term, WXK_RETURN);
      },
  });
  PodcastsDriver inResults(IDC_PODCAST_RESULTS, {
      [&](wxDialog*, wxWindow* results) {
        if (static_cast<wxListBox*>(results)->GetCount() != 1) return false;
        return PressKey(results, WXK_RETURN);
      },
      [&](wxDialog*, wxWindow* results) {
        if (PlaylistItems().empty()) return false;
        return PressKey(results, WXK_ESCAPE);
      },
  });
  ShowPodcastsDialog(downloads_);
  PodcastSearchHost = savedHost;
  EXPECT_TRUE(opened.AllStepsRan());
  EXPECT_TRUE(inField.AllStepsRan());
  EXPECT_TRUE(inResults.AllStepsRan());
  EXPECT_EQ(PlaylistItems(), (ItemList{L"http://127.0.0.1:1/first.mp3"}));
  EXPECT_TRUE(GetPodcastSubscriptions().empty());
  const std::vector<std::string> said = spoken.Take();
  EXPECT_TRUE(Said(said, "Loading preview"));
  EXPECT_FALSE(Said(said, "Subscribed"));
}

// A feed that answers 401 asks for its user name and password in dialog 970, its URL fixed; the
// plain-http question that follows has No as its default; with them the feed loads.
TEST_F(PodcastsDialogTest, FeedThatAsksForAPasswordHasItAskedFor) {
  // A Secret Service of the test's own, unlocked: the desktop's would have to ask (through a
  // prompt nobody answers here) before it kept the password.
  const tb::test::ScopedEnv desktopBus("DBUS_SESSION_BUS_ADDRESS",
                                       std::getenv("DBUS_SESSION_BUS_ADDRESS"));
  struct Keyring {
    tb::test::SecretServiceSession session;
    ~Keyring() { tb::test::StopSecretServiceSession(session); }
  } keyring;
  std::string keyringWhy;
  ASSERT_TRUE(
      tb::test::StartSecretServiceSession(folder_ + "/keyring", keyring.session, &keyringWhy))
      << keyringWhy;
  tb::test::FixtureServer server;
  server.Route("/private.xml", tb::test::RequireBasicAuth("ann", "s3cret", tb::test::ServeBytes(
                                   kFeed, tb::test::BytesOptions("application/rss+xml"))));
  std::string why;
  ASSERT_TRUE(server.Start(&why)) << why;
  const std::string url = server.Url("/private.xml");
  ASSERT_GE(AddPodcastSubscription(L"Private", Utf8ToWide(url), L""), 1);

  tb::test::MessageBoxCatcher consent(wxID_YES);
  wxString askedTitle, askedUrl;
  bool urlFixed = true;
  VirtualListBox* episodes = nullptr;
  PodcastsDriver driver(IDC_PODCAST_SUBSCRIPTIONS, {
      [&](wxDialog* dialog, wxWindow* list) {
        episodes = dynamic_cast<VirtualListBox*>(dialog->FindWindow(IDC_PODCAST_EPISODES));
        return PressKey(list, WXK_RETURN);
      },
  });
  tb::test::DialogDriver<wxTextCtrl> asked(IDD_ADD_PODCAST, IDC_ADD_PODCAST_USER, {
      [&](wxDialog* dialog, wxTextCtrl* user) {
        askedTitle = dialog->GetTitle();
        auto* urlField = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(IDC_ADD_PODCAST_URL));
        askedUrl = urlField->GetValue();
        urlFixed = !urlField->IsEditable();
        user->SetValue("ann");
        dynamic_cast<wxTextCtrl*>(dialog->FindWindow(IDC_ADD_PODCAST_PASSWORD))->SetValue("s3cret");
        return PressKey(user, WXK_RETURN);
      },
  }, std::chrono::seconds(60));
  PodcastsDriver loaded(IDC_PODCAST_EPISODES, {
      [&](wxDialog*, wxWindow* list) {
        if (!asked.AllStepsRan() || episodes->GetCount() != 3) return false;
        return PressKey(list, WXK_ESCAPE);
      },
  });
  ShowPodcastsDialog(downloads_);
  EXPECT_TRUE(driver.AllStepsRan());
  EXPECT_TRUE(asked.AllStepsRan());
  EXPECT_TRUE(loaded.AllStepsRan());
  EXPECT_EQ(askedTitle, "Feed Password");
  EXPECT_EQ(askedUrl, wxString::FromUTF8(url));
  EXPECT_TRUE(urlFixed);
  ASSERT_EQ(consent.Styles().size(), 1u);  // the feed is plain http
  EXPECT_NE(consent.Styles()[0] & wxNO_DEFAULT, 0);
  const tb::online::FeedCredentials kept = tb::online::LookupFeedCredentials(url);
  EXPECT_EQ(kept.userName, "ann");
  tb::online::ClearFeedCredentials(url);
}

}  // namespace
