// GET requests over libcurl under the rules of http_client.h.
//
// The stall time-out is our own rather than libcurl's low-speed check: a Stream callback may wait
// for room (a full play buffer), and that wait must not count as a silent server. The clock runs
// from the start of the transfer and restarts whenever bytes arrive or a callback returns.
//
// A transfer runs through a multi handle of its own rather than curl_easy_perform, whose wait for
// a silent server lasts up to a second before the progress callback is asked again: a Stream given
// up (Stop, another item) would hold its caller that long.
#include "platform/http/http_client.h"

#include <chrono>
#include <memory>
#include <new>

#include "platform/http/curl_binding.h"

namespace tb::http {
namespace {

using Clock = std::chrono::steady_clock;

// The longest wait for the server before the progress callback (keepGoing, the stall clock) is
// asked again.
constexpr int kPollMs = 50;

// Compares byte by byte and folds only ASCII A to Z, so "content-type" matches "Content-Type"
// while bytes outside ASCII must be equal.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Header lines arrive from libcurl with their line end still attached. Cutting both ends turns
// "Server: x\r\n" into "Server: x", and the blank line that ends a head becomes an empty view.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// substr stops at the view's end, so a line shorter than the prefix simply compares unequal.
bool IsStatusLine(std::string_view line) {
  return line.substr(0, 5) == "HTTP/" || line.substr(0, 4) == "ICY ";
}

// One transfer's state, shared with libcurl's callbacks.
struct Transfer {
  // Set only once the easy handle exists, because FillHead queries it.
  CURL* curl = nullptr;
  const RequestOptions* options = nullptr;
  const StreamCallbacks* callbacks = nullptr;  // null for Get
  Response response;
  // headDelivered makes DeliverHead act once, although OnBody calls it for every piece. The other
  // three flags record why a callback aborted the transfer, and Perform reads them afterwards to
  // replace libcurl's generic abort code.
  bool headDelivered = false;
  bool capExceeded = false;
  bool stalled = false;
  bool stopped = false;
  // Starts when the Transfer is built. Perform touches it again just before the transfer, so setup
  // time does not count toward the stall time-out.
  Clock::time_point lastActivity = Clock::now();

  void Touch() { lastActivity = Clock::now(); }

  // The final response's status, declared length and URL, read once its body begins.
  void FillHead() {
    long code = 0;
    Curl().curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    response.status = int(code);
    // libcurl gives -1 when no length was declared, and any negative value is kept as -1. A failed
    // query leaves contentLength at its default.
    curl_off_t length = -1;
    if (Curl().curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) {
      response.contentLength = length >= 0 ? int64_t(length) : -1;
    }
    const char* url = nullptr;
    if (Curl().curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) {
      response.effectiveUrl = url;
    }
  }

  // False when the caller stops the transfer at its head.
  bool DeliverHead() {
    if (headDelivered) return true;
    headDelivered = true;
    FillHead();
    // A head refused by onHead marks the transfer stopped, so Perform reports CURLE_OK with
    // `stopped` set rather than an error.
    if (callbacks && callbacks->onHead && !callbacks->onHead(response)) {
      stopped = true;
      return false;
    }
    return true;
  }
};

size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // libcurl treats the data as accepted only when the callback returns this product.
  const size_t bytes = size * count;
  t->Touch();
  const std::string_view line = Trim(std::string_view(data, bytes));
  // Any header line counts as activity for the stall clock.
  if (IsStatusLine(line)) {  // a new response begins (after a redirect or an interim answer)
    t->response.statusLine = std::string(line);
    // Clearing at each status line leaves only the last response's headers: after a 301 head and
    // then a 200 head, only the 200's lines remain.
    t->response.headers.clear();
    return bytes;
  }
  const size_t colon = line.find(':');
  // The blank line that ends a head, and a line with no name such as ":x", are skipped but still
  // reported as consumed.
  if (colon == std::string_view::npos || colon == 0) return bytes;
  try {
    t->response.headers.push_back(
        {std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1)))});
  } catch (const std::bad_alloc&) {
    // Returning a count other than `bytes` makes libcurl abort the transfer with a write error.
    return 0;
  }
  return bytes;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  t->Touch();
  if (!t->DeliverHead()) return 0;
  if (t->callbacks) {
    const bool more = !t->callbacks->onBody || t->callbacks->onBody(std::string_view(data, bytes));
    // Restarting the clock after onBody returns keeps any wait inside it, such as a full play
    // buffer, out of the stall time-out.
    t->Touch();
    if (!more) {
      // Returning 0 aborts the transfer; Perform later turns that abort into CURLE_OK because
      // `stopped` is set.
      t->stopped = true;
      return 0;
    }
    return bytes;
  }
  const int64_t cap = t->options->maxBodyBytes;
  // Counts the bytes actually received, so bodies without a declared length are caught too. With
  // the default cap of 16777216, holding 16777210 bytes and receiving 10 more gives 16777220, so
  // the transfer ends.
  if (cap >= 0 && int64_t(t->response.body.size() + bytes) > cap) {
    t->capExceeded = true;
    return 0;
  }
  try {
    t->response.body.append(data, bytes);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  // keepGoing is asked before the stall check, so a transfer given up while the server is silent
  // reports stopped rather than stalled. A non-zero return makes libcurl abort.
  if (t->callbacks && t->callbacks->keepGoing && !t->callbacks->keepGoing()) {
    t->stopped = true;
    return 1;
  }
  const int stallMs = t->options->stallTimeoutMs;
  // A limit of 0 or less disables the check; otherwise the transfer stalls once no byte or
  // callback return has touched the clock for longer than the limit.
  if (stallMs > 0 && Clock::now() - t->lastActivity > std::chrono::milliseconds(stallMs)) {
    t->stalled = true;
    return 1;
  }
  return 0;
}

