#include "online/episode_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "online/directory_request.h"
#include "platform/http/http_client.h"

namespace tb::online {
namespace {

constexpr int kCurlTimedOut = 28;

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0 || errno != ENOENT; }

}  // namespace

DownloadOutcome DownloadEpisode(const std::string& url, const std::string& path,
                                const DownloadLimits& limits, const std::atomic<bool>* cancelled,
                                int64_t* bytesWritten) {
  if (bytesWritten) *bytesWritten = 0;
  if (!IsWebUrl(url)) return DownloadOutcome::BadUrl;
  if (Exists(path)) return DownloadOutcome::Exists;
  const std::string part = path + kPartSuffix;
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) ::mkdir(path.substr(0, slash).c_str(), 0755);
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return DownloadOutcome::WriteFailed;

  http::RequestOptions options;
  options.connectTimeoutMs = limits.connectTimeoutMs;
  options.stallTimeoutMs = limits.stallTimeoutMs;
  options.totalTimeoutMs = 0;
  DownloadOutcome outcome = DownloadOutcome::Done;
  int64_t declared = -1;
  int64_t written = 0;
  http::StreamCallbacks callbacks;
  callbacks.onHead = [&](const http::Response& head) {
    if (head.status < 200 || head.status > 299) {
      outcome = DownloadOutcome::HttpStatus;
      return false;
    }
    declared = head.contentLength;
    return true;
  };
  callbacks.onBody = [&](std::string_view bytes) {
    if (!WriteAll(fd, bytes)) {
      outcome = DownloadOutcome::WriteFailed;
      return false;
    }
    written += static_cast<int64_t>(bytes.size());
    return true;
  };
  callbacks.keepGoing = [&] {
    if (cancelled && cancelled->load()) {
      outcome = DownloadOutcome::Cancelled;
      return false;
    }
    return true;
  };
  const http::Response r = http::Stream(url, options, callbacks);
  if (outcome == DownloadOutcome::Done && !r.Ok()) {
    outcome = r.curlCode == kCurlTimedOut ? DownloadOutcome::TimedOut
              : r.curlCode == 18          ? DownloadOutcome::Incomplete  // CURLE_PARTIAL_FILE
                                          : DownloadOutcome::Failed;
  }
  if (outcome == DownloadOutcome::Done && (written == 0 || (declared >= 0 && written != declared))) {
    outcome = DownloadOutcome::Incomplete;
  }
  if (outcome == DownloadOutcome::Done) {
    // Tells this episode from another of the same title later; a file system without extended
    // attributes keeps the file without it.
    ::fsetxattr(fd, kOriginUrlAttribute, url.data(), url.size(), 0);
    if (::fsync(fd) != 0) outcome = DownloadOutcome::WriteFailed;
  }
  if (::close(fd) != 0 && outcome == DownloadOutcome::Done) outcome = DownloadOutcome::WriteFailed;
  // Renamed without replacing: a file that appeared at the final name meanwhile is kept.
  if (outcome == DownloadOutcome::Done &&
      ::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    outcome = errno == EEXIST ? DownloadOutcome::Exists : DownloadOutcome::WriteFailed;
  }
  if (outcome != DownloadOutcome::Done) ::unlink(part.c_str());
  if (bytesWritten) *bytesWritten = written;
  return outcome;
}

}  // namespace tb::online
