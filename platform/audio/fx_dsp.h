#pragma once
// Building blocks shared by the built-in effects (fx.h): the record handling every effect has in
// common, range checks, level conversions, denormal flushing, a delay line and one-pole filters.
// Internal to the engine.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "platform/audio/fx.h"

namespace tb::audio::fx {

// An effect with a record of type Record: keeps the record, takes and gives it whole, and leaves
// to the effect the range check (Accepts) and turning the record into coefficients (Apply).
template <class Record, EffectType kType>
class EffectWith : public Effect {
 public:
  EffectType Type() const override { return kType; }

  bool SetParameters(const void* record, size_t size) override {
    if (record == nullptr || size != sizeof(Record)) return false;
    Record r;
    std::memcpy(&r, record, sizeof r);
    if (!Accepts(r)) return false;
    params_ = r;
    Apply();
    return true;
  }

  bool GetParameters(void* record, size_t size) const override {
    if (record == nullptr || size != sizeof(Record)) return false;
    std::memcpy(record, &params_, sizeof params_);
    return true;
  }

 protected:
  virtual bool Accepts(const Record& r) const = 0;
  virtual void Apply() = 0;

  Record params_{};
};

// False for NaN as well as for values outside [lo, hi].
inline bool InRange(float v, float lo, float hi) { return v >= lo && v <= hi; }

inline float DbToGain(float db) { return std::pow(10.0f, db / 20.0f); }
inline float MillibelToGain(float mb) { return std::pow(10.0f, mb / 2000.0f); }

// Recursive state that has decayed below -300 dB is set to zero: it is inaudible, and left alone
// it would sink into denormal numbers, which the processor handles a hundred times slower.
inline float Flush(float v) { return std::fabs(v) < 1e-15f ? 0.0f : v; }
inline double Flush(double v) { return std::fabs(v) < 1e-15 ? 0.0 : v; }

// The gain per pass of a loop of `delay` samples whose sound falls by 60 dB in `t60` seconds.
inline float DecayGain(double delay, double t60, int rate) {
  return static_cast<float>(std::pow(10.0, -3.0 * delay / (t60 * rate)));
}

// The coefficient b of the low-pass y = (1 - b) x + b y[n-1] (unit gain at 0 Hz) whose gain at
// `freq` Hz is `gain` (0 < gain <= 1).
inline float OnePoleForGain(double gain, double freq, int rate) {
  if (gain >= 1.0) return 0.0f;
  gain = std::max(gain, 1e-6);
  const double c = std::cos(2.0 * std::numbers::pi * std::min(freq, 0.45 * rate) / rate);
  const double g2 = gain * gain;
  const double p = 1.0 - g2 * c;
  const double q = 1.0 - g2;
  const double b = (p - std::sqrt(std::max(p * p - q * q, 0.0))) / q;
  return static_cast<float>(std::clamp(b, 0.0, 0.9999));
}

struct OnePole {
  float b = 0.0f;
  float state = 0.0f;
  float Run(float x) {
    state = Flush((1.0f - b) * x + b * state);
    return state;
  }
};

// A circular delay line holding the last `length` samples written.
class DelayLine {
 public:
  void Allocate(size_t length) {
    buf_.assign(std::max<size_t>(length, 1), 0.0f);
    pos_ = 0;
  }
  void Clear() {
    std::fill(buf_.begin(), buf_.end(), 0.0f);
    pos_ = 0;
  }
  size_t Length() const { return buf_.size(); }
  // The sample written `delay` writes ago, 1 <= delay <= Length().
  float Read(size_t delay) const {
    const size_t i = pos_ >= delay ? pos_ - delay : pos_ + buf_.size() - delay;
    return buf_[i];
  }
  void Write(float v) {
    buf_[pos_] = Flush(v);
    if (++pos_ == buf_.size()) pos_ = 0;
  }

 private:
  std::vector<float> buf_;
  size_t pos_ = 0;
};

inline size_t Samples(double seconds, int rate) {
  return static_cast<size_t>(std::lround(seconds * rate));
}

}  // namespace tb::audio::fx
