#pragma once
// The podcast code's requests: an RSS feed, a chapters file or a podcast search answer, fetched
// through the program's HTTP client and held to bounds (connect, stall and total time-outs, a body
// cap). Each fetch can fill a diagnostics record, which the Podcasts dialog turns into a report a
// user can read when a feed does not load: the status, the transfer's error (a read cut short is
// recorded, never taken for the end of the body), the bytes received and the start of the body.
// Only a 2xx answer is read as a document. Credentials go with the one fetch that is given them,
// to the URL's own host and port; over plain http only when the caller says the user agreed.
// Every function here blocks: call them on a worker thread. Any thread.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "online/podcast_formats.h"

namespace tb::online {

struct FeedDiagnostics {
  int httpStatus = 0;        // the final status, 0 when no answer arrived
  int networkError = 0;      // the transfer's CURLcode, 0 when it ran to its end
  std::string errorText;     // what went wrong, empty when nothing did
  uint64_t bytesReceived = 0;
  int itemTags = 0;          // item elements of the feed
  int episodesExtracted = 0;  // of them, the ones kept as episodes
  int unreadableItems = 0;   // of them, the ones not well-formed that gave no episode
  std::string preview;       // the first 400 bytes of the body (a UTF-8 sequence never split)
  std::string answeredUrl;   // the URL that answered, after redirects; empty when none did
};

struct FeedCredentials {
  std::string userName;
  std::string password;
  bool plainHttpAllowed = false;  // the user agreed to send them over http://
  bool Empty() const { return userName.empty() && password.empty(); }
};

struct FeedLimits {
  int connectTimeoutMs = 10000;
  int stallTimeoutMs = 15000;
  int totalTimeoutMs = 60000;
  int64_t maxBodyBytes = int64_t(32) << 20;  // a feed of several thousand episodes fits easily
};

inline constexpr size_t kPreviewBytes = 400;

// Whether the user must agree before `credentials` are sent to `url`: there are some, the URL is
// plain http (in any case), and the user has not agreed yet. Ask on the UI thread, then set
// plainHttpAllowed; a fetch without that consent sends nothing.
bool NeedsPlainHttpConsent(std::string_view url, const FeedCredentials& credentials);

// The body of a 2xx answer (empty otherwise, or when the body was cut short). `diagnostics`, when
// given, is filled also when the fetch fails. `cancelled` ends the transfer within about 50 ms.
std::string FetchFeedDocument(const std::string& url, const FeedCredentials& credentials,
                              const FeedLimits& limits, FeedDiagnostics* diagnostics,
                              const std::atomic<bool>* cancelled);

// The report of a failed feed load, one item a line (translated labels).
std::wstring FormatFeedDiagnostics(std::string_view url, const FeedDiagnostics& diagnostics);

struct FeedResult {
  std::string channelTitle;
  std::vector<PodcastEpisode> episodes;
  int unreadableItems = 0;  // items not well-formed that gave no episode
  bool Ok() const { return !episodes.empty(); }
};
FeedResult FetchPodcastFeed(const std::string& url, const FeedCredentials& credentials,
                            FeedDiagnostics* diagnostics, const std::atomic<bool>* cancelled,
                            const FeedLimits& limits = FeedLimits());

std::vector<PodcastChapter> FetchPodcastChapters(const std::string& url,
                                                 const std::atomic<bool>* cancelled,
                                                 const FeedLimits& limits = FeedLimits());

struct PodcastSearch {
  std::vector<PodcastSearchResult> results;
  bool failed = false;  // no answer, or not a 2xx one: not the same as finding nothing
};
// At most kMaxSearchResults podcasts for `term` (as the user typed it) from the search service
// at `base` (scheme, host, port).
PodcastSearch SearchPodcasts(const std::string& base, std::wstring_view term,
                             const std::atomic<bool>* cancelled,
                             const FeedLimits& limits = FeedLimits());
// The request URL of a search: base + "/search?term=" + the encoded term + the fixed options.
std::string PodcastSearchUrl(const std::string& base, std::wstring_view term);

}  // namespace tb::online
