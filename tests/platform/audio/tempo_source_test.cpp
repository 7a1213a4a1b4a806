// The tempo stream on generated signals: duration under tempo changes, frequency under pitch and
// rate changes, the position as heard, seeking, the end and the attribute ranges.
#include "platform/audio/tempo_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace tb::audio {
namespace {

// Sample rate every WaveSource reports; the helpers turn frames into seconds and hertz with it, so
// 44100 frames are one second of audio.
constexpr int kRate = 44100;
// Frames are interleaved stereo, so the left sample of frame i sits at index i * 2 of every buffer
// in this file.
constexpr int kChannels = 2;

// A stereo source of `length` frames whose every sample is `wave(frame)`.
class WaveSource : public Source {
 public:
  // The wave is called with the absolute frame index, so any frame gives the same sample however
  // the source got there, including after a seek.
  WaveSource(int64_t length, std::function<float(int64_t)> wave)
      : length_(length), wave_(std::move(wave)) {}

  int SampleRate() const override { return kRate; }
  int Channels() const override { return kChannels; }
  // Returns min(frames, length_ - pos_), so 0 once at the end and -1 once the position has reached
  // failAt_. Example: length 100, position 90, 64 asked gives 10 frames and leaves the source
  // ended.
  int64_t Read(float* out, int64_t frames) override {
    if (failAt_ >= 0 && pos_ >= failAt_) return -1;
    const int64_t n = std::min(frames, length_ - pos_);
    for (int64_t i = 0; i < n; ++i) {
      const float v = wave_(pos_ + i);
      out[i * 2] = v;
      out[i * 2 + 1] = v;
    }
    pos_ += n;
    return n;
  }
  bool Ended() const override { return pos_ >= length_; }
  int64_t LengthFrames() const override { return length_; }
  int64_t PositionFrames() const override { return pos_; }
  // A seek to exactly length_ is accepted and leaves the source ended; one past it is refused, and
  // the seek test expects the tempo stream to report that refusal as its own.
  bool Seek(int64_t frame) override {
    if (frame > length_) return false;
    pos_ = frame;
    return true;
  }
  const std::string* Tag(TagKind kind) const override {
    // Only the Ogg kind has a tag, so the forwarding test can check that other kinds come back
    // null.
    return kind == TagKind::Ogg ? &tag_ : nullptr;
  }
  bool GetAttribute(Attribute id, float* value) const override {
    // Only Bitrate is answered here, so the attribute tests can tell what the tempo stream
    // forwards from what it handles itself.
    if (id != Attribute::Bitrate) return false;
    *value = 1411.0f;
    return true;
  }

  // Public so a test can set it after construction; -1 turns the failure off.
  int64_t failAt_ = -1;  // Read fails from this frame on

 private:
  int64_t length_;
  std::function<float(int64_t)> wave_;
  int64_t pos_ = 0;
  // Built with an explicit length so the two trailing NUL bytes belong to the tag and survive the
  // comparison in the forwarding test.
  std::string tag_ = std::string("TITLE=Sine\0\0", 12);
};

// Amplitude 0.5 gives an RMS of about 0.354, above the 0.2 thresholds below. At 1000 Hz one cycle
// lasts 44.1 frames.
std::function<float(int64_t)> Sine(double hz) {
  return [hz](int64_t n) {
    return static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * n / kRate));
  };
}

// A sine that sounds only within [from, to).
std::function<float(int64_t)> SineBetween(double hz, int64_t from, int64_t to) {
  auto sine = Sine(hz);
  // Captures the sine and the bounds by value, so the returned function stays valid after this
  // call returns.
  return [=](int64_t n) { return n >= from && n < to ? sine(n) : 0.0f; };
}

// Holds both the raw WaveSource, to read its own position or set failAt_, and the tempo stream
// built on the same shared object.
struct Tempo {
  std::shared_ptr<WaveSource> wave;
  SourcePtr source;
};

Tempo MakeTempo(int64_t length, std::function<float(int64_t)> fn) {
  Tempo t;
  t.wave = std::make_shared<WaveSource>(length, std::move(fn));
  t.source = CreateTempoSource(t.wave);
  return t;
}

