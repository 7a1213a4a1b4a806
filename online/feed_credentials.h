#pragma once
// The user name and password of a feed behind HTTP authentication. They are kept by the desktop's
// Secret Service under the feed's URL, never in the settings file, a log or an OPML export, and
// go only with the fetch of that feed (not with its chapters or episodes, nor to another host it
// redirects to). Over plain http they go only when the user agreed, which is asked on the UI thread
// before the fetch (NeedsPlainHttpConsent, feed_request.h) and kept with them.
//
// Every call waits for the Secret Service (bounded by kFeedSecretTimeout): call them on the worker
// that fetches. Credentials the Secret Service cannot keep (none runs, its store is locked or
// refuses) are kept in memory for this run only, and the user is told so; a feed that answers
// 401 has its user name and password asked for again.
#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

#include "online/feed_request.h"
#include "platform/secret/secret_store.h"

namespace tb::online {

inline constexpr std::chrono::milliseconds kFeedSecretTimeout{5000};

// `url` without the user information of its authority ("https://user:pass@host/feed" gives
// "https://host/feed"), which goes into `credentials` (percent-decoded) when there is some; so the
// password is never part of a URL that is stored, shown or exported. Other URLs come back as they
// are.
std::string TakeUserInfo(std::string_view url, FeedCredentials& credentials);

enum class KeptFor { kGood, kThisRun };
// Keeps `credentials` for `feedUrl`: in the Secret Service, or, when it cannot keep them, for
// this run only.
KeptFor KeepFeedCredentials(std::string_view feedUrl, const FeedCredentials& credentials);
// What was kept for `feedUrl` (this run's first); empty when nothing was, or the Secret Service
// did not answer.
FeedCredentials LookupFeedCredentials(std::string_view feedUrl);
// Forgets what was kept for `feedUrl`, in the Secret Service and for this run.
SecretStatus ClearFeedCredentials(std::string_view feedUrl);

// Whether a fetch failed for want of (the right) credentials: the server answered 401.
bool AsksForCredentials(const FeedDiagnostics& diagnostics);

// A subscribed feed fetched with the credentials kept for it (none when nothing is kept).
FeedResult FetchSubscribedFeed(const std::string& url, FeedDiagnostics* diagnostics,
                               const std::atomic<bool>* cancelled,
                               const FeedLimits& limits = FeedLimits());

}  // namespace tb::online
