// Mixed-radix complex FFT and the half-bin-shifted real FFT built on it.
//
// The power-of-two part is a recursive decimation in time: the four interleaved quarters are
// transformed into a scratch area and combined from there into the output with radix-4
// butterflies, the recursion ping-ponging between output and scratch at the same offsets; a
// power of two with an odd exponent ends in a radix-2 level. An odd factor of 3 or 5 is handled
// by splitting the input into that many parts, transforming each, twiddling and finishing with
// one radix-3 or radix-5 pass.
#include "effects/stretch/stretch_fft.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace tb::stretch {
namespace {

constexpr double kPi = 3.14159265358979323846;

// -i x (re, im) forward, +i x (re, im) inverse, applied to the pair in place.
template <bool Inverse>
inline void RotateQuarter(float& re, float& im) {
  // The original real part is kept in r because re is overwritten before im is computed from it.
  const float r = re;
  if (Inverse) {
    re = -im;
    im = r;
  } else {
    re = im;
    im = -r;
  }
}

// Radix-4 butterfly on b0..b3 (already twiddled), written to out at o0..o3.
template <bool Inverse>
inline void Butterfly4(float b0r, float b0i, float b1r, float b1i, float b2r, float b2i, float b3r,
                       float b3i, float* outRe, float* outIm, size_t o0, size_t o1, size_t o2,
                       size_t o3) {
  // Gives the length-4 DFT of four already twiddled inputs: o0 gets b0+b1+b2+b3, o2 gets
  // b0-b1+b2-b3, and o1 and o3 get (b0-b2) plus and minus the quarter-turned (b1-b3). The
  // direction of that turn selects forward or inverse.
  const float s02r = b0r + b2r, s02i = b0i + b2i;
  const float d02r = b0r - b2r, d02i = b0i - b2i;
  const float s13r = b1r + b3r, s13i = b1i + b3i;
  float d13r = b1r - b3r, d13i = b1i - b3i;
  RotateQuarter<Inverse>(d13r, d13i);  // -i (b1 - b3) forward
  outRe[o0] = s02r + s13r;
  outIm[o0] = s02i + s13i;
  outRe[o1] = d02r + d13r;
  outIm[o1] = d02i + d13i;
  outRe[o2] = s02r - s13r;
  outIm[o2] = s02i - s13i;
  outRe[o3] = d02r - d13r;
  outIm[o3] = d02i - d13i;
}

}  // namespace

// Splits size into a power-of-two part and an odd part, then builds every table and the step list
// that RunStep uses. Example: 768 gives power 256 and odd 3. A size of 14 has odd part 7 and
// throws before any member is assigned, so the earlier plan stays in place.
void StretchFft::Plan(size_t size) {
  if (size == 0) throw std::invalid_argument("FFT size 0");
  size_t power = 1;
  while ((size / power) % 2 == 0) power *= 2;
  // The loop stops once size/power is odd, so power is the largest power of two dividing size. An
  // odd size gives power 1.
  const size_t odd = size / power;
  if (odd != 1 && odd != 3 && odd != 5) {
    throw std::invalid_argument("FFT size " + std::to_string(size) +
                                " has an odd factor other than 1, 3 or 5");
  }
  size_ = size;
  powerSize_ = power;
  oddSize_ = odd;

  // At the top level PowerFft reads entries m, 2m and 3m with m below power/4, so the largest
  // index is 3(power/4 - 1) and three quarters of power entries cover it. Lengths up to 4 take the
  // butterfly path and read no twiddles.
  const size_t twiddles = power * 3 / 4;
  powerTwiddleRe_.assign(twiddles, 0.0f);
  powerTwiddleIm_.assign(twiddles, 0.0f);
  for (size_t m = 0; m < twiddles; ++m) {
    const double angle = -2.0 * kPi * double(m) / double(power);
    powerTwiddleRe_[m] = float(std::cos(angle));
    powerTwiddleIm_[m] = float(std::sin(angle));
  }
  powerScratchRe_.assign(power, 0.0f);
  powerScratchIm_.assign(power, 0.0f);

  // Entry (j-1)*power + k holds e^{-2πi jk/size}, applied to bin k of part j after the part
  // transforms. Part 0 needs no twiddle, hence odd-1 rows.
  mixedTwiddleRe_.assign((odd - 1) * power, 0.0f);
  mixedTwiddleIm_.assign((odd - 1) * power, 0.0f);
  for (size_t j = 1; j < odd; ++j) {
    for (size_t k = 0; k < power; ++k) {
      const double angle = -2.0 * kPi * double(j * k) / double(size);
      mixedTwiddleRe_[(j - 1) * power + k] = float(std::cos(angle));
      mixedTwiddleIm_[(j - 1) * power + k] = float(std::sin(angle));
    }
  }

  // One step for a pure power of two. Otherwise the steps are split, one transform per part,
  // twiddle and final pass: 6 steps for odd 3 and 8 for odd 5. Each step uses the previous one's
  // results, so they must run in this order.
  steps_.clear();
  if (odd == 1) {
    steps_.push_back({StepKind::WholeFft, 0});
  } else {
    steps_.push_back({StepKind::SplitParts, 0});
    for (size_t j = 0; j < odd; ++j) steps_.push_back({StepKind::PartFft, j * power});
    steps_.push_back({StepKind::TwiddleParts, 0});
    steps_.push_back({odd == 3 ? StepKind::FinalRadix3 : StepKind::FinalRadix5, 0});
  }
  // Holds the odd parts, each power long, between SplitParts and their PartFft steps.
  scratchRe_.assign(size, 0.0f);
  scratchIm_.assign(size, 0.0f);
}

