// Single-instance lock and hand-over socket.
//
// Wire format, one message after another on a stream connection: a 4-byte kind and a 4-byte
// length (both little-endian), then the `length` bytes of the path as the file system names it.
// The server answers each message with one byte (1 taken, 0 refused) once it has handed it on,
// so the sender knows the running instance has it, like a synchronous window message.
#include "app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "app/text_utils.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPeerTimeoutMs = 2000;  // how long the server waits on one silent peer
constexpr int kMaxMessagesPerPeer = 10000;

std::mutex g_serverLock;
std::thread g_serverThread;
int g_listenFd = -1;
int g_stopPipe[2] = {-1, -1};
std::string g_socketPath;

bool EnsurePrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  // Someone else's folder or a symbolic link must never receive our socket.
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads or writes exactly `size` bytes before the deadline on a non-blocking socket.
bool TransferAll(int fd, char* data, size_t size, Clock::time_point deadline, bool writing) {
  size_t done = 0;
  while (done < size) {
    pollfd p{fd, static_cast<short>(writing ? POLLOUT : POLLIN), 0};
    const int ready = poll(&p, 1, MillisecondsLeft(deadline));
    if (ready <= 0) return false;
    const ssize_t n = writing ? send(fd, data + done, size - done, MSG_NOSIGNAL)
                              : recv(fd, data + done, size - done, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void PutU32(char* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t GetU32(const char* in) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  return v;
}

bool PeerIsThisUser(int fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
  return cred.uid == getuid();
}

// When the peer's process was made; unknown when the system does not say who the peer is.
StartOrder PeerStart(int fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.pid <= 0) return {};
  return StartOfProcess(cred.pid);
}

void ServePeer(int fd, const std::function<void(const HandoverMessage&)>& onMessage) {
  if (!PeerIsThisUser(fd)) return;
  const StartOrder sender = PeerStart(fd);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string path;
  for (int count = 0; count < kMaxMessagesPerPeer; ++count) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kPeerTimeoutMs);
    char header[8];
    if (!TransferAll(fd, header, sizeof header, deadline, false)) return;
    const uint32_t kind = GetU32(header);
    const uint32_t length = GetU32(header + 4);
    const bool validKind = kind >= kHandoverFirstPath && kind <= kHandoverComeForward;
    if (!validKind || length > kMaxHandoverPathBytes ||
        (kind == kHandoverComeForward && length != 0) ||
        (kind != kHandoverComeForward && length == 0)) {
      char refused = 0;
      TransferAll(fd, &refused, 1, deadline, true);
      return;
    }
    path.resize(length);
    if (length && !TransferAll(fd, path.data(), length, deadline, false)) return;
    HandoverMessage message;
    message.kind = static_cast<int>(kind);
    message.path = PathToWide(path);
    message.sender = sender;
    onMessage(message);
    char taken = 1;
    if (!TransferAll(fd, &taken, 1, deadline, true)) return;
  }
}

void ServerLoop(int listenFd, int stopFd, std::function<void(const HandoverMessage&)> onMessage) {
  for (;;) {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int peer = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    ServePeer(peer, onMessage);
    close(peer);
  }
}

int ConnectBefore(const std::string& path, Clock::time_point deadline) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return -1;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (errno == EINPROGRESS || errno == EAGAIN) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    if (poll(&p, 1, MillisecondsLeft(deadline)) == 1 &&
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
      return fd;
    }
  }
  close(fd);
  return -1;
}

}  // namespace

double SecondsSinceBoot() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

std::string GetInstanceFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder;
  if (runtime && *runtime) {
    folder = std::string(runtime) + "/Tallowbrook";
  } else {
    folder = "/tmp/Tallowbrook-" + std::to_string(getuid());
  }
  return EnsurePrivateFolder(folder) ? folder : std::string();
}

