// The store's statement functions on an open file: what each stores and what reads give back.
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/text_utils.h"
#include "database_support.h"
#include "library/store/database.h"

namespace {

// Each test opens the store before its body runs; ASSERT_TRUE inside SetUp ends the test there if
// Open fails, so no body ever runs against a closed store.
class Store : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    ASSERT_TRUE(Open());
  }
};

// Reduces favourites to their names in list order, so a whole order can be checked with one vector
// equality.
std::vector<std::wstring> NamesOf(const std::vector<RadioFavorite>& favorites) {
  std::vector<std::wstring> names;
  for (const auto& f : favorites) names.push_back(f.name);
  return names;
}

// The same reduction for podcast subscriptions, keeping the order GetPodcastSubscriptions gave.
std::vector<std::wstring> NamesOf(const std::vector<PodcastSubscription>& subscriptions) {
  std::vector<std::wstring> names;
  for (const auto& s : subscriptions) names.push_back(s.name);
  return names;
}

// Sets TZ for the life of the object, so local-time texts are known.
class TimeZone {
 public:
  // The earlier value is kept together with a flag, because an unset TZ and one set to an empty
  // text are different states; tzset makes the C library's local-time conversions use the new zone
  // at once rather than a zone read earlier.
  explicit TimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  // Puts back the earlier zone, or removes TZ when there was none, and calls tzset again so later
  // tests convert times in the process's own zone.
  ~TimeZone() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Tells an unset TZ apart from one set to empty text, which old_ alone could not.
  bool hadOld_ = false;
  std::string old_;
};

// Positions are keyed by path: a second save to the same path replaces its position rather than
// adding a row, so three saves over two paths leave two rows, and a path never saved reads as 0.0.
TEST_F(Store, ResumePositionsKeepOneRowPerPath) {
  EXPECT_EQ(GetFilePosition(L"/m/never.mp3"), 0.0);
  SaveFilePosition(L"/m/book.mp3", 720.0);
  SaveFilePosition(L"/m/book.mp3", 733.5);
  SaveFilePosition(L"/m/Book.mp3", 10.0);  // another file: paths compare exactly
  EXPECT_EQ(GetFilePosition(L"/m/book.mp3"), 733.5);
  EXPECT_EQ(GetFilePosition(L"/m/Book.mp3"), 10.0);
  RawDb raw(DbPath());
  EXPECT_EQ(raw.Value("SELECT COUNT(*) FROM file_positions"), "2");
  // last_updated holds the save's Unix time in seconds; the five-second margin allows for a slow
  // machine between the save and this check.
  const int64_t saved = std::stoll(raw.Value("SELECT last_updated FROM file_positions "
                                             "WHERE path = '/m/book.mp3'"));
  EXPECT_LE(std::abs(saved - static_cast<int64_t>(std::time(nullptr))), 5);
}

TEST_F(Store, PathsThatAreNotUtf8AreStoredAndFoundByTheirBytes) {
  // Two names that differ only in bytes that are not UTF-8 must stay two files.
  const std::wstring latin1 = PathToWide("/m/caf\xE9.ogg");
  // PathToWide carries the raw bytes of a path into a wide string; the stored path's hex is then
  // compared with fixed bytes, so any change in how such a path is written to the file shows up
  // here.
  const std::wstring other = PathToWide("/m/caf\xE8.ogg");
  SaveFilePosition(latin1, 95.0);
  SaveFilePosition(other, 12.0);
  EXPECT_EQ(GetFilePosition(latin1), 95.0);
  EXPECT_EQ(GetFilePosition(other), 12.0);
  RawDb raw(DbPath());
  EXPECT_EQ(raw.Value("SELECT hex(path) FROM file_positions WHERE position = 95.0"),
            "2F6D2F636166E92E6F6767");

  // A bookmark keeps the raw bytes as well: WideToPath gives back the exact name, while
  // BookmarkDisplay is the one place where bytes that are not UTF-8 become a replacement
  // character.
  ASSERT_GE(AddBookmark(latin1, 61.0), 1);
  const auto bookmarks = GetBookmarks();
  ASSERT_EQ(bookmarks.size(), 1u);
  EXPECT_EQ(WideToPath(bookmarks[0].path), "/m/caf\xE9.ogg");
  EXPECT_EQ(BookmarkDisplay(bookmarks[0]), L"caf\uFFFD.ogg @ 1:01");  // only the shown form replaces
}