template <bool Inverse>
void StretchFft::PowerFft(const float* inRe, const float* inIm, size_t stride, float* outRe,
                          float* outIm, float* scratchRe, float* scratchIm, size_t n) const {
  // Base cases: length 1 is a copy, length 2 a sum and a difference with no twiddle, length 4 one
  // butterfly. An odd exponent bottoms out at length 2, for example 32 goes to 8 and then to 2.
  if (n == 1) {
    outRe[0] = inRe[0];
    outIm[0] = inIm[0];
    return;
  }
  if (n == 2) {
    const float ar = inRe[0], ai = inIm[0], br = inRe[stride], bi = inIm[stride];
    outRe[0] = ar + br;
    outIm[0] = ai + bi;
    outRe[1] = ar - br;
    outIm[1] = ai - bi;
    return;
  }
  if (n == 4) {
    Butterfly4<Inverse>(inRe[0], inIm[0], inRe[stride], inIm[stride], inRe[2 * stride],
                        inIm[2 * stride], inRe[3 * stride], inIm[3 * stride], outRe, outIm, 0, 1,
                        2, 3);
    return;
  }
  // Quarter j takes the inputs j, j+4, j+8 and so on, at offset j*stride with four times the
  // stride, and writes its transform to scratch at j*quarter. It borrows out at the same offset as
  // its own scratch. The combine below then reads only scratch and writes only out.
  const size_t quarter = n / 4;
  for (size_t j = 0; j < 4; ++j) {
    PowerFft<Inverse>(inRe + j * stride, inIm + j * stride, stride * 4, scratchRe + j * quarter,
                      scratchIm + j * quarter, outRe + j * quarter, outIm + j * quarter, quarter);
  }
  // The table holds powers of e^{-2πi/power}, and a level of length n needs e^{-2πi k/n}, which is
  // entry k*power/n. Example: with power 64 and n 16 the stride is 4, so k 3 reads entries 12, 24
  // and 36, all below 48.
  const size_t twiddleStride = powerSize_ / n;
  // Negating the sine part conjugates each twiddle, which gives the inverse transform. Neither
  // direction scales by 1/n.
  const float sign = Inverse ? -1.0f : 1.0f;
  for (size_t k = 0; k < quarter; ++k) {
    const size_t m = k * twiddleStride;
    const float w1r = powerTwiddleRe_[m], w1i = sign * powerTwiddleIm_[m];
    const float w2r = powerTwiddleRe_[2 * m], w2i = sign * powerTwiddleIm_[2 * m];
    const float w3r = powerTwiddleRe_[3 * m], w3i = sign * powerTwiddleIm_[3 * m];
    const float a1r = scratchRe[k + quarter], a1i = scratchIm[k + quarter];
    const float a2r = scratchRe[k + 2 * quarter], a2i = scratchIm[k + 2 * quarter];
    const float a3r = scratchRe[k + 3 * quarter], a3i = scratchIm[k + 3 * quarter];
    // Quarters 1 to 3 are multiplied by w, w² and w³, with the complex products written out,
    // before the butterfly. Quarter 0 needs no twiddle.
    Butterfly4<Inverse>(scratchRe[k], scratchIm[k], a1r * w1r - a1i * w1i, a1r * w1i + a1i * w1r,
                        a2r * w2r - a2i * w2i, a2r * w2i + a2i * w2r, a3r * w3r - a3i * w3i,
                        a3r * w3i + a3i * w3r, outRe, outIm, k, k + quarter, k + 2 * quarter,
                        k + 3 * quarter);
  }
}

