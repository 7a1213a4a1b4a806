#pragma once
// StretchEngine: spectral time-stretch and pitch-shift of multichannel float audio (a phase
// vocoder). Overlapping windowed blocks of the input are taken to the frequency domain; each
// output band's phase is predicted from its own previous output and from its neighbouring bands,
// its energy taken from the input; the result is windowed and overlap-added back.
//
// Speed comes from the caller: each Process call consumes exactly the input frames it is given
// and writes exactly the output frames asked for, so the ratio of the two sets the tempo. Pitch
// comes from SetTransposeSemitones. The block schedule, the rings and the band state carry over
// between calls. At the end of a stream, Flush pushes out what the engine still holds.
//
// Plain DSP: no I/O, no thread, no lock (the owner serialises calls), no allocation in Process
// or Flush after Configure.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "effects/stretch/stretch_stft.h"

namespace tb::stretch {

struct StretchBand {
  std::complex<float> input;      // this block's spectrum
  std::complex<float> prevInput;  // the previous block's spectrum, advanced in phase
  std::complex<float> output;     // the output spectrum
  float inputEnergy = 0;
};

struct StretchPrediction {
  float energy = 0;
  std::complex<float> input;
};

struct StretchMapPoint {
  float inputBin = 0;  // the input band this output band is taken from
  float freqGrad = 1;  // the local slope of that map
};

struct StretchPeak {
  float input;   // band position in the input
  float output;  // band position in the output
};

struct StretchBlockState {
  static constexpr uint64_t kStartNow = ~uint64_t(0);  // the next output sample starts a block
  uint64_t samplesSinceLast = kStartNow;  // output samples since the last block began
  uint64_t steps = 0;                     // work steps of this block
  uint64_t step = 0;                      // steps done
  bool newSpectrum = false;
  bool reanalysePrev = false;
  bool mappedFrequencies = false;
  float timeFactor = 1;  // output interval over input interval
};

// One draw of the time factor used for the vertical phase prediction: max(timeFactor, 0.5),
// and above 2 a uniform draw between 4 - that and that.
float DrawTimeFactor(float timeFactor, std::mt19937& generator);

class StretchEngine {
 public:
  // Seeded from the system's random device; unusable until configured.
  StretchEngine();

  // Sizes everything for `channels` channels, blocks of blockSamples and a hop of
  // intervalSamples; with splitComputation the work of a block is spread over the output
  // samples of one interval (one interval more output latency). Leaves the engine reset.
  // Throws std::invalid_argument (and keeps the previous configuration) unless
  // channels >= 1 and 1 <= intervalSamples <= blockSamples.
  void Configure(int channels, int blockSamples, int intervalSamples, bool splitComputation);
  bool IsConfigured() const { return channels_ > 0; }

  // Back to silence, without reallocating.
  void Reset();

  // Pitch shift in semitones; tonalityLimit is a fraction of the sample rate above which
  // frequencies are shifted rather than scaled, 0 or less meaning none. Non-finite values throw
  // std::invalid_argument.
  void SetTransposeSemitones(float semitones, float tonalityLimit);

  // inputs and outputs are one array per channel, not overlapping (input is copied into the
  // engine as blocks begin, after earlier output frames were written); inputFrames may be 0.
  // Throws std::logic_error when not configured.
  void Process(const float* const* inputs, size_t inputFrames, float* const* outputs,
               size_t outputFrames);

  // Output frames that still carry input at the end of a stream, when the caller consumes
  // `ratio` input frames per output frame.
  size_t FlushFrames(double ratio) const;
  // Ends a stream: writes outputFrames frames (normally FlushFrames(ratio)) made by feeding the
  // engine silence at `ratio`, so that the audio still inside comes out. Reset before the next
  // stream. A ratio that is not finite and above 0 throws std::invalid_argument.
  void Flush(double ratio, float* const* outputs, size_t outputFrames);

  // Frames between an input sample and its output; the caller pre-rolls the sum of both.
  size_t InputLatency() const;
  size_t OutputLatency() const;

  // Re-seeds the generator behind the randomised time factors, for repeatable output.
  void Seed(uint32_t seed) { generator_.seed(seed); }

  const StretchBlockState& BlockState() const { return block_; }
  float FreqMultiplier() const { return freqMultiplier_; }
  float FreqTonalityLimit() const { return freqTonalityLimit_; }
  const StretchStft& Stft() const { return stft_; }

 private:
  void Run(const float* const* inputs, size_t inputFrames, float* const* outputs,
           size_t outputFrames);
  void StartBlock(size_t outputIndex, size_t inputFrames, size_t outputFrames,
                  const float* const* inputs);
  void CopyInput(const float* const* inputs, size_t upTo);
  void RunStep(uint64_t step);
  void ProcessSpectrum(uint64_t step);
  void AdvancePhases(size_t channel);
  void MeasureEnergy();
  void SmoothEnergy();
  void FindPeaks();
  void UpdateOutputMap();
  void Predict(size_t channel);
  void MakeBands(size_t begin, size_t end);
  void ClearBlockState();
  void ClearBands();
  StretchBand* BandsOf(size_t channel) { return channelBands_.data() + channel * bands_; }
  StretchPrediction* PredictionsOf(size_t channel) {
    return predictions_.data() + channel * bands_;
  }

  bool splitComputation_ = false;
  StretchBlockState block_;
  uint64_t silenceCounter_ = 0;
  bool silenceFirst_ = false;
  float freqMultiplier_ = 1.0f;
  float freqTonalityLimit_ = 0.5f;  // cycles per sample
  StretchStft stft_;
  StretchInputRing stashedInput_;
  StretchOutputRing stashedOutput_;
  size_t channels_ = 0;
  size_t bands_ = 0;
  int64_t prevInputOffset_ = -1;
  std::vector<StretchBand> channelBands_;  // channels x bands, channel-major
  std::vector<StretchPeak> peaks_;         // room for bands / 2
  std::vector<float> energy_;
  std::vector<float> smoothedEnergy_;
  float smoothingState_ = 0;
  std::vector<StretchMapPoint> outputMap_;
  std::vector<StretchPrediction> predictions_;  // channels x bands
  std::vector<float> tmpBuffer_;                // block + interval
  std::vector<float> silence_;                  // block + interval zeros: Flush's input
  std::vector<const float*> silenceInputs_;     // one pointer per channel into silence_
  std::vector<float*> flushOutputs_;            // Flush's output cursors, one per channel
  uint64_t spectralSteps_ = 0;
  size_t copied_ = 0;  // input frames of the current call already in the ring
  std::mt19937 generator_;
};

}  // namespace tb::stretch
