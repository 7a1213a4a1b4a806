// Nonlinear speech speed-up over sonic, with KISS FFT for the analysis.
//
// The idea: a listener follows speech by its changes (onsets, the moves from one sound to the
// next), while pauses and held sounds carry little. So the input is cut into 10 ms hops, and for
// each hop we measure its loudness and how much its log-magnitude spectrum differs from the hop
// before. A hop's "tension" is high for loud, fast-changing sound and falls to 0 for silence.
// Hops are gathered into segments of one second; within a segment each hop gets a duration
// weight, (1 - factor) + factor * tension / mean tension, held within bounds and scaled so that
// the weights average 1 over the segment. Each hop then goes to sonic at the requested speed
// divided by its weight: a segment lasts what the requested speed gives it, but its pauses are
// squeezed and its transitions kept nearly whole. sonic follows fast speed changes only roughly,
// so what has come out is compared with what the requested speed owes, and each segment is
// stretched a little to make up the difference. Factor 0 skips all of this and hands every call
// straight to sonic, so the output is plain sonic's, bit for bit.
#include "platform/speedup/speedup.h"

#include <kiss_fftr.h>
#include <sonic.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

namespace {

constexpr int kHopsPerSecond = 100;       // 10 ms hops
constexpr int kSegmentHops = 100;         // one second of input per segment
constexpr float kAnalysisTopHz = 8000.0f; // speech cues lie below
constexpr float kSilenceDb = -65.0f;      // dBFS; anything quieter is a pause
constexpr float kVoicedRangeDb = 45.0f;   // below the loudness reference, sound fades into pause
constexpr float kVoicedRampDb = 15.0f;
constexpr float kReferenceDecayDb = 0.05f;  // per hop, so a loud word is forgotten in seconds
constexpr float kMinWeight = 0.25f;       // a pause goes at most 4 times the requested speed
constexpr float kMaxWeight = 1.6f;        // and speech at most 1.6 times slower
constexpr size_t kSmoothHops = 2;         // tension is averaged over 2 hops either side
// Between its modified pitch periods sonic copies stretches of input whose length it works out
// from the speed of the moment, and a new speed applies only after them. Just off 1 those
// stretches grow long (ten periods at 1.1), so such a speed would linger into the hops after it:
// speeds that close to 1 are set to exactly 1.
constexpr double kNearOne = 1.1;
constexpr int kResampleChunk = 4096;  // frames read from sonic at a time for the resampler
constexpr float kMinLocalSpeed = 0.1f;
constexpr float kMaxLocalSpeed = 12.0f;

struct HopFeatures {
  int frames;
  float loudnessDb;
  float change;  // mean absolute change of the log-magnitude spectrum from the hop before
};

}  // namespace

struct SpeedupStream {
  sonicStream sonic = nullptr;
  int channels = 1;
  float factor = 0.0f;
  float speed = 1.0f;      // the speed sonic is asked for
  float userSpeed = 1.0f;  // the speed the caller asked for

  // sonic 0.2.0 cannot change the pitch of more than one channel (its resampler handles mono
  // only), so a multi-channel stream changes pitch here instead: sonic stretches the time by
  // speed / pitch, and its output is resampled by `pitch`, which restores the duration and moves
  // every frequency. A mono stream leaves the pitch to sonic.
  float resamplePitch = 1.0f;
  std::vector<float> resampleBuffer;  // sonic's output waiting to be resampled
  int resampleFrames = 0;
  double resamplePosition = 0.0;  // frames into resampleBuffer

  int hop = 0;  // frames per analysis step
  int fftSize = 0;
  int bins = 0;  // spectrum bins analysed, from bin 1
  kiss_fftr_cfg fft = nullptr;
  std::vector<float> window;    // Hann, fftSize
  std::vector<float> history;   // the last fftSize mono samples
  std::vector<float> frame;     // windowed history
  std::vector<kiss_fft_cpx> spectrum;
  std::vector<float> logMagnitude;
  std::vector<float> previousLogMagnitude;
  float logFloor = 0.0f;
  float referenceDb = -1000.0f;  // loudness of the loudest recent hop

  // Bookkeeping, in frames: the output the requested speed owes for all input given to sonic,
  // the output read back, and the input given.
  double owed = 0.0;
  double delivered = 0.0;
  double written = 0.0;
  int sonicHoldFrames = 0;  // input sonic keeps back for its pitch search

  // Sized at creation, so the mixing thread that drives the stream never allocates here.
  std::vector<float> pending;  // interleaved frames gathered for the segment, not yet in sonic
  std::vector<HopFeatures> hops;  // one per complete hop of `pending`
  std::vector<float> weights;
  std::vector<float> voiced;
  std::vector<float> tension;

