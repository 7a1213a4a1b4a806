#pragma once
// What the Podcasts dialog does with subscriptions and episodes, apart from its windows: the line
// an episode shows in the episode list, the OPML document of the subscriptions and its export
// (written whole, then read back before it counts as done), an OPML import's entries named from
// their feeds on a worker within a time bound, and moving a subscription a place with its order
// stored. Texts are UTF-8 unless wide (the store's). Any thread unless told.
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "library/store/database.h"
#include "online/feed_request.h"
#include "online/podcast_formats.h"

namespace tb::online {

// The longest summary of a description that an episode line carries, in characters.
inline constexpr size_t kMaxSummaryChars = 150;

// The title, then " (03 Jan 2024)" when the publication date reads "Wed, 03 Jan 2024 ...", then
// " - " and the description's first words (its text without tags, at most kMaxSummaryChars
// characters, a cut ending in "...").
std::string EpisodeLine(const PodcastEpisode& episode);

// The subscriptions in list order as an OPML 2.0 document: a UTF-8 byte-order mark, one outline
// per subscription, lines ended by a line feed.
std::string PodcastOpmlText(const std::vector<PodcastSubscription>& subscriptions);

// Writes PodcastOpmlText to `path` (UTF-8 bytes) under a temporary name renamed over it, then
// reads the file back: true only when it holds exactly the document. A failed write leaves any
// file that stood there as it was.
bool ExportPodcastOpml(const std::string& path,
                       const std::vector<PodcastSubscription>& subscriptions);

// Swaps the subscriptions at `from` and `to` and stores the new order; on failure the list is as
// it was. UI thread (the store's).
bool MoveSubscription(std::vector<PodcastSubscription>& subscriptions, int from, int to);

struct OpmlImportLimits {
  // Each feed read for its name; a name is never worth a long wait.
  FeedLimits perFeed{5000, 10000, 20000, int64_t(32) << 20};
  // The whole import: the names still missing then are left to `unknownName`.
  std::chrono::milliseconds whole{std::chrono::minutes(2)};
};

struct OpmlImportPlan {
  std::vector<PodcastSubscription> subscriptions;  // in file order, every one named
  // A user name and password an entry's address carried ("https://user:pass@host/feed"): taken
  // out of the address, so they never reach the database or an export, and kept for the feed
  // by StoreOpmlImport.
  std::vector<std::pair<std::string, FeedCredentials>> credentials;
  bool cancelled = false;  // nothing is to be stored then
};

// How many entries have no name of their own.
int UnnamedEntries(const std::vector<OpmlEntry>& entries);

// The entries as subscriptions. One without a name takes its feed's channel title, fetched
// within the limits, else `unknownName`. `progress` (done, total) is called after each feed read,
// on the calling thread. `cancelled` stops it within about 50 ms, with `cancelled` set in the
// plan. Blocks: run it on a worker thread.
OpmlImportPlan PlanOpmlImport(const std::vector<OpmlEntry>& entries, const std::wstring& unknownName,
                              const OpmlImportLimits& limits,
                              const std::function<void(int done, int total)>& progress,
                              const std::atomic<bool>* cancelled);

// On the store's writer: adds the plan's subscriptions (AddPodcastSubscriptions) and returns the
// number added. The credentials its entries carried are then kept for their feeds, in the
// desktop's keyring where it can, on a job of their own: a Secret Service slow to answer never
// holds up the writer.
int32_t StoreOpmlImport(OpmlImportPlan plan);

}  // namespace tb::online