template <bool Inverse>
void StretchFft::RunStepAs(const Step& step, const float* inRe, const float* inIm, float* outRe,
                           float* outIm) {
  const size_t p = powerSize_;
  const size_t n = oddSize_;
  switch (step.kind) {
    case StepKind::WholeFft:
      PowerFft<Inverse>(inRe, inIm, 1, outRe, outIm, powerScratchRe_.data(),
                        powerScratchIm_.data(), p);
      break;
    // Decimates by the odd factor: part j collects samples j, j+n, j+2n and so on, stored
    // contiguously at j*p. No later step reads in again.
    case StepKind::SplitParts:
      for (size_t j = 0; j < n; ++j) {
        for (size_t k = 0; k < p; ++k) {
          scratchRe_[j * p + k] = inRe[n * k + j];
          scratchIm_[j * p + k] = inIm[n * k + j];
        }
      }
      break;
    // step.parameter is j*p, the part's offset in both scratch_ and out. The shared powerScratch_
    // is free again between parts.
    case StepKind::PartFft:
      PowerFft<Inverse>(scratchRe_.data() + step.parameter, scratchIm_.data() + step.parameter, 1,
                        outRe + step.parameter, outIm + step.parameter, powerScratchRe_.data(),
                        powerScratchIm_.data(), p);
      break;
    case StepKind::TwiddleParts: {
      const float sign = Inverse ? -1.0f : 1.0f;
      for (size_t j = 1; j < n; ++j) {
        for (size_t k = 0; k < p; ++k) {
          const float wr = mixedTwiddleRe_[(j - 1) * p + k];
          const float wi = sign * mixedTwiddleIm_[(j - 1) * p + k];
          const float xr = outRe[j * p + k], xi = outIm[j * p + k];
          outRe[j * p + k] = xr * wr - xi * wi;
          outIm[j * p + k] = xr * wi + xi * wr;
        }
      }
      break;
    }
    // Length-3 DFT across the three parts for each k. The -1/2 and sin 60° factors are the real
    // and imaginary parts of e^{-2πi/3}.
    case StepKind::FinalRadix3: {
      constexpr float kSin60 = 0.8660254f;
      const float sign = Inverse ? -1.0f : 1.0f;
      for (size_t k = 0; k < p; ++k) {
        const float a0r = outRe[k], a0i = outIm[k];
        const float a1r = outRe[k + p], a1i = outIm[k + p];
        const float a2r = outRe[k + 2 * p], a2i = outIm[k + 2 * p];
        const float sr = a1r + a2r, si = a1i + a2i;
        const float tr = a0r - 0.5f * sr, ti = a0i - 0.5f * si;
        // -i sin60 (a1 - a2) forward
        const float dr = sign * kSin60 * (a1i - a2i), di = -sign * kSin60 * (a1r - a2r);
        outRe[k] = a0r + sr;
        outIm[k] = a0i + si;
        outRe[k + p] = tr + dr;
        outIm[k + p] = ti + di;
        outRe[k + 2 * p] = tr - dr;
        outIm[k + 2 * p] = ti - di;
      }
      break;
    }
    // kCos1, kCos2, kSin1 and kSin2 are the cosines and sines of 72° and 144°. Outputs 1 and 4,
    // and likewise 2 and 3, share one real combination and differ only in the sign of the rotated
    // term, because their roots are conjugate pairs.
    case StepKind::FinalRadix5: {
      constexpr float kCos1 = 0.309017f, kCos2 = -0.809017f;
      constexpr float kSin1 = 0.95105654f, kSin2 = 0.58778524f;
      const float sign = Inverse ? -1.0f : 1.0f;
      for (size_t k = 0; k < p; ++k) {
        const float a0r = outRe[k], a0i = outIm[k];
        const float s1r = outRe[k + p] + outRe[k + 4 * p], s1i = outIm[k + p] + outIm[k + 4 * p];
        const float d1r = outRe[k + p] - outRe[k + 4 * p], d1i = outIm[k + p] - outIm[k + 4 * p];
        const float s2r = outRe[k + 2 * p] + outRe[k + 3 * p];
        const float s2i = outIm[k + 2 * p] + outIm[k + 3 * p];
        const float d2r = outRe[k + 2 * p] - outRe[k + 3 * p];
        const float d2i = outIm[k + 2 * p] - outIm[k + 3 * p];
        const float c1r = a0r + kCos1 * s1r + kCos2 * s2r, c1i = a0i + kCos1 * s1i + kCos2 * s2i;
        const float c2r = a0r + kCos2 * s1r + kCos1 * s2r, c2i = a0i + kCos2 * s1i + kCos1 * s2i;
        // e1 = S1 d1 + S2 d2 and e2 = S2 d1 - S1 d2, turned by -i forward (+i inverse).
        const float e1r = kSin1 * d1r + kSin2 * d2r, e1i = kSin1 * d1i + kSin2 * d2i;
        const float e2r = kSin2 * d1r - kSin1 * d2r, e2i = kSin2 * d1i - kSin1 * d2i;
        const float r1r = sign * e1i, r1i = -sign * e1r;
        const float r2r = sign * e2i, r2i = -sign * e2r;
        outRe[k] = a0r + s1r + s2r;
        outIm[k] = a0i + s1i + s2i;
        outRe[k + p] = c1r + r1r;
        outIm[k + p] = c1i + r1i;
        outRe[k + 4 * p] = c1r - r1r;
        outIm[k + 4 * p] = c1i - r1i;
        outRe[k + 2 * p] = c2r + r2r;
        outIm[k + 2 * p] = c2i + r2i;
        outRe[k + 3 * p] = c2r - r2r;
        outIm[k + 3 * p] = c2i - r2i;
      }
      break;
    }
  }
}

