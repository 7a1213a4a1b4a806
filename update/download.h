#pragma once
// The update's download: the release's archive streamed into a folder of its own, its length
// checked against what the server and the release state, and its SHA-256 digest against the one
// the release publishes (the asset's digest, else its line in the release's SHA256SUMS). Only an
// archive that passes every check keeps its name; any other is deleted.
// Blocks: call it on a worker thread, never on the UI thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "update/release_check.h"

namespace tb::update {

enum class DownloadError {
  None,
  Failed,          // no connection, an error status, a write failure
  Cancelled,       // the progress callback said stop
  Truncated,       // fewer (or more) bytes than stated
  TooLarge,        // the body passed the release's size of the archive, or kMaxArchiveBytes
  NoDigest,        // the release publishes no SHA-256 digest for the archive
  DigestMismatch,  // the bytes are not the ones published
};

struct DownloadResult {
  DownloadError error = DownloadError::None;
  std::string path;    // the verified archive, "" unless error is None
  std::string sha256;  // its digest (the published one), "" unless error is None
  std::string reason;  // why it was refused, for the log (English), "" unless refused
};

// The bound of a download whose release states no size: far above any release of the program.
inline constexpr int64_t kMaxArchiveBytes = int64_t(256) << 20;

// Progress: bytes received and bytes expected (0 when unknown); false stops the download.
using DownloadProgress = std::function<bool(int64_t done, int64_t total)>;

// Downloads `info`'s archive into `folder` (which must exist) under the asset's own name, over
// https only. A body is cut as soon as it passes the release's size of the asset (or
// kMaxArchiveBytes when the release states none), before a byte past it is written.
// `cancelled`, when given, ends the download within about 50 ms of being set, even while no byte
// arrives (the result is then Cancelled).
DownloadResult DownloadAsset(const UpdateInfo& info, const std::string& folder,
                             const DownloadProgress& progress,
                             const std::atomic<bool>* cancelled = nullptr);

// The English key of the text shown for a failed download.
const char* DownloadErrorText(DownloadError error);

}  // namespace tb::update
