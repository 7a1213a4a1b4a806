#pragma once
// A measured HRTF set (a SOFA file read by libmysofa, resampled by it to the stream's rate),
// turned once into what a uniformly partitioned convolution needs: for every measured direction
// the whole pair of ear filters, cut into blocks of kBlockFrames taps, each block as the
// spectrum of kFftSize points of the complex signal left + i x right. Convolving a real input
// with that one filter gives the left ear in the real part and the right ear in the imaginary
// part. Directions are unit vectors in the listener's frame: right +x, up +y, front -z.
//
// Built on one thread (the effect worker, as a rule); never changed afterwards, so the mixing
// thread reads it freely.
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace tb::spatial {

inline constexpr int kBlockFrames = 128;
inline constexpr int kFftSize = 2 * kBlockFrames;
// Longer filters than this (a quarter of a second at 48 kHz) are refused: they are not HRTFs.
inline constexpr int kMaxFilterTaps = 12288;

using Direction = std::array<float, 3>;

struct HrtfSet {
  std::string path;
  int rate = 0;
  int filterTaps = 0;  // per ear, measured delay included
  int partitions = 0;  // filterTaps / kBlockFrames, rounded up
  std::vector<Direction> directions;
  // [direction][partition][bin], kFftSize bins each, real and imaginary parts apart.
  std::vector<float> re, im;

  int Count() const { return static_cast<int>(directions.size()); }
  // The measured direction closest to `d` (a unit vector).
  int Nearest(const Direction& d) const;
  const float* Re(int direction, int partition) const { return re.data() + Offset(direction, partition); }
  const float* Im(int direction, int partition) const { return im.data() + Offset(direction, partition); }

 private:
  size_t Offset(int direction, int partition) const {
    return (static_cast<size_t>(direction) * partitions + partition) * kFftSize;
  }
};

enum class HrtfLoadFailure { None, Unreadable, Invalid };

struct HrtfLoad {
  std::shared_ptr<const HrtfSet> set;  // null on failure
  HrtfLoadFailure failure = HrtfLoadFailure::None;
  int code = 0;  // libmysofa's error code when the file was read but refused
};

// Reads the SOFA file `path` (bytes, as the file system has them) for a stream of `rate` Hz.
HrtfLoad LoadHrtfSet(const std::string& path, int rate);

// Debian's HRTF set, or the file named by TALLOWBROOK_HRTF when that is set and not empty.
std::string DefaultHrtfSetPath();

}  // namespace tb::spatial