// File paths, with either separator, show only the name after the last one; URLs, whatever the
// case of their scheme, show whole. Positions are cut to whole seconds, so 3725.9 gives 1:02:05
// and 3599.99 gives 59:59, and hours appear only from 3600 on.
TEST_F(Store, BookmarkDisplayIsFileNameOrWholeUrlAndWholeSeconds) {
  const struct {
    const wchar_t* path;
    double position;
    const wchar_t* display;
  } cases[] = {
      {L"C:\\Music\\a.mp3", 3725.9, L"a.mp3 @ 1:02:05"},
      {L"C:\\Music\\a.mp3", 65.0, L"a.mp3 @ 1:05"},
      {L"/home/u/Music/b.flac", 3599.99, L"b.flac @ 59:59"},
      {L"/home/u/Music/b.flac", 3600.0, L"b.flac @ 1:00:00"},
      {L"no-folder.ogg", 0.4, L"no-folder.ogg @ 0:00"},
      {L"http://radio.example/live", 12.0, L"http://radio.example/live @ 0:12"},
      {L"http://127.0.0.1:8000/", 12.0, L"http://127.0.0.1:8000/ @ 0:12"},
      {L"HTTPS://radio.example/a/b.mp3?x=1", 61.0, L"HTTPS://radio.example/a/b.mp3?x=1 @ 1:01"},
  };
  RawDb raw(DbPath());
  for (const auto& c : cases) {
    // Every case adds one more row to the same list, so only front(), the newest row, is checked;
    // rows added within one second share a creation time, which is why ties are settled by id.
    const int32_t id = AddBookmark(c.path, c.position);
    ASSERT_GE(id, 1);
    const auto bookmarks = GetBookmarks();
    ASSERT_FALSE(bookmarks.empty());
    EXPECT_EQ(bookmarks.front().id, id) << "equal creation times list the later id first";
    EXPECT_EQ(bookmarks.front().path, c.path);
    EXPECT_EQ(bookmarks.front().position, c.position);
    EXPECT_EQ(BookmarkDisplay(bookmarks.front()), c.display);
  }
}

TEST_F(Store, BookmarksListNewestFirstAndDelete) {
  const int32_t a = AddBookmark(L"/m/a.mp3", 1.0);
  const int32_t b = AddBookmark(L"/m/b.mp3", 2.0);
  const int32_t c = AddBookmark(L"/m/c.mp3", 3.0);
  {
    RawDb raw(DbPath());
    // Creation times set by hand so that the listing cannot follow insertion order: a (2000) comes
    // first, then b and c share 1000 and the higher id, c, comes before b.
    raw.Exec("UPDATE bookmarks SET created = 2000 WHERE id = " + std::to_string(a));
    raw.Exec("UPDATE bookmarks SET created = 1000 WHERE id IN (" + std::to_string(b) + ", " +
             std::to_string(c) + ")");
  }
  auto list = GetBookmarks();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].id, a);
  EXPECT_EQ(list[1].id, c);
  EXPECT_EQ(list[2].id, b);
  EXPECT_EQ(list[0].created, 2000);

  // Deleting a row that is already gone still returns true: the result tells that the statement
  // ran, not that a row matched.
  EXPECT_TRUE(DeleteBookmark(c));
  EXPECT_TRUE(DeleteBookmark(c)) << "no row matched is no failure";
  list = GetBookmarks();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].id, b);
}

