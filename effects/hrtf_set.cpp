// The HRTF set of the 3D renderer.
#include "effects/hrtf_set.h"

#include <mysofa.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "effects/stretch/stretch_fft.h"

namespace tb::spatial {

namespace {

constexpr char kDebianHrtfSet[] = "/usr/share/libmysofa/default.sofa";

struct SofaCloser {
  void operator()(MYSOFA_EASY* easy) const { mysofa_close(easy); }
};

// Opened first so that a missing or unreadable file is reported as Unreadable, apart from a file
// libmysofa refuses.
bool Readable(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// A SOFA position (x front, y left, z up) as a unit vector of the listener's frame.
Direction ListenerDirection(const float* sofa) {
  // Axes are remapped: SOFA front +x becomes -z, left +y becomes -x, up +z becomes +y; a source
  // straight left, (0, 1, 0), gives (-1, 0, 0).
  Direction d{-sofa[1], sofa[2], -sofa[0]};
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // A zero or NaN length, a position at the listener, falls back to straight ahead.
  if (!(length > 1e-6f)) return {0.0f, 0.0f, -1.0f};
  for (float& v : d) v /= length;
  return d;
}

// The delay of ear `ear` of measurement `m` in whole samples: the file may give one per
// measurement and ear, one per ear for all, or none.
int DelayOf(const MYSOFA_HRTF& h, unsigned m, unsigned ear, int limit) {
  const MYSOFA_ARRAY& d = h.DataDelay;
  float samples = 0.0f;
  // A DataDelay of M×R values is read per measurement and ear, one of R values per ear; any other
  // size means no delay.
  if (d.values != nullptr && d.elements == h.M * h.R) samples = d.values[m * h.R + ear];
  else if (d.values != nullptr && d.elements == h.R) samples = d.values[ear];
  // Zero, negative and NaN delays give 0; others are rounded and capped at `limit`.
  if (!(samples > 0.0f)) return 0;
  return static_cast<int>(std::min<float>(std::lround(samples), static_cast<float>(limit)));
}

}  // namespace

int HrtfSet::Nearest(const Direction& d) const {
  int best = 0;
  // Dot products of unit vectors lie in -1..1, so -2 lets the first direction win at once; the
  // largest dot is the smallest angle. An empty set gives 0.
  float bestDot = -2.0f;
  for (int i = 0; i < Count(); ++i) {
    const Direction& m = directions[static_cast<size_t>(i)];
    const float dot = m[0] * d[0] + m[1] * d[1] + m[2] * d[2];
    if (dot > bestDot) {
      bestDot = dot;
      best = i;
    }
  }
  return best;
}

HrtfLoad LoadHrtfSet(const std::string& path, int rate) {
  HrtfLoad result;
  if (path.empty() || !Readable(path)) {
    result.failure = HrtfLoadFailure::Unreadable;
    return result;
  }
  int taps = 0;
  int err = 0;
  std::unique_ptr<MYSOFA_EASY, SofaCloser> easy(
      mysofa_open(path.c_str(), static_cast<float>(rate), &taps, &err));
  const MYSOFA_HRTF* h = easy ? easy->hrtf : nullptr;
  // Accepts only two receivers, a filter length within kMaxFilterTaps that equals N, and IR and
  // position arrays long enough for M measurements, so the reads below stay inside them.
  const bool usable = h != nullptr && h->R == 2 && h->M > 0 && taps > 0 &&
                      taps <= kMaxFilterTaps && static_cast<unsigned>(taps) == h->N &&
                      h->DataIR.elements >= h->M * h->R * h->N &&
                      h->SourcePosition.elements >= h->M * 3;
  if (!usable) {
    result.failure = HrtfLoadFailure::Invalid;
    // When libmysofa reported success but these checks failed, the code is still an error: invalid
    // format.
    result.code = err != MYSOFA_OK ? err : MYSOFA_INVALID_FORMAT;
    return result;
  }

  auto set = std::make_shared<HrtfSet>();
  set->path = path;
  set->rate = rate;
  // Capping each delay at kMaxFilterTaps - taps keeps filterTaps within kMaxFilterTaps.
  const int delayLimit = kMaxFilterTaps - taps;
  int longest = taps;
  for (unsigned m = 0; m < h->M; ++m) {
    longest = std::max(longest, taps + std::max(DelayOf(*h, m, 0, delayLimit), DelayOf(*h, m, 1, delayLimit)));
  }
  set->filterTaps = longest;
  // E.g. 256 taps and a longest delay of 40 give 296 taps, 3 partitions and ears padded to 384
  // samples, so every delayed copy fits.
  set->partitions = (longest + kBlockFrames - 1) / kBlockFrames;
  const size_t padded = static_cast<size_t>(set->partitions) * kBlockFrames;
  set->directions.reserve(h->M);
  set->re.resize(static_cast<size_t>(h->M) * set->partitions * kFftSize);
  set->im.resize(set->re.size());

  tb::stretch::StretchFft fft;
  fft.Plan(kFftSize);
  std::vector<float> left(padded), right(padded);
  std::vector<float> timeRe(kFftSize), timeIm(kFftSize);
  for (unsigned m = 0; m < h->M; ++m) {
    set->directions.push_back(ListenerDirection(h->SourcePosition.values + 3 * m));
    // Receiver 0 is the left ear, as libmysofa's own filter look-ups take it.
    const float* ir = h->DataIR.values + static_cast<size_t>(m) * h->R * h->N;
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    // Each ear's filter starts at its own delay: left from the first N values of the measurement,
    // right from the next N.
    std::copy(ir, ir + taps, left.begin() + DelayOf(*h, m, 0, delayLimit));
    std::copy(ir + taps, ir + 2 * taps, right.begin() + DelayOf(*h, m, 1, delayLimit));
    for (int p = 0; p < set->partitions; ++p) {
      std::fill(timeRe.begin(), timeRe.end(), 0.0f);
      std::fill(timeIm.begin(), timeIm.end(), 0.0f);
      // Each block fills only the first half of the kFftSize points, and the zero second half
      // keeps the block convolution linear. Left goes in the real part and right in the imaginary,
      // so one forward FFT holds both ears' spectra.
      std::copy_n(left.begin() + p * kBlockFrames, kBlockFrames, timeRe.begin());
      std::copy_n(right.begin() + p * kBlockFrames, kBlockFrames, timeIm.begin());
      const size_t at = (static_cast<size_t>(m) * set->partitions + p) * kFftSize;
      fft.Run(false, timeRe.data(), timeIm.data(), set->re.data() + at, set->im.data() + at);
    }
  }
  result.set = std::move(set);
  return result;
}

std::string DefaultHrtfSetPath() {
  const char* chosen = std::getenv("TALLOWBROOK_HRTF");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  return kDebianHrtfSet;
}

}  // namespace tb::spatial
