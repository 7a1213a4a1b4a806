#pragma once
// One episode download: the enclosure streamed into NAME.part beside its final name, and renamed
// to NAME only when it is whole: a 2xx answer, a body that is not empty and, when the server
// declared a length, exactly that many bytes. An error page, a body cut short, a stall, a full
// disk or a cancel leave nothing behind, neither at the final name nor as a .part. An existing
// file at the final name is never replaced. The folder of the final name is made when missing
// (one level), and the file records the URL it came from. Blocks: run it on a worker thread.
// Any thread.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/files/file_writer.h"

namespace tb::online {

enum class DownloadOutcome {
  Done,
  Exists,      // a file was at the final name already (or appeared meanwhile)
  BadUrl,
  HttpStatus,  // the server answered with an error status
  Incomplete,  // the body ended before its declared length, or was empty
  TimedOut,
  Failed,      // no connection, or another transfer failure
  WriteFailed,  // the .part could not be created or written (a full disk, no permission)
  Cancelled,
};

struct DownloadLimits {
  int connectTimeoutMs = 30000;
  int stallTimeoutMs = 60000;  // an episode of any length: no total time-out, only stalls end it
};

using files::kPartSuffix;
// The extended attribute that holds the URL a downloaded file came from (the freedesktop.org
// name, which file managers and browsers also use). Not written where the file system has none.
inline constexpr const char* kOriginUrlAttribute = "user.xdg.origin.url";

// `path` is the final name (UTF-8 bytes of the file system); `cancelled` stops within ~50 ms.
DownloadOutcome DownloadEpisode(const std::string& url, const std::string& path,
                                const DownloadLimits& limits, const std::atomic<bool>* cancelled,
                                int64_t* bytesWritten = nullptr);

}  // namespace tb::online