// Left channel of everything the source gives until it ends (a hang guard stops a runaway).
std::vector<float> ReadToEnd(Source& s) {
  // The guard allows 100000 reads of 4096 frames, far more than any source here holds. A negative
  // read stops the loop so a failing source cannot spin.
  std::vector<float> left;
  std::vector<float> block(4096 * kChannels);
  for (int guard = 0; guard < 100000 && !s.Ended(); ++guard) {
    const int64_t n = s.Read(block.data(), 4096);
    if (n < 0) break;
    for (int64_t i = 0; i < n; ++i) left.push_back(block[i * kChannels]);
  }
  return left;
}

std::vector<float> ReadFrames(Source& s, int64_t frames) {
  // One Read only. The result holds as many frames as that call returned, which may be fewer than
  // asked.
  std::vector<float> block(frames * kChannels);
  const int64_t n = s.Read(block.data(), frames);
  std::vector<float> left;
  for (int64_t i = 0; i < n; ++i) left.push_back(block[i * kChannels]);
  return left;
}

// Frequency from the rising zero crossings of the middle half of a block.
double MeasuredHz(const std::vector<float>& samples) {
  // Only the middle half is measured, which skips the start and end where processing may fade in
  // or out. Frequency is (crossings - 1) periods over the frames between the first and last rising
  // crossing. Example: 1000 Hz over 44100 frames gives about 500 crossings about 44.1 frames
  // apart.
  const size_t from = samples.size() / 4;
  const size_t to = samples.size() * 3 / 4;
  size_t first = 0;
  size_t last = 0;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  // With fewer than two crossings there is no interval to measure. The 0 it returns fails any
  // EXPECT_NEAR against a real frequency.
  if (crossings < 2) return 0.0;
  return (crossings - 1) * static_cast<double>(kRate) / static_cast<double>(last - first);
}

double Rms(const std::vector<float>& samples) {
  double sum = 0.0;
  for (float v : samples) sum += static_cast<double>(v) * v;
  // An empty block gives 0 rather than dividing by zero.
  return samples.empty() ? 0.0 : std::sqrt(sum / samples.size());
}

// A tempo of p percent plays (1 + p / 100) times as fast, so the output holds length / (1 + p /
// 100) frames. Examples: +100 gives 44100 frames, -50 gives 176400, +25 gives 70560 and +400 gives
// 17640.
TEST(TempoSourceTest, TempoScalesTheDurationAndKeepsThePitch) {
  struct Case {
    float percent;
    double expectedFrames;
  };
  const int64_t length = 2 * kRate;
  for (const Case& c : {Case{100.0f, length / 2.0}, Case{-50.0f, length * 2.0},
                        Case{25.0f, length / 1.25}, Case{400.0f, length / 5.0}}) {
    SCOPED_TRACE(c.percent);
    Tempo t = MakeTempo(length, Sine(1000.0));
    ASSERT_TRUE(t.source->SetAttribute(Attribute::Tempo, c.percent));
    const std::vector<float> out = ReadToEnd(*t.source);
    EXPECT_TRUE(t.source->Ended());
    EXPECT_NEAR(static_cast<double>(out.size()), c.expectedFrames, c.expectedFrames * 0.01);
    EXPECT_NEAR(MeasuredHz(out), 1000.0, 10.0);
    // The position counts source frames, so after the end it equals the source length whatever the
    // tempo.
    EXPECT_EQ(t.source->PositionFrames(), length);
  }
}

// Twelve semitones of pitch double the frequency and keep the length. TempoFreq plays the source
// as if sampled at the given rate: twice kRate doubles the frequency and halves the length.
TEST(TempoSourceTest, PitchAndRateChangeTheFrequency) {
  struct Case {
    Attribute id;
    float value;
    double hz;
    double frames;  // expected output length
  };
  const int64_t length = 2 * kRate;
  for (const Case& c : {Case{Attribute::TempoPitch, 12.0f, 2000.0, length},
                        Case{Attribute::TempoPitch, -12.0f, 500.0, length},
                        Case{Attribute::TempoPitch, 7.0f, 1000.0 * std::pow(2.0, 7.0 / 12), length},
                        Case{Attribute::TempoFreq, 2.0f * kRate, 2000.0, length / 2.0},
                        Case{Attribute::TempoFreq, 0.5f * kRate, 500.0, length * 2.0}}) {
    SCOPED_TRACE(c.value);
    Tempo t = MakeTempo(length, Sine(1000.0));
    ASSERT_TRUE(t.source->SetAttribute(c.id, c.value));
    const std::vector<float> out = ReadToEnd(*t.source);
    EXPECT_NEAR(MeasuredHz(out), c.hz, c.hz * 0.01);
    EXPECT_NEAR(static_cast<double>(out.size()), c.frames, c.frames * 0.01);
  }
}

