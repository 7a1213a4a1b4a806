// The fixture server of fixture_server.h: one thread accepts, one thread per connection reads a
// request and runs its handler; TLS through OpenSSL. Stopping shuts every socket down, which
// wakes any handler blocked in a read, a send or a wait, and joins the threads.
#include "fixture_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <list>
#include <set>
#include <sstream>

#include "test_support.h"

namespace tb::test {
namespace {

// Ceiling on the request head that ReadHead accepts; it is checked before each read, so a head can
// pass it by up to one 4096-byte read before the connection is dropped.
constexpr size_t kMaxRequestBytes = 16384;
// Each wait for request bytes, and each blocking TLS handshake read, gives up after this long, so
// a client that connects and sends nothing cannot hold a worker until the server stops.
constexpr int kRequestTimeoutMs = 5000;

// Header names are matched case-insensitively; the casts to unsigned char keep std::tolower
// defined for bytes above 127.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Only a trailing '\r' is stripped, because std::getline splits on '\n' and leaves the CR of each
// CRLF line at its end.
std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// The first line yields method and target through stream extraction, which skips whitespace, so
// the HTTP version and the CR after it are ignored; later lines without a colon, including the
// blank end-of-head line, are skipped.
bool ParseRequest(const std::string& head, HttpRequest* r) {
  std::istringstream in(head);
  std::string line;
  if (!std::getline(in, line)) return false;
  std::istringstream first(line);
  if (!(first >> r->method >> r->target)) return false;
  r->path = r->target.substr(0, r->target.find('?'));
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    r->headers.emplace_back(Trim(std::string_view(line).substr(0, colon)),
                            Trim(std::string_view(line).substr(colon + 1)));
  }
  return true;
}

// Codes outside this list still get a reason phrase, the word "Status", so the status line keeps
// its three parts.
std::string StatusText(int code) {
  switch (code) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    default: return "Status";
  }
}

// Every answer closes its connection, since each connection carries exactly one request; callers
// supply their own Content-Length line when one is wanted.
std::string Head(int code, const std::vector<std::string>& lines) {
  std::string h = "HTTP/1.1 " + std::to_string(code) + " " + StatusText(code) + "\r\n";
  for (const std::string& l : lines) h += l + "\r\n";
  h += "Connection: close\r\n\r\n";
  return h;
}

// Encodes three bytes into four digits and pads the tail with '='; for "ab" the loop does nothing,
// the two-byte branch takes 0x616200 and yields "YWI=".
std::string Base64(std::string_view in) {
  static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kDigits[(v >> s) & 63];
  }
  if (i + 1 == in.size()) {
    const uint32_t v = uint8_t(in[i]) << 16;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// "bytes=first-last" or "bytes=first-" against a body of `size`; false when malformed or outside.
bool ParseRange(const std::string& value, int64_t size, int64_t* first, int64_t* last) {
  // The suffix form "bytes=-N" is refused because the dash may not come first. With size 100:
  // "bytes=10-" gives 10..99, "bytes=50-200" is clamped to 50..99, and "bytes=150-" fails since
  // 150 > 99, which ServeBytes answers with 416.
  if (value.rfind("bytes=", 0) != 0) return false;
  const std::string spec = value.substr(6);
  const size_t dash = spec.find('-');
  if (dash == std::string::npos || dash == 0) return false;
  try {
    *first = std::stoll(spec.substr(0, dash));
    *last = dash + 1 < spec.size() ? std::stoll(spec.substr(dash + 1)) : size - 1;
  } catch (...) {
    return false;
  }
  *last = std::min(*last, size - 1);
  return *first >= 0 && *first <= *last;
}

}  // namespace

// Returns a pointer into this request's own header list, valid only while the request lives.
const std::string* HttpRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (EqualNoCase(n, name)) return &v;
  }
  return nullptr;
}

void Gate::Open() {
  std::lock_guard lock(mutex_);
  open_ = true;
}

// Open sends no notification, so this checks the flag every 20 ms; the wait on the connection also
// ends the loop when the server stops or the peer hangs up.
bool Gate::WaitOpen(HttpConnection& connection) {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (open_) return true;
    }
    if (!connection.Wait(std::chrono::milliseconds(20))) return false;
  }
}

