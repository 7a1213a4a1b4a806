#pragma once
// The one way the program writes a file, so that a crash, a kill or a full disk never leaves half
// a file where a whole one stood, and a full disk is told apart from other failures.
//
// Offers:
//  - WriteAll: every byte of a buffer to a descriptor (short writes and EINTR gone on with).
//  - SaveWholeFile: a file written at once. The bytes go to a temporary file beside the target
//    (nameless while written, "<file>.saving-XXXXXX" and locked with flock only for the instant
//    before the rename), flushed to disk and renamed over the old file, then the folder flushed.
//    When the path is a symbolic link, the file it leads to is the one replaced and the link
//    stays. A file that may not be written (read-only) is not replaced. A failed save leaves the
//    old file whole. RemoveAbandonedSaveFiles removes the
//    temporary files of saves whose program was killed.
//  - PartFile: a file streamed in pieces (a download) into "NAME.part" beside its final name,
//    flushed and renamed to NAME only when the caller commits it; dropped otherwise, so nothing is
//    left at either name.
//
// Any thread; each PartFile is used by one at a time. Every call blocks on the disk: never on the
// UI thread for a file that can grow large.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace tb::files {

enum class WriteError {
  kNone,
  kDiskFull,  // no space left, a quota or a file size limit (ENOSPC, EDQUOT, EFBIG)
  kExists,    // a commit that must not replace found a file at the final name
  kFailed,    // anything else: no permission, a read-only file system, an I/O error
};

// The kind of failure the errno value `error` of a write, flush or rename is.
WriteError WriteErrorOf(int error);

// Writes all of `bytes` to `fd`; false on the first failure, errno telling why.
bool WriteAll(int fd, std::string_view bytes);

// Saves `content` as the whole file `path` (see above); the file has `mode` less the umask.
// True when it is on disk under its name; otherwise the old file is untouched and `error`, when
// given, says why.
bool SaveWholeFile(const std::string& path, std::string_view content, mode_t mode,
                   WriteError* error = nullptr);

// Removes the temporary files that saves of `path` (or of the file its link leads to) left when
// their program was killed: those named as above, in that folder, that no running save holds.
// Returns how many were removed.
int RemoveAbandonedSaveFiles(const std::string& path);

inline constexpr char kPartSuffix[] = ".part";

enum class Commit {
  kReplace,    // a file at the final name is replaced
  kNoReplace,  // a file at the final name (even one that appeared meanwhile) is kept: kExists
};

class PartFile {
 public:
  PartFile() = default;
  // Dropped unless committed.
  ~PartFile();
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Creates (or empties) "`finalPath`.part" with `mode` less the umask. False when it can't be.
  bool Open(const std::string& finalPath, mode_t mode);
  // Appends `bytes`; false once any write has failed (the first failure is kept in Error()).
  bool Write(std::string_view bytes);
  // Flushes the file, closes it and renames it to its final name, the folder flushed after.
  // False (the .part removed) when any step, or any earlier write, failed.
  bool CommitAs(Commit how);
  // Closes and removes the .part; harmless when there is none.
  void Drop();

  // The open descriptor while the file is open (for a caller's fchmod or extended attribute).
  int Descriptor() const { return fd_; }
  const std::string& PartPath() const { return partPath_; }
  WriteError Error() const { return error_; }

 private:
  void Fail(int error);

  int fd_ = -1;
  std::string finalPath_;
  std::string partPath_;
  WriteError error_ = WriteError::kNone;
};

}  // namespace tb::files
