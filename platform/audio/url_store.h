#pragma once
// Where a URL stream's download goes, between the download thread that fills it and the decoder
// that reads it.
//
// A whole file (its length declared and within the kept-bytes cap) is kept entire in an anonymous
// memory file, so the decoder can seek anywhere in it and the tag reader can read it by its path;
// a read past what has arrived waits for the download. Anything else (a live stream, a file over
// the cap) goes through a ring that the decoder reads once, front to back; the download waits
// while the ring is full.
//
// Every wait ends when the download finishes or fails, when the store is aborted, or, for reads,
// at the read deadline.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tb::audio {

class DownloadStore {
 public:
  using Clock = std::chrono::steady_clock;

  // Kept: room for `size` bytes in a memory file (false when none can be made). Ring: `size`
  // bytes of ring.
  bool InitKept(int64_t size);
  void InitRing(int64_t size);
  ~DownloadStore();

  bool Kept() const { return fd_ >= 0; }
  // "/proc/self/fd/N" of the memory file of a kept store, empty for a ring.
  std::string Path() const;

  // Download side. Append waits for room in a ring; false when aborted or when a kept store
  // would pass its size.
  bool Append(std::string_view bytes);
  // No more bytes will come.
  void Finish();

  // Decoder side: up to `size` bytes at `offset` (a ring only reads on from where it is).
  // Returns the bytes read, 0 at the end of the download, -1 when aborted, past the deadline, or
  // asked for an offset a ring cannot give.
  int Read(int64_t offset, uint8_t* buffer, int size);
  void SetReadDeadline(Clock::time_point deadline);  // Clock::time_point::max(): none
  bool DeadlinePassed() const;

  // Wakes and fails every wait, for good.
  void Abort();

  int64_t Received() const;  // bytes appended so far
  bool Finished() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int fd_ = -1;
  int64_t size_ = 0;         // kept: declared size; ring: capacity
  int64_t received_ = 0;     // bytes appended
  int64_t consumed_ = 0;     // ring: bytes read
  std::vector<char> ring_;
  bool finished_ = false;
  bool aborted_ = false;
  bool deadlinePassed_ = false;
  Clock::time_point deadline_ = Clock::time_point::max();
};

}  // namespace tb::audio
