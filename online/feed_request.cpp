#include "online/feed_request.h"

#include "app/text_utils.h"
#include "app/translation.h"
#include "online/answer_text.h"
#include "online/directory_request.h"
#include "platform/http/http_client.h"

namespace tb::online {
namespace {

bool IsPlainHttp(std::string_view url) {
  return url.size() >= 7 && (url[0] | 0x20) == 'h' && (url[1] | 0x20) == 't' &&
         (url[2] | 0x20) == 't' && (url[3] | 0x20) == 'p' && url[4] == ':';
}

// The start of `body` up to kPreviewBytes, a UTF-8 sequence never split.
std::string Preview(std::string_view body) {
  size_t end = std::min(body.size(), kPreviewBytes);
  if (end < body.size()) {
    while (end > 0 && (static_cast<unsigned char>(body[end]) & 0xC0) == 0x80) --end;
  }
  return std::string(body.substr(0, end));
}

std::string Line(const char* label, std::string_view value) {
  return WideToUtf8(Tr(label)) + std::string(value) + "\n";
}

}  // namespace

bool NeedsPlainHttpConsent(std::string_view url, const FeedCredentials& credentials) {
  return !credentials.Empty() && IsPlainHttp(url) && !credentials.plainHttpAllowed;
}

std::string FetchFeedDocument(const std::string& url, const FeedCredentials& credentials,
                              const FeedLimits& limits, FeedDiagnostics* diagnostics,
                              const std::atomic<bool>* cancelled) {
  FeedDiagnostics scratch;
  FeedDiagnostics& d = diagnostics ? *diagnostics : scratch;
  d = FeedDiagnostics();
  if (!IsWebUrl(url)) {
    d.errorText = "Unsupported URL scheme (expected http:// or https://)";
    return {};
  }
  if (NeedsPlainHttpConsent(url, credentials)) {
    d.errorText = "A user name and password are sent over https only";
    return {};
  }
  http::RequestOptions options;
  options.connectTimeoutMs = limits.connectTimeoutMs;
  options.stallTimeoutMs = limits.stallTimeoutMs;
  options.totalTimeoutMs = limits.totalTimeoutMs;
  options.userName = credentials.userName;
  options.password = credentials.password;
  options.headers.push_back("Accept: */*");
  options.headers.push_back("Cache-Control: no-cache");

  std::string body;
  bool tooLarge = false;
  bool gaveUp = false;
  http::StreamCallbacks callbacks;
  callbacks.onHead = [&](const http::Response& head) {
    d.httpStatus = head.status;
    return true;  // an error page is read too: its start goes into the report
  };
  callbacks.onBody = [&](std::string_view bytes) {
    if (static_cast<int64_t>(body.size() + bytes.size()) > limits.maxBodyBytes) {
      tooLarge = true;
      return false;
    }
    body.append(bytes);
    return true;
  };
  callbacks.keepGoing = [&] {
    gaveUp = cancelled && cancelled->load();
    return !gaveUp;
  };
  const http::Response r = http::Stream(url, options, callbacks);
  d.bytesReceived = body.size();
  // In the document's own character set, as far as the preview reaches.
  d.preview = Preview(XmlAsUtf8(std::string_view(body).substr(0, 4 * kPreviewBytes)));
  d.answeredUrl = r.effectiveUrl;
  if (!r.Ok()) {
    d.networkError = r.curlCode;
    d.errorText = r.errorText;
    return {};
  }
  if (tooLarge) {
    d.errorText = "The answer was too large";
    return {};
  }
  if (gaveUp || r.stopped) return {};
  if (d.httpStatus < 200 || d.httpStatus > 299) return {};
  return body;
}

std::wstring FormatFeedDiagnostics(std::string_view url, const FeedDiagnostics& d) {
  std::string report = WideToUtf8(Tr("Feed URL:")) + "\n" + std::string(url) + "\n\n";
  report += Line("HTTP status: ", d.httpStatus == 0 ? WideToUtf8(Tr("(not reached)"))
                                                    : std::to_string(d.httpStatus));
  const std::string errorText = d.errorText.empty() ? std::string() : WideToUtf8(Tr(d.errorText.c_str()));
  if (d.networkError != 0) {
    report += Line("Network error: ", std::to_string(d.networkError) +
                                          (errorText.empty() ? "" : " - " + errorText));
  } else if (!errorText.empty()) {
    report += Line("Error: ", errorText);
  }
  report += Line("Bytes received: ", std::to_string(d.bytesReceived));
  report += Line("<item> tags in XML: ", std::to_string(d.itemTags));
  report += Line("Episodes extracted (had audio URL + title): ", std::to_string(d.episodesExtracted));
  if (d.unreadableItems > 0) {
    report += Line("Items that could not be read: ", std::to_string(d.unreadableItems));
  }
  if (!d.preview.empty()) {
    report += "\n" + WideToUtf8(Tr("Response preview (first 400 chars):")) + "\n" + d.preview;
  }
  return Utf8ToWide(report);
}

FeedResult FetchPodcastFeed(const std::string& url, const FeedCredentials& credentials,
                            FeedDiagnostics* diagnostics, const std::atomic<bool>* cancelled,
                            const FeedLimits& limits) {
  FeedDiagnostics scratch;
  FeedDiagnostics* d = diagnostics ? diagnostics : &scratch;
  FeedResult result;
  const std::string body = FetchFeedDocument(url, credentials, limits, d, cancelled);
  if (body.empty()) return result;
  // Relative links are taken from where the feed was found, after its redirects.
  FeedDocument feed = ReadPodcastFeed(body, d->answeredUrl.empty() ? url : d->answeredUrl);
  d->itemTags = feed.itemTags;
  d->episodesExtracted = static_cast<int>(feed.episodes.size());
  d->unreadableItems = feed.unreadableItems;
  result.unreadableItems = feed.unreadableItems;
  result.channelTitle = std::move(feed.channelTitle);
  result.episodes = std::move(feed.episodes);
  return result;
}

std::vector<PodcastChapter> FetchPodcastChapters(const std::string& url,
                                                 const std::atomic<bool>* cancelled,
                                                 const FeedLimits& limits) {
  if (url.empty()) return {};
  const std::string body = FetchFeedDocument(url, FeedCredentials(), limits, nullptr, cancelled);
  return ReadPodcastChapters(body);
}

std::string PodcastSearchUrl(const std::string& base, std::wstring_view term) {
  return base + "/search?term=" + UrlEncodeQuery(term) + "&media=podcast&limit=" +
         std::to_string(kMaxSearchResults);
}

PodcastSearch SearchPodcasts(const std::string& base, std::wstring_view term,
                             const std::atomic<bool>* cancelled, const FeedLimits& limits) {
  FeedDiagnostics d;
  const std::string body =
      FetchFeedDocument(PodcastSearchUrl(base, term), FeedCredentials(), limits, &d, cancelled);
  const bool answered = d.httpStatus >= 200 && d.httpStatus <= 299 && d.networkError == 0 &&
                        d.errorText.empty();
  return {ReadPodcastSearch(body), !answered};
}

}  // namespace tb::online
