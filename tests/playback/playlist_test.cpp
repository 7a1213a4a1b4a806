// The playlist's owner: what each writer leaves, where the current index goes, and what the
// listeners hear (and when they hear nothing).
#include "playback/playlist.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// What a listener saw when it was told: the change, and the playlist as it stood then.
struct Heard {
  // The size and current index are read inside the listener, so comparing them with a case's final
  // values shows the listener was told only after the change was made.
  PlaylistChange change;
  size_t size;
  int current;
  bool operator==(const Heard&) const = default;
};

// Google Test calls this to print a Heard in a failed comparison, as in "items size 4 current 2".
void PrintTo(const Heard& heard, std::ostream* out) {
  *out << (heard.change == PlaylistChange::kItems ? "items" : "current") << " size " << heard.size
       << " current " << heard.current;
}

class PlaylistOwner : public ::testing::Test {
 protected:
  // The listener subscribes after the playlist is filled, so filling it is never in heard_.
  void SetUp() override {
    ReplacePlaylist({L"a", L"b", L"c", L"d"}, 2);
    listening_ = ListenToPlaylist([this](PlaylistChange change) {
      heard_.push_back({change, PlaylistItems().size(), CurrentIndex()});
    });
  }
  // Listening stops before the playlist is emptied, so the listener that captures this fixture is
  // not called while it is being torn down, and the next test finds an empty playlist.
  void TearDown() override {
    StopListeningToPlaylist(listening_);
    ReplacePlaylist({});
  }

  int listening_ = 0;
  std::vector<Heard> heard_;
};

constexpr PlaylistChange kItems = PlaylistChange::kItems;
constexpr PlaylistChange kCurrent = PlaylistChange::kCurrent;