// The order rule as the favourites page and the Options reset use it, step by step.
TEST_F(Store, FavoritesOrderAlphabeticallyUntilAnOrderIsSaved) {
  // No order has been saved yet, so every sort_order is 0 and names sort without regard to case:
  // "abc" comes before "ABD" even though it was added later.
  EXPECT_GE(AddRadioFavorite(L"ABD", L"http://2/"), 1);
  EXPECT_GE(AddRadioFavorite(L"abc", L"http://1/"), 1);
  auto list = GetRadioFavorites();
  EXPECT_EQ(NamesOf(list), (std::vector<std::wstring>{L"abc", L"ABD"}));
  EXPECT_EQ(list[0].sortOrder, 0);
  EXPECT_EQ(list[1].sortOrder, 0);
  EXPECT_EQ(list[0].url, L"http://1/");

  AddRadioFavorite(L"Zed", L"http://3/");
  list = GetRadioFavorites();
  // The list is abc, ABD, Zed; swapping its ends and saving numbers the rows 1, 2, 3 in the new
  // order.
  std::swap(list[0], list[2]);  // Zed, ABD, abc
  ASSERT_TRUE(SaveRadioFavoriteOrder(list));
  list = GetRadioFavorites();
  EXPECT_EQ(NamesOf(list), (std::vector<std::wstring>{L"Zed", L"ABD", L"abc"}));
  EXPECT_EQ(list[2].sortOrder, 3);

  // Once an order has been saved, a new favourite takes the next number, 4, and goes last even
  // though its name would sort first.
  AddRadioFavorite(L"Aardvark", L"http://4/");
  list = GetRadioFavorites();
  EXPECT_EQ(NamesOf(list), (std::vector<std::wstring>{L"Zed", L"ABD", L"abc", L"Aardvark"}));
  EXPECT_EQ(list[3].sortOrder, 4);

  // The reset sets every sort_order back to 0; a favourite added after it also gets 0, so the list
  // is alphabetical without regard to case again.
  ASSERT_TRUE(ResetRadioFavoriteOrder());
  AddRadioFavorite(L"Middle", L"http://5/");
  list = GetRadioFavorites();
  EXPECT_EQ(NamesOf(list),
            (std::vector<std::wstring>{L"Aardvark", L"abc", L"ABD", L"Middle", L"Zed"}));
  for (const auto& f : list) EXPECT_EQ(f.sortOrder, 0) << f.sortOrder;
}

// Rows missing from a saved order keep their number; an id no longer present changes nothing.
TEST_F(Store, SavingAPartialOrderNumbersOnlyTheGivenRows) {
  // Numbers follow positions in the given vector: c gets 1, the slot of the missing id 9999 uses
  // up 2 without matching a row, a gets 3, and b, which was not given, keeps 0.
  const int32_t a = AddRadioFavorite(L"A", L"http://a/");
  const int32_t b = AddRadioFavorite(L"B", L"http://b/");
  const int32_t c = AddRadioFavorite(L"C", L"http://c/");
  RadioFavorite gone;
  gone.id = 9999;
  RadioFavorite rc, ra;
  rc.id = c;
  ra.id = a;
  ASSERT_TRUE(SaveRadioFavoriteOrder({rc, gone, ra}));
  RawDb raw(DbPath());
  EXPECT_EQ(raw.Rows("SELECT id, sort_order FROM radio_favorites ORDER BY id"),
            (std::vector<std::string>{std::to_string(a) + "|3", std::to_string(b) + "|0",
                                      std::to_string(c) + "|1"}));
  // Ascending sort_order puts B, still 0, ahead of the numbered rows.
  EXPECT_EQ(NamesOf(GetRadioFavorites()), (std::vector<std::wstring>{L"B", L"C", L"A"}));
  // An empty order on an open store succeeds; on a closed store the same call reports failure.
  EXPECT_TRUE(SaveRadioFavoriteOrder({})) << "an empty order is nothing to write";
}

// Builds a favourite that has not been stored yet; only its name and URL are set, as an import
// needs.
RadioFavorite Favorite(const wchar_t* name, const wchar_t* url) {
  RadioFavorite f;
  f.name = name;
  f.url = url;
  return f;
}

// The same builder for a subscription, with its image URL as well.
PodcastSubscription Subscription(const wchar_t* name, const wchar_t* feed, const wchar_t* image) {
  PodcastSubscription s;
  s.name = name;
  s.feedUrl = feed;
  s.imageUrl = image;
  return s;
}

