// Hand-made DSD fixtures (see dsd_fixture.h).
#include "dsd_fixture.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace tb::test {
namespace {

void PutLe(std::string* out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(char(v >> (8 * i)));
}

}  // namespace

std::string DsdTone(double seconds, double toneHz, bool lsbFirst) {
  const int64_t bits = int64_t(seconds * kDsd64Rate);
  std::string out(size_t((bits + 7) / 8), '\0');
  double i1 = 0, i2 = 0, y = 0;
  for (int64_t n = 0; n < bits; ++n) {
    const double x = 0.5 * std::sin(2 * std::numbers::pi * toneHz * double(n) / kDsd64Rate);
    i1 += x - y;
    i2 += i1 - y;
    y = i2 >= 0 ? 1.0 : -1.0;
    if (y > 0) out[size_t(n / 8)] |= char(1 << (lsbFirst ? n % 8 : 7 - n % 8));
  }
  return out;
}

std::string DsfFile(double seconds, double toneHz) {
  std::string data = DsdTone(seconds, toneHz, true);
  const uint64_t bits = uint64_t(seconds * kDsd64Rate);
  data.resize((data.size() + 4095) / 4096 * 4096, '\0');
  std::string f = "DSD ";
  PutLe(&f, 28, 8);
  PutLe(&f, 28 + 52 + 12 + data.size(), 8);
  PutLe(&f, 0, 8);  // no metadata chunk
  f += "fmt ";
  PutLe(&f, 52, 8);
  PutLe(&f, 1, 4);     // version
  PutLe(&f, 0, 4);     // DSD raw
  PutLe(&f, 1, 4);     // channel type: mono
  PutLe(&f, 1, 4);     // channels
  PutLe(&f, kDsd64Rate, 4);
  PutLe(&f, 1, 4);     // bits per sample: LSB first
  PutLe(&f, bits, 8);  // samples per channel
  PutLe(&f, 4096, 4);  // block size per channel
  PutLe(&f, 0, 4);
  f += "data";
  PutLe(&f, 12 + data.size(), 8);
  return f + data;
}

}  // namespace tb::test