// The position must name the source frame being heard: when a tone starts at a known source
// frame, the output starts sounding when the position reaches that frame. SoundTouch works in
// overlapped sequences (40 ms here), so an onset shows up within one sequence of its place.
TEST(TempoSourceTest, PositionFollowsWhatIsHeard) {
  // Each tempo, including neutral 0, is tried with the tone starting at 0.6 s, 1 s and 1.37 s of
  // source.
  for (float percent : {0.0f, 100.0f, -50.0f, 25.0f}) {
    for (int64_t toneAt : {kRate * 6 / 10, kRate, kRate * 137 / 100}) {
      SCOPED_TRACE(percent);
      SCOPED_TRACE(toneAt);
      Tempo t = MakeTempo(2 * kRate, SineBetween(1000.0, toneAt, 2 * kRate));
      // As the neutral-settings test shows, preventing clicks sends even a tempo of 0 through
      // processing, so every case here is measured on processed output.
      ASSERT_TRUE(t.source->SetAttribute(Attribute::TempoPreventClick, 1.0f));
      ASSERT_TRUE(t.source->SetAttribute(Attribute::TempoSequenceMs, 40.0f));
      ASSERT_TRUE(t.source->SetAttribute(Attribute::TempoSeekWindowMs, 15.0f));
      ASSERT_TRUE(t.source->SetAttribute(Attribute::Tempo, percent));
      int64_t positionAtTone = -1;
      int64_t lastPosition = 0;
      for (int guard = 0; guard < 10000 && positionAtTone < 0 && !t.source->Ended(); ++guard) {
        const int64_t before = t.source->PositionFrames();
        // The position must never move backwards between reads.
        EXPECT_GE(before, lastPosition);
        lastPosition = before;
        const std::vector<float> block = ReadFrames(*t.source, 64);
        for (size_t i = 0; i < block.size(); ++i) {
          if (std::fabs(block[i]) > 0.05f) {
            // Maps an index in the output block back to source frames, since each output frame
            // covers (1 + p / 100) source frames. Example: p = 100 and i = 10 give 20 frames past
            // `before`.
            positionAtTone = before + static_cast<int64_t>(i * (1.0 + percent / 100.0));
            break;
          }
        }
      }
      // 0.045 * kRate is 1984.5 frames, about 45 ms: one 40 ms sequence plus a margin.
      EXPECT_NEAR(static_cast<double>(positionAtTone), static_cast<double>(toneAt), 0.045 * kRate);
    }
  }
}

TEST(TempoSourceTest, SeekDropsWhatWasBuffered) {
  // A tone for the first second, silence for the second one.
  Tempo t = MakeTempo(2 * kRate, SineBetween(1000.0, 0, kRate));
  // 50 percent plays 1.5 times as fast, so a quarter second of output covers 0.375 s of source,
  // all inside the tone.
  ASSERT_TRUE(t.source->SetAttribute(Attribute::Tempo, 50.0f));
  ASSERT_GT(Rms(ReadFrames(*t.source, kRate / 4)), 0.2);

  // 1.5 s lies in the silent half. The tempo stream and the WaveSource it wraps must both report
  // the new frame.
  ASSERT_TRUE(t.source->Seek(kRate * 3 / 2));
  EXPECT_EQ(t.source->PositionFrames(), kRate * 3 / 2);
  EXPECT_EQ(t.wave->PositionFrames(), kRate * 3 / 2);
  const std::vector<float> after = ReadFrames(*t.source, kRate / 8);
  EXPECT_FALSE(after.empty());
  // The 1e-4 bound is far below the tone's RMS of about 0.35, so any tone left in a buffer would
  // show.
  EXPECT_LT(Rms(after), 1e-4) << "the tone buffered before the seek was heard after it";

  ASSERT_TRUE(t.source->Seek(kRate / 2));
  // Seeking back to 0.5 s, inside the tone, must bring the tone back at once.
  EXPECT_GT(Rms(ReadFrames(*t.source, kRate / 8)), 0.2);

  // A seek after the end starts the stream again.
  ReadToEnd(*t.source);
  ASSERT_TRUE(t.source->Ended());
  ASSERT_TRUE(t.source->Seek(0));
  EXPECT_FALSE(t.source->Ended());
  // A full replay at 1.5 times speed gives 88200 / 1.5 = 58800 frames, within 1 percent of the
  // source length.
  EXPECT_NEAR(static_cast<double>(ReadToEnd(*t.source).size()), 2 * kRate / 1.5, 2 * kRate * 0.01);

  EXPECT_FALSE(t.source->Seek(-1));
  EXPECT_FALSE(t.source->Seek(10 * kRate)) << "the source refuses it, so must the tempo stream";
}