// curl_easy_perform of `c`, with the progress callback asked at least every kPollMs.
CURLcode PerformPolled(CURL* c) {
  // A fresh multi handle per transfer keeps requests made on different threads apart.
  CURLM* multi = Curl().curl_multi_init();
  if (!multi) return CURLE_OUT_OF_MEMORY;
  if (Curl().curl_multi_add_handle(multi, c) != CURLM_OK) {
    Curl().curl_multi_cleanup(multi);
    return CURLE_OUT_OF_MEMORY;
  }
  CURLcode code = CURLE_OK;
  for (int running = 1; running;) {
    CURLMcode step = Curl().curl_multi_perform(multi, &running);
    // Polls only while the transfer still runs. The poll returns on socket activity or after
    // kPollMs, and the next perform then asks the progress callback again.
    if (step == CURLM_OK && running) {
      step = Curl().curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
    if (step != CURLM_OK) {
      // A failure of the multi handle has no transfer result, so it is mapped to out of memory or
      // CURLE_FAILED_INIT.
      code = step == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
      break;
    }
  }
  int queued = 0;
  // A finished handle's own result replaces CURLE_OK. If the loop broke on a multi error and no
  // DONE message is queued, the mapped code stays.
  while (CURLMsg* message = Curl().curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == c) code = message->data.result;
  }
  // The easy handle is detached before the multi handle is freed, so Perform's unique_ptr can
  // still clean it up afterwards.
  Curl().curl_multi_remove_handle(multi, c);
  Curl().curl_multi_cleanup(multi);
  return code;
}

struct CurlDeleter {
  void operator()(CURL* c) const { Curl().curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { Curl().curl_slist_free_all(l); }
};

Response Perform(const std::string& url, const RequestOptions& options,
                 const StreamCallbacks* callbacks) {
  Transfer t;
  t.options = &options;
  t.callbacks = callbacks;
  // libcurl is bound on the first request. If binding fails, the call returns at once with the
  // loader's reason as its error text and no handle is made.
  if (!BindCurl()) {
    t.response.curlCode = CURLE_FAILED_INIT;
    t.response.errorText = CurlBindError();
    return std::move(t.response);
  }
  std::unique_ptr<CURL, CurlDeleter> curl(Curl().curl_easy_init());
  if (!curl) {
    t.response.curlCode = CURLE_OUT_OF_MEMORY;
    t.response.errorText = Curl().curl_easy_strerror(CURLE_OUT_OF_MEMORY);
    return std::move(t.response);
  }
  t.curl = curl.get();
  CURL* c = curl.get();
  // libcurl writes a failed transfer's detailed message here. The buffer must live until the
  // transfer ends, and the zero fill lets Perform tell "no message" from a message.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, ListDeleter> headers;
  std::unique_ptr<curl_slist, ListDeleter> aliases;
  for (const std::string& line : options.headers) {
    // A failed append returns null and leaves the list as it was, so that header line is left out.
    if (curl_slist* next = Curl().curl_slist_append(headers.get(), line.c_str())) {
      (void)headers.release();  // curl_slist_append extended the list in place
      headers.reset(next);
    }
  }

  Curl().curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  Curl().curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  // Stops libcurl from using signals for its time-outs, which matters because requests run on any
  // thread.
  Curl().curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  const char* protocols = options.httpsOnly ? "https" : "http,https";
  // Using the same list for redirects keeps every hop to http and https, or to https alone when
  // httpsOnly is set.
  Curl().curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  Curl().curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  Curl().curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, options.maxRedirects > 0 ? 1L : 0L);
  Curl().curl_easy_setopt(c, CURLOPT_MAXREDIRS, long(options.maxRedirects));
  Curl().curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 makes libcurl check that the certificate names the host being contacted.
  Curl().curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.empty()) Curl().curl_easy_setopt(c, CURLOPT_CAINFO, options.caFile.c_str());
  Curl().curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeoutMs));
  // libcurl reads 0 here as no limit, which matches the default of 0 in RequestOptions.
  Curl().curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(options.totalTimeoutMs));
  Curl().curl_easy_setopt(c, CURLOPT_USERAGENT, options.userAgent.c_str());
  if (!options.userName.empty()) {
    Curl().curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    Curl().curl_easy_setopt(c, CURLOPT_USERNAME, options.userName.c_str());
    Curl().curl_easy_setopt(c, CURLOPT_PASSWORD, options.password.c_str());
  }
  if (!options.range.empty()) Curl().curl_easy_setopt(c, CURLOPT_RANGE, options.range.c_str());
  if (headers) Curl().curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (callbacks) {
    // Stream servers of the SHOUTcast kind answer "ICY 200 OK" instead of an HTTP status line.
    aliases.reset(Curl().curl_slist_append(nullptr, "ICY 200 OK"));
    if (aliases) Curl().curl_easy_setopt(c, CURLOPT_HTTP200ALIASES, aliases.get());
    Curl().curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  } else if (options.maxBodyBytes >= 0) {
    // Get path only: libcurl refuses a body whose declared size exceeds the cap, and OnBody's own
    // count covers bodies without a declared size.
    Curl().curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.maxBodyBytes));
  }
  Curl().curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeaderLine);
  // All three callbacks receive &t, which stays on this stack frame for the whole transfer.
  Curl().curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  Curl().curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  Curl().curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // Unless NOPROGRESS is switched off, libcurl never calls OnProgress, and then neither keepGoing
  // nor the stall check would run.
  Curl().curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  Curl().curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  Curl().curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  // Starts the stall clock at the moment the transfer begins.
  t.Touch();
  CURLcode code = PerformPolled(c);
  Response& r = t.response;
  if (code == CURLE_OK) {
    if (!t.headDelivered) t.DeliverHead();  // a response without a body
  } else {
    // After a failure the head is read without calling onHead, so the status and URL that were
    // reached are still reported.
    t.FillHead();
  }
  long osErrno = 0;
  Curl().curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osErrno);
  r.osErrno = int(osErrno);
  // An abort by a callback leaves libcurl's code at an abort or write error. The flags, checked in
  // this order, replace that code: a stop gives CURLE_OK, a stall gives CURLE_OPERATION_TIMEDOUT,
  // and a cap hit gives CURLE_FILESIZE_EXCEEDED.
  if (t.stopped) {
    r.stopped = true;
    code = CURLE_OK;
  } else if (t.stalled) {
    code = CURLE_OPERATION_TIMEDOUT;
    r.errorText = "No data received for " + std::to_string(options.stallTimeoutMs) + " ms";
  } else if (t.capExceeded) {
    code = CURLE_FILESIZE_EXCEEDED;
    r.errorText = "The response is larger than " + std::to_string(options.maxBodyBytes) + " bytes";
  } else if (code != CURLE_OK) {
    // Uses libcurl's detailed message when it wrote one, and otherwise its generic text for the
    // code.
    r.errorText = errorBuffer[0] ? errorBuffer : Curl().curl_easy_strerror(code);
  }
  r.curlCode = int(code);
  // A failed request never returns a partial body.
  if (code != CURLE_OK) r.body.clear();
  return std::move(r);
}

}  // namespace

