#pragma once
// Hand-made DSD fixtures (FFmpeg decodes DSD but cannot write it): a tone through a 1-bit
// sigma-delta modulator, and a mono DSF file of it.
#include <string>

namespace tb::test {

constexpr int kDsd64Rate = 2822400;  // 1-bit samples per second

// A mono 1-bit stream of a sine at half scale through a second-order sigma-delta modulator, one
// bit per sample, the earliest sample in the least (lsbFirst) or most significant bit of a byte.
std::string DsdTone(double seconds, double toneHz, bool lsbFirst);

// DSF: "DSD ", "fmt " and "data" chunks, little-endian, blocks of 4096 bytes per channel.
std::string DsfFile(double seconds, double toneHz);

}  // namespace tb::test
