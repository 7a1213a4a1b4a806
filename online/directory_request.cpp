/*
 * Fetches a directory answer or a playlist over HTTP as text, within limits on size, time and
 * redirects. FetchAnswer checks the address with IsWebUrl, copies the limits into the request
 * options, and streams the reply through three callbacks that share result and body by reference.
 * The head callback rejects error statuses, streams served where a playlist was asked for, and
 * bodies declared too large. The body callback caps growth, and keepGoing honours cancellation.
 * Any other transfer failure is classified the way a stream's would be, so FetchErrorText can
 * reuse those messages.
 */
#include "online/directory_request.h"

#include <cctype>
#include <string_view>

#include "platform/audio/url_source.h"
#include "platform/http/http_client.h"
#include "playback/media_open.h"

namespace tb::online {
namespace {

// Compared with the response's curlCode when the audio classification names no specific kind.
constexpr int kCurlCouldntConnect = 7;

std::string Lower(std::string_view text) {
  std::string out(text);
  // The unsigned char cast keeps std::tolower defined for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A playlist link whose server answers with media is a stream, not a playlist. The types that
// playlists are served with count as playlists even under audio/ and video/.
bool IsStreamType(const std::string* contentType) {
  // A missing Content-Type does not count as a stream, so the playlist is read.
  if (!contentType) return false;
  std::string type = Lower(*contentType);
  // Parameters after ';' and trailing blanks are cut off. "Audio/MPEG; charset=x" becomes
  // "audio/mpeg", a stream, while "audio/x-mpegurl" is on the list and is not.
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  static const char* const kPlaylistTypes[] = {
      "audio/x-mpegurl", "audio/mpegurl", "application/x-mpegurl", "application/vnd.apple.mpegurl",
      "audio/x-scpls", "application/pls+xml", "audio/scpls", "video/x-ms-asf", "audio/x-ms-wax",
      "video/x-ms-wvx", "audio/x-ms-asx", "video/x-ms-asx"};
  for (const char* playlist : kPlaylistTypes) {
    if (type == playlist) return false;
  }
  return StartsWith(type, "audio/") || StartsWith(type, "video/") || type == "application/ogg";
}

// A failed transfer classified as a stream's would be, so both say the same.
FetchError ErrorOfTransfer(const http::Response& r) {
  using tb::audio::Error;
  switch (tb::audio::UrlTransferError(r)) {
    case Error::Redirect:
      return FetchError::BadUrl;
    case Error::NoNet:
    case Error::Ssl:
      return FetchError::Unreachable;
    case Error::Certificate:
      return FetchError::Certificate;
    case Error::TooManyRedirects:
      return FetchError::TooManyRedirects;
    case Error::ConnectionLost:
      return FetchError::ConnectionLost;
    case Error::Timeout:
      return FetchError::TimedOut;
    default:
      // Unclassified failures split on that code: a failed connect reads as unreachable, anything
      // else as failed.
      return r.curlCode == kCurlCouldntConnect ? FetchError::Unreachable : FetchError::Failed;
  }
}

const char* StreamErrorText(tb::audio::Error error) { return UrlErrorText(static_cast<int>(error)); }

}  // namespace

FetchLimits LimitsFor(AnswerKind kind) {
  FetchLimits limits;
  if (kind == AnswerKind::Playlist) {
    limits.totalTimeoutMs = 15000;
    // 256 << 10 is 262144 bytes; other kinds keep the FetchLimits defaults.
    limits.maxBodyBytes = 256 << 10;  // a playlist of a few hundred entries; a stream passes it fast
  }
  return limits;
}

bool IsWebUrl(std::string_view url) {
  const std::string lower = Lower(url.substr(0, 8));
  size_t host = 0;
  if (StartsWith(lower, "http://")) {
    host = 7;
  } else if (StartsWith(lower, "https://")) {
    host = 8;
  } else {
    return false;
  }
  if (host >= url.size() || url[host] == '/' || url[host] == '?' || url[host] == '#') return false;
  for (const unsigned char c : url) {
    // Spaces, control bytes and DEL anywhere refuse the address; bytes from 0x80 up pass.
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

FetchResult FetchAnswer(const std::string& url, AnswerKind kind,
                        const std::vector<std::string>& headers,
                        const std::atomic<bool>* cancelled) {
  return FetchAnswer(url, kind, LimitsFor(kind), headers, cancelled);
}

FetchResult FetchAnswer(const std::string& url, AnswerKind kind, const FetchLimits& limits,
                        const std::vector<std::string>& headers,
                        const std::atomic<bool>* cancelled) {
  FetchResult result;
  if (!IsWebUrl(url)) {
    result.error = FetchError::BadUrl;
    return result;
  }
  http::RequestOptions options;
  options.connectTimeoutMs = limits.connectTimeoutMs;
  options.stallTimeoutMs = limits.stallTimeoutMs;
  options.totalTimeoutMs = limits.totalTimeoutMs;
  options.maxRedirects = limits.maxRedirects;
  // Accept goes first, and the caller's headers follow it.
  options.headers.push_back("Accept: */*");
  options.headers.insert(options.headers.end(), headers.begin(), headers.end());

  std::string body;
  http::StreamCallbacks callbacks;
  // Returning false stops the transfer. The checks run in order with the status first, so a 404
  // that also declares a huge length reports HttpStatus.
  callbacks.onHead = [&](const http::Response& head) {
    result.status = head.status;
    if (head.status < 200 || head.status > 299) {
      result.error = FetchError::HttpStatus;
    } else if (kind == AnswerKind::Playlist && IsStreamType(head.Find("content-type"))) {
      result.error = FetchError::NotAPlaylist;
    } else if (head.contentLength > limits.maxBodyBytes) {
      result.error = FetchError::TooLarge;
    }
    return result.error == FetchError::None;
  };
  callbacks.onBody = [&](std::string_view bytes) {
    // The size is checked before appending, so body never grows past maxBodyBytes. With a limit of
    // 262144, a chunk that would bring it to 262145 stops the transfer.
    if (static_cast<int64_t>(body.size() + bytes.size()) > limits.maxBodyBytes) {
      result.error = FetchError::TooLarge;
      return false;
    }
    body.append(bytes);
    return true;
  };
  callbacks.keepGoing = [&] {
    // cancelled may be null, in which case the fetch is never cancelled.
    if (cancelled && cancelled->load()) {
      result.error = FetchError::Cancelled;
      return false;
    }
    return true;
  };
  const http::Response r = http::Stream(url, options, callbacks);
  // An error a callback recorded is returned ahead of whatever the transfer reports.
  if (result.error != FetchError::None) return result;
  if (!r.Ok()) {
    result.error = ErrorOfTransfer(r);
    return result;
  }
  if (r.stopped) {  // a callback stopped it without saying why: cannot happen, but never read on
    result.error = FetchError::Failed;
    return result;
  }
  // The text stops at the first NUL byte, so "abc\0def" gives "abc", and a body that starts with
  // NUL counts as Empty.
  result.text = body.substr(0, body.find('\0'));
  if (result.text.empty()) result.error = FetchError::Empty;
  return result;
}

const char* FetchErrorText(FetchError error) {
  switch (error) {
    // None and Cancelled give an empty text, leaving nothing to show.
    case FetchError::None:
      return "";
    case FetchError::BadUrl:
      return "The address is not a web address";
    case FetchError::Unreachable:
      return "Could not connect to the server";
    case FetchError::Certificate:
      // The certificate, redirect and lost-connection texts come from the stream errors, so both
      // paths word them alike.
      return StreamErrorText(tb::audio::Error::Certificate);
    case FetchError::TooManyRedirects:
      return StreamErrorText(tb::audio::Error::TooManyRedirects);
    case FetchError::ConnectionLost:
      return StreamErrorText(tb::audio::Error::ConnectionLost);
    case FetchError::TimedOut:
      return "The server did not answer in time";
    case FetchError::HttpStatus:
      return "The server answered with an error";
    case FetchError::TooLarge:
      return "The answer was too large";
    case FetchError::NotAPlaylist:
      return "The link is a stream, not a playlist";
    case FetchError::Empty:
      return "The server sent nothing";
    case FetchError::Cancelled:
      return "";
    case FetchError::Failed:
      return "The request failed";
  }
  return "The request failed";
}

}  // namespace tb::online