bool AcquireInstanceLock() {
  const std::string folder = GetInstanceFolder();
  if (folder.empty()) return true;  // nowhere to coordinate: behave as the only instance
  const int fd = open((folder + "/instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;  // kept open: held until exit
  close(fd);
  return false;
}

namespace {

std::string SocketPath(const std::string& folder) { return folder + "/instance.sock"; }

// Sends the messages over a connected socket; true when each one was taken.
bool SendOver(int fd, const std::vector<HandoverMessage>& messages, Clock::time_point deadline) {
  bool ok = PeerIsThisUser(fd);
  for (size_t i = 0; ok && i < messages.size(); ++i) {
    const std::string path = WideToPath(messages[i].path);
    if (path.size() > kMaxHandoverPathBytes) continue;  // no running instance would take it
    std::string frame(8, '\0');
    PutU32(frame.data(), static_cast<uint32_t>(messages[i].kind));
    PutU32(frame.data() + 4, static_cast<uint32_t>(path.size()));
    frame += path;
    char answer = 0;
    ok = TransferAll(fd, frame.data(), frame.size(), deadline, true) &&
         TransferAll(fd, &answer, 1, deadline, false) && answer == 1;
  }
  close(fd);
  return ok;
}

}  // namespace

bool SendToRunningInstance(const std::vector<HandoverMessage>& messages, int timeoutMs) {
  const std::string folder = GetInstanceFolder();
  if (folder.empty()) return false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const int fd = ConnectBefore(SocketPath(folder), deadline);
  return fd >= 0 && SendOver(fd, messages, deadline);
}

HandoverOutcome HandOverWhenListening(const std::vector<HandoverMessage>& messages, int waitMs) {
  constexpr auto kRetryInterval = std::chrono::milliseconds(20);
  constexpr auto kExchangeTime = std::chrono::milliseconds(3000);
  const std::string folder = GetInstanceFolder();
  if (folder.empty()) return HandoverOutcome::kNoListener;
  const auto waitEnd = Clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    const int fd = ConnectBefore(SocketPath(folder), Clock::now() + kExchangeTime);
    if (fd >= 0) {
      // Once connected nothing is sent again: the instance may already hold part of it.
      return SendOver(fd, messages, Clock::now() + kExchangeTime) ? HandoverOutcome::kDelivered
                                                                  : HandoverOutcome::kNoListener;
    }
    if (AcquireInstanceLock()) return HandoverOutcome::kLockTaken;
    if (Clock::now() >= waitEnd) return HandoverOutcome::kNoListener;
    std::this_thread::sleep_for(kRetryInterval);
  }
}

bool StartInstanceServer(std::function<void(const HandoverMessage&)> onMessage) {
  std::lock_guard<std::mutex> guard(g_serverLock);
  if (g_listenFd >= 0) return true;
  const std::string folder = GetInstanceFolder();
  if (folder.empty()) return false;
  const std::string path = SocketPath(folder);
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  unlink(path.c_str());  // a socket left by an instance that crashed
  // Starts launched together connect at once: the backlog holds them while one is served.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, SOMAXCONN) != 0 || pipe2(g_stopPipe, O_CLOEXEC) != 0) {
    close(fd);
    return false;
  }
  chmod(path.c_str(), 0600);
  g_listenFd = fd;
  g_socketPath = path;
  g_serverThread = std::thread(ServerLoop, fd, g_stopPipe[0], std::move(onMessage));
  return true;
}

void StopInstanceServer() {
  std::lock_guard<std::mutex> guard(g_serverLock);
  if (g_listenFd < 0) return;
  const char stop = 1;
  (void)!write(g_stopPipe[1], &stop, 1);
  g_serverThread.join();
  close(g_listenFd);
  close(g_stopPipe[0]);
  close(g_stopPipe[1]);
  g_listenFd = -1;
  g_stopPipe[0] = g_stopPipe[1] = -1;
  unlink(g_socketPath.c_str());
  g_socketPath.clear();
}
