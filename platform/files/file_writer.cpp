#include "platform/files/file_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace tb::files {
namespace {

constexpr std::string_view kSaveMark = ".saving-";
constexpr size_t kSaveSuffixLength = 6;
constexpr int kMaxLinkHops = 40;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A rename reaches the disk only with its folder.
void FlushFolderOf(const std::string& path) {
  const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
}

// The file a save of `path` replaces: the end of its chain of symbolic links, or `path` itself
// when it is no link or does not exist yet. Empty when the chain does not end.
std::string SaveTarget(std::string path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<size_t>(n) >= link.size()) return {};
    link.resize(static_cast<size_t>(n));
    path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
  }
  return {};
}

bool IsSaveSuffix(std::string_view suffix) {
  if (suffix.size() != kSaveSuffixLength) return false;
  return std::all_of(suffix.begin(), suffix.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

std::string RandomSaveName(const std::string& target) {
  static constexpr char kAlphabet[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  std::string name = target + std::string(kSaveMark);
  for (size_t i = 0; i < kSaveSuffixLength; ++i) name += kAlphabet[pick(random)];
  return name;
}

// An open, locked temporary file beside `target` and the name it has (or will get).
struct TempFile {
  int fd = -1;
  std::string name;
  bool named = false;  // false while it is nameless (O_TMPFILE)
};

// The process's file creation mask, read without changing it (umask() would, for every thread);
// the narrowest mask when it can't be read.
mode_t ProcessUmask() {
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 077;
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (n <= 0) return 077;
  buffer[n] = '\0';
  const char* line = std::strstr(buffer, "\nUmask:");
  return line ? static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8)) & 0777 : 077;
}

TempFile CreateTempFile(const std::string& target, mode_t mode) {
  TempFile temp;
  temp.fd = open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (temp.fd < 0) {
    // A file system without nameless files: a named one, locked at once.
    temp.name = target + std::string(kSaveMark) + "XXXXXX";
    temp.fd = mkostemp(temp.name.data(), O_CLOEXEC);  // created 0600
    temp.named = temp.fd >= 0;
    if (temp.fd >= 0 && mode != 0600) fchmod(temp.fd, mode & ~ProcessUmask());
  }
  if (temp.fd >= 0) flock(temp.fd, LOCK_EX);
  return temp;
}

// Gives the nameless file its name, still locked, so that it can be renamed over the target.
bool NameTempFile(TempFile& temp, const std::string& target) {
  if (temp.named) return true;
  const std::string self = "/proc/self/fd/" + std::to_string(temp.fd);
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp.name = RandomSaveName(target);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp.named = true;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Removes `name` when no save holds it and it is still the file that was opened.
bool RemoveIfAbandoned(const std::string& name) {
  const int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat opened {}, now {};
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
      opened.st_uid == geteuid() && lstat(name.c_str(), &now) == 0 &&
      now.st_ino == opened.st_ino && now.st_dev == opened.st_dev) {
    removed = unlink(name.c_str()) == 0;
  }
  close(fd);
  return removed;
}

bool Report(WriteError* to, WriteError error) {
  if (to) *to = error;
  return error == WriteError::kNone;
}

}  // namespace

WriteError WriteErrorOf(int error) {
  switch (error) {
    case 0: return WriteError::kNone;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return WriteError::kDiskFull;
    case EEXIST: return WriteError::kExists;
    default: return WriteError::kFailed;
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;  // a write that takes nothing and says nothing: no room
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool SaveWholeFile(const std::string& path, std::string_view content, mode_t mode,
                   WriteError* error) {
  const std::string target = SaveTarget(path);
  if (target.empty()) return Report(error, WriteError::kFailed);
  // A file made read-only stays as it is, though its folder would let a rename replace it.
  if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
    return Report(error, WriteError::kFailed);
  }
  TempFile temp = CreateTempFile(target, mode);
  if (temp.fd < 0) return Report(error, WriteErrorOf(errno));
  int failure = 0;
  if (!WriteAll(temp.fd, content) || fsync(temp.fd) != 0 || !NameTempFile(temp, target) ||
      rename(temp.name.c_str(), target.c_str()) != 0) {
    failure = errno != 0 ? errno : EIO;
    if (temp.named) unlink(temp.name.c_str());
  }
  // Closing releases the lock only once the temporary name is gone.
  if (close(temp.fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    // A failed rename must not read as "exists": the old file is only ever replaced.
    const WriteError kind = WriteErrorOf(failure);
    return Report(error, kind == WriteError::kExists ? WriteError::kFailed : kind);
  }
  FlushFolderOf(target);
  return Report(error, WriteError::kNone);
}

int RemoveAbandonedSaveFiles(const std::string& path) {
  const std::string target = SaveTarget(path);
  if (target.empty()) return 0;
  const std::string prefix = BaseName(target) + std::string(kSaveMark);
  const std::string folder = FolderOf(target);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  std::vector<std::string> candidates;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.substr(0, prefix.size()) == prefix && IsSaveSuffix(name.substr(prefix.size()))) {
      candidates.emplace_back(folder + "/" + std::string(name));
    }
  }
  closedir(dir);
  int removed = 0;
  for (const std::string& name : candidates) removed += RemoveIfAbandoned(name) ? 1 : 0;
  return removed;
}

PartFile::~PartFile() { Drop(); }

bool PartFile::Open(const std::string& finalPath, mode_t mode) {
  Drop();
  finalPath_ = finalPath;
  partPath_ = finalPath + kPartSuffix;
  error_ = WriteError::kNone;
  fd_ = open(partPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd_ < 0) {
    error_ = WriteErrorOf(errno);
    if (error_ == WriteError::kExists) error_ = WriteError::kFailed;
    partPath_.clear();
    return false;
  }
  return true;
}

void PartFile::Fail(int error) {
  if (error_ == WriteError::kNone) error_ = WriteErrorOf(error != 0 ? error : EIO);
}

bool PartFile::Write(std::string_view bytes) {
  if (fd_ < 0 || error_ != WriteError::kNone) return false;
  if (!WriteAll(fd_, bytes)) Fail(errno);
  return error_ == WriteError::kNone;
}

bool PartFile::CommitAs(Commit how) {
  if (fd_ < 0) return false;
  if (error_ == WriteError::kNone && fsync(fd_) != 0) Fail(errno);
  if (close(fd_) != 0) Fail(errno);
  fd_ = -1;
  if (error_ == WriteError::kNone) {
    const int renamed =
        how == Commit::kReplace
            ? rename(partPath_.c_str(), finalPath_.c_str())
            : renameat2(AT_FDCWD, partPath_.c_str(), AT_FDCWD, finalPath_.c_str(),
                        RENAME_NOREPLACE);
    if (renamed != 0) Fail(errno);
  }
  if (error_ != WriteError::kNone) {
    Drop();
    return false;
  }
  partPath_.clear();
  FlushFolderOf(finalPath_);
  return true;
}

void PartFile::Drop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!partPath_.empty()) unlink(partPath_.c_str());
  partPath_.clear();
}

}  // namespace tb::files