// Routes and TLS settings are written before Start and afterwards only read; the rest, which the
// acceptor and worker threads share, is guarded by `mutex`.
struct FixtureServer::Impl {
  std::chrono::seconds lifetime;
  bool tls = false;
  Tls tlsFiles;
  SSL_CTX* ssl = nullptr;
  std::map<std::string, HttpHandler> routes;
  int listenFd = -1;

  mutable std::mutex mutex;
  std::condition_variable stopped;
  bool stopping = false;
  // Sockets of live connections, so stopping can shut them down and wake handlers blocked on them.
  std::set<int> openFds;
  std::vector<HttpRequest> requests;
  std::list<std::thread> workers;
  std::thread acceptor;

  bool Stopping() {
    std::lock_guard lock(mutex);
    return stopping;
  }

  // An exact route wins; otherwise prefix routes are tried in std::map order, so of "/a/" and
  // "/a/b/" the shorter, earlier one catches "/a/b/x".
  const HttpHandler* Find(const std::string& path) const {
    if (auto it = routes.find(path); it != routes.end()) return &it->second;
    for (const auto& [route, handler] : routes) {
      if (!route.empty() && route.back() == '/' && path.rfind(route, 0) == 0) return &handler;
    }
    return nullptr;
  }

  class Connection final : public HttpConnection {
   public:
    Connection(Impl* server, int fd, SSL* ssl) : server_(server), fd_(fd), ssl_(ssl) {}
    // Writes at most 64 KiB per call, since SSL_write takes an int length, and checks for a stop
    // before each chunk; MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE on plain sockets.
    bool Send(std::string_view bytes) override {
      while (!bytes.empty()) {
        if (server_->Stopping()) return false;
        const int chunk = int(std::min<size_t>(bytes.size(), 65536));
        const ssize_t n = ssl_ ? SSL_write(ssl_, bytes.data(), chunk)
                               : send(fd_, bytes.data(), size_t(chunk), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
      }
      return true;
    }
    // The predicate ends the wait as soon as Stop or the lifetime sets `stopping`; the
    // zero-timeout poll and peeked recv then detect a closed peer without consuming any bytes the
    // client sent.
    bool Wait(std::chrono::milliseconds duration) override {
      std::unique_lock lock(server_->mutex);
      server_->stopped.wait_for(lock, duration, [this] { return server_->stopping; });
      if (server_->stopping) return false;
      lock.unlock();
      // A peer that closed its end shows as readable with nothing to read.
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) {
        char c;
        if (recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return false;
      }
      return true;
    }
    // The request head, read with a time bound.
    bool ReadHead(std::string* head) {
      char buffer[4096];
      while (head->find("\r\n\r\n") == std::string::npos) {
        if (head->size() > kMaxRequestBytes) return false;
        // Bytes OpenSSL has already decrypted and buffered do not make the socket readable, so
        // polling first would stall for the full timeout.
        if (!ssl_ || SSL_pending(ssl_) == 0) {
          pollfd p{fd_, POLLIN, 0};
          if (poll(&p, 1, kRequestTimeoutMs) <= 0) return false;
        }
        const ssize_t n = ssl_ ? SSL_read(ssl_, buffer, sizeof buffer) : recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        head->append(buffer, size_t(n));
      }
      return true;
    }

   private:
    Impl* server_;
    int fd_;
    SSL* ssl_;
  };