TEST(TempoSourceTest, NeutralSettingsPassTheSourceThroughUnlessClicksArePrevented) {
  const int64_t length = kRate;
  Tempo direct = MakeTempo(length, Sine(1000.0));
  const std::vector<float> out = ReadToEnd(*direct.source);
  // With no attribute set, the output length is exact and every 97th sample equals the source bit
  // for bit.
  ASSERT_EQ(out.size(), static_cast<size_t>(length));
  auto sine = Sine(1000.0);
  for (int64_t i = 0; i < length; i += 97) ASSERT_EQ(out[i], sine(i)) << i;

  Tempo processed = MakeTempo(length, Sine(1000.0));
  ASSERT_TRUE(processed.source->SetAttribute(Attribute::TempoPreventClick, 1.0f));
  const std::vector<float> through = ReadToEnd(*processed.source);
  // Once processed, only the length and pitch are checked, within tolerances, since samples no
  // longer match one for one.
  EXPECT_NEAR(static_cast<double>(through.size()), length, length * 0.01);
  EXPECT_NEAR(MeasuredHz(through), 1000.0, 10.0);

  // Back to neutral in the middle: what SoundTouch held is dropped and the position stays true.
  Tempo switched = MakeTempo(length, Sine(1000.0));
  ASSERT_TRUE(switched.source->SetAttribute(Attribute::Tempo, 100.0f));
  ReadFrames(*switched.source, 4096);
  // After 4096 frames at double tempo, the tempo goes back to neutral; the position must then
  // agree with the source's own again.
  ASSERT_TRUE(switched.source->SetAttribute(Attribute::Tempo, 0.0f));
  ReadFrames(*switched.source, 1000);
  EXPECT_EQ(switched.source->PositionFrames(), switched.wave->PositionFrames());
}

TEST(TempoSourceTest, ForwardsLengthTagsAndSourceAttributes) {
  Tempo t = MakeTempo(12345, Sine(1000.0));
  EXPECT_EQ(t.source->SampleRate(), kRate);
  EXPECT_EQ(t.source->Channels(), kChannels);
  EXPECT_EQ(t.source->LengthFrames(), 12345);
  ASSERT_NE(t.source->Tag(TagKind::Ogg), nullptr);
  EXPECT_EQ(*t.source->Tag(TagKind::Ogg), std::string("TITLE=Sine\0\0", 12));
  EXPECT_EQ(t.source->Tag(TagKind::Id3v2), nullptr);
  float kbps = 0;
  ASSERT_TRUE(t.source->GetAttribute(Attribute::Bitrate, &kbps));
  EXPECT_EQ(kbps, 1411.0f);
  // Bitrate belongs to the source and can be read through the tempo stream, but setting it is
  // refused.
  EXPECT_FALSE(t.source->SetAttribute(Attribute::Bitrate, 1.0f));
  // Without a source there is no tempo stream.
  EXPECT_EQ(CreateTempoSource(nullptr), nullptr);
}