// Runs one entry of steps_, so a transform can be spread over several calls. Every step of one
// transform needs the same buffers, since intermediate results live in out and in the scratch
// members.
void StretchFft::RunStep(size_t index, bool inverse, const float* inRe, const float* inIm,
                         float* outRe, float* outIm) {
  if (inverse) {
    RunStepAs<true>(steps_[index], inRe, inIm, outRe, outIm);
  } else {
    RunStepAs<false>(steps_[index], inRe, inIm, outRe, outIm);
  }
}

void StretchFft::Run(bool inverse, const float* inRe, const float* inIm, float* outRe,
                     float* outIm) {
  for (size_t i = 0; i < steps_.size(); ++i) RunStep(i, inverse, inRe, inIm, outRe, outIm);
}

// A multiple of 4 makes the half-length transform even in length m, so post-processing pairs k
// with m-1-k and no bin is ever paired with itself.
void StretchRealFft::Plan(size_t size) {
  if (size == 0 || size % 4 != 0) {
    throw std::invalid_argument("real FFT size " + std::to_string(size) +
                                " is not a positive multiple of 4");
  }
  // The real block is handled as size/2 complex samples, with even samples as real parts and odd
  // samples as imaginary parts.
  const size_t half = size / 2;
  fft_.Plan(half);
  size_ = size;
  half_ = half;
  bufferA_.assign(2 * half, 0.0f);
  bufferB_.assign(2 * half, 0.0f);
  // preTwiddles_[k] is e^{-2πi k/size}. Applied to complex sample k, which holds time 2k, it
  // shifts the even samples by half a bin. The odd samples' remaining half-sample of that shift is
  // in postTwiddles_.
  preTwiddles_.resize(half);
  for (size_t k = 0; k < half; ++k) {
    const double angle = -2.0 * kPi * double(k) / double(size);
    preTwiddles_[k] = {float(std::cos(angle)), float(std::sin(angle))};
  }
  // Each entry combines three factors: -i from extracting the odd spectrum, the usual e^{-2πi
  // k/size} of an even/odd split, and the half-bin factor e^{-πi/size}.
  postTwiddles_.resize(size / 4 + 1);
  for (size_t k = 0; k <= size / 4; ++k) {
    const double angle = -(kPi / 2 + 2.0 * kPi * (double(k) + 0.5) / double(size));
    postTwiddles_[k] = {float(std::cos(angle)), float(std::sin(angle))};
  }
}