  ~SpeedupStream() {
    if (sonic) sonicDestroyStream(sonic);
    kiss_fftr_free(fft);
  }
};

namespace {

int PendingFrames(const SpeedupStream& s) { return int(s.pending.size()) / s.channels; }

// sonic copies what it is given and never writes to it.
bool WriteToSonic(SpeedupStream& s, const float* samples, int frames) {
  if (frames <= 0) return true;
  s.owed += double(frames) / s.speed;
  s.written += frames;
  return sonicWriteFloatToStream(s.sonic, const_cast<float*>(samples), frames) != 0;
}

HopFeatures Analyse(SpeedupStream& s, const float* samples, int frames) {
  const int c = s.channels;
  double energy = 0.0;
  std::move(s.history.begin() + frames, s.history.end(), s.history.begin());
  float* tail = s.history.data() + (s.fftSize - frames);
  for (int i = 0; i < frames; ++i) {
    float mono = 0.0f;
    for (int ch = 0; ch < c; ++ch) mono += samples[i * c + ch];
    mono /= float(c);
    tail[i] = mono;
    energy += double(mono) * mono;
  }
  for (int i = 0; i < s.fftSize; ++i) s.frame[i] = s.history[i] * s.window[i];
  kiss_fftr(s.fft, s.frame.data(), s.spectrum.data());

  double change = 0.0;
  for (int b = 0; b < s.bins; ++b) {
    const kiss_fft_cpx v = s.spectrum[b + 1];
    s.logMagnitude[b] = std::log(std::sqrt(v.r * v.r + v.i * v.i) + s.logFloor);
    change += std::fabs(s.logMagnitude[b] - s.previousLogMagnitude[b]);
  }
  s.logMagnitude.swap(s.previousLogMagnitude);
  const float loudness = float(10.0 * std::log10(energy / std::max(frames, 1) + 1e-12));
  return HopFeatures{frames, loudness, float(change / s.bins)};
}

// Duration weights for the segment's hops, each 1 at factor 0, averaging 1 over its frames.
void ComputeWeights(SpeedupStream& s) {
  const size_t n = s.hops.size();
  float loudest = -1000.0f;
  for (const HopFeatures& h : s.hops) loudest = std::max(loudest, h.loudnessDb);
  s.referenceDb = std::max(s.referenceDb - kReferenceDecayDb * float(n), loudest);

  std::vector<float>& voiced = s.voiced;
  voiced.resize(n);
  double voicedSum = 0.0, changeSum = 0.0;
  for (size_t k = 0; k < n; ++k) {
    const HopFeatures& h = s.hops[k];
    const float above = h.loudnessDb - (s.referenceDb - kVoicedRangeDb);
    voiced[k] = h.loudnessDb < kSilenceDb ? 0.0f : std::clamp(above / kVoicedRampDb, 0.0f, 1.0f);
    voicedSum += voiced[k];
    changeSum += voiced[k] * h.change;
  }
  const double meanChange = voicedSum > 0.0 ? changeSum / voicedSum : 0.0;

  // Tension, smoothed over a few hops so the speed glides rather than jumps.
  std::vector<float>& tension = s.tension;
  tension.resize(n);
  for (size_t k = 0; k < n; ++k) {
    const float change =
        meanChange > 0.0 ? std::min(3.0f, float(s.hops[k].change / meanChange)) : 1.0f;
    tension[k] = voiced[k] * (0.5f + 0.5f * change);
  }
  s.weights.assign(n, 0.0f);
  double tensionSum = 0.0, frameSum = 0.0;
  for (size_t k = 0; k < n; ++k) {
    const size_t first = k >= kSmoothHops ? k - kSmoothHops : 0;
    const size_t last = std::min(n - 1, k + kSmoothHops);
    for (size_t j = first; j <= last; ++j) s.weights[k] += tension[j];
    s.weights[k] /= float(last - first + 1);
    tensionSum += double(s.weights[k]) * s.hops[k].frames;
    frameSum += s.hops[k].frames;
  }
  if (tensionSum <= 0.0) {  // all pause: nothing to favour
    s.weights.assign(n, 1.0f);
    return;
  }
  const float meanTension = float(tensionSum / frameSum);
  for (float& w : s.weights) w = (1.0f - s.factor) + s.factor * w / meanTension;

  // Hold the weights within bounds while keeping their mean at 1; since the bounds enclose 1,
  // a few rounds find such weights.
  for (int round = 0; round < 20; ++round) {
    double weighted = 0.0;
    for (size_t k = 0; k < n; ++k) {
      s.weights[k] = std::clamp(s.weights[k], kMinWeight, kMaxWeight);
      weighted += double(s.weights[k]) * s.hops[k].frames;
    }
    const double scale = frameSum / weighted;
    for (float& w : s.weights) w = float(w * scale);
    if (std::fabs(scale - 1.0) < 1e-6) break;
  }
}

// How much more output the requested speed owes than has come out, in frames, not counting the
// input sonic still holds. sonic applies a new speed to input it holds, so a stream whose speed
// keeps changing drifts from the durations it is given; the next segment makes the drift up.
double Shortfall(const SpeedupStream& s) {
  const double produced = s.delivered + sonicSamplesAvailable(s.sonic);
  const double held = std::min<double>(s.sonicHoldFrames, s.written) / s.speed;
  return s.owed - held - produced;
}

float LocalSpeed(double wanted) {
  const double speed = std::clamp<double>(wanted, kMinLocalSpeed, kMaxLocalSpeed);
  return speed > 1.0 / kNearOne && speed < kNearOne ? 1.0f : float(speed);
}

// Gives the gathered hops to sonic, each at its own speed. With `all`, a last incomplete hop
// goes too.
bool ReleaseSegment(SpeedupStream& s, bool all) {
  const int frames = PendingFrames(s);
  int done = 0;
  for (const HopFeatures& h : s.hops) done += h.frames;
  if (all && frames > done)
    s.hops.push_back(Analyse(s, s.pending.data() + size_t(done) * s.channels, frames - done));
  if (s.hops.empty()) return true;
  ComputeWeights(s);

  double nominal = 0.0;  // output frames the requested speed gives the segment
  for (const HopFeatures& h : s.hops) nominal += h.frames / s.speed;
  const double stretch = std::clamp(1.0 + Shortfall(s) / nominal, 0.5, 2.0);

  bool ok = true;
  size_t offset = 0;
  for (size_t k = 0; k < s.hops.size(); ++k) {
    sonicSetSpeed(s.sonic, LocalSpeed(s.speed / (s.weights[k] * stretch)));
    ok = WriteToSonic(s, s.pending.data() + offset, s.hops[k].frames) && ok;
    offset += size_t(s.hops[k].frames) * s.channels;
  }
  s.pending.erase(s.pending.begin(), s.pending.begin() + std::ptrdiff_t(offset));
  s.hops.clear();
  return ok;
}

// Leaves nonlinear mode: what was gathered goes to sonic at the plain speed.
bool ReleasePlain(SpeedupStream& s) {
  sonicSetSpeed(s.sonic, s.speed);
  const bool ok = WriteToSonic(s, s.pending.data(), PendingFrames(s));
  s.pending.clear();
  s.hops.clear();
  std::fill(s.history.begin(), s.history.end(), 0.0f);
  std::fill(s.previousLogMagnitude.begin(), s.previousLogMagnitude.end(), std::log(s.logFloor));
  return ok;
}

bool PositiveFinite(float v) { return std::isfinite(v) && v > 0.0f; }

}  // namespace