// From {a, b, c, d} with "c" current.
TEST_F(PlaylistOwner, EachWriterKeepsTheCurrentItemAndTellsWhatChanged) {
  // One writer applied to {a, b, c, d} with "c" current, and the items, current index and
  // notifications it must leave.
  struct Case {
    const char* what;
    std::function<void()> write;
    ItemList items;
    int current;
    std::vector<PlaylistChange> heard;  // empty: nothing changed, nobody told
  };
  const std::vector<Case> cases = {
      {"replace", [] { ReplacePlaylist({L"x", L"y"}, 1); }, {L"x", L"y"}, 1, {kItems}},
      {"replace, no current", [] { ReplacePlaylist({L"x"}); }, {L"x"}, -1, {kItems}},
      {"replace, current past the end", [] { ReplacePlaylist({L"x"}, 1); }, {L"x"}, -1, {kItems}},
      {"replace, negative current", [] { ReplacePlaylist({L"x"}, -5); }, {L"x"}, -1, {kItems}},
      {"replace with nothing", [] { ReplacePlaylist({}, 0); }, {}, -1, {kItems}},
      {"append", [] { AppendToPlaylist({L"e", L"f"}); },
       {L"a", L"b", L"c", L"d", L"e", L"f"}, 2, {kItems}},
      {"append nothing", [] { AppendToPlaylist({}); }, {L"a", L"b", L"c", L"d"}, 2, {}},
      {"insert before the current", [] { EXPECT_EQ(InsertIntoPlaylist(1, {L"x", L"y"}), 1u); },
       {L"a", L"x", L"y", L"b", L"c", L"d"}, 4, {kItems}},
      {"insert past the end", [] { EXPECT_EQ(InsertIntoPlaylist(99, {L"x"}), 4u); },
       {L"a", L"b", L"c", L"d", L"x"}, 2, {kItems}},
      {"insert nothing", [] { InsertIntoPlaylist(0, {}); }, {L"a", L"b", L"c", L"d"}, 2, {}},
      {"remove the current", [] { RemoveFromPlaylist({2}); }, {L"a", L"b", L"d"}, -1, {kItems}},
      {"remove before the current", [] { RemoveFromPlaylist({0, 1}); }, {L"c", L"d"}, 0, {kItems}},
      {"remove past the end", [] { RemoveFromPlaylist({7}); }, {L"a", L"b", L"c", L"d"}, 2, {}},
      {"move the current up", [] { EXPECT_EQ(MoveInPlaylist({2}, true), Rows{1}); },
       {L"a", L"c", L"b", L"d"}, 1, {kItems}},
      {"move past the current down", [] { EXPECT_EQ(MoveInPlaylist({1}, false), Rows{2}); },
       {L"a", L"c", L"b", L"d"}, 1, {kItems}},
      {"move the first up", [] { EXPECT_TRUE(MoveInPlaylist({0, 2}, true).empty()); },
       {L"a", L"b", L"c", L"d"}, 2, {}},
      {"move the last down", [] { EXPECT_TRUE(MoveInPlaylist({3}, false).empty()); },
       {L"a", L"b", L"c", L"d"}, 2, {}},
      {"set current", [] { SetCurrentIndex(0); }, {L"a", L"b", L"c", L"d"}, 0, {kCurrent}},
      // Playing the current item again is told too, so a view follows it anew.
      {"set the same current", [] { SetCurrentIndex(2); }, {L"a", L"b", L"c", L"d"}, 2,
       {kCurrent}},
      {"set a current past the end", [] { SetCurrentIndex(4); }, {L"a", L"b", L"c", L"d"}, -1,
       {kCurrent}},
  };
  // Every case starts from the same playlist; resetting it notifies the listener, so heard_ is
  // cleared only after the reset.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReplacePlaylist({L"a", L"b", L"c", L"d"}, 2);
    heard_.clear();
    // Taken after the reset, because the reset itself counts as an items change.
    const unsigned long changes = PlaylistChanges();
    c.write();
    EXPECT_EQ(PlaylistItems(), c.items);
    EXPECT_EQ(CurrentIndex(), c.current);
    // A null current item is compared as "(none)". For example, "insert before the current"
    // expects index 4, which is c.items[4], "c".
    EXPECT_EQ(CurrentItem() ? *CurrentItem() : L"(none)",
              c.current >= 0 ? c.items[static_cast<size_t>(c.current)] : L"(none)");
    // Told once the change is made, and only the items' changes are counted.
    std::vector<Heard> expected;
    // Each expected notification carries the case's final size and index.
    for (const PlaylistChange change : c.heard) {
      expected.push_back({change, c.items.size(), c.current});
    }
    EXPECT_EQ(heard_, expected);
    // A current-only write such as SetCurrentIndex must leave the change count unchanged, while an
    // items write adds exactly one.
    const bool itemsChanged = !c.heard.empty() && c.heard.front() == kItems;
    EXPECT_EQ(PlaylistChanges() - changes, itemsChanged ? 1u : 0u);
  }
}

TEST_F(PlaylistOwner, AListenerStoppedWhileOthersAreToldHearsNoMore) {
  std::vector<std::string> calls;
  int second = 0;
  int third = 0;
  int late = 0;
  // Stopping "second" during this round means "second" is skipped, so calls holds only "first" and
  // "third".
  const int first = ListenToPlaylist([&](PlaylistChange) {
    calls.push_back("first");
    StopListeningToPlaylist(second);  // a view closing while it is told
  });
  second = ListenToPlaylist([&](PlaylistChange) { calls.push_back("second"); });
  // Removing itself takes effect at once, and the listener it adds is not told in the round that
  // is already running.
  third = ListenToPlaylist([&](PlaylistChange) {
    calls.push_back("third");
    StopListeningToPlaylist(third);
    late = ListenToPlaylist([&](PlaylistChange) { calls.push_back("late"); });
  });
  SetCurrentIndex(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));

  calls.clear();
  // Repeating the stop, and stopping -1, must change nothing.
  StopListeningToPlaylist(first);
  StopListeningToPlaylist(first);  // twice, or an id never given, is harmless
  StopListeningToPlaylist(-1);
  // "first", "second" and "third" are all stopped by now, so only "late" hears the append.
  AppendToPlaylist({L"e"});
  EXPECT_EQ(calls, (std::vector<std::string>{"late"}));
  StopListeningToPlaylist(late);
  // The fixture's listener is still subscribed, so it heard both the current change and the
  // append.
  EXPECT_EQ(heard_.size(), 2u) << "the fixture's listener heard both changes";
}

}  // namespace
