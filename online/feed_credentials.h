#pragma once
// The user name and password of a feed behind HTTP authentication. They are kept by the desktop's
// Secret Service under the feed's URL, never in the settings file, a log or an OPML export, and
// go only with the fetch of that feed (not with its chapters or episodes, nor to another host it
// redirects to). Over plain http they go only when the user agreed, which is asked on the UI thread
// before the fetch (NeedsPlainHttpConsent, feed_request.h) and kept with them.
//
// Every call waits for the Secret Service (bounded by
// kFeedSecretTimeout): call them on the worker that fetches. Without a Secret Service nothing is
// kept, and a feed that needs a password asks for it again.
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
// password is never part of a URL that is stored, shown or exported. Other URLs come back as they are.
std::string TakeUserInfo(std::string_view url, FeedCredentials& credentials);

// Keeps `credentials` for `feedUrl` (empty ones remove what was kept).
SecretStatus StoreFeedCredentials(std::string_view feedUrl, const FeedCredentials& credentials);
// What was kept for `feedUrl`; empty when nothing was, or the Secret Service did not answer.
FeedCredentials LookupFeedCredentials(std::string_view feedUrl);
SecretStatus ClearFeedCredentials(std::string_view feedUrl);

// A subscribed feed fetched with the credentials kept for it (none when nothing is kept).
FeedResult FetchSubscribedFeed(const std::string& url, FeedDiagnostics* diagnostics,
                               const std::atomic<bool>* cancelled,
                               const FeedLimits& limits = FeedLimits());

}  // namespace tb::online
