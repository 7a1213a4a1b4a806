/*
 * Streams one enclosure into a PartFile beside the final name and commits it under that name only
 * when the transfer is judged whole. The three stream callbacks share the local outcome, declared
 * length and byte count with the code after http::Stream: the first one to fail sets the outcome
 * and returns false to end the transfer, and every later check runs only while the outcome is
 * still Done.
 */
#include "online/episode_download.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "online/directory_request.h"
#include "platform/files/file_writer.h"
#include "platform/http/http_client.h"

namespace tb::online {
namespace {

constexpr int kCurlTimedOut = 28;

// Any error other than "no such file" (a folder without search permission, say) counts as
// existing, so the download is refused rather than risk a file that is already there.
bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0 || errno != ENOENT; }

}  // namespace

DownloadOutcome DownloadEpisode(const std::string& url, const std::string& path,
                                const DownloadLimits& limits, const std::atomic<bool>* cancelled,
                                int64_t* bytesWritten) {
  if (bytesWritten) *bytesWritten = 0;
  if (!IsWebUrl(url)) return DownloadOutcome::BadUrl;
  if (Exists(path)) return DownloadOutcome::Exists;
  const size_t slash = path.rfind('/');
  // Makes only the last folder level; its failure is not checked here, since the Open below then
  // fails and gives WriteFailed.
  if (slash != std::string::npos && slash > 0) ::mkdir(path.substr(0, slash).c_str(), 0755);
  files::PartFile part;
  if (!part.Open(path, 0644)) return DownloadOutcome::WriteFailed;

  http::RequestOptions options;
  options.connectTimeoutMs = limits.connectTimeoutMs;
  options.stallTimeoutMs = limits.stallTimeoutMs;
  // Left at 0: DownloadLimits carries no total bound, so only the connect and stall time-outs come
  // from it.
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
    if (!part.Write(bytes)) {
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
  // Only a Done outcome is replaced: a callback that stopped the transfer set its own reason
  // first, and the transfer error its false return causes must not hide it.
  if (outcome == DownloadOutcome::Done && !r.Ok()) {
    outcome = r.curlCode == kCurlTimedOut ? DownloadOutcome::TimedOut
              : r.curlCode == 18          ? DownloadOutcome::Incomplete  // CURLE_PARTIAL_FILE
                                          : DownloadOutcome::Failed;
  }
  // With a declared length of 1000, 900 written bytes give Incomplete; with no length declared
  // (-1), only an empty body fails.
  if (outcome == DownloadOutcome::Done && (written == 0 || (declared >= 0 && written != declared))) {
    outcome = DownloadOutcome::Incomplete;
  }
  if (outcome == DownloadOutcome::Done) {
    // Tells this episode from another of the same title later; a file system without extended
    // attributes keeps the file without it.
    ::fsetxattr(part.Descriptor(), kOriginUrlAttribute, url.data(), url.size(), 0);
    // Renamed without replacing: a file that appeared at the final name meanwhile is kept.
    if (!part.CommitAs(files::Commit::kNoReplace)) {
      // kExists means another file appeared at the final name after the check at the start; it is
      // kept and reported as Exists.
      outcome = part.Error() == files::WriteError::kExists ? DownloadOutcome::Exists
                                                          : DownloadOutcome::WriteFailed;
    }
  }
  if (bytesWritten) *bytesWritten = written;
  return outcome;
}

}  // namespace tb::online
