/*
 * Downloads one update asset into a folder and keeps it only when a published SHA-256 digest
 * matches the bytes received. DownloadAsset checks the asset's name, obtains the digest (stated in
 * the release or read from its checksums file), then streams the body into a part file while
 * hashing and counting it under a size bound. The part file replaces the target only after the
 * cancel, size, transfer, length and digest checks all pass. A refused download returns an error
 * kind, a reason for the log built by FailureReason and no path; DownloadErrorText turns the kind
 * into text for the user.
 */
#include "update/download.h"

#include <algorithm>

#include "platform/digest/sha256.h"
#include "platform/files/file_writer.h"
#include "platform/http/http_client.h"

namespace tb::update {
namespace {

// An asset name fit to be a file name of the folder: no folder part, nothing hidden.
bool IsPlainFileName(const std::string& name) {
  // Refuses an empty name, a leading '.' (which also covers ".."), any '/' and any NUL.
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// A null flag means the download can never be cancelled.
bool Stopped(const std::atomic<bool>* cancelled) { return cancelled && cancelled->load(); }

// Returns "" when no digest can be had, which the caller turns into NoDigest.
std::string PublishedDigest(const UpdateInfo& info, const std::atomic<bool>* cancelled) {
  if (!info.sha256.empty()) return info.sha256;
  if (info.checksumsUrl.empty()) return {};
  http::RequestOptions options = UpdateRequestOptions();
  options.totalTimeoutMs = 30000;
  // The sums file is capped at 1 MiB; onBody returning false stops the transfer.
  constexpr size_t kMaxSumsBytes = 1 << 20;
  std::string sums;
  http::StreamCallbacks callbacks;
  callbacks.onBody = [&](std::string_view bytes) {
    if (sums.size() + bytes.size() > kMaxSumsBytes) return false;
    sums.append(bytes);
    return true;
  };
  callbacks.keepGoing = [cancelled] { return !Stopped(cancelled); };
  const http::Response response = http::Stream(info.checksumsUrl, options, callbacks);
  // A failed, stopped or non-2xx fetch yields "" rather than a partial sums file.
  if (!response.Ok() || response.stopped || response.status < 200 || response.status > 299) return {};
  return digest::DigestFromSums(sums, info.assetName);
}

// The log's reason for a refused download other than a too large one.
std::string FailureReason(DownloadError error, const http::Response& response,
                          const files::PartFile& part, int64_t done) {
  switch (error) {
    case DownloadError::Cancelled: return "cancelled";
    case DownloadError::Truncated:
      return std::to_string(done) + " bytes received, " + std::to_string(response.contentLength) +
             " stated";
    case DownloadError::DigestMismatch: return "the SHA-256 digest is not the published one";
    default: break;
  }
  if (!response.Ok()) {
    // Code 1 is libcurl's unsupported-protocol error.
    return response.curlCode == 1 ? "only https addresses are fetched" : response.errorText;
  }
  if (response.status < 200 || response.status > 299) return "the host answered " + response.statusLine;
  if (part.Error() != files::WriteError::kNone) return "the archive could not be written";
  if (done == 0) return "the body is empty";
  return "the archive could not be kept";
}

}  // namespace

DownloadResult DownloadAsset(const UpdateInfo& info, const std::string& folder,
                             const DownloadProgress& progress, const std::atomic<bool>* cancelled) {
  DownloadResult result;
  if (!IsPlainFileName(info.assetName) || info.assetUrl.empty()) {
    result.error = DownloadError::Failed;
    result.reason = "the release names no archive fit to be a file";
    return result;
  }
  const std::string expected = PublishedDigest(info, cancelled);
  // Checked after the sums fetch and before any file is opened, so a cancel there leaves nothing
  // behind.
  if (Stopped(cancelled)) {
    result.error = DownloadError::Cancelled;
    result.reason = "cancelled";
    return result;
  }
  if (expected.empty()) {
    result.error = DownloadError::NoDigest;
    result.reason = "no SHA-256 digest is published for " + info.assetName;
    return result;
  }
  // With a stated size of 5000 a 5001-byte body is TooLarge; with no stated size, kMaxArchiveBytes
  // is the bound.
  const int64_t bound = info.assetSize >= 0 ? info.assetSize : kMaxArchiveBytes;
  const std::string target = folder + "/" + info.assetName;
  files::PartFile part;
  if (!part.Open(target, 0600)) {
    result.error = DownloadError::Failed;
    result.reason = "the archive could not be written";
    return result;
  }
  digest::Sha256 sha;
  bool stopped = false;  // by the progress callback or `cancelled`
  bool tooLarge = false;
  int64_t done = 0;
  int64_t total = 0;
  http::RequestOptions options = UpdateRequestOptions();
  options.stallTimeoutMs = 30000;
  http::StreamCallbacks callbacks;
  callbacks.onHead = [&](const http::Response& head) {
    if (head.status < 200 || head.status > 299) return false;
    // A stated length above the bound is refused at the head before any body arrives; a negative
    // length gives a total of 0 for progress.
    tooLarge = head.contentLength > bound;
    total = std::max<int64_t>(0, head.contentLength);
    return !tooLarge;
  };
  callbacks.onBody = [&](std::string_view bytes) {
    // Checked before the write, so the part file never holds more than the bound.
    if (done + static_cast<int64_t>(bytes.size()) > bound) {
      tooLarge = true;
      return false;
    }
    if (!part.Write(bytes)) return false;
    sha.Add(bytes);
    done += static_cast<int64_t>(bytes.size());
    // A progress callback that returns false counts as a cancel.
    if (progress && !progress(done, total)) {
      stopped = true;
      return false;
    }
    return true;
  };
  callbacks.keepGoing = [&] {
    // Once set, `stopped` stays true even if the flag is cleared later.
    stopped = stopped || Stopped(cancelled);
    return !stopped;
  };
  const http::Response response = http::Stream(info.assetUrl, options, callbacks);
  const bool written = part.Error() == files::WriteError::kNone;
  const std::string digest = sha.Hex();

  const bool ok2xx = response.status >= 200 && response.status <= 299;
  // Cancel comes before size, size before transfer failure, and transfer failure before length or
  // digest, so each download gets exactly one error.
  if (stopped || Stopped(cancelled)) {
    result.error = DownloadError::Cancelled;
  } else if (tooLarge) {
    result.error = DownloadError::TooLarge;
    result.reason = "the body passed " + std::to_string(bound) + " bytes" +
                    (info.assetSize >= 0 ? ", the size the release states" : ", the bound");
  } else if (!response.Ok() || response.stopped || !ok2xx || !written || digest.empty() || done == 0) {
    // A transfer that ended early with its length stated is a truncated one.
    result.error = ok2xx && response.contentLength > done ? DownloadError::Truncated
                                                          : DownloadError::Failed;
  } else if ((response.contentLength >= 0 && response.contentLength != done) ||
             (info.assetSize >= 0 && info.assetSize != done)) {
    // A clean end whose count differs from a stated length, such as 900 bytes against 1000, is
    // Truncated.
    result.error = DownloadError::Truncated;
  } else if (digest != expected) {
    result.error = DownloadError::DigestMismatch;
  }
  // Commit is tried only when no error was found; a failed commit becomes Failed.
  if (result.error != DownloadError::None || !part.CommitAs(files::Commit::kReplace)) {
    if (result.error == DownloadError::None) result.error = DownloadError::Failed;
    if (result.reason.empty()) result.reason = FailureReason(result.error, response, part, done);
    return result;
  }
  result.path = target;
  // `expected` equals the digest computed here, as the check above has just shown.
  result.sha256 = expected;
  return result;
}

// TooLarge and Failed share the generic sentence, as does any value outside the named cases.
const char* DownloadErrorText(DownloadError error) {
  switch (error) {
    case DownloadError::None: return "";
    case DownloadError::Cancelled: return "Download cancelled.";
    case DownloadError::Truncated: return "The update download was incomplete. Nothing was changed.";
    case DownloadError::NoDigest:
      return "The release publishes no checksum for its download. Nothing was changed.";
    case DownloadError::DigestMismatch:
      return "The update download does not match its published checksum. Nothing was changed.";
    case DownloadError::TooLarge:
    case DownloadError::Failed:
      break;
  }
  return "Failed to download update.";
}

}  // namespace tb::update
