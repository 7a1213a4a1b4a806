#pragma once
// The program's one HTTP client, over libcurl. Every request is held to the same rules: http and
// https only, also for every redirect; a redirect limit; connect, stall and total time-outs; a cap
// on the body; TLS verification always on (a test may add its own CA bundle); the port of the URL
// as written. Credentials go to the host and port of the URL only, never to a redirect target
// elsewhere.
//
// Offers:
//  - Get: a synchronous GET that returns the final response whole;
//  - Stream: a synchronous GET that hands the final response's head and then its body, piece by
//    piece, to the caller's callbacks (network audio streams, downloads), until the body ends, a
//    callback says stop, or a time-out or error ends it;
//  - ResolveUrl: a reference found in a document (a relative link) made absolute; PercentDecoded:
//    the %-escapes of a part of a URL decoded.
// Both may be called from any thread; each call uses a handle of its own.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tb::http {

// The user agent of every request unless the caller gives another.
inline constexpr const char* kUserAgent = "Tallowbrook/1.0";

struct RequestOptions {
  int connectTimeoutMs = 15000;  // to reach the server and finish the TLS handshake
  int stallTimeoutMs = 30000;    // the longest wait for the next byte (0: no limit)
  int totalTimeoutMs = 0;        // the whole transfer (0: no limit)
  int64_t maxBodyBytes = int64_t(16) << 20;  // Get only: a larger body fails the request
  int maxRedirects = 5;          // 0 refuses every redirect
  std::string userAgent = kUserAgent;
  std::string userName;          // basic authentication when not empty
  std::string password;
  std::string caFile;            // a PEM bundle trusted besides the system's certificate folder
  bool httpsOnly = false;        // refuse plain http, also as a redirect's target
  std::string range;             // "first-last" byte range (Range: bytes=first-last), empty: all
  std::vector<std::string> headers;  // further request header lines, "Name: value"
};

struct Header {
  std::string name;   // as the server wrote it
  std::string value;  // leading and trailing blanks removed
};

struct Response {
  int status = 0;               // the final response's status, 0 when none arrived
  std::string statusLine;       // its first line, without the line end ("HTTP/1.1 200 OK")
  std::vector<Header> headers;  // its header lines, in order
  std::string body;             // Get only
  std::string effectiveUrl;     // the URL that answered, after redirects
  int64_t contentLength = -1;   // the final response's declared body length, -1 when none

  // CURLcode of the transfer: 0 (CURLE_OK) when it ran to its end. A time-out is
  // CURLE_OPERATION_TIMEDOUT (28), a body over the cap CURLE_FILESIZE_EXCEEDED (63), a redirect to
  // another scheme CURLE_UNSUPPORTED_PROTOCOL (1), too many redirects CURLE_TOO_MANY_REDIRECTS (47).
  // A Stream that its callbacks stopped reports CURLE_OK with `stopped` set.
  int curlCode = 0;
  int osErrno = 0;        // the system error of a failed connect, 0 when none
  std::string errorText;  // empty when curlCode is 0
  bool stopped = false;   // Stream: a callback ended the transfer

  bool Ok() const { return curlCode == 0; }
  // The value of the first header of that name (compared without regard to case), or nullptr.
  const std::string* Find(std::string_view name) const;
};

Response Get(const std::string& url, const RequestOptions& options);

struct StreamCallbacks {
  // The final response's status line and headers (body empty), once, before its first body byte
  // (or at the end when there is no body). False stops the transfer.
  std::function<bool(const Response& head)> onHead;
  // The next piece of the body. It may wait (the stall time-out does not run meanwhile); false
  // stops the transfer.
  std::function<bool(std::string_view bytes)> onBody;
  // Asked often, also while nothing arrives (at least about every 50 ms, so a transfer given up
  // ends at once); false stops.
  std::function<bool()> keepGoing;
};

// The body is given to the callbacks, never kept (maxBodyBytes does not apply).
Response Stream(const std::string& url, const RequestOptions& options,
                const StreamCallbacks& callbacks);

// `reference` taken relative to `base` as a browser takes a link (RFC 3986: "a.mp3",
// "../a.mp3", "/a.mp3", "//host/a.mp3", or a whole URL, which stands as it is), spaces and
// bytes outside ASCII percent-encoded. Empty when either cannot be read as a URL.
std::string ResolveUrl(std::string_view base, std::string_view reference);

// `part` with each %XX escape decoded to its byte; a '%' not followed by two hex digits stays.
std::string PercentDecoded(std::string_view part);

}  // namespace tb::http