// An import follows the order rule row by row: into a hand-ordered list its rows go last, in
// file order.
TEST_F(Store, ImportsAddTheirRowsInOrder) {
  AddRadioFavorite(L"X", L"http://x/");
  AddRadioFavorite(L"Y", L"http://y/");
  auto favorites = GetRadioFavorites();
  std::swap(favorites[0], favorites[1]);
  ASSERT_TRUE(SaveRadioFavoriteOrder(favorites));
  // After Y, X were saved as 1 and 2, the import's rows take 3 and 4 in the order given, not by
  // name; the result is the number of rows added, so an empty import gives 0, not the -1 of a
  // closed store.
  EXPECT_EQ(AddRadioFavorites({Favorite(L"Q", L"http://q/"), Favorite(L"P", L"http://p/")}), 2);
  favorites = GetRadioFavorites();
  EXPECT_EQ(NamesOf(favorites), (std::vector<std::wstring>{L"Y", L"X", L"Q", L"P"}));
  EXPECT_EQ(favorites[3].sortOrder, 4);
  EXPECT_EQ(favorites[3].url, L"http://p/");
  EXPECT_EQ(AddRadioFavorites({}), 0);

  ASSERT_GE(AddPodcastSubscription(L"Old", L"http://a/", L""), 1);
  // Rows are matched by feed URL: the import skips a feed already stored and a feed repeated
  // within the same import, so of four rows only B and C are added, B keeping the image of its
  // first row; with no saved order, everything stays at 0 and lists alphabetically.
  EXPECT_EQ(AddPodcastSubscriptions({Subscription(L"B", L"http://b/", L"http://b/i.png"),
                                     Subscription(L"A again", L"http://a/", L""),
                                     Subscription(L"C", L"http://c/", L""),
                                     Subscription(L"B again", L"http://b/", L"")}),
            2);
  const auto subscriptions = GetPodcastSubscriptions();
  EXPECT_EQ(NamesOf(subscriptions), (std::vector<std::wstring>{L"B", L"C", L"Old"}));
  EXPECT_EQ(subscriptions[0].imageUrl, L"http://b/i.png");
  for (const auto& sub : subscriptions) EXPECT_EQ(sub.sortOrder, 0);
}

TEST_F(Store, FavoritesUpdateAndDelete) {
  const int32_t id = AddRadioFavorite(L"Old", L"http://old/");
  ASSERT_GE(id, 1);
  EXPECT_TRUE(UpdateRadioFavorite(id, L"New", L"http://new/"));
  auto list = GetRadioFavorites();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, L"New");
  EXPECT_EQ(list[0].url, L"http://new/");
  EXPECT_GT(list[0].created, 0);
  EXPECT_TRUE(DeleteRadioFavorite(id));
  EXPECT_TRUE(GetRadioFavorites().empty());
}

TEST_F(Store, PodcastSubscriptionsRefuseARepeatedFeed) {
  // A second subscription with the same feed is refused with -1, and the stored row keeps its own
  // name and its empty image.
  const int32_t first = AddPodcastSubscription(L"Cast", L"http://c/feed", L"");
  ASSERT_GE(first, 1);
  EXPECT_EQ(AddPodcastSubscription(L"Other name", L"http://c/feed", L"http://c/i.png"), -1);
  const auto list = GetPodcastSubscriptions();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, L"Cast");
  EXPECT_EQ(list[0].imageUrl, L"");
  RawDb raw(DbPath());
  EXPECT_EQ(raw.Value("SELECT quote(image_url) FROM podcast_subscriptions"), "''")
      << "an empty image URL is an empty text, not NULL";
}

TEST_F(Store, PodcastTouchOrderAndDelete) {
  const int32_t b = AddPodcastSubscription(L"beta", L"http://b/", L"http://b/i.png");
  const int32_t a = AddPodcastSubscription(L"Alpha", L"http://a/", L"");
  EXPECT_EQ(NamesOf(GetPodcastSubscriptions()), (std::vector<std::wstring>{L"Alpha", L"beta"}));
  {
    RawDb raw(DbPath());
    // Every last_updated is set to 5 so that the touch shows: only b moves to the current time,
    // and its image is left as it was.
    raw.Exec("UPDATE podcast_subscriptions SET last_updated = 5");
  }
  EXPECT_TRUE(TouchPodcastSubscription(b));
  auto list = GetPodcastSubscriptions();
  EXPECT_EQ(list[0].lastUpdated, 5);
  EXPECT_LE(std::abs(list[1].lastUpdated - static_cast<int64_t>(std::time(nullptr))), 5);
  EXPECT_EQ(list[1].imageUrl, L"http://b/i.png");

  // list is Alpha, beta by name; the swap saves beta, Alpha as 1, 2, so the new Aaa takes 3 and
  // goes last until the reset makes the list alphabetical again.
  std::swap(list[0], list[1]);
  ASSERT_TRUE(SavePodcastOrder(list));
  EXPECT_EQ(NamesOf(GetPodcastSubscriptions()), (std::vector<std::wstring>{L"beta", L"Alpha"}));
  EXPECT_GE(AddPodcastSubscription(L"Aaa", L"http://aaa/", L""), 1);
  list = GetPodcastSubscriptions();
  EXPECT_EQ(list.back().name, L"Aaa");
  EXPECT_EQ(list.back().sortOrder, 3);
  ASSERT_TRUE(ResetPodcastOrder());
  EXPECT_EQ(NamesOf(GetPodcastSubscriptions()),
            (std::vector<std::wstring>{L"Aaa", L"Alpha", L"beta"}));

  EXPECT_TRUE(DeletePodcastSubscription(a));
  EXPECT_EQ(GetPodcastSubscriptions().size(), 2u);
}