  // Each worker runs this once for its socket; the receive timeout bounds SSL_accept, which has no
  // timeout of its own.
  void Serve(int fd) {
    SSL* session = nullptr;
    if (ssl) {
      session = SSL_new(ssl);
      timeval tv{kRequestTimeoutMs / 1000, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      // A failed handshake leaves entries on OpenSSL's error queue for this thread; clearing it
      // keeps them from showing up in later calls.
      if (!session || SSL_set_fd(session, fd) != 1 || SSL_accept(session) != 1) {
        ERR_clear_error();
        Finish(fd, session);
        return;
      }
    }
    Connection connection(this, fd, session);
    std::string head;
    HttpRequest request;
    if (connection.ReadHead(&head) && ParseRequest(head, &request)) {
      {
        // The request is recorded before its handler runs, so tests see it even when the handler
        // stalls or the client gives up.
        std::lock_guard lock(mutex);
        requests.push_back(request);
      }
      if (const HttpHandler* handler = Find(request.path)) {
        (*handler)(request, connection);
      } else {
        connection.Send(Head(404, {"Content-Length: 0"}));
      }
    }
    Finish(fd, session);
  }

  // The descriptor leaves openFds under the same lock that Stop and Accept use to shut sockets
  // down, before it is closed, so a shutdown can never reach a reused descriptor number.
  void Finish(int fd, SSL* session) {
    if (session) {
      SSL_shutdown(session);
      SSL_free(session);
    }
    std::lock_guard lock(mutex);
    openFds.erase(fd);
    shutdown(fd, SHUT_RDWR);
    close(fd);
  }

  // Polls with a 50 ms timeout so a stop or the end of the lifetime is noticed promptly; at the
  // deadline it stops the server itself, doing what Stop does under the lock.
  void Accept() {
    const auto end = std::chrono::steady_clock::now() + lifetime;
    while (!Stopping()) {
      if (std::chrono::steady_clock::now() > end) {
        std::lock_guard lock(mutex);
        stopping = true;
        for (int fd : openFds) shutdown(fd, SHUT_RDWR);
        stopped.notify_all();
        break;
      }
      pollfd p{listenFd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // `stopping` is rechecked under the lock after accept, so a socket is never registered and
      // given a worker after Stop has shut down the open ones.
      std::lock_guard lock(mutex);
      if (stopping) {
        close(fd);
        break;
      }
      openFds.insert(fd);
      workers.emplace_back([this, fd] { Serve(fd); });
    }
  }
};

FixtureServer::FixtureServer(std::chrono::seconds lifetime) : impl_(std::make_unique<Impl>()) {
  impl_->lifetime = lifetime;
}

FixtureServer::FixtureServer(Tls tls, std::chrono::seconds lifetime) : FixtureServer(lifetime) {
  impl_->tls = true;
  impl_->tlsFiles = std::move(tls);
}

// Stop joins every worker first, because their sessions were made from the SSL context freed next.
FixtureServer::~FixtureServer() {
  Stop();
  if (impl_->ssl) SSL_CTX_free(impl_->ssl);
}

// Routes are read by worker threads without the lock, which is why they must all be added before
// Start.
void FixtureServer::Route(const std::string& path, HttpHandler handler) {
  impl_->routes[path] = std::move(handler);
}

// Binding port 0 lets the kernel choose a free port, which getsockname then reports. Ignoring
// SIGPIPE covers SSL_write, which cannot pass MSG_NOSIGNAL.
bool FixtureServer::Start(std::string* why) {
  signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test program
  Impl& s = *impl_;
  if (s.tls) {
    s.ssl = SSL_CTX_new(TLS_server_method());
    if (!s.ssl || SSL_CTX_use_certificate_chain_file(s.ssl, s.tlsFiles.certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(s.ssl, s.tlsFiles.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
      if (why) *why = "the server certificate or key could not be loaded";
      return false;
    }
  }
  s.listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (s.listenFd < 0 || bind(s.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(s.listenFd, 64) != 0 ||
      getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (why) *why = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
    return false;
  }
  port_ = ntohs(address.sin_port);
  // Capturing the Impl by reference holds because it lives behind impl_ and is joined in Stop
  // before destruction.
  s.acceptor = std::thread([&s] { s.Accept(); });
  return true;
}

// Order matters: the acceptor is joined first so no worker can be added, then the workers are
// swapped out and joined without the lock, since each worker's Finish needs that lock. A second
// call finds nothing left to do.
void FixtureServer::Stop() {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    for (int fd : s.openFds) shutdown(fd, SHUT_RDWR);
    s.stopped.notify_all();
  }
  if (s.acceptor.joinable()) s.acceptor.join();
  std::list<std::thread> workers;
  {
    std::lock_guard lock(s.mutex);
    workers.swap(s.workers);
  }
  for (std::thread& t : workers) t.join();
  if (s.listenFd >= 0) {
    close(s.listenFd);
    s.listenFd = -1;
  }
}

std::string FixtureServer::Url(const std::string& path) const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpRequest> FixtureServer::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

// The body sits in a shared_ptr so every copy of the returned handler shares one buffer rather
// than copying it.
HttpHandler ServeBytes(std::string body, BytesOptions options) {
  auto shared = std::make_shared<const std::string>(std::move(body));
  return [shared, options](const HttpRequest& request, HttpConnection& connection) {
    const std::string& data = *shared;
    // Without a Range header the whole body goes out with 200; an empty body gives first 0, last
    // -1 and a zero length.
    int64_t first = 0, last = int64_t(data.size()) - 1;
    int code = 200;
    std::vector<std::string> lines = {"Content-Type: " + options.contentType, "Accept-Ranges: bytes"};
    lines.insert(lines.end(), options.extraHeaders.begin(), options.extraHeaders.end());
    if (const std::string* range = request.Header("Range")) {
      if (!ParseRange(*range, int64_t(data.size()), &first, &last)) {
        connection.Send(Head(416, {"Content-Range: bytes */" + std::to_string(data.size()),
                                   "Content-Length: 0"}));
        return;
      }
      code = 206;
      lines.push_back("Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
                      "/" + std::to_string(data.size()));
    }
    if (options.sendLength) lines.push_back("Content-Length: " + std::to_string(last - first + 1));
    if (!connection.Send(Head(code, lines))) return;
    std::string_view part = std::string_view(data).substr(size_t(first), size_t(last - first + 1));
    // Example: a 1000-byte body with pauseAfter 300 sends 300 bytes, waits at the gate, then sends
    // the other 700; pauseAfter is clamped to the part being sent.
    if (options.gate && options.pauseAfter >= 0) {
      const size_t before = std::min(part.size(), size_t(options.pauseAfter));
      if (!connection.Send(part.substr(0, before)) || !options.gate->WaitOpen(connection)) return;
      part.remove_prefix(before);
    }
    connection.Send(part);
  };
}

// Head and body go out in a single Send.
HttpHandler ServeStatus(int code, std::string body) {
  return [code, body](const HttpRequest&, HttpConnection& connection) {
    connection.Send(Head(code, {"Content-Type: text/plain",
                                "Content-Length: " + std::to_string(body.size())}) + body);
  };
}

HttpHandler RedirectTo(std::string location, int code) {
  return [code, location](const HttpRequest&, HttpConnection& connection) {
    connection.Send(Head(code, {"Location: " + location, "Content-Length: 0"}));
  };
}

// Loops until Wait reports a stop or a closed peer, so the client gets no answer, only the close
// that Finish performs.
HttpHandler Stall() {
  return [](const HttpRequest&, HttpConnection& connection) {
    while (connection.Wait(std::chrono::milliseconds(100))) {
    }
  };
}

// The expected header is built once; the comparison is exact, so user "a" with password "b" must
// send exactly "Basic YTpi".
HttpHandler RequireBasicAuth(std::string user, std::string password, HttpHandler inner) {
  const std::string expected = "Basic " + Base64(user + ":" + password);
  return [expected, inner](const HttpRequest& request, HttpConnection& connection) {
    const std::string* given = request.Header("Authorization");
    if (!given || *given != expected) {
      connection.Send(Head(401, {"WWW-Authenticate: Basic realm=\"fixture\"", "Content-Length: 0"}));
      return;
    }
    inner(request, connection);
  };
}

// Only the last path component names the file, so "/hls/seg1.ts" reads "seg1.ts" from `folder`;
// the file is read whole per request and handed to ServeBytes so ranges work.
HttpHandler ServeFolder(std::string folder) {
  return [folder](const HttpRequest& request, HttpConnection& connection) {
    const std::string name = request.path.substr(request.path.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..") {
      connection.Send(Head(404, {"Content-Length: 0"}));
      return;
    }
    std::ifstream in(folder + "/" + name, std::ios::binary);
    if (!in) {
      connection.Send(Head(404, {"Content-Length: 0"}));
      return;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string type = "application/octet-stream";
    if (name.ends_with(".m3u8")) type = "application/vnd.apple.mpegurl";
    if (name.ends_with(".ts")) type = "video/mp2t";
    ServeBytes(bytes.str(), BytesOptions(type))(request, connection);
  };
}

std::string IcyTitle(int second) {
  return "Fixture Artist - Song " + std::to_string(second);
}

HttpHandler IcyStream(IcyOptions options) {
  auto shared = std::make_shared<const IcyOptions>(std::move(options));
  return [shared](const HttpRequest& request, HttpConnection& connection) {
    const IcyOptions& o = *shared;
    // An empty audio buffer gets no answer at all; it also keeps the modulo that wraps `offset`
    // from dividing by zero.
    if (o.audio.empty()) return;
    const std::string* wants = request.Header("Icy-MetaData");
    const bool meta = wants && *wants == "1";
    // The head is built by hand instead of through Head, since it may use an ICY status line and
    // carries no Connection line.
    std::string head = o.icyStatusLine ? "ICY 200 OK\r\n" : "HTTP/1.0 200 OK\r\n";
    head += "Content-Type: audio/mpeg\r\nicy-name: " + o.name + "\r\nicy-genre: " + o.genre +
            "\r\nicy-br: " + std::to_string(o.bitrateKbps) + "\r\n";
    if (meta) head += "icy-metaint: " + std::to_string(o.metaInt) + "\r\n";
    head += "\r\n";
    if (!connection.Send(head)) return;

    const auto start = std::chrono::steady_clock::now();
    int64_t sent = 0;        // audio bytes
    size_t offset = 0;       // in o.audio
    int untilMeta = o.metaInt;
    std::string lastTitle;
    for (;;) {
      if (o.gate && sent == o.pauseAfter && !o.gate->WaitOpen(connection)) return;
      if (o.bytesPerSecond > 0 && sent >= o.burstBytes) {
        // Byte number `sent` is due (sent - burstBytes) * 1000 / bytesPerSecond ms after the
        // start: with a burst of 1000 and 16000 bytes per second, byte 9000 is due at 500 ms.
        const auto due = start + std::chrono::milliseconds((sent - o.burstBytes) * 1000 / o.bytesPerSecond);
        const auto now = std::chrono::steady_clock::now();
        if (due > now && !connection.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(due - now))) {
          return;
        }
      }
      // Chunks stop at the end of the audio, at the next metadata point and at the gate's pause
      // point, so a block lands exactly every metaInt audio bytes and `sent` hits pauseAfter
      // exactly, which the equality test above needs.
      size_t n = std::min<size_t>(o.audio.size() - offset, 1024);
      if (meta) n = std::min<size_t>(n, size_t(untilMeta));
      if (o.gate && o.pauseAfter > sent) n = std::min<size_t>(n, size_t(o.pauseAfter - sent));
      if (!connection.Send(std::string_view(o.audio).substr(offset, n))) return;
      sent += int64_t(n);
      offset = (offset + n) % o.audio.size();
      if (!meta) continue;
      untilMeta -= int(n);
      if (untilMeta > 0) continue;
      untilMeta = o.metaInt;
      const int second = int(std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - start).count());
      const std::string title = IcyTitle(second);
      std::string block;
      // Example: "Song 3" makes a 51-byte block, padded with NULs to 64, so the length byte is 4;
      // an unchanged title sends just the length byte 0.
      if (title != lastTitle) {  // like real servers: a block only when the title changes
        block = "StreamTitle='" + title + "';StreamUrl='';";
        block.resize((block.size() + 15) / 16 * 16, '\0');
        lastTitle = title;
      }
      const char length = char(block.size() / 16);
      if (!connection.Send(std::string(1, length) + block)) return;
    }
  };
}

// The port is bound but never listened on and is closed at once, so connecting to it is refused
// while no other socket takes it; 0 when binding fails.
int RefusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) close(fd);
  return port;
}

bool MakeTestCertificates(const std::string& dir, TestCertificates* out, std::string* why) {
  TestCertificates c{dir + "/ca.pem", dir + "/other-ca.pem", dir + "/server.pem", dir + "/server.key"};
  const std::string ext = dir + "/server.ext";
  WriteWholeFile(ext, "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
  const std::vector<std::vector<std::string>> steps = {
      {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
       "/CN=Tallowbrook Test CA", "-keyout", dir + "/ca.key", "-out", c.caFile},
      {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
       "/CN=Tallowbrook Other CA", "-keyout", dir + "/other-ca.key", "-out", c.otherCaFile},
      {"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
       c.keyFile, "-out", dir + "/server.csr"},
      {"openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA", c.caFile, "-CAkey",
       dir + "/ca.key", "-CAcreateserial", "-days", "2", "-extfile", ext, "-out", c.certFile},
  };
  for (const auto& step : steps) {
    std::string output;
    if (RunTool(step, &output, 60) != 0) {
      if (why) *why = "openssl failed: " + output;
      return false;
    }
  }
  *out = c;
  return true;
}

}  // namespace tb::test
