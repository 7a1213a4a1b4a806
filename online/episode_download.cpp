#include "online/episode_download.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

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
  if (outcome == DownloadOutcome::Done && ::fsync(fd) != 0) outcome = DownloadOutcome::WriteFailed;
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

int RemoveLeftoverParts(const std::string& folder) {
  namespace fs = std::filesystem;
  int removed = 0;
  std::error_code ec;
  const auto sweep = [&](const fs::path& dir, bool descend) {
    std::vector<fs::path> subfolders;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      std::error_code typeError;
      if (it->is_directory(typeError)) {
        if (descend && !it->is_symlink(typeError)) subfolders.push_back(p);
      } else if (p.native().ends_with(kPartSuffix) && it->is_regular_file(typeError) &&
                 fs::remove(p, typeError)) {
        ++removed;
      }
    }
    return subfolders;
  };
  for (const fs::path& sub : sweep(fs::path(folder), true)) sweep(sub, false);
  return removed;
}

}  // namespace tb::online