TEST_F(Store, ScheduledEventsKeepEveryField) {
  // Each field gets a value other than its default, so a column swapped or dropped between write
  // and read fails a check of its own.
  const int32_t id =
      AddScheduledEvent(L"Morning", ScheduleAction::Recording, ScheduleSourceType::Radio,
                        L"http://r/", 7, 4102444800LL, ScheduleRepeat::Weekdays, false, 45,
                        ScheduleStopAction::RecordingOnly);
  ASSERT_GE(id, 1);
  ASSERT_TRUE(SetScheduledEventLastRun(id, 123));
  auto events = GetScheduledEvents();
  ASSERT_EQ(events.size(), 1u);
  ScheduledEvent e = events[0];
  EXPECT_EQ(e.id, id);
  EXPECT_EQ(e.name, L"Morning");
  EXPECT_EQ(e.action, ScheduleAction::Recording);
  EXPECT_EQ(e.sourceType, ScheduleSourceType::Radio);
  EXPECT_EQ(e.sourcePath, L"http://r/");
  EXPECT_EQ(e.radioStationId, 7);
  EXPECT_EQ(e.scheduledTime, 4102444800LL) << "times past 2038 stay whole";
  EXPECT_EQ(e.repeatType, ScheduleRepeat::Weekdays);
  EXPECT_FALSE(e.enabled);
  EXPECT_EQ(e.lastRun, 123);
  EXPECT_EQ(e.duration, 45);
  EXPECT_EQ(e.stopAction, ScheduleStopAction::RecordingOnly);

  // An update rewrites every field it is given; last_run is not among them and changes only
  // through SetScheduledEventLastRun.
  ASSERT_TRUE(UpdateScheduledEvent(id, L"Evening", ScheduleAction::Playback,
                                   ScheduleSourceType::File, L"/m/x.mp3", 0, 2000,
                                   ScheduleRepeat::Monthly, true, 0,
                                   ScheduleStopAction::PlaybackOnly));
  e = GetScheduledEvents().at(0);
  EXPECT_EQ(e.name, L"Evening");
  EXPECT_EQ(e.sourceType, ScheduleSourceType::File);
  EXPECT_EQ(e.sourcePath, L"/m/x.mp3");
  EXPECT_EQ(e.scheduledTime, 2000);
  EXPECT_EQ(e.repeatType, ScheduleRepeat::Monthly);
  EXPECT_TRUE(e.enabled);
  EXPECT_EQ(e.lastRun, 123) << "an update leaves the last run alone";
  EXPECT_EQ(e.stopAction, ScheduleStopAction::PlaybackOnly);

  ASSERT_TRUE(SetScheduledEventTime(id, 3000));
  ASSERT_TRUE(SetScheduledEventEnabled(id, false));
  e = GetScheduledEvents().at(0);
  EXPECT_EQ(e.scheduledTime, 3000);
  EXPECT_FALSE(e.enabled);
  EXPECT_TRUE(DeleteScheduledEvent(id));
  EXPECT_TRUE(GetScheduledEvents().empty());
}

