// The playlist's state and its writers, each ending in the notice of what it changed.
#include "playback/playlist.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "app/text_utils.h"

namespace {

ItemList g_items;
// Keyed by the item's text, so equal items share one title; a title stays for the run even after
// its item leaves the list.
std::map<std::wstring, std::wstring> g_titles;  // by item
// -1 when no item is current; a writer that gets an index naming no item also stores -1.
int g_current = -1;
// Raised only by kItems notices, never by SetCurrentIndex.
unsigned long g_changes = 0;

struct Listener {
  int id;
  PlaylistListener call;
};
std::vector<Listener> g_listeners;
// Ids start at 1 and are never reused, so a stale id can't stop a listener added later.
int g_lastListenerId = 0;

// Each listener of the moment is told, unless an earlier one stopped it meanwhile; one that starts
// listening while the others are told hears of the next change.
void Tell(PlaylistChange change) {
  if (change == PlaylistChange::kItems) ++g_changes;
  // The ids are copied first: a listener may start or stop listening, which grows or erases
  // g_listeners and would break a loop over it.
  std::vector<int> ids;
  ids.reserve(g_listeners.size());
  for (const Listener& listener : g_listeners) ids.push_back(listener.id);
  for (const int id : ids) {
    const auto found = std::ranges::find(g_listeners, id, &Listener::id);
    if (found == g_listeners.end()) continue;
    // A copy, because erasing the entry would destroy the function while it runs.
    const PlaylistListener call = found->call;  // the listener may stop, and so be erased
    call(change);
  }
}

}  // namespace

const ItemList& PlaylistItems() { return g_items; }

int CurrentIndex() { return g_current; }

bool IsPlaylistIndex(int index) {
  return index >= 0 && index < static_cast<int>(g_items.size());
}

const std::wstring* CurrentItem() {
  return IsPlaylistIndex(g_current) ? &g_items[static_cast<size_t>(g_current)] : nullptr;
}

unsigned long PlaylistChanges() { return g_changes; }

void ReplacePlaylist(ItemList items, int current) {
  g_items = std::move(items);
  // An index past the new list becomes -1; for example, two items with `current` 5 leave none
  // current.
  g_current = IsPlaylistIndex(current) ? current : -1;
  Tell(PlaylistChange::kItems);
}

void AppendToPlaylist(ItemList items) {
  // Nothing added means no notice and no change counted.
  if (items.empty()) return;
  g_items.insert(g_items.end(), std::make_move_iterator(items.begin()),
                 std::make_move_iterator(items.end()));
  Tell(PlaylistChange::kItems);
}

size_t InsertIntoPlaylist(size_t at, ItemList items) {
  // Emptiness is read before `items` is moved away.
  const bool none = items.empty();
  const size_t first = InsertItems(g_items, g_current, at, std::move(items));
  if (!none) Tell(PlaylistChange::kItems);
  return first;
}

void RemoveFromPlaylist(const Rows& rows) {
  const size_t before = g_items.size();
  RemoveItems(g_items, g_current, rows);
  // The size tells whether anything went: rows that all lie past the end remove nothing and tell
  // nothing.
  if (g_items.size() != before) Tell(PlaylistChange::kItems);
}

Rows MoveInPlaylist(const Rows& rows, bool up) {
  Rows moved = up ? MoveItemsUp(g_items, g_current, rows) : MoveItemsDown(g_items, g_current, rows);
  if (!moved.empty()) Tell(PlaylistChange::kItems);
  return moved;
}

void SetCurrentIndex(int index) {
  g_current = IsPlaylistIndex(index) ? index : -1;
  Tell(PlaylistChange::kCurrent);
}

int ListenToPlaylist(PlaylistListener listener) {
  g_listeners.push_back({++g_lastListenerId, std::move(listener)});
  return g_lastListenerId;
}

void StopListeningToPlaylist(int id) {
  std::erase_if(g_listeners, [id](const Listener& listener) { return listener.id == id; });
}

void SetItemTitle(const std::wstring& item, std::wstring title) {
  // An empty title is never stored, so ItemShownName keeps using the file name.
  if (!title.empty()) g_titles[item] = std::move(title);
}

std::wstring ItemShownName(const std::wstring& item) {
  const auto known = g_titles.find(item);
  return known != g_titles.end() ? known->second : FileNameFromPath(item);
}
