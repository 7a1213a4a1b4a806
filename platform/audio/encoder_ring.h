#pragma once
// The hand-over between an encoder's tap on a channel's chain and its writer thread: a ring of
// interleaved float samples for one producer and one consumer, allocated once, with neither lock
// nor allocation on either side. Internal to the engine.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tb::audio::detail {

class SampleRing {
 public:
  // Room for `capacity` samples.
  explicit SampleRing(size_t capacity) : buffer_(capacity) {}

  size_t Capacity() const { return buffer_.size(); }

  // Producer: appends as many of the `count` samples as there is room for, in multiples of
  // `unit` (a frame's samples); returns how many it appended.
  size_t Push(const float* samples, size_t count, size_t unit) {
    const uint64_t write = written_.load(std::memory_order_relaxed);
    const uint64_t read = read_.load(std::memory_order_acquire);
    const size_t room = buffer_.size() - static_cast<size_t>(write - read);
    const size_t n = std::min(count, room) / unit * unit;
    const size_t at = static_cast<size_t>(write % buffer_.size());
    const size_t first = std::min(n, buffer_.size() - at);
    std::copy_n(samples, first, &buffer_[at]);
    std::copy_n(samples + first, n - first, buffer_.data());
    written_.store(write + n, std::memory_order_release);
    return n;
  }

  // Consumer: takes up to `max` samples into `out`; returns how many it took.
  size_t Pop(float* out, size_t max) {
    const uint64_t read = read_.load(std::memory_order_relaxed);
    const uint64_t write = written_.load(std::memory_order_acquire);
    const size_t n = std::min(max, static_cast<size_t>(write - read));
    const size_t at = static_cast<size_t>(read % buffer_.size());
    const size_t first = std::min(n, buffer_.size() - at);
    std::copy_n(&buffer_[at], first, out);
    std::copy_n(buffer_.data(), n - first, out + first);
    read_.store(read + n, std::memory_order_release);
    return n;
  }

 private:
  std::vector<float> buffer_;
  std::atomic<uint64_t> written_{0};  // samples appended since creation
  std::atomic<uint64_t> read_{0};     // samples taken since creation
};

}  // namespace tb::audio::detail