TEST_F(Store, ScheduledEventDisplayText) {
  // With TZ fixed to UTC, the local time shown for this timestamp is the same on every machine.
  TimeZone utc("UTC");
  const int64_t t = 1718454600;  // 2024-06-15 12:30:00 UTC
  // Action and repeat are raw numbers so that values outside the known ones (7, 9) can be tried;
  // they show as Unknown. A duration appears in brackets only when it is above zero, so 0 and -5
  // add nothing.
  const struct {
    int action;
    int repeat;
    bool enabled;
    int duration;
    const wchar_t* display;
  } cases[] = {
      {0, 0, true, 0, L"[On] E - Play @ 2024-06-15 12:30 (Once)"},
      {1, 1, false, 0, L"[Off] E - Record @ 2024-06-15 12:30 (Daily)"},
      {2, 2, true, 30, L"[On] E - Play+Record @ 2024-06-15 12:30 (Weekly) [30 min]"},
      {0, 3, true, -5, L"[On] E - Play @ 2024-06-15 12:30 (Weekdays)"},
      {0, 4, true, 1, L"[On] E - Play @ 2024-06-15 12:30 (Weekends) [1 min]"},
      {0, 5, true, 0, L"[On] E - Play @ 2024-06-15 12:30 (Monthly)"},
      {7, 9, true, 0, L"[On] E - Unknown @ 2024-06-15 12:30 (Unknown)"},
  };
  for (const auto& c : cases) {
    ASSERT_GE(AddScheduledEvent(L"E", static_cast<ScheduleAction>(c.action),
                                ScheduleSourceType::File, L"/m/x.mp3", 0, t,
                                static_cast<ScheduleRepeat>(c.repeat), c.enabled, c.duration,
                                ScheduleStopAction::Both),
              1);
    // Every event has the same time, and back() is taken to be the one this case just added.
    const auto events = GetScheduledEvents();
    EXPECT_EQ(events.back().display, c.display);
    EXPECT_EQ(static_cast<int>(events.back().action), c.action) << "unknown values are kept";
  }
  // Due events come back without display text; GetScheduledEvents is the call that fills it.
  EXPECT_TRUE(GetDueScheduledEvents().front().display.empty());
}

TEST_F(Store, AnEventIsDueOnceUntilItsTimeMovesPastItsLastRun) {
  const int64_t now = std::time(nullptr);
  auto add = [](const wchar_t* name, int64_t when, bool enabled) {
    return AddScheduledEvent(name, ScheduleAction::Playback, ScheduleSourceType::File, L"/m/x",
                             0, when, ScheduleRepeat::Daily, enabled, 0, ScheduleStopAction::Both);
  };
  const int32_t later = add(L"later", now - 60, true);
  const int32_t earlier = add(L"earlier", now - 3600, true);
  const int32_t sameTime = add(L"same", now - 3600, true);
  add(L"off", now - 3600, false);
  add(L"future", now + 3600, true);

  // Due means enabled, at or before now, and run last before its time; ties at the same time go by
  // id, so earlier and same lead and later follows, while off and future are left out.
  auto due = GetDueScheduledEvents();
  ASSERT_EQ(due.size(), 3u);
  EXPECT_EQ(due[0].id, earlier);
  EXPECT_EQ(due[1].id, sameTime);
  EXPECT_EQ(due[2].id, later);

  // A last run equal to the scheduled time counts as done; one a second before the time leaves the
  // event due.
  ASSERT_TRUE(SetScheduledEventLastRun(earlier, now - 3600));  // at its time: done
  ASSERT_TRUE(SetScheduledEventLastRun(later, now - 61));      // before its time: still due
  due = GetDueScheduledEvents();
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].id, sameTime);
  EXPECT_EQ(due[1].id, later);

  // Moving the time past the last run makes the event due again, and it now sorts last by time.
  ASSERT_TRUE(SetScheduledEventTime(earlier, now - 10));
  due = GetDueScheduledEvents();
  ASSERT_EQ(due.size(), 3u);
  EXPECT_EQ(due[2].id, earlier);
}

TEST_F(Store, SongHistorySkipsImmediateRepeatsAndKeepsTheNewest100) {
  // A title equal to the one just stored is skipped and an empty title is never stored, so five
  // adds leave A, B, A; the third A is kept because only the immediately previous title is
  // compared. The newest row, with the highest id, comes first.
  for (const wchar_t* title : {L"A", L"A", L"B", L"A", L""}) AddSongHistory(title);
  auto history = GetSongHistory();
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].title, L"A");
  EXPECT_EQ(history[1].title, L"B");
  EXPECT_EQ(history[2].title, L"A");
  EXPECT_GT(history[0].id, history[1].id);
  EXPECT_LE(std::abs(history[0].timestamp - static_cast<int64_t>(std::time(nullptr))), 5);
  // The repeat check compares exactly, so a change of case is a new title.
  AddSongHistory(L"a");  // differs from "A" byte for byte
  EXPECT_EQ(GetSongHistory().size(), 4u);

  ClearSongHistory();
  EXPECT_TRUE(GetSongHistory().empty());
  // After 101 adds only the newest 100 rows remain in the table, so "Song 1" is the row removed.
  for (int i = 1; i <= 101; ++i) AddSongHistory(L"Song " + std::to_wstring(i));
  history = GetSongHistory();
  ASSERT_EQ(history.size(), 100u);
  EXPECT_EQ(history.front().title, L"Song 101");
  EXPECT_EQ(history.back().title, L"Song 2");
  RawDb raw(DbPath());
  EXPECT_EQ(raw.Value("SELECT COUNT(*) FROM song_history"), "100");
}

