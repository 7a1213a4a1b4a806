// The Spectral tempo processor: source blocks through the spectral time-stretch engine into a
// queue that the output stream drains.
#include "playback/tempo/spectral_processor.h"

#include <algorithm>
#include <stdexcept>


using namespace tb::audio;

namespace {

constexpr size_t kReadFrames = 1024;  // source frames per refill

struct BlockLayout {
  int block;     // samples
  int interval;  // samples
  bool split;
};

BlockLayout LayoutFor(int preset, int rate) {
  if (preset == 1) {  // "Cheaper (lower CPU)"
    return {static_cast<int>(rate * 0.1), static_cast<int>(rate * 0.04), true};
  }
  return {static_cast<int>(rate * 0.12), static_cast<int>(rate * 0.03), false};
}

}  // namespace

SpectralProcessor::~SpectralProcessor() { Detach(); }

Handle SpectralProcessor::Attach(Handle source, float sampleRate, const TempoOptions& options) {
  Detach();
  std::lock_guard guard(lock_);
  if (!TakeSource(source, sampleRate)) return 0;
  const int rate = static_cast<int>(sampleRate_);
  const BlockLayout layout = LayoutFor(options.spectralPreset, rate);
  tonalityLimit_ =
      options.tonalityLimit > 0 ? static_cast<float>(options.tonalityLimit) / sampleRate_ : 0.0f;
  try {
    engine_.Configure(channels_, layout.block, layout.interval, layout.split);
  } catch (const std::invalid_argument&) {
    source_ = 0;  // a rate too low for any block
    return 0;
  }
  if (!ApplyTransposition()) {
    source_ = 0;
    return 0;
  }
  engine_.Reset();
  inputs_.assign(channels_, nullptr);
  outputs_.assign(channels_, nullptr);
  inputBuffers_.assign(channels_, {});
  outputBuffers_.assign(channels_, {});
  readBuffer_.assign(static_cast<size_t>(channels_) * kReadFrames, 0.0f);

  // The stream comes first, so that a failure leaves the source where the caller gave it.
  output_ = CreateProcStream(rate, channels_, kSampleFloat, &SpectralProcessor::StreamProc, this);
  if (output_ == 0) {
    source_ = 0;
    return 0;
  }
  PreRoll();
  return output_;
}

void SpectralProcessor::OnDetach() {
  inputBuffers_.clear();
  outputBuffers_.clear();
  inputs_.clear();
  outputs_.clear();
}

bool SpectralProcessor::ApplyTransposition() {
  try {
    engine_.SetTransposeSemitones(pitch_, tonalityLimit_);
    return true;
  } catch (const std::invalid_argument&) {
    return false;  // a pitch that is no number: the last transposition stays
  }
}

double SpectralProcessor::TempoRatio() const {
  return std::clamp((static_cast<double>(tempo_) + 100.0) / 100.0 * rate_, 0.1, 10.0);
}

void SpectralProcessor::SizeChannelBuffers(size_t inputFrames, size_t outputFrames) {
  for (int c = 0; c < channels_; ++c) {
    if (inputBuffers_[c].size() < inputFrames) inputBuffers_[c].resize(inputFrames);
    if (outputBuffers_[c].size() < outputFrames) outputBuffers_[c].resize(outputFrames);
    inputs_[c] = inputBuffers_[c].data();
    outputs_[c] = outputBuffers_[c].data();
  }
}

// Reads up to `frames` frames into the read buffer and spreads them over the input buffers;
// returns the frames read, 0 at the end or on an error.
size_t SpectralProcessor::ReadSource(size_t frames) {
  const size_t samples = frames * static_cast<size_t>(channels_);
  if (readBuffer_.size() < samples) readBuffer_.resize(samples);
  std::fill_n(readBuffer_.begin(), samples, 0.0f);
  const int64_t got = GetData(source_, readBuffer_.data(), static_cast<uint32_t>(samples * 4));
  if (got <= 0) return 0;
  const size_t m = static_cast<size_t>(got) / 4 / static_cast<size_t>(channels_);
  for (int c = 0; c < channels_; ++c) {
    if (inputBuffers_[c].size() < m) inputBuffers_[c].resize(m);
    for (size_t i = 0; i < m; ++i) inputBuffers_[c][i] = readBuffer_[i * channels_ + c];
  }
  return m;
}

// Primes the engine with the first latency's worth of the source; what comes out is discarded.
void SpectralProcessor::PreRoll() {
  const size_t n = engine_.InputLatency() + engine_.OutputLatency();
  if (n == 0) return;
  const size_t m = ReadSource(n);
  if (m == 0) return;
  SizeChannelBuffers(m, m);
  engine_.Process(inputs_.data(), m, outputs_.data(), m);
}

void SpectralProcessor::QueueOutput(size_t frames) {
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels_; ++c) queue_.push_back(outputBuffers_[c][i]);
  }
}

bool SpectralProcessor::Refill() {
  if (finished_ || channels_ == 0 || source_ == 0) return false;
  const double ratio = TempoRatio();
  const size_t m = ReadSource(kReadFrames);
  if (m == 0) {
    // What the engine still holds is the end of the source: let it out before ending.
    const size_t tail = engine_.FlushFrames(ratio);
    SizeChannelBuffers(0, tail);
    engine_.Flush(ratio, outputs_.data(), tail);
    QueueOutput(tail);
    finished_ = true;
    return false;
  }
  const size_t frames = std::max<size_t>(1, static_cast<size_t>(m / ratio + 0.5));
  SizeChannelBuffers(m, frames);
  engine_.Process(inputs_.data(), m, outputs_.data(), frames);
  QueueOutput(frames);
  return true;
}

void SpectralProcessor::OnParameterChanged(Parameter changed) {
  // Tempo and rate are read by each refill; the pitch is the engine's transposition.
  if (changed == Parameter::kPitch) ApplyTransposition();
}

bool SpectralProcessor::IsReady() const {
  std::lock_guard guard(lock_);
  return output_ != 0;
}

void SpectralProcessor::OnSeek() {
  engine_.Reset();
  ApplyTransposition();
}

uint32_t SpectralProcessor::StreamProc(Handle, float* buffer, uint32_t bytes, void* user) {
  if (user == nullptr) return kStreamProcEnd;
  auto* self = static_cast<SpectralProcessor*>(user);
  std::lock_guard guard(self->lock_);
  const size_t want = bytes / 4;
  const size_t written = self->FillFromQueue(buffer, want);
  if (written == 0 && self->finished_) return kStreamProcEnd;
  std::fill(buffer + written, buffer + want, 0.0f);
  return bytes;
}