TEST(TempoSourceTest, AttributesOutsideTheirRangeAreRefused) {
  struct Case {
    Attribute id;
    float value;
    bool accepted;
  };
  Tempo t = MakeTempo(kRate, Sine(1000.0));
  // The accepted limits the cases pin are tempo -95 (with -96 refused), pitch 60 (with -61
  // refused) and TempoFreq only above 0. NaN is refused.
  for (const Case& c : {Case{Attribute::Tempo, -95.0f, true}, Case{Attribute::Tempo, 5000.0f, true},
                        Case{Attribute::Tempo, -96.0f, false}, Case{Attribute::Tempo, NAN, false},
                        Case{Attribute::TempoPitch, 60.0f, true},
                        Case{Attribute::TempoPitch, -61.0f, false},
                        Case{Attribute::TempoFreq, 0.0f, false},
                        Case{Attribute::TempoFreq, -44100.0f, false},
                        Case{Attribute::TempoFreq, 22050.0f, true},
                        Case{Attribute::TempoAaFilterLength, 4.0f, false},
                        Case{Attribute::TempoAaFilterLength, 129.0f, false},
                        Case{Attribute::TempoSequenceMs, 201.0f, false},
                        Case{Attribute::TempoSeekWindowMs, -1.0f, false},
                        Case{Attribute::TempoOverlapMs, 51.0f, false}}) {
    SCOPED_TRACE(static_cast<int>(c.id));
    SCOPED_TRACE(c.value);
    float before = 0;
    // Every tempo attribute must be readable both before and after the set. A refused set must
    // leave the value exactly as it was.
    ASSERT_TRUE(t.source->GetAttribute(c.id, &before));
    EXPECT_EQ(t.source->SetAttribute(c.id, c.value), c.accepted);
    float after = 0;
    ASSERT_TRUE(t.source->GetAttribute(c.id, &after));
    if (c.accepted) {
      EXPECT_EQ(after, c.value);
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

// SoundTouch only takes filter lengths in multiples of 8 (others abort it), and the options must
// hold at the ends of their ranges while the stream plays.
TEST(TempoSourceTest, OptionsAtTheirLimitsKeepPlaying) {
  // roundedLength is the filter length the stream reports once it has rounded to a multiple of 8:
  // 12 becomes 16, 127 becomes 128 and 30 becomes 32.
  struct Case {
    float aaLength, sequenceMs, seekWindowMs, overlapMs, quick, aa;
    float roundedLength;
  };
  for (const Case& c : {Case{12, 82, 28, 8, 0, 1, 16}, Case{8, 0, 0, 0, 1, 1, 8},
                        Case{127, 200, 100, 50, 0, 1, 128}, Case{30, 1, 1, 50, 1, 0, 32},
                        Case{64, 200, 1, 0, 1, 1, 64}}) {
    SCOPED_TRACE(c.aaLength);
    Tempo t = MakeTempo(kRate, Sine(1000.0));
    ASSERT_TRUE(t.source->SetAttribute(Attribute::TempoAaFilterLength, c.aaLength));
    ASSERT_TRUE(t.source->SetAttribute(Attribute::TempoSequenceMs, c.sequenceMs));
    ASSERT_TRUE(t.source->SetAttribute(Attribute::TempoSeekWindowMs, c.seekWindowMs));
    ASSERT_TRUE(t.source->SetAttribute(Attribute::TempoOverlapMs, c.overlapMs));
    ASSERT_TRUE(t.source->SetAttribute(Attribute::TempoUseQuickAlgo, c.quick));
    ASSERT_TRUE(t.source->SetAttribute(Attribute::TempoUseAaFilter, c.aa));
    ASSERT_TRUE(t.source->SetAttribute(Attribute::TempoFreq, 0.8f * kRate));
    ASSERT_TRUE(t.source->SetAttribute(Attribute::Tempo, 30.0f));
    float length = 0;
    ASSERT_TRUE(t.source->GetAttribute(Attribute::TempoAaFilterLength, &length));
    EXPECT_EQ(length, c.roundedLength);
    const std::vector<float> out = ReadToEnd(*t.source);
    // Tempo 30 percent and TempoFreq 0.8 * kRate together give kRate / (1.3 * 0.8), about 42404
    // frames. The 1000 Hz tone is heard at 800 Hz.
    const double expected = kRate / (1.3 * 0.8);
    EXPECT_NEAR(static_cast<double>(out.size()), expected, expected * 0.02);
    EXPECT_NEAR(MeasuredHz(out), 800.0, 16.0);
  }
}

TEST(TempoSourceTest, ASourceFailureEndsTheStream) {
  for (float percent : {0.0f, 100.0f}) {
    SCOPED_TRACE(percent);
    Tempo t = MakeTempo(kRate, Sine(1000.0));
    // The source fails halfway, both when the stream passes the source through and when it
    // processes it.
    t.wave->failAt_ = kRate / 2;
    ASSERT_TRUE(t.source->SetAttribute(Attribute::Tempo, percent));
    std::vector<float> block(4096 * kChannels);
    int64_t n = 0;
    // Reads until a read fails, with a guard of 1000 reads. After the first failure the stream
    // reports ended, and each later read fails too.
    for (int guard = 0; guard < 1000 && n >= 0; ++guard) n = t.source->Read(block.data(), 4096);
    EXPECT_EQ(n, -1);
    EXPECT_TRUE(t.source->Ended());
    EXPECT_EQ(t.source->Read(block.data(), 4096), -1);
  }
}

}  // namespace
}  // namespace tb::audio