// A title stored as a station sent it, by an older version or another program, is shown clean.
TEST_F(Store, SongHistoryStoredRawComesBackClean) {
  {
    // Four rows written straight to the table, past AddSongHistory: two given as raw bytes, one
    // with a newline inside, one of 300 characters, with timestamps 1 to 4.
    RawDb raw(DbPath());
    raw.Exec("INSERT INTO song_history (title, timestamp) VALUES "
             "(CAST(X'1B5B33316D526564201B5B306D536F6E6707' AS TEXT), 1), "
             "(CAST(X'1B5D303B7469746C6507' AS TEXT), 2), "
             "('Line one' || char(10) || 'line two', 3), "
             "('" + std::string(300, 'x') + "', 4)");
  }
  // Cleaning happens on read: a newline becomes a space, a long title is cut to 200 characters and
  // an ellipsis, and a title left empty is dropped; rows list newest timestamp first (4, 3, 1).
  const auto history = GetSongHistory();
  ASSERT_EQ(history.size(), 3u);  // the title that was only an escape sequence is left out
  EXPECT_EQ(history[0].title, std::wstring(200, L'x') + L"\u2026");
  EXPECT_EQ(history[1].title, L"Line one line two");
  EXPECT_EQ(history[2].title, L"Red Song");
}

// Texts outside ASCII, including characters beyond the Basic Multilingual Plane, come back
// exactly, and are stored as UTF-8.
TEST_F(Store, UnicodeTextsRoundTrip) {
  const std::wstring text =
      L"Caf\u00e9 \u2013 \u65e5\u672c\u8a9e \U0001F3B5 \u0645\u0631\u062d\u0628\u0627";
  // The same text goes through every text column of every table, and into a path, so each column's
  // round trip is checked with one value.
  const std::wstring path = L"/m/\u00c9t\u00e9/" + text + L".mp3";
  SaveFilePosition(path, 42.0);
  EXPECT_EQ(GetFilePosition(path), 42.0);
  AddBookmark(path, 1.0);
  EXPECT_EQ(GetBookmarks().at(0).path, path);
  EXPECT_EQ(BookmarkDisplay(GetBookmarks().at(0)), text + L".mp3 @ 0:01");
  AddRadioFavorite(text, L"http://r/" + text);
  EXPECT_EQ(GetRadioFavorites().at(0).name, text);
  EXPECT_EQ(GetRadioFavorites().at(0).url, L"http://r/" + text);
  AddPodcastSubscription(text, L"http://p/" + text, L"http://i/" + text);
  const auto sub = GetPodcastSubscriptions().at(0);
  EXPECT_EQ(sub.name, text);
  EXPECT_EQ(sub.feedUrl, L"http://p/" + text);
  EXPECT_EQ(sub.imageUrl, L"http://i/" + text);
  AddScheduledEvent(text, ScheduleAction::Playback, ScheduleSourceType::File, path, 0, 1,
                    ScheduleRepeat::Once, true, 0, ScheduleStopAction::Both);
  EXPECT_EQ(GetScheduledEvents().at(0).name, text);
  EXPECT_EQ(GetScheduledEvents().at(0).sourcePath, path);
  AddSongHistory(text);
  // Added twice in a row, so the repeat check skips the second: the comparison works on the whole
  // text, not only its ASCII part.
  AddSongHistory(text);
  EXPECT_EQ(GetSongHistory().size(), 1u);
  EXPECT_EQ(GetSongHistory().at(0).title, text);

  RawDb raw(DbPath());
  // The stored name is compared with fixed bytes, so a change in the encoding written to the file
  // fails here even when reads still give the same text back.
  EXPECT_EQ(raw.Value("SELECT hex(name) FROM radio_favorites"),
            "436166C3A920E2809320E697A5E69CACE8AA9E20F09F8EB520D985D8B1D8ADD8A8D8A7");
}