SpeedupStream* SpeedupCreate(int sampleRate, int channels) {
  if (sampleRate <= 0 || channels <= 0) return nullptr;
  auto* s = new (std::nothrow) SpeedupStream;
  if (!s) return nullptr;
  try {
    s->channels = channels;
    s->sonic = sonicCreateStream(sampleRate, channels);
    s->sonicHoldFrames = 2 * std::max(1, sampleRate / SONIC_MIN_PITCH);  // two longest periods
    s->hop = std::max(1, sampleRate / kHopsPerSecond);
    s->fftSize = 2 * s->hop;  // even, as the real transform wants
    s->fft = kiss_fftr_alloc(s->fftSize, 0, nullptr, nullptr);
    if (!s->sonic || !s->fft) {
      delete s;
      return nullptr;
    }
    const int half = s->fftSize / 2;
    s->bins = std::clamp(int(kAnalysisTopHz * float(s->fftSize) / float(sampleRate)), 1, half);
    s->window.resize(size_t(s->fftSize));
    for (int i = 0; i < s->fftSize; ++i) {
      const float phase = 2.0f * std::numbers::pi_v<float> * float(i) / float(s->fftSize);
      s->window[size_t(i)] = 0.5f - 0.5f * std::cos(phase);
    }
    s->history.assign(size_t(s->fftSize), 0.0f);
    s->frame.assign(size_t(s->fftSize), 0.0f);
    s->spectrum.resize(size_t(half) + 1);
    // About 80 dB below a full-scale sine's peak bin: quieter detail does not count as change.
    s->logFloor = 1e-4f * float(half);
    s->logMagnitude.assign(size_t(s->bins), 0.0f);
    s->previousLogMagnitude.assign(size_t(s->bins), std::log(s->logFloor));
    s->pending.reserve(size_t(s->hop) * kSegmentHops * size_t(channels));
    for (auto* v : {&s->weights, &s->voiced, &s->tension}) v->reserve(kSegmentHops + 1);
    s->hops.reserve(kSegmentHops + 1);
    s->resampleBuffer.assign(size_t(kResampleChunk + 1) * size_t(channels), 0.0f);
  } catch (const std::bad_alloc&) {
    delete s;
    return nullptr;
  }
  return s;
}