// A linear scan where the first header of that name wins, so a repeated header yields its first
// value.
const std::string* Response::Find(std::string_view name) const {
  for (const Header& h : headers) {
    if (EqualNoCase(h.name, name)) return &h.value;
  }
  return nullptr;
}

Response Get(const std::string& url, const RequestOptions& options) {
  return Perform(url, options, nullptr);
}

Response Stream(const std::string& url, const RequestOptions& options,
                const StreamCallbacks& callbacks) {
  return Perform(url, options, &callbacks);
}

std::string ResolveUrl(std::string_view base, std::string_view reference) {
  // Even URL parsing goes through libcurl's URL API, so it needs the binding; when binding fails
  // the result is empty.
  if (!BindCurl()) return {};
  const CurlApi& curl = Curl();
  CURLU* url = curl.curl_url();
  if (url == nullptr) return {};
  std::string resolved;
  // NON_SUPPORT_SCHEME lets URLs of schemes this libcurl build cannot fetch still be parsed.
  // URLENCODE percent-encodes spaces and bytes outside ASCII.
  const unsigned flags = CURLU_URLENCODE | CURLU_NON_SUPPORT_SCHEME;
  char* text = nullptr;
  if (curl.curl_url_set(url, CURLUPART_URL, std::string(base).c_str(), flags) == CURLUE_OK &&
      curl.curl_url_set(url, CURLUPART_URL, std::string(reference).c_str(), flags) == CURLUE_OK &&
      curl.curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK) {
    resolved = text;
  }
  // libcurl allocated the text, so curl_free releases it whichever step failed.
  if (text != nullptr) curl.curl_free(text);
  curl.curl_url_cleanup(url);
  return resolved;
}

namespace {

// -1 marks a character that is no hex digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string PercentDecoded(std::string_view part) {
  std::string out;
  // The result is never longer than the input, so one reservation is enough.
  out.reserve(part.size());
  for (size_t i = 0; i < part.size(); ++i) {
    // Both digits are checked before anything is consumed: "a%20b" gives "a b", while "100%" and
    // "%zz" stay as they are.
    if (part[i] == '%' && i + 2 < part.size() && HexValue(part[i + 1]) >= 0 &&
        HexValue(part[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(part[i + 1]) * 16 + HexValue(part[i + 2]));
      i += 2;
    } else {
      out += part[i];
    }
  }
  return out;
}

}  // namespace tb::http
