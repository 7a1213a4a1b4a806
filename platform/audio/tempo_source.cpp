// The tempo stream over SoundTouch. Reading pulls blocks from the wrapped source into SoundTouch
// until enough processed frames are ready; at the source's end SoundTouch is flushed once so its
// last frames are heard too.
//
// Position: every output frame stands for `tempo x rate` source frames, so the frame being heard
// is the seek origin plus the output delivered so far, scaled by the ratio in force when it was
// delivered. That equals the source frames consumed minus what SoundTouch still holds.
#include "platform/audio/tempo_source.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace tb::audio {
namespace {

// Each Feed step reads at most this many frames into feed_, which the constructor sizes to
// kFeedFrames × channels_ interleaved floats.
constexpr int64_t kFeedFrames = 1024;  // source frames moved into SoundTouch per step

// Defaults that ApplyOptions sends to SoundTouch at construction. preventClick is never sent to
// SoundTouch; it only keeps PassThrough from turning on.
struct TempoOptions {
  bool useAaFilter = true;
  int aaFilterLength = 32;  // taps
  bool quickAlgo = false;
  int sequenceMs = 82;
  int seekWindowMs = 28;
  int overlapMs = 8;
  bool preventClick = false;
};

// std::isfinite rejects NaN and infinities, which would otherwise pass or fail the comparisons by
// accident; both bounds are inclusive.
bool InRange(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

class TempoSource final : public Source {
 public:
  // The initializers rely on declaration order: source_ is set first, so channels_ and rateHz_
  // read the moved-in pointer. freqHz_ and feed_ come after rateHz_ and channels_.
  explicit TempoSource(std::shared_ptr<Source> source)
      : source_(std::move(source)),
        channels_(source_->Channels()),
        rateHz_(source_->SampleRate()),
        freqHz_(static_cast<float>(rateHz_)),
        feed_(static_cast<size_t>(kFeedFrames * channels_)) {
    st_.setChannels(static_cast<unsigned>(channels_));
    st_.setSampleRate(static_cast<unsigned>(rateHz_));
    ApplyOptions();
    // A negative (unknown) source position counts as 0. heard_ starts equal to consumed_ because
    // SoundTouch holds nothing yet.
    consumed_ = std::max<int64_t>(0, source_->PositionFrames());
    heard_ = static_cast<double>(consumed_);
  }

  int SampleRate() const override { return rateHz_; }
  int Channels() const override { return channels_; }

  // Returns the frames written, or -1 once the source has failed. Processed frames are taken
  // first. When that falls short, either one more source block is fed, or, at the source's end,
  // SoundTouch is flushed once and then emptied. Fewer frames than asked come back only at the end
  // or when the source has nothing yet.
  int64_t Read(float* out, int64_t frames) override {
    if (failed_) return -1;
    if (frames <= 0) return 0;
    if (PassThrough()) {
      DropHeldFrames();
      return ReadDirect(out, frames);
    }
    int64_t got = 0;
    while (got < frames) {
      got += Receive(out + got * channels_, frames - got);
      if (got == frames) break;
      if (sourceEnded_) {
        if (flushed_) break;
        st_.flush();
        flushed_ = true;
        continue;
      }
      const int64_t fed = Feed();
      if (fed < 0) return -1;
      if (fed == 0 && !sourceEnded_) break;  // a live source with nothing more yet
    }
    // Snapping to consumed_ makes the position land exactly on the last source frame, whatever
    // rounding the Ratio steps left.
    if (Drained()) heard_ = static_cast<double>(consumed_);
    return got;
  }

  bool Ended() const override { return failed_ || Drained(); }

  int64_t LengthFrames() const override { return source_->LengthFrames(); }

  // The rounded heard_, capped at the length when the source reports a non-negative one.
  int64_t PositionFrames() const override {
    const int64_t pos = static_cast<int64_t>(std::llround(heard_));
    const int64_t length = source_->LengthFrames();
    return length >= 0 ? std::min(pos, length) : pos;
  }

  // The wrapped source seeks first; if it refuses, this stream keeps its state. On success
  // everything SoundTouch held is discarded and failed_ is reset too, so a seek also recovers from
  // an earlier failure.
  bool Seek(int64_t frame) override {
    if (frame < 0 || !source_->Seek(frame)) return false;
    st_.clear();
    consumed_ = frame;
    heard_ = static_cast<double>(frame);
    sourceEnded_ = false;
    flushed_ = false;
    failed_ = false;
    return true;
  }

  const std::string* Tag(TagKind kind) const override { return source_->Tag(kind); }

  // Values are checked before anything changes. Tempo from -95 to 5000 percent gives speed factors
  // from 0.05 to 51. TempoFreq is a playback rate handed to SoundTouch as freq / rate; for example
  // 48510 at 44100 Hz gives 1.1.
  bool SetAttribute(Attribute id, float value) override {
    switch (id) {
      case Attribute::Tempo:
        if (!InRange(value, -95.0f, 5000.0f)) return false;
        tempoPercent_ = value;
        st_.setTempoChange(tempoPercent_);
        return true;
      case Attribute::TempoPitch:
        if (!InRange(value, -60.0f, 60.0f)) return false;
        pitchSemitones_ = value;
        st_.setPitchSemiTones(pitchSemitones_);
        return true;
      case Attribute::TempoFreq:
        if (!InRange(value, 0.05f * rateHz_, 50.0f * rateHz_)) return false;
        freqHz_ = value;
        st_.setRate(static_cast<double>(freqHz_) / rateHz_);
        return true;
      case Attribute::TempoUseAaFilter:
        options_.useAaFilter = value != 0.0f;
        st_.setSetting(SETTING_USE_AA_FILTER, options_.useAaFilter ? 1 : 0);
        return true;
      case Attribute::TempoAaFilterLength:
        if (!InRange(value, 8.0f, 128.0f)) return false;
        // Rounded to a multiple of 8, halves away from zero: 20 gives lround(2.5) = 3, so 24 taps.
        options_.aaFilterLength = static_cast<int>(std::lround(value / 8.0f)) * 8;
        st_.setSetting(SETTING_AA_FILTER_LENGTH, options_.aaFilterLength);
        return true;
      case Attribute::TempoUseQuickAlgo:
        options_.quickAlgo = value != 0.0f;
        st_.setSetting(SETTING_USE_QUICKSEEK, options_.quickAlgo ? 1 : 0);
        return true;
      case Attribute::TempoSequenceMs:
        if (!InRange(value, 0.0f, 200.0f)) return false;
        options_.sequenceMs = static_cast<int>(std::lround(value));
        st_.setSetting(SETTING_SEQUENCE_MS, options_.sequenceMs);
        return true;
      case Attribute::TempoSeekWindowMs:
        if (!InRange(value, 0.0f, 100.0f)) return false;
        options_.seekWindowMs = static_cast<int>(std::lround(value));
        st_.setSetting(SETTING_SEEKWINDOW_MS, options_.seekWindowMs);
        return true;
      case Attribute::TempoOverlapMs:
        if (!InRange(value, 0.0f, 50.0f)) return false;
        options_.overlapMs = static_cast<int>(std::lround(value));
        st_.setSetting(SETTING_OVERLAP_MS, options_.overlapMs);
        return true;
      case Attribute::TempoPreventClick:
        options_.preventClick = value != 0.0f;
        return true;
      default:
        return false;
    }
  }

  // Attributes this stream does not own are answered by the wrapped source.
  bool GetAttribute(Attribute id, float* value) const override {
    switch (id) {
      case Attribute::Tempo: *value = tempoPercent_; return true;
      case Attribute::TempoPitch: *value = pitchSemitones_; return true;
      case Attribute::TempoFreq: *value = freqHz_; return true;
      case Attribute::TempoUseAaFilter: *value = options_.useAaFilter ? 1.0f : 0.0f; return true;
      case Attribute::TempoAaFilterLength:
        *value = static_cast<float>(options_.aaFilterLength);
        return true;
      case Attribute::TempoUseQuickAlgo: *value = options_.quickAlgo ? 1.0f : 0.0f; return true;
      case Attribute::TempoSequenceMs: *value = static_cast<float>(options_.sequenceMs); return true;
      case Attribute::TempoSeekWindowMs:
        *value = static_cast<float>(options_.seekWindowMs);
        return true;
      case Attribute::TempoOverlapMs: *value = static_cast<float>(options_.overlapMs); return true;
      case Attribute::TempoPreventClick:
        *value = options_.preventClick ? 1.0f : 0.0f;
        return true;
      default:
        return source_->GetAttribute(id, value);
    }
  }

 private:
  // Source frames per output frame.
  double Ratio() const {
    // For example, tempo +50% at freqHz_ == rateHz_ gives 1.5. Pitch does not enter the formula,
    // since SoundTouch's pitch shift keeps the duration.
    return (1.0 + tempoPercent_ / 100.0) * (static_cast<double>(freqHz_) / rateHz_);
  }

  // Exact float comparisons: any setting off its neutral value, or preventClick, routes audio
  // through SoundTouch.
  bool PassThrough() const {
    return !options_.preventClick && tempoPercent_ == 0.0f && pitchSemitones_ == 0.0f &&
           freqHz_ == static_cast<float>(rateHz_);
  }

  // In pass-through, SoundTouch is never fed, so no flush is waited for.
  bool Drained() const {
    if (!sourceEnded_) return false;
    return PassThrough() ? st_.numSamples() == 0 : flushed_ && st_.numSamples() == 0;
  }

  void ApplyOptions() {
    st_.setSetting(SETTING_USE_AA_FILTER, options_.useAaFilter ? 1 : 0);
    st_.setSetting(SETTING_AA_FILTER_LENGTH, options_.aaFilterLength);
    st_.setSetting(SETTING_USE_QUICKSEEK, options_.quickAlgo ? 1 : 0);
    st_.setSetting(SETTING_SEQUENCE_MS, options_.sequenceMs);
    st_.setSetting(SETTING_SEEKWINDOW_MS, options_.seekWindowMs);
    st_.setSetting(SETTING_OVERLAP_MS, options_.overlapMs);
  }

  // Leaving SoundTouch for the pass-through drops what it still held (see PreventClick).
  void DropHeldFrames() {
    // With nothing held and no pending flush, heard_ is left alone. Otherwise the held frames are
    // discarded and never heard, so the position jumps ahead to consumed_.
    if (st_.numSamples() == 0 && st_.numUnprocessedSamples() == 0 && !flushed_) return;
    st_.clear();
    flushed_ = false;
    heard_ = static_cast<double>(consumed_);
  }

  int64_t ReadDirect(float* out, int64_t frames) {
    const int64_t got = source_->Read(out, frames);
    if (got < 0) {
      failed_ = true;
      return -1;
    }
    consumed_ += got;
    heard_ = static_cast<double>(consumed_);
    if (got < frames && source_->Ended()) sourceEnded_ = true;
    return got;
  }

  int64_t Receive(float* out, int64_t frames) {
    // The cap keeps the request within range of SoundTouch's unsigned frame count.
    const auto asked = static_cast<unsigned>(std::min<int64_t>(frames, 1 << 20));
    const unsigned n = st_.receiveSamples(out, asked);
    // Each output frame advances the position by Ratio() source frames; for example, 1024 frames
    // at 1.5 advance it by 1536. The position is capped at consumed_ because no output can stand
    // for frames not yet read.
    heard_ = std::min(heard_ + n * Ratio(), static_cast<double>(consumed_));
    return n;
  }

  // Moves one block of the source into SoundTouch; the frames moved, -1 on a source failure.
  int64_t Feed() {
    // A short read counts as the end only when the source also reports Ended. A short read without
    // it is treated as a live source that will have more later.
    const int64_t got = source_->Read(feed_.data(), kFeedFrames);
    if (got < 0) {
      failed_ = true;
      return -1;
    }
    // Zero-frame reads are not passed to putSamples.
    if (got > 0) st_.putSamples(feed_.data(), static_cast<unsigned>(got));
    consumed_ += got;
    if (got < kFeedFrames && source_->Ended()) sourceEnded_ = true;
    return got;
  }

  std::shared_ptr<Source> source_;
  const int channels_;
  const int rateHz_;
  soundtouch::SoundTouch st_;
  TempoOptions options_;
  float tempoPercent_ = 0.0f;
  float pitchSemitones_ = 0.0f;
  float freqHz_;
  std::vector<float> feed_;  // one block of source frames on its way into SoundTouch
  int64_t consumed_ = 0;     // source frame after the last one read from the source
  double heard_ = 0.0;       // source frame being heard (see the file comment)
  bool sourceEnded_ = false;
  bool flushed_ = false;
  bool failed_ = false;
};

}  // namespace

// Returns nullptr for a null source, for 1 to 16 channels not being met, or for a rate outside 1
// to kMaxTempoRate. Any std::exception thrown while building the stream also gives nullptr.
SourcePtr CreateTempoSource(std::shared_ptr<Source> source) {
  if (!source) return nullptr;
  const int channels = source->Channels();
  const int rate = source->SampleRate();
  if (channels < 1 || channels > 16 || rate < 1 || rate > kMaxTempoRate) return nullptr;
  try {
    return std::make_unique<TempoSource>(std::move(source));
  } catch (const std::exception&) {  // SoundTouch refuses what it cannot set up
    return nullptr;
  }
}

}  // namespace tb::audio
