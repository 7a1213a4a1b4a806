// The spectral time-stretch engine: block schedule, work steps and the spectral processing.
//
// Each block runs as a numbered list of work steps (analyses, spectral steps, synthesis) so that
// with split computation they can be spread over the output samples of one interval. The
// engine's state between steps lives in the band records; the transform's rings are stashed at
// a block's start, so that work done later in the interval still sees the state of that moment.
#include "effects/stretch/stretch_engine.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace tb::stretch {
namespace {

constexpr double kPi = 3.14159265358979323846;
using Complex = std::complex<float>;

// The complex product written out, with no special handling of infinite or NaN parts.
inline Complex Mul(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// a x conj(b)
inline Complex MulConj(Complex a, Complex b) {
  // The magnitudes multiply and the phases subtract: a = i with b = 1 gives i, and a = b gives
  // |a|² with no phase.
  return {a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag()};
}

// The squared magnitude, with no square root.
inline float Norm(Complex a) { return a.real() * a.real() + a.imag() * a.imag(); }

// A band field at a fractional band position, interpolated linearly between its two
// neighbours; bands outside 0 .. count - 1 count as 0.
// The hottest lookup of the engine, so it is kept inline and floors without a library call
// (truncation of the position, above -1 by then, moved up by one; the sum may round up).
template <typename Value>
[[gnu::always_inline]] inline Value BandAt(const StretchBand* bands, size_t count, float position,
                                           Value StretchBand::*field) {
  // The test also turns NaN into 0. Traced: position 2.25 with 5 bands gives low = long(3.25) - 1
  // = 2 and fraction 0.25, so the result is 0.75 × band 2 + 0.25 × band 3. Position -0.5 gives low
  // = -1, so the result is half of band 0.
  if (!(position > -1.0f && position < float(count))) return Value{};
  long low = long(position + 1.0f) - 1;
  // Just below an integer, position + 1 can round up to the next one and make low one too high, so
  // it steps back.
  if (float(low) > position) --low;
  const float fraction = position - float(low);
  const Value a = low >= 0 ? bands[low].*field : Value{};
  const Value b = low + 1 < long(count) ? bands[low + 1].*field : Value{};
  return a * (1.0f - fraction) + b * fraction;
}

// Output made from a phase estimate and a prediction: the phase's direction, the prediction's
// energy.
inline Complex MakeOutput(Complex phase, const StretchPrediction& prediction) {
  // The result has magnitude √energy whatever the phase's size: phase 2 with energy 9 gives 2 ×
  // √(9/4) = 3. A phase with no direction takes the prediction's input instead.
  float n = Norm(phase);
  if (n <= 1e-15f) {
    phase = prediction.input;
    n = Norm(prediction.input) + 1e-15f;
  }
  return phase * std::sqrt(prediction.energy / n);
}

}  // namespace

// Factors below 0.5 are raised to 0.5, and factors up to 2 return unchanged. Above 2, the draw is
// uniform in [4 - tf, tf), whose mean is always 2: tf = 3 draws from 1 to 3. The top 24 bits of
// the generator's output give u in [0, 1).
float DrawTimeFactor(float timeFactor, std::mt19937& generator) {
  const float tf = std::max(timeFactor, 0.5f);
  if (tf <= 2) return tf;
  const float lower = 4 - tf;
  const float u = float(generator() >> 8) * (1.0f / 16777216.0f);
  return lower + u * (tf - lower);
}

// Seeded from random_device, so engines draw different sequences.
StretchEngine::StretchEngine() : generator_(std::random_device{}()) {}

// Checks the arguments before changing any state. tmpBuffer_ is block + interval long, the most
// CopyInput ever writes at once. Configure ends with Reset, so the rings, the stashes and the
// bands all start cleared.
void StretchEngine::Configure(int channels, int blockSamples, int intervalSamples,
                              bool splitComputation) {
  if (channels < 1) throw std::invalid_argument("stretch engine needs at least one channel");
  if (blockSamples < 1 || intervalSamples < 1 || intervalSamples > blockSamples) {
    throw std::invalid_argument("stretch engine needs 1 <= interval <= block samples");
  }
  const size_t count = size_t(channels);
  const size_t block = size_t(blockSamples);
  const size_t interval = size_t(intervalSamples);

  splitComputation_ = splitComputation;
  channels_ = count;
  stft_.Configure(count, count, block, interval + 1);
  stft_.SetInterval(interval);
  stft_.Reset(0.1f);
  stashedInput_ = stft_.InputRing();
  stashedOutput_ = stft_.OutputRing();

  bands_ = stft_.Bands();
  channelBands_.assign(count * bands_, StretchBand{});
  peaks_.clear();
  // Each run of peak bands is followed by at least one band not above the smoothed curve, so there
  // are at most about half as many peaks as bands.
  peaks_.reserve(bands_ / 2);
  energy_.assign(bands_, 0.0f);
  smoothedEnergy_.assign(bands_, 0.0f);
  outputMap_.assign(bands_, StretchMapPoint{});
  predictions_.assign(count * bands_, StretchPrediction{});
  tmpBuffer_.assign(block + interval, 0.0f);
  silence_.assign(block + interval, 0.0f);
  // Every channel points at the same zero buffer; Flush feeds it as input.
  silenceInputs_.assign(count, silence_.data());
  flushOutputs_.assign(count, nullptr);
  Reset();
}

// Does nothing before Configure. A prevInputOffset_ of -1 makes the first block's input interval
// its offset plus one.
void StretchEngine::Reset() {
  if (!IsConfigured()) return;
  stft_.Reset(0.1f);
  stashedInput_ = stft_.InputRing();
  stashedOutput_ = stft_.OutputRing();
  prevInputOffset_ = -1;
  ClearBands();
  silenceCounter_ = 0;
  ClearBlockState();
}

void StretchEngine::SetTransposeSemitones(float semitones, float tonalityLimit) {
  if (!std::isfinite(semitones) || !std::isfinite(tonalityLimit)) {
    throw std::invalid_argument("transposition must be finite");
  }
  const float multiplier = std::pow(2.0f, semitones / 12.0f);
  if (!std::isfinite(multiplier) || !(multiplier > 0)) {
    throw std::invalid_argument("transposition out of range");
  }
  freqMultiplier_ = multiplier;
  // 1 cycle per sample lies above every band, so it means no limit.
  freqTonalityLimit_ = tonalityLimit > 0 ? tonalityLimit / std::sqrt(multiplier) : 1.0f;
}

size_t StretchEngine::InputLatency() const {
  return IsConfigured() ? stft_.BlockSamples() - stft_.AnalysisOffset() : 0;
}

// With split computation the output is read from the ring stashed at the block's start, which lags
// the live ring by one interval.
size_t StretchEngine::OutputLatency() const {
  if (!IsConfigured()) return 0;
  return stft_.SynthesisOffset() + (splitComputation_ ? stft_.DefaultInterval() : 0);
}

void StretchEngine::ClearBlockState() { block_ = StretchBlockState{}; }

void StretchEngine::ClearBands() {
  std::fill(channelBands_.begin(), channelBands_.end(), StretchBand{});
}

// Energy is summed in double over all channels. The silence bypass starts once 2 × BlockSamples
// silent frames have gone through. Its first call clears the block state and the bands once. A
// shorter input is repeated to fill the output: 100 input frames for 250 output frames are copied
// as 100, 100 and 50. The input is still written to the ring, so it holds recent sound when the
// bypass ends.
void StretchEngine::Process(const float* const* inputs, size_t inputFrames,
                            float* const* outputs, size_t outputFrames) {
  if (!IsConfigured()) throw std::logic_error("stretch engine used before Configure");

  // Silence bypass: after two blocks of silence the output is the input, the state cleared.
  double totalEnergy = 0;
  for (size_t c = 0; c < channels_; ++c) {
    for (size_t i = 0; i < inputFrames; ++i) totalEnergy += double(inputs[c][i]) * inputs[c][i];
  }
  if (totalEnergy < 1e-15) {
    if (silenceCounter_ >= 2 * stft_.BlockSamples()) {
      if (silenceFirst_) {
        silenceFirst_ = false;
        ClearBlockState();
        ClearBands();
      }
      for (size_t c = 0; c < channels_; ++c) {
        if (inputFrames == 0) {
          std::fill(outputs[c], outputs[c] + outputFrames, 0.0f);
          continue;
        }
        for (size_t done = 0; done < outputFrames;) {
          const size_t n = std::min(inputFrames, outputFrames - done);
          std::copy(inputs[c], inputs[c] + n, outputs[c] + done);
          done += n;
        }
      }
      copied_ = 0;
      CopyInput(inputs, inputFrames);
      return;
    }
    silenceCounter_ += inputFrames;
  } else {
    // Any sound restarts the silence count and re-arms the one-time clearing of the bypass.
    silenceCounter_ = 0;
    silenceFirst_ = true;
  }
  Run(inputs, inputFrames, outputs, outputFrames);
}

// For each output sample, a new block starts once an interval has passed. Without split
// computation every step runs at once. With it, the steps done track the share of the interval
// gone: with 40 steps and an interval of 256, sample 128 runs up to step int(0.5 × 40.999) = 20,
// and the last sample reaches all 40.
void StretchEngine::Run(const float* const* inputs, size_t inputFrames, float* const* outputs,
                        size_t outputFrames) {
  const uint64_t interval = stft_.DefaultInterval();
  copied_ = 0;
  for (size_t i = 0; i < outputFrames; ++i) {
    if (block_.samplesSinceLast >= interval) StartBlock(i, inputFrames, outputFrames, inputs);

    uint64_t target = block_.steps;
    if (splitComputation_) {
      const double share = double(block_.samplesSinceLast + 1) / double(interval);
      target = std::min(target, uint64_t(share * (double(block_.steps) + 0.999)));
    }
    while (block_.step < target) RunStep(block_.step++);
    ++block_.samplesSinceLast;

    // With split computation the output is read from the ring as it stood when the block
    // began, while this block's synthesis goes into the live ring.
    if (splitComputation_) std::swap(stft_.OutputRing(), stashedOutput_);
    // One sample per channel is read, then the output ring moves on by one.
    for (size_t c = 0; c < channels_; ++c) stft_.ReadOutput(c, 0, 1, outputs[c] + i);
    stft_.MoveOutput(1);
    if (splitComputation_) std::swap(stft_.OutputRing(), stashedOutput_);
  }
  // Input not yet copied goes into the ring. The offset is then made relative to the next call: a
  // block that started at input 300 of a 512-frame call leaves -212.
  CopyInput(inputs, inputFrames);
  prevInputOffset_ -= int64_t(inputFrames);
}

// The output index maps linearly to an input position: index 256 with 512 input and 1024 output
// frames gives position 128. The input up to there is copied, and the input ring is stashed for
// this block's analyses.
void StretchEngine::StartBlock(size_t outputIndex, size_t inputFrames, size_t outputFrames,
                               const float* const* inputs) {
  const int64_t interval = int64_t(stft_.DefaultInterval());
  const uint64_t channels = channels_;
  block_.samplesSinceLast = 0;
  block_.steps = 0;
  block_.step = 0;

  const float position = float(outputIndex) * float(inputFrames) / float(outputFrames);
  const int64_t inputOffset = int64_t(std::round(position));
  const int64_t inputInterval = inputOffset - prevInputOffset_;
  prevInputOffset_ = inputOffset;

  CopyInput(inputs, size_t(inputOffset));
  stashedInput_ = stft_.InputRing();
  if (splitComputation_) {
    stashedOutput_ = stft_.OutputRing();
    stft_.MoveOutput(size_t(interval));
  }

  // The step count for a stereo block with a new spectrum, reanalysis and frequency mapping is 3 +
  // 3 + 18 spectral + 1 + 2 = 27. Reanalysis is added when the input moved by more than one sample
  // off the interval.
  block_.newSpectrum = inputInterval > 0;
  block_.mappedFrequencies = freqMultiplier_ != 1.0f;
  block_.reanalysePrev = false;
  if (block_.newSpectrum) {
    block_.reanalysePrev = std::llabs(inputInterval - interval) > 1;
    if (block_.reanalysePrev) block_.steps += channels + 1;
    block_.steps += channels + 1;
  }
  // The interval divided by the input advance: interval 256 with 128 input samples gives 2. An
  // input that did not move is taken as an advance of 1.
  block_.timeFactor = float(interval) / float(std::max<int64_t>(1, inputInterval));
  spectralSteps_ = 9 + channels + (block_.newSpectrum ? channels + 1 : 0) +
                   (block_.mappedFrequencies ? 4 : 0);
  block_.steps += spectralSteps_ + 1 + channels;
}

// Only input beyond copied_ is written, and at most the newest interval + block samples of it,
// which ends at upTo. The ring position then moves by the length written.
void StretchEngine::CopyInput(const float* const* inputs, size_t upTo) {
  if (upTo <= copied_) return;
  const size_t length =
      std::min(upTo - copied_, stft_.DefaultInterval() + stft_.BlockSamples());
  for (size_t c = 0; c < channels_; ++c) {
    std::copy(inputs[c] + upTo - length, inputs[c] + upTo, tmpBuffer_.begin());
    stft_.WriteInput(c, 0, length, tmpBuffer_.data());
  }
  StretchInputRing& ring = stft_.InputRing();
  ring.pos = (ring.pos + length) % stft_.InputLength();
  copied_ = upTo;
}

// Maps a step number to its stage, in this order: re-analysis of the previous spectrum (one step
// per channel, then one copy step), analysis of the new spectrum, the spectral steps, one step
// copying the outputs into the transform, and one synthesis per channel. The analyses read the
// stashed input ring, so they see the input as it stood at the block's start.
void StretchEngine::RunStep(uint64_t s) {
  const uint64_t channels = channels_;
  auto analyseStashed = [this](size_t channel, size_t samplesInPast) {
    std::swap(stft_.InputRing(), stashedInput_);
    stft_.Analyse(channel, samplesInPast);
    std::swap(stft_.InputRing(), stashedInput_);
  };
  auto spectrumInto = [this](Complex StretchBand::*field) {
    for (size_t c = 0; c < channels_; ++c) {
      const Complex* spectrum = stft_.Spectrum(c);
      StretchBand* bands = BandsOf(c);
      for (size_t b = 0; b < bands_; ++b) bands[b].*field = spectrum[b];
    }
  };

  if (block_.newSpectrum && block_.reanalysePrev) {
    if (s < channels) return analyseStashed(size_t(s), stft_.DefaultInterval());
    if (s == channels) return spectrumInto(&StretchBand::prevInput);
    s -= channels + 1;
  }
  if (block_.newSpectrum) {
    if (s < channels) return analyseStashed(size_t(s), 0);
    if (s == channels) return spectrumInto(&StretchBand::input);
    s -= channels + 1;
  }
  if (s < spectralSteps_) return ProcessSpectrum(s);
  if (s == spectralSteps_) {
    for (size_t c = 0; c < channels_; ++c) {
      Complex* spectrum = stft_.Spectrum(c);
      const StretchBand* bands = BandsOf(c);
      for (size_t b = 0; b < bands_; ++b) spectrum[b] = bands[b].output;
    }
    return;
  }
  s -= spectralSteps_ + 1;
  if (s < channels) stft_.Synthesise(size_t(s));
}

// Runs in this order: phase advance per channel, four mapping steps, the output map, prediction
// per channel, eight band slices, and the saving of the input when a new spectrum came in.
void StretchEngine::ProcessSpectrum(uint64_t s) {
  const uint64_t channels = channels_;
  if (block_.newSpectrum) {
    if (s < channels) return AdvancePhases(size_t(s));
    s -= channels;
  }
  if (block_.mappedFrequencies) {
    if (s == 0) return MeasureEnergy();
    if (s == 1 || s == 2) return SmoothEnergy();
    if (s == 3) return FindPeaks();
    s -= 4;
  }
  if (s == 0) {
    if (block_.mappedFrequencies) return UpdateOutputMap();
    // Without frequency mapping the energies are measured here and the map is the identity, with a
    // gradient of 1.
    for (StretchBand& band : channelBands_) band.inputEnergy = Norm(band.input);
    for (size_t b = 0; b < bands_; ++b) outputMap_[b] = {float(b), 1.0f};
    return;
  }
  s -= 1;
  if (s < channels) return Predict(size_t(s));
  s -= channels;
  // Eighths of the bands: with 513 bands, slice 0 covers bands 0 to 63 and slice 7 covers 448 to
  // 512.
  if (s < 8) return MakeBands(size_t(bands_ * s / 8), size_t(bands_ * (s + 1) / 8));
  s -= 8;
  if (block_.newSpectrum && s == 0) {
    for (StretchBand& band : channelBands_) band.prevInput = band.input;
  }
}

// The old spectra move on by one interval at each band's centre frequency.
void StretchEngine::AdvancePhases(size_t channel) {
  // Band b is turned by (b + 0.5) × turn; with an interval of 256 and an FFT of 1024, turn is π/2,
  // so band 0 turns by π/4 and band 1 by 3π/4. The rotation builds up in double to limit drift
  // across bands.
  const double turn = 2 * kPi * double(stft_.DefaultInterval()) / double(stft_.FftSamples());
  std::complex<double> rot = std::polar(1.0, 0.5 * turn);
  const std::complex<double> rotStep = std::polar(1.0, turn);
  StretchBand* bands = BandsOf(channel);
  for (size_t b = 0; b < bands_; ++b) {
    const Complex r(float(rot.real()), float(rot.imag()));
    bands[b].output = Mul(bands[b].output, r);
    bands[b].prevInput = Mul(bands[b].prevInput, r);
    rot *= rotStep;
  }
}

void StretchEngine::MeasureEnergy() {
  std::fill(energy_.begin(), energy_.end(), 0.0f);
  for (size_t c = 0; c < channels_; ++c) {
    StretchBand* bands = BandsOf(c);
    for (size_t b = 0; b < bands_; ++b) {
      bands[b].inputEnergy = Norm(bands[b].input);
      energy_[b] += bands[b].inputEnergy;
    }
  }
  // Smoothing starts from a copy of the unsmoothed energy, and its state starts at zero.
  smoothedEnergy_ = energy_;
  smoothingState_ = 0;
}

// Two one-pole passes, down then up; the state carries over between passes and steps.
void StretchEngine::SmoothEnergy() {
  // The coefficient is 1 / (1 + bins/2): an FFT of 1024 with an interval of 256 gives 4 bins and x
  // = 1/3. The step runs twice, so the curve gets four passes in all.
  const float smoothingBins = float(stft_.FftSamples()) / float(stft_.DefaultInterval());
  const float x = 1.0f / (1.0f + smoothingBins * 0.5f);
  for (size_t b = bands_; b-- > 0;) {
    smoothingState_ += (smoothedEnergy_[b] - smoothingState_) * x;
    smoothedEnergy_[b] = smoothingState_;
  }
  for (size_t b = 0; b < bands_; ++b) {
    smoothingState_ += (smoothedEnergy_[b] - smoothingState_) * x;
    smoothedEnergy_[b] = smoothingState_;
  }
}

// Peaks are the regions above the smoothed energy; each moves to its mapped frequency, scaled
// below the tonality limit and shifted above it.
void StretchEngine::FindPeaks() {
  // A run of bands above the smoothed curve becomes one peak at its energy-weighted centre, in
  // cycles per sample. The two mappings meet at the limit: with limit 0.05 and multiplier 2, 0.04
  // maps to 0.08 and 0.1 maps to 0.15. Energies and the smoothed curve are never negative, so
  // every band in a run has positive energy and sum is above 0.
  const float fftSamples = float(stft_.FftSamples());
  peaks_.clear();
  size_t b = 0;
  while (b < bands_) {
    if (!(energy_[b] > smoothedEnergy_[b])) {
      ++b;
      continue;
    }
    float sum = 0;
    float weighted = 0;
    while (b < bands_ && energy_[b] > smoothedEnergy_[b]) {
      sum += energy_[b];
      weighted += energy_[b] * float(b);
      ++b;
    }
    const float avgBand = weighted / sum;
    const float freq = (avgBand + 0.5f) / fftSamples;
    const float mapped = freq > freqTonalityLimit_
                             ? freq + freqTonalityLimit_ * (freqMultiplier_ - 1)
                             : freq * freqMultiplier_;
    peaks_.push_back({avgBand, mapped * fftSamples - 0.5f});
  }
}

// Gives each output band the input position it reads and the gradient of that mapping. Between two
// peaks the offset follows a smoothstep, and its slope goes into the gradient: outputs 10 and 20
// with offsets -5 and -10 give band 15 an input of 7.5 and a gradient of 0.25. The last peak's
// region starts at trunc and may overwrite one band set from the previous span.
void StretchEngine::UpdateOutputMap() {
  const long bands = long(bands_);
  // A band bound from a float position, held inside -1 .. bands (so a wild value casts safely).
  auto bound = [bands](float position) {
    return long(std::clamp(position, -1.0f, float(bands)));
  };
  auto offset = [](const StretchPeak& p) { return p.input - p.output; };
  if (peaks_.empty()) {
    for (long b = 0; b < bands; ++b) outputMap_[size_t(b)] = {float(b), 1.0f};
    return;
  }
  const StretchPeak& first = peaks_.front();
  for (long b = 0; b < std::min(bound(std::ceil(first.output)), bands); ++b) {
    outputMap_[size_t(b)] = {float(b) + offset(first), 1.0f};
  }
  for (size_t i = 1; i < peaks_.size(); ++i) {
    const StretchPeak& p = peaks_[i - 1];
    const StretchPeak& q = peaks_[i];
    const float span = q.output - p.output;
    const float d = offset(q) - offset(p);
    const long end = std::min(bound(std::ceil(q.output)), bands);
    for (long b = std::max(0L, bound(std::ceil(p.output))); b < end; ++b) {
      const float w = (float(b) - p.output) / span;
      outputMap_[size_t(b)] = {float(b) + offset(p) + (3 - 2 * w) * w * w * d,
                               1 + 6 * w * (1 - w) * d / span};
    }
  }
  const StretchPeak& last = peaks_.back();
  for (long b = std::max(0L, bound(std::trunc(last.output))); b < bands; ++b) {
    outputMap_[size_t(b)] = {float(b) + offset(last), 1.0f};
  }
}

// Each band's output moves on by the input's own phase change at its mapped position.
void StretchEngine::Predict(size_t channel) {
  // Energy is read at the mapped input position and scaled by the gradient, clamped at 0. The
  // output is turned by the input's phase change since the last block at that position. The
  // division by the larger energy keeps the product of magnitudes in range.
  StretchBand* bands = BandsOf(channel);
  StretchPrediction* predictions = PredictionsOf(channel);
  for (size_t b = 0; b < bands_; ++b) {
    const StretchMapPoint& point = outputMap_[b];
    StretchPrediction& prediction = predictions[b];
    const float prevEnergy = prediction.energy;
    prediction.energy = BandAt(bands, bands_, point.inputBin, &StretchBand::inputEnergy) *
                        std::max(0.0f, point.freqGrad);
    prediction.input = BandAt(bands, bands_, point.inputBin, &StretchBand::input);
    const Complex twist =
        MulConj(prediction.input, BandAt(bands, bands_, point.inputBin, &StretchBand::prevInput));
    bands[b].output =
        Mul(bands[b].output, twist) / (std::max(prevEnergy, prediction.energy) + 1e-15f);
  }
}

// Final outputs of bands begin .. end - 1: the phase from the neighbouring bands (one band and
// one long step each side) on the loudest channel, the other channels following its phase.
void StretchEngine::MakeBands(size_t begin, size_t end) {
  // longStep is the FFT size over the interval, rounded: 1024/256 gives 4. Lower neighbours
  // already hold their final outputs from this loop or an earlier slice, while upper ones still
  // hold Predict's. Each neighbour's output is turned by the input's phase difference across the
  // distance to it, measured at a band offset scaled by a drawn time factor.
  const float smoothingBins = float(stft_.FftSamples()) / float(stft_.DefaultInterval());
  const size_t longStep = size_t(std::lround(smoothingBins));
  const size_t bands = bands_;
  for (size_t b = begin; b < end; ++b) {
    size_t loudest = 0;
    for (size_t c = 1; c < channels_; ++c) {
      if (PredictionsOf(c)[b].energy > PredictionsOf(loudest)[b].energy) loudest = c;
    }
    StretchBand* own = BandsOf(loudest);
    const StretchPrediction* predictions = PredictionsOf(loudest);
    const StretchPrediction& prediction = predictions[b];
    auto inputAt = [&](float position) {
      return BandAt(own, bands, position, &StretchBand::input);
    };

    Complex phase(0.0f, 0.0f);
    if (b > 0) {
      const float t = DrawTimeFactor(block_.timeFactor, generator_);
      phase += Mul(own[b - 1].output,
                   MulConj(prediction.input, inputAt(outputMap_[b].inputBin - t)));
      if (b >= longStep) {
        phase += Mul(own[b - longStep].output,
                     MulConj(prediction.input,
                             inputAt(outputMap_[b].inputBin - float(longStep) * t)));
      }
    }
    if (b + 1 < bands) {
      const float t = DrawTimeFactor(block_.timeFactor, generator_);
      phase += MulConj(own[b + 1].output, MulConj(predictions[b + 1].input,
                                                  inputAt(outputMap_[b + 1].inputBin - t)));
      if (b + longStep < bands) {
        phase += MulConj(own[b + longStep].output,
                         MulConj(predictions[b + longStep].input,
                                 inputAt(outputMap_[b + longStep].inputBin -
                                         float(longStep) * t)));
      }
    }
    own[b].output = MakeOutput(phase, prediction);

    // Each other channel takes the loudest channel's output, turned by that channel's input phase
    // relative to the loudest one's input, at its own predicted energy.
    for (size_t c = 0; c < channels_; ++c) {
      if (c == loudest) continue;
      const StretchPrediction& other = PredictionsOf(c)[b];
      BandsOf(c)[b].output =
          MakeOutput(Mul(own[b].output, MulConj(other.input, prediction.input)), other);
    }
  }
}

// The ratio is input frames per output frame, so an input latency of 1024 at ratio 0.5 takes 2048
// output frames, plus the output latency.
size_t StretchEngine::FlushFrames(double ratio) const {
  if (!(ratio > 0) || !std::isfinite(ratio)) {
    throw std::invalid_argument("flush ratio must be finite and above 0");
  }
  if (!IsConfigured()) return 0;
  return size_t(std::ceil(double(InputLatency()) / ratio)) + OutputLatency();
}

void StretchEngine::Flush(double ratio, float* const* outputs, size_t outputFrames) {
  if (!IsConfigured()) throw std::logic_error("stretch engine used before Configure");
  if (!(ratio > 0) || !std::isfinite(ratio)) {
    throw std::invalid_argument("flush ratio must be finite and above 0");
  }
  // In the silence bypass the engine holds nothing but silence.
  if (silenceCounter_ >= 2 * stft_.BlockSamples()) {
    for (size_t c = 0; c < channels_; ++c) std::fill(outputs[c], outputs[c] + outputFrames, 0.0f);
    return;
  }
  // Silence at the caller's ratio, in pieces no longer than the silent buffer, straight through
  // the block schedule: the bypass must not cut off what is still in the rings.
  const size_t room = silence_.size();
  // Output frames per piece, so one piece needs about one silent buffer of input: a room of 1536
  // at ratio 2 gives pieces of 768 frames.
  const size_t chunk = std::max<size_t>(1, size_t(double(room) / ratio));
  size_t done = 0;
  size_t fed = 0;
  while (done < outputFrames) {
    const size_t frames = std::min(chunk, outputFrames - done);
    // Rounded from the running total, so rounding errors do not pile up from piece to piece.
    size_t input = size_t(std::llround(double(done + frames) * ratio)) - fed;
    // Run with no output frames only writes the input into the ring and moves the input offset; it
    // covers input that rounding pushed past one buffer.
    for (; input > room; input -= room, fed += room) Run(silenceInputs_.data(), room, nullptr, 0);
    for (size_t c = 0; c < channels_; ++c) flushOutputs_[c] = outputs[c] + done;
    Run(silenceInputs_.data(), input, flushOutputs_.data(), frames);
    fed += input;
    done += frames;
  }
}

}  // namespace tb::stretch