// Values that read as SQL are data: they are stored as they are and touch nothing else.
TEST_F(Store, TextsThatLookLikeSqlAreStoredAsText) {
  // The value closes a quote and adds a statement; had it been spliced into SQL text, the
  // bookmarks table would be gone, which the count of one bookmark below rules out.
  const std::wstring hostile = L"x'); DROP TABLE bookmarks; --";
  ASSERT_GE(AddRadioFavorite(hostile, hostile), 1);
  ASSERT_GE(AddBookmark(hostile, 1.0), 1);
  AddSongHistory(hostile);
  EXPECT_EQ(GetRadioFavorites().at(0).name, hostile);
  EXPECT_EQ(GetBookmarks().size(), 1u);
  EXPECT_EQ(GetSongHistory().at(0).title, hostile);
}

// Not a Store test: it closes the store itself, so it holds whatever state an earlier test left.
// Each case checks the failure value: -1 for adds and imports, even an empty import that gives 0
// on an open store, false for changes, and empty or 0.0 for reads.
TEST(ClosedStore, EveryFunctionGivesItsFailureValue) {
  CloseDatabase();
  ASSERT_EQ(g_db, nullptr);
  const std::vector<std::pair<const char*, std::function<bool()>>> cases = {
      {"GetFilePosition", [] { return GetFilePosition(L"/m/a") == 0.0; }},
      {"AddBookmark", [] { return AddBookmark(L"/m/a", 1) == -1; }},
      {"DeleteBookmark", [] { return !DeleteBookmark(1); }},
      {"GetBookmarks", [] { return GetBookmarks().empty(); }},
      {"AddRadioFavorite", [] { return AddRadioFavorite(L"n", L"u") == -1; }},
      {"UpdateRadioFavorite", [] { return !UpdateRadioFavorite(1, L"n", L"u"); }},
      {"DeleteRadioFavorite", [] { return !DeleteRadioFavorite(1); }},
      {"GetRadioFavorites", [] { return GetRadioFavorites().empty(); }},
      {"AddRadioFavorites", [] { return AddRadioFavorites({}) == -1; }},
      {"AddPodcastSubscriptions", [] { return AddPodcastSubscriptions({}) == -1; }},
      {"SaveRadioFavoriteOrder", [] { return !SaveRadioFavoriteOrder({RadioFavorite{}}); }},
      {"SaveRadioFavoriteOrder empty", [] { return !SaveRadioFavoriteOrder({}); }},
      {"ResetRadioFavoriteOrder", [] { return !ResetRadioFavoriteOrder(); }},
      {"AddPodcastSubscription", [] { return AddPodcastSubscription(L"n", L"f", L"") == -1; }},
      {"TouchPodcastSubscription", [] { return !TouchPodcastSubscription(1); }},
      {"DeletePodcastSubscription", [] { return !DeletePodcastSubscription(1); }},
      {"GetPodcastSubscriptions", [] { return GetPodcastSubscriptions().empty(); }},
      {"SavePodcastOrder", [] { return !SavePodcastOrder({PodcastSubscription{}}); }},
      {"ResetPodcastOrder", [] { return !ResetPodcastOrder(); }},
      {"AddScheduledEvent",
       [] {
         return AddScheduledEvent(L"n", ScheduleAction::Playback, ScheduleSourceType::File, L"p",
                                  0, 0, ScheduleRepeat::Once, true, 0,
                                  ScheduleStopAction::Both) == -1;
       }},
      {"UpdateScheduledEvent",
       [] {
         return !UpdateScheduledEvent(1, L"n", ScheduleAction::Playback, ScheduleSourceType::File,
                                      L"p", 0, 0, ScheduleRepeat::Once, true, 0,
                                      ScheduleStopAction::Both);
       }},
      {"DeleteScheduledEvent", [] { return !DeleteScheduledEvent(1); }},
      {"SetScheduledEventEnabled", [] { return !SetScheduledEventEnabled(1, true); }},
      {"SetScheduledEventLastRun", [] { return !SetScheduledEventLastRun(1, 1); }},
      {"SetScheduledEventTime", [] { return !SetScheduledEventTime(1, 1); }},
      {"GetScheduledEvents", [] { return GetScheduledEvents().empty(); }},
      {"GetDueScheduledEvents", [] { return GetDueScheduledEvents().empty(); }},
      {"GetSongHistory", [] { return GetSongHistory().empty(); }},
  };
  // These calls have no result to check, so they are only run with the store closed, followed by a
  // second close of the already closed store.
  SaveFilePosition(L"/m/a", 1.0);
  AddSongHistory(L"t");
  ClearSongHistory();
  CloseDatabase();
  for (const auto& [name, failed] : cases) EXPECT_TRUE(failed()) << name;
}

}  // namespace
