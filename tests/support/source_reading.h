#pragma once
// Reading an audio source to its end in the tests, and the pitch of what it gave.
#include <cstdint>
#include <vector>

#include "platform/audio/source.h"

namespace tb::test {

// Every frame from where the source stands to its end (or its first failed read), interleaved.
inline std::vector<float> ReadAll(audio::Source& source) {
  constexpr int64_t kBlock = 1000;
  const int channels = source.Channels();
  std::vector<float> all, block(static_cast<size_t>(channels * kBlock));
  for (int guard = 0; guard < 100000 && !source.Ended(); ++guard) {
    const int64_t n = source.Read(block.data(), kBlock);
    if (n <= 0) break;
    all.insert(all.end(), block.begin(), block.begin() + n * channels);
  }
  return all;
}

// The pitch of interleaved stereo at `rate`, from the rising zero crossings of the left channel.
inline double MeasuredHz(const std::vector<float>& stereo, int rate) {
  int crossings = 0;
  for (size_t i = 2; i < stereo.size(); i += 2) {
    if (stereo[i - 2] < 0.0f && stereo[i] >= 0.0f) ++crossings;
  }
  return crossings * static_cast<double>(rate) / (stereo.size() / 2.0);
}

}  // namespace tb::test
