#pragma once
// The one GET of the radio code: a directory answer (JSON, XML) or a playlist file, fetched with
// the program's HTTP client and held to the bounds of its kind. Only a 2xx answer counts; an error
// page is never read as an answer. A playlist link that turns out to be an audio stream is cut off
// at its head (by its content type) or at the playlist size cap, never read forever.
// Blocks its caller: call it on a worker thread, never on the UI thread. Any thread.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tb::online {

enum class AnswerKind { Directory, Playlist };

enum class FetchError {
  None,
  BadUrl,          // not http or https, or a redirect to another scheme
  Unreachable,     // no connection (refused, no such host, TLS failure)
  Certificate,     // the server's TLS certificate is not trusted
  TooManyRedirects,  // more redirects than the limit (a redirect loop)
  ConnectionLost,  // the connection was closed or reset before the answer ended
  TimedOut,        // connect, stall or total time-out
  HttpStatus,      // the server answered with an error status
  TooLarge,        // the body passed the cap of its kind
  NotAPlaylist,    // a playlist link answered with an audio or video stream
  Empty,           // nothing came back
  Cancelled,       // the caller gave up (its window closed, a newer search began)
  Failed,          // any other transfer failure
};

struct FetchLimits {
  int connectTimeoutMs = 10000;
  int stallTimeoutMs = 10000;
  int totalTimeoutMs = 30000;
  int64_t maxBodyBytes = int64_t(8) << 20;
  int maxRedirects = 5;
};
FetchLimits LimitsFor(AnswerKind kind);

struct FetchResult {
  std::string text;  // the body up to its first zero byte (UTF-8 as sent)
  FetchError error = FetchError::None;
  int status = 0;    // the final HTTP status, 0 when none arrived
  bool Ok() const { return error == FetchError::None; }
};

// `headers` are further request lines ("Accept: application/json"); "Accept: */*" is always
// sent first. `cancelled`, when given, ends the transfer within about 50 ms of being set.
FetchResult FetchAnswer(const std::string& url, AnswerKind kind,
                        const std::vector<std::string>& headers = {},
                        const std::atomic<bool>* cancelled = nullptr);
FetchResult FetchAnswer(const std::string& url, AnswerKind kind, const FetchLimits& limits,
                        const std::vector<std::string>& headers,
                        const std::atomic<bool>* cancelled);

// True for an http:// or https:// URL (scheme in any case) with a host and nothing in it that a
// request line or a shown text could not carry (no control character, no blank).
bool IsWebUrl(std::string_view url);

// The English key of the text spoken for a failed fetch (passed through the translation table).
// A failure that playing a stream meets too (an untrusted certificate, a redirect loop, a
// connection lost part-way) has the text playback gives it.
const char* FetchErrorText(FetchError error);

}  // namespace tb::online
