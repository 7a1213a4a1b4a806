#include "online/feed_credentials.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

#include "platform/http/http_client.h"

namespace tb::online {
namespace {

std::string SecretName(std::string_view feedUrl) { return "podcast-feed " + std::string(feedUrl); }

// The credentials the Secret Service could not keep, by feed URL, until the program ends.
std::mutex g_thisRunLock;
std::map<std::string, FeedCredentials, std::less<>> g_keptThisRun;

void KeepThisRun(std::string_view feedUrl, const FeedCredentials& credentials) {
  std::lock_guard<std::mutex> guard(g_thisRunLock);
  if (credentials.Empty()) {
    if (const auto it = g_keptThisRun.find(feedUrl); it != g_keptThisRun.end()) {
      g_keptThisRun.erase(it);
    }
  } else {
    g_keptThisRun.insert_or_assign(std::string(feedUrl), credentials);
  }
}

// The consent, the user name's length, the user name, then the password: "1 4:userpass". A
// secret is one text; a length keeps any character of either part.
std::string Encode(const FeedCredentials& c) {
  return std::string(c.plainHttpAllowed ? "1 " : "0 ") + std::to_string(c.userName.size()) + ":" +
         c.userName + c.password;
}

FeedCredentials Decode(std::string_view s) {
  FeedCredentials c;
  if (s.size() < 4 || (s[0] != '0' && s[0] != '1') || s[1] != ' ') return c;
  size_t nameLength = 0;
  const auto [end, error] = std::from_chars(s.data() + 2, s.data() + s.size(), nameLength);
  if (error != std::errc() || end == s.data() + s.size() || *end != ':') return c;
  const std::string_view rest = s.substr(static_cast<size_t>(end + 1 - s.data()));
  if (nameLength > rest.size()) return c;
  c.userName = rest.substr(0, nameLength);
  c.password = rest.substr(nameLength);
  c.plainHttpAllowed = s[0] == '1';
  return c;
}

}  // namespace

std::string TakeUserInfo(std::string_view url, FeedCredentials& credentials) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const size_t start = scheme + 3;
  const size_t authorityEnd = std::min(url.find_first_of("/?#", start), url.size());
  const size_t at = url.substr(0, authorityEnd).rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(url);
  const std::string_view userInfo = url.substr(start, at - start);
  const size_t colon = userInfo.find(':');
  credentials.userName = http::PercentDecoded(userInfo.substr(0, colon));
  credentials.password = colon == std::string_view::npos
                             ? std::string()
                             : http::PercentDecoded(userInfo.substr(colon + 1));
  return std::string(url.substr(0, start)) + std::string(url.substr(at + 1));
}

KeptFor KeepFeedCredentials(std::string_view feedUrl, const FeedCredentials& credentials) {
  if (credentials.Empty()) {
    ClearFeedCredentials(feedUrl);
    return KeptFor::kGood;
  }
  const SecretStatus stored =
      StoreSecret(SecretName(feedUrl), "Tallowbrook podcast feed " + std::string(feedUrl),
                  Encode(credentials), kFeedSecretTimeout);
  // What this run was given replaces what it kept before, either way.
  KeepThisRun(feedUrl, stored == SecretStatus::kOk ? FeedCredentials() : credentials);
  return stored == SecretStatus::kOk ? KeptFor::kGood : KeptFor::kThisRun;
}

FeedCredentials LookupFeedCredentials(std::string_view feedUrl) {
  {
    std::lock_guard<std::mutex> guard(g_thisRunLock);
    if (const auto it = g_keptThisRun.find(feedUrl); it != g_keptThisRun.end()) return it->second;
  }
  const SecretLookup found = LookupSecret(SecretName(feedUrl), kFeedSecretTimeout);
  return found.status == SecretStatus::kOk ? Decode(found.value) : FeedCredentials();
}

SecretStatus ClearFeedCredentials(std::string_view feedUrl) {
  KeepThisRun(feedUrl, FeedCredentials());
  return ClearSecret(SecretName(feedUrl), kFeedSecretTimeout);
}

bool AsksForCredentials(const FeedDiagnostics& diagnostics) {
  return diagnostics.httpStatus == 401;
}

FeedResult FetchSubscribedFeed(const std::string& url, FeedDiagnostics* diagnostics,
                               const std::atomic<bool>* cancelled, const FeedLimits& limits) {
  return FetchPodcastFeed(url, LookupFeedCredentials(url), diagnostics, cancelled, limits);
}

}  // namespace tb::online