void SpeedupDestroy(SpeedupStream* stream) { delete stream; }

void SpeedupSetNonlinear(SpeedupStream* stream, float factor) {
  if (!stream || std::isnan(factor)) return;
  factor = std::clamp(factor, 0.0f, 1.0f);
  if (factor == 0.0f && stream->factor > 0.0f) ReleasePlain(*stream);
  stream->factor = factor;
}

void SpeedupSetSpeed(SpeedupStream* stream, float speed) {
  if (!stream || !PositiveFinite(speed)) return;
  stream->userSpeed = speed;
  stream->speed = speed / stream->resamplePitch;
  if (stream->factor == 0.0f) sonicSetSpeed(stream->sonic, stream->speed);
}

void SpeedupSetPitch(SpeedupStream* stream, float factor) {
  if (!stream || !PositiveFinite(factor)) return;
  if (stream->channels == 1) {
    sonicSetPitch(stream->sonic, factor);
    return;
  }
  stream->resamplePitch = factor;
  SpeedupSetSpeed(stream, stream->userSpeed);
}

bool SpeedupWrite(SpeedupStream* stream, const float* samples, int frames) {
  if (!stream || frames <= 0 || !samples) return stream != nullptr;
  SpeedupStream& s = *stream;
  if (s.factor == 0.0f) return WriteToSonic(s, samples, frames);
  // A hop at a time, so `pending` never outgrows one segment.
  bool ok = true;
  while (frames > 0) {
    const int inHop = PendingFrames(s) - int(s.hops.size()) * s.hop;
    const int take = std::min(frames, s.hop - inHop);
    s.pending.insert(s.pending.end(), samples, samples + size_t(take) * s.channels);
    samples += size_t(take) * s.channels;
    frames -= take;
    if (inHop + take < s.hop) break;
    const size_t start = s.hops.size() * size_t(s.hop) * s.channels;
    s.hops.push_back(Analyse(s, s.pending.data() + start, s.hop));
    if (int(s.hops.size()) == kSegmentHops) ok = ReleaseSegment(s, false) && ok;
  }
  return ok;
}

bool SpeedupFlush(SpeedupStream* stream) {
  if (!stream) return false;
  const bool released = stream->factor == 0.0f || ReleaseSegment(*stream, true);
  return sonicFlushStream(stream->sonic) != 0 && released;
}

namespace {

// Linear interpolation through sonic's output at `resamplePitch` frames per frame given out.
int ReadResampled(SpeedupStream& s, float* samples, int maxFrames) {
  const int c = s.channels;
  int out = 0;
  while (out < maxFrames) {
    const int index = int(s.resamplePosition);
    if (index + 1 >= s.resampleFrames) {
      // Keep the frame still needed for interpolation, then refill behind it.
      // (A step past the end leaves the position ahead of the new data, skipping frames.)
      const int keep = std::max(0, s.resampleFrames - index);
      const int removed = s.resampleFrames - keep;
      std::copy_n(s.resampleBuffer.begin() + std::ptrdiff_t(removed) * c, size_t(keep) * c,
                  s.resampleBuffer.begin());
      s.resamplePosition -= removed;
      s.resampleFrames = keep;
      const int got = sonicReadFloatFromStream(
          s.sonic, s.resampleBuffer.data() + size_t(keep) * c, kResampleChunk + 1 - keep);
      if (got <= 0) break;
      s.delivered += got;
      s.resampleFrames += got;
      continue;
    }
    const float fraction = float(s.resamplePosition - index);
    const float* a = s.resampleBuffer.data() + size_t(index) * c;
    const float* b = a + c;
    for (int k = 0; k < c; ++k) samples[size_t(out) * c + k] = a[k] + (b[k] - a[k]) * fraction;
    s.resamplePosition += s.resamplePitch;
    ++out;
  }
  return out;
}

}  // namespace

int SpeedupRead(SpeedupStream* stream, float* samples, int maxFrames) {
  if (!stream || !samples || maxFrames <= 0) return 0;
  if (stream->resamplePitch != 1.0f || stream->resampleFrames > 0) {
    return ReadResampled(*stream, samples, maxFrames);
  }
  const int frames = sonicReadFloatFromStream(stream->sonic, samples, maxFrames);
  stream->delivered += frames;
  return frames;
}
