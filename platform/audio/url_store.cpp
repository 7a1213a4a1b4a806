// The download store of URL streams (see url_store.h).
#include "platform/audio/url_store.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace tb::audio {

bool DownloadStore::InitKept(int64_t size) {
  // No size is set on the memory file; pwrite grows it as bytes arrive, and size_ only bounds what
  // Append accepts.
  fd_ = memfd_create("tallowbrook-download", MFD_CLOEXEC);
  size_ = size;
  return fd_ >= 0;
}

void DownloadStore::InitRing(int64_t size) {
  ring_.resize(size_t(size));
  size_ = size;
}

DownloadStore::~DownloadStore() {
  if (fd_ >= 0) close(fd_);
}

std::string DownloadStore::Path() const {
  return fd_ >= 0 ? "/proc/self/fd/" + std::to_string(fd_) : std::string();
}

bool DownloadStore::Append(std::string_view bytes) {
  if (fd_ >= 0) {
    int64_t at;
    {
      std::lock_guard lock(mutex_);
      // The write position is taken under the lock, but pwrite runs outside it. A body longer than
      // its declared size fails here instead of growing the file.
      if (aborted_ || received_ + int64_t(bytes.size()) > size_) return false;
      at = received_;
    }
    // Only this thread writes, and readers never look past received_.
    while (!bytes.empty()) {
      // pwrite may write only part of the bytes, so the loop goes on from `at`. received_ moves
      // after each piece, so a waiting Read is woken by every piece written.
      const ssize_t n = pwrite(fd_, bytes.data(), bytes.size(), at);
      if (n <= 0) return false;
      at += n;
      bytes.remove_prefix(size_t(n));
      std::lock_guard lock(mutex_);
      received_ = at;
      changed_.notify_all();
    }
    return true;
  }
  std::unique_lock lock(mutex_);
  while (!bytes.empty()) {
    // The fill is received_ - consumed_. With capacity 8, received_ 10 and consumed_ 4, the fill
    // is 6 and the room is 2.
    changed_.wait(lock, [&] { return aborted_ || received_ - consumed_ < size_; });
    if (aborted_) return false;
    const int64_t room = size_ - (received_ - consumed_);
    const size_t n = size_t(std::min<int64_t>(room, int64_t(bytes.size())));
    for (size_t i = 0; i < n;) {  // in at most two runs around the ring's end
      // Positions wrap modulo the capacity: received_ 10 in an 8-byte ring writes from index 2.
      const size_t at = size_t((received_ + int64_t(i)) % size_);
      const size_t run = std::min(n - i, ring_.size() - at);
      std::memcpy(ring_.data() + at, bytes.data() + i, run);
      i += run;
    }
    received_ += int64_t(n);
    bytes.remove_prefix(n);
    changed_.notify_all();
  }
  return true;
}

void DownloadStore::Finish() {
  std::lock_guard lock(mutex_);
  finished_ = true;
  changed_.notify_all();
}

int DownloadStore::Read(int64_t offset, uint8_t* buffer, int size) {
  std::unique_lock lock(mutex_);
  // A ring can be read only where the last read stopped, so a seek on a ring fails with -1.
  if (fd_ < 0 && offset != consumed_) return -1;
  const auto ready = [&] { return aborted_ || finished_ || received_ > offset; };
  bool inTime = true;
  if (deadline_ == Clock::time_point::max()) {
    changed_.wait(lock, ready);
  } else {
    inTime = changed_.wait_until(lock, deadline_, ready);
  }
  // deadlinePassed_ stays set, so the owner can tell a timeout from an abort after Read has
  // returned -1.
  if (!inTime) {
    deadlinePassed_ = true;
    return -1;
  }
  if (aborted_) return -1;
  const int64_t available = received_ - offset;
  // The wait has ended without an abort and with no byte at `offset`, so the download has
  // finished: 0 marks the end.
  if (available <= 0) return 0;  // finished
  const int n = int(std::min<int64_t>(available, size));
  if (fd_ >= 0) {
    // Bytes below received_ are already written and never change, so pread needs no lock.
    lock.unlock();
    const ssize_t got = pread(fd_, buffer, size_t(n), offset);
    return got < 0 ? -1 : int(got);
  }
  for (int i = 0; i < n;) {
    const size_t at = size_t((consumed_ + i) % size_);
    const int run = int(std::min<size_t>(size_t(n - i), ring_.size() - at));
    std::memcpy(buffer + i, ring_.data() + at, size_t(run));
    i += run;
  }
  consumed_ += n;
  // Advancing consumed_ frees ring room; the notify wakes an Append waiting for it.
  changed_.notify_all();
  return n;
}

void DownloadStore::SetReadDeadline(Clock::time_point deadline) {
  std::lock_guard lock(mutex_);
  deadline_ = deadline;
  changed_.notify_all();
}

bool DownloadStore::DeadlinePassed() const {
  std::lock_guard lock(mutex_);
  return deadlinePassed_;
}

void DownloadStore::Abort() {
  std::lock_guard lock(mutex_);
  // Nothing clears aborted_, so every later Append and Read fails at once.
  aborted_ = true;
  changed_.notify_all();
}

int64_t DownloadStore::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool DownloadStore::Finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

}  // namespace tb::audio