// Step 0 packs and pre-twiddles into bufferA_. The following steps run the inner plan from
// bufferA_ to bufferB_, and any later step writes the size/2 bins. Bin k lies at (k + 0.5)/size
// cycles per sample, and the other half of the spectrum mirrors it as conjugates.
void StretchRealFft::ForwardStep(size_t step, const float* time, std::complex<float>* bins) {
  const size_t m = half_;
  float* aRe = bufferA_.data();
  float* aIm = aRe + m;
  float* bRe = bufferB_.data();
  float* bIm = bRe + m;
  if (step == 0) {
    for (size_t k = 0; k < m; ++k) {
      const float xr = time[2 * k], xi = time[2 * k + 1];
      const std::complex<float> w = preTwiddles_[k];
      aRe[k] = xr * w.real() - xi * w.imag();
      aIm[k] = xr * w.imag() + xi * w.real();
    }
  } else if (step <= fft_.Steps().size()) {
    fft_.RunStep(step - 1, false, aRe, aIm, bRe, bIm);
  } else {
    // Separate the spectra of the even and odd samples and combine them half a bin up.
    for (size_t k = 0; k < m / 2; ++k) {
      // Z[k] and the conjugate of Z[m-1-k] give the even-sample spectrum a and the unrotated
      // odd-sample spectrum b, and both bins of the pair are written in one pass. Example: with m
      // 8, k 0 pairs with 7 and k 3 with 4.
      const size_t partner = m - 1 - k;
      const float zkr = bRe[k], zki = bIm[k];
      const float zmr = bRe[partner], zmi = -bIm[partner];  // conj Z[partner]
      const float ar = 0.5f * (zkr + zmr), ai = 0.5f * (zki + zmi);
      const float br = 0.5f * (zkr - zmr), bi = 0.5f * (zki - zmi);
      const std::complex<float> w = postTwiddles_[k];
      const float wbr = w.real() * br - w.imag() * bi, wbi = w.real() * bi + w.imag() * br;
      bins[k] = {ar + wbr, ai + wbi};
      // Stores conj(a - w b), the value that a real signal's shifted spectrum takes at the mirror
      // bin.
      bins[partner] = {ar - wbr, -(ai - wbi)};
    }
  }
}

// Undoes the forward steps in reverse. Step 0 rebuilds the packed spectrum, the inner inverse runs
// from bufferA_ to bufferB_, and the last step unpacks into time. Nothing is scaled, so Inverse
// after Forward returns the input times size.
void StretchRealFft::InverseStep(size_t step, const std::complex<float>* bins, float* time) {
  const size_t m = half_;
  float* aRe = bufferA_.data();
  float* aIm = aRe + m;
  float* bRe = bufferB_.data();
  float* bIm = bRe + m;
  if (step == 0) {
    for (size_t k = 0; k < m / 2; ++k) {
      const size_t partner = m - 1 - k;
      const float xkr = bins[k].real(), xki = bins[k].imag();
      const float xmr = bins[partner].real(), xmi = -bins[partner].imag();  // conj X[partner]
      const float sr = xkr + xmr, si = xki + xmi;
      const float dr = xkr - xmr, di = xki - xmi;
      const std::complex<float> w = postTwiddles_[k];
      // conj(w) x D
      const float wdr = w.real() * dr + w.imag() * di, wdi = w.real() * di - w.imag() * dr;
      // These are 2(a + b) and the conjugate of 2(a - b), twice the packed spectrum, because the
      // 1/2 factors of ForwardStep are skipped. Times the inner inverse's factor of size/2, this
      // gives the overall factor size.
      aRe[k] = sr + wdr;
      aIm[k] = si + wdi;
      aRe[partner] = sr - wdr;
      aIm[partner] = -(si - wdi);
    }
  } else if (step <= fft_.Steps().size()) {
    fft_.RunStep(step - 1, true, aRe, aIm, bRe, bIm);
  } else {
    // Multiplying by conj(w) removes the half-bin shift. Real parts return to the even samples and
    // imaginary parts to the odd ones.
    for (size_t k = 0; k < m; ++k) {
      const std::complex<float> w = preTwiddles_[k];  // multiplied by its conjugate
      time[2 * k] = bRe[k] * w.real() + bIm[k] * w.imag();
      time[2 * k + 1] = bIm[k] * w.real() - bRe[k] * w.imag();
    }
  }
}

// Runs every step in one call, in the order ForwardStep needs, with the same time and bins each
// time.
void StretchRealFft::Forward(const float* time, std::complex<float>* bins) {
  for (size_t step = 0; step < StepCount(); ++step) ForwardStep(step, time, bins);
}

void StretchRealFft::Inverse(const std::complex<float>* bins, float* time) {
  for (size_t step = 0; step < StepCount(); ++step) InverseStep(step, bins, time);
}

}  // namespace tb::stretch
