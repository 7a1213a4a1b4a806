#pragma once
// A small HTTP and HTTPS server for network tests, on 127.0.0.1 only, on a port the system picks.
// Each connection carries one request and is answered by the handler of its path; the server
// stops when destroyed, when Stop is called, or by itself after its lifetime, so a test that goes
// wrong never leaves it running. Requests are recorded for the tests to inspect.
//
// Handlers offered: bytes with Range support (optionally held at a gate part-way), a status
// answer, a redirect, a server that accepts and then says nothing, an endless ICY stream with
// metadata whose title changes every second, basic authentication in front of another handler,
// and a folder of files (an HLS playlist and its segments).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tb::test {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // without the query
  std::vector<std::pair<std::string, std::string>> headers;
  // The first header of that name, compared without regard to case; nullptr when absent.
  const std::string* Header(std::string_view name) const;
};

class HttpConnection {
 public:
  virtual ~HttpConnection() = default;
  // Sends all of `bytes`; false once the peer is gone or the server stops.
  virtual bool Send(std::string_view bytes) = 0;
  // Waits up to `duration`; false when the server stops meanwhile.
  virtual bool Wait(std::chrono::milliseconds duration) = 0;
};

using HttpHandler = std::function<void(const HttpRequest&, HttpConnection&)>;

// Holds a handler part-way until the test opens it (or the server stops).
class Gate {
 public:
  void Open();
  // Waits until opened; false when the connection or the server went away first.
  bool WaitOpen(HttpConnection& connection);

 private:
  std::mutex mutex_;
  bool open_ = false;
};

class FixtureServer {
 public:
  struct Tls {
    std::string certFile;  // PEM server certificate (chain)
    std::string keyFile;   // PEM private key
  };
  // Plain HTTP, or HTTPS with `tls`. The server stops by itself after `lifetime`.
  explicit FixtureServer(std::chrono::seconds lifetime = std::chrono::seconds(120));
  FixtureServer(Tls tls, std::chrono::seconds lifetime = std::chrono::seconds(120));
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  // Routes match the path exactly, or, for a route ending in "/", every path below it.
  // Unrouted paths answer 404. Add routes before Start.
  void Route(const std::string& path, HttpHandler handler);
  bool Start(std::string* why);
  void Stop();

  int Port() const { return port_; }
  // "http://127.0.0.1:port" + path (https for a TLS server).
  std::string Url(const std::string& path) const;
  // Every request received so far, in arrival order.
  std::vector<HttpRequest> Requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// Handlers.
struct BytesOptions {
  explicit BytesOptions(std::string type = "application/octet-stream", bool length = true)
      : contentType(std::move(type)), sendLength(length) {}
  std::string contentType;
  bool sendLength;                      // false: no Content-Length, the body ends at the close
  int64_t pauseAfter = -1;              // with `gate`: body bytes sent before waiting at it
  std::shared_ptr<Gate> gate;
  std::vector<std::string> extraHeaders;  // "Name: value" lines
};
// `body` with Range requests answered by 206 and the part (416 when outside the body).
HttpHandler ServeBytes(std::string body, BytesOptions options = BytesOptions());
HttpHandler ServeStatus(int code, std::string body = {});
HttpHandler RedirectTo(std::string location, int code = 302);
// Accepts, reads the request and never answers.
HttpHandler Stall();
// Answers 401 unless the request carries these basic-authentication credentials.
HttpHandler RequireBasicAuth(std::string user, std::string password, HttpHandler inner);
// Files of `folder` by name below the route (no sub-folders); 404 for anything else.
HttpHandler ServeFolder(std::string folder);

struct IcyOptions {
  std::string audio;              // MP3 frames, sent again and again
  int metaInt = 8192;             // audio bytes between metadata blocks
  int bytesPerSecond = 0;         // pacing after the burst; 0 sends as fast as the client reads
  int64_t burstBytes = 0;         // audio bytes sent at once before pacing begins
  int64_t pauseAfter = -1;        // with `gate`: audio bytes sent before waiting at it
  std::shared_ptr<Gate> gate;
  bool icyStatusLine = false;     // "ICY 200 OK" instead of "HTTP/1.0 200 OK"
  std::string name = "Fixture Radio";
  std::string genre = "Test";
  int bitrateKbps = 128;
};
// An endless stream; with "Icy-MetaData: 1" in the request the metadata is interleaved, its
// title "Fixture Artist - Song N" where N counts the seconds since the connection opened.
HttpHandler IcyStream(IcyOptions options);
// The title text sent in the metadata N seconds into a connection.
std::string IcyTitle(int second);

// A port of 127.0.0.1 that nothing listens on.
int RefusedPort();

// A test CA, a server certificate it signed for 127.0.0.1 and localhost, and a second CA that
// signed nothing, made with the openssl command into `dir`.
struct TestCertificates {
  std::string caFile;
  std::string otherCaFile;
  std::string certFile;
  std::string keyFile;
};
bool MakeTestCertificates(const std::string& dir, TestCertificates* out, std::string* why);

}  // namespace tb::test
