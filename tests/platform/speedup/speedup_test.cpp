/*
 * Checks the SpeedupStream functions against a plain sonic stream and against timing and frequency
 * measured from real speech. A shared fixture runs sox and espeak-ng once to build mono float
 * speech with pauses. Helpers feed a stream in irregular write sizes with reads in between, then
 * flush and drain it. The tests cover these cases: factor zero matching sonic exactly, full factor
 * cutting pauses more than speech, total length following the speed, flush releasing held sound,
 * pitch moving tones in mono and stereo, and refusal of bad arguments.
 */
#include "platform/speedup/speedup.h"

#include <gtest/gtest.h>
#include <sonic.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Both the silence sox writes and the raw output use this rate, and every stream is created with
// it, so sample counts divided by it give seconds.
constexpr int kRate = 22050;  // espeak-ng's own rate

// "one", "two", "three" spoken by espeak-ng, with 0.6 s of silence before, between and after the
// words, as mono floats.
class Fixture {
 public:
  static const std::vector<float>& Speech() {
    // A function-local static is built on the first call and then shared by every test, so the
    // external tools run once per process.
    static const std::vector<float> samples = Make();
    return samples;
  }

 private:
  static std::vector<float> Make() {
    const std::string dir = tb::test::MakeTempDir("speedup");
    std::vector<std::string> join = {"sox"};
    const std::string silence = dir + "/silence.wav";
    // With -n as input, sox generates 0.6 s of 16-bit mono silence at kRate instead of reading a
    // file.
    EXPECT_EQ(tb::test::RunTool({"sox", "-n", "-r", std::to_string(kRate), "-c", "1", "-b", "16",
                                 silence, "trim", "0", "0.6"}),
              0);
    join.push_back(silence);
    // Silence follows each word, so the order is silence, one, silence, two, silence, three,
    // silence: four pauses of 0.6 s, 2.4 s in all, which the check that silence exceeds 2.0 s
    // relies on.
    for (const std::string word : {"one", "two", "three"}) {
      const std::string wav = dir + "/" + word + ".wav";
      EXPECT_EQ(tb::test::RunTool({"espeak-ng", "-w", wav, word}), 0);
      join.push_back(wav);
      join.push_back(silence);
    }
    const std::string raw = dir + "/speech.f32";
    // Output options placed before the last file name make sox write headerless 32-bit float
    // samples, which memcpy below reads back directly as floats.
    join.insert(join.end(), {"-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1", "-r",
                             std::to_string(kRate), raw});
    EXPECT_EQ(tb::test::RunTool(join), 0);
    const std::string bytes = tb::test::ReadWholeFile(raw);
    // Integer division drops any trailing bytes that do not make a whole float.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    // EXPECT failures do not stop the build, so a failed tool gives short or empty samples; the
    // size ASSERTs in the tests then catch it.
    tb::test::RemoveTree(dir);
    return samples;
  }
};

// Everything a stream gives for `input` (interleaved, `channels` wide), written in uneven pieces
// with reads in between, then flushed and read dry.
std::vector<float> Process(SpeedupStream* s, const std::vector<float>& input, int channels) {
  // SpeedupRead counts frames, so a read of n frames fills n * channels interleaved floats of the
  // buffer.
  std::vector<float> out, buffer(4096 * size_t(channels));
  const auto drain = [&] {
    for (int n; (n = SpeedupRead(s, buffer.data(), 4096)) > 0;)
      out.insert(out.end(), buffer.begin(), buffer.begin() + n * channels);
  };
  const int frames = int(input.size()) / channels;
  // The pieces cycle through 2048, 777, 3000, 1, 4096 and 512 frames, including a single frame, so
  // internal buffering is hit at uneven boundaries; the last piece is clipped to the frames left.
  const int pieces[] = {2048, 777, 3000, 1, 4096, 512};
  for (int done = 0, i = 0; done < frames; ++i) {
    const int n = std::min(pieces[i % 6], frames - done);
    EXPECT_TRUE(SpeedupWrite(s, input.data() + size_t(done) * channels, n));
    done += n;
    drain();
  }
  // Flush releases what the stream still holds, and the final drain collects it.
  EXPECT_TRUE(SpeedupFlush(s));
  drain();
  return out;
}

// The same calls on a plain sonic stream.
std::vector<float> ProcessWithSonic(const std::vector<float>& input, int channels, float speed,
                                    float pitch) {
  // Same piece pattern and read size as Process, so any difference in output comes from the
  // stream, not from how it was fed.
  sonicStream s = sonicCreateStream(kRate, channels);
  sonicSetSpeed(s, speed);
  sonicSetPitch(s, pitch);
  std::vector<float> in = input, out, buffer(4096 * size_t(channels));
  const auto drain = [&] {
    for (int n; (n = sonicReadFloatFromStream(s, buffer.data(), 4096)) > 0;)
      out.insert(out.end(), buffer.begin(), buffer.begin() + n * channels);
  };
  const int frames = int(in.size()) / channels;
  const int pieces[] = {2048, 777, 3000, 1, 4096, 512};
  for (int done = 0, i = 0; done < frames; ++i) {
    const int n = std::min(pieces[i % 6], frames - done);
    sonicWriteFloatToStream(s, in.data() + size_t(done) * channels, n);
    done += n;
    drain();
  }
  sonicFlushStream(s);
  drain();
  sonicDestroyStream(s);
  return out;
}

std::vector<float> SpeedUp(const std::vector<float>& input, int channels, float factor, float speed,
                       float pitch = 1.0f) {
  // Factor, speed and pitch are all set before the first write; factor 0 means plain sonic
  // behaviour, as the first test checks.
  SpeedupStream* s = SpeedupCreate(kRate, channels);
  EXPECT_NE(s, nullptr);
  SpeedupSetNonlinear(s, factor);
  SpeedupSetSpeed(s, speed);
  SpeedupSetPitch(s, pitch);
  std::vector<float> out = Process(s, input, channels);
  SpeedupDestroy(s);
  return out;
}

// Seconds of pause and of sound in a mono signal, judged per 10 ms.
struct Stretches {
  double silent = 0.0;
  double voiced = 0.0;
};
// Windows are kRate / 100 = 220 samples. Each window's mean square is taken in dB, and the added
// 1e-12 keeps digital silence finite at -120 dB. A window below -45 dB (RMS under about 0.0056)
// counts as 0.01 s of pause, otherwise as 0.01 s of sound. A trailing partial window is ignored.
Stretches Measure(const std::vector<float>& mono) {
  constexpr size_t kWindow = kRate / 100;
  Stretches result;
  for (size_t start = 0; start + kWindow <= mono.size(); start += kWindow) {
    double energy = 0.0;
    for (size_t i = start; i < start + kWindow; ++i) energy += double(mono[i]) * mono[i];
    const double db = 10.0 * std::log10(energy / kWindow + 1e-12);
    (db < -45.0 ? result.silent : result.voiced) += 0.01;
  }
  return result;
}

TEST(Speedup, FactorZeroIsPlainSonicBitForBit) {
  const std::vector<float>& mono = Fixture::Speech();
  ASSERT_GT(mono.size(), size_t(kRate));
  std::vector<float> stereo;
  for (size_t i = 0; i < mono.size(); ++i) {
    stereo.push_back(mono[i]);
    // The right channel is the mono signal delayed by 100 samples and scaled by -0.5, so any
    // mixing or swapping of channels would change the output.
    stereo.push_back(i >= 100 ? -0.5f * mono[i - 100] : 0.0f);
  }
  struct Case {
    int channels;
    float speed;
    float pitch;
  };
  // A multi-channel pitch is the layer's own (sonic can't move it), so stereo cases keep pitch 1.
  for (const Case c : {Case{1, 1.0f, 1.0f}, Case{1, 2.0f, 1.0f}, Case{1, 0.6f, 1.0f},
                       Case{1, 3.5f, 1.3f}, Case{2, 1.7f, 1.0f}, Case{2, 2.5f, 1.0f}}) {
    SCOPED_TRACE(testing::Message() << c.channels << " ch, speed " << c.speed << ", pitch " << c.pitch);
    const std::vector<float>& input = c.channels == 1 ? mono : stereo;
    const std::vector<float> ours = SpeedUp(input, c.channels, 0.0f, c.speed, c.pitch);
    const std::vector<float> sonic = ProcessWithSonic(input, c.channels, c.speed, c.pitch);
    ASSERT_EQ(ours.size(), sonic.size());
    // memcmp compares bit patterns, which is stricter than float equality: -0 against 0 or
    // differing NaNs would fail.
    EXPECT_EQ(std::memcmp(ours.data(), sonic.data(), ours.size() * sizeof(float)), 0);
  }
}

TEST(Speedup, FullFactorShortensPausesMoreThanSpeech) {
  const std::vector<float>& input = Fixture::Speech();
  const Stretches in = Measure(input);
  ASSERT_GT(in.silent, 2.0);
  ASSERT_GT(in.voiced, 0.8);
  for (const float speed : {1.0f, 1.5f, 2.0f, 3.0f}) {
    SCOPED_TRACE(speed);
    const Stretches plain = Measure(SpeedUp(input, 1, 0.0f, speed));
    const Stretches nonlinear = Measure(SpeedUp(input, 1, 1.0f, speed));
    const double silentRatio = nonlinear.silent / in.silent;
    const double voicedRatio = nonlinear.voiced / in.voiced;
    // Pauses must shrink to under 0.75 of the share that speech keeps, relative to the input.
    EXPECT_LT(silentRatio, 0.75 * voicedRatio);
    // Speech must also last over 10% longer than plain sonic gives at the same speed, since the
    // time taken from pauses goes to speech.
    EXPECT_GT(voicedRatio, 1.1 * plain.voiced / in.voiced) << "speech is kept longer than plain";
  }
}

// About 14 s of speech and pauses.
TEST(Speedup, OverallDurationFollowsTheSpeed) {
  std::vector<float> input;
  for (int i = 0; i < 4; ++i)
    input.insert(input.end(), Fixture::Speech().begin(), Fixture::Speech().end());
  for (const float factor : {0.5f, 1.0f}) {
    for (const float speed : {0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 5.0f}) {
      SCOPED_TRACE(testing::Message() << "factor " << factor << ", speed " << speed);
      // The expected output length is input length divided by speed; for example, speed 2 halves
      // it. The tolerance is 2%.
      const double expected = double(input.size()) / speed;
      const double got = double(SpeedUp(input, 1, factor, speed).size());
      EXPECT_NEAR(got / expected, 1.0, 0.02);
    }
  }
  std::vector<float> stereo;
  for (const float v : input) stereo.insert(stereo.end(), {v, 0.5f * v});
  const double got = double(SpeedUp(stereo, 2, 1.0f, 2.5f).size());
  // Sizes on both sides count interleaved samples, so the ratio still compares frames.
  EXPECT_NEAR(got / (stereo.size() / 2.5), 1.0, 0.02) << "stereo";
}

// Only suited to mono: 2048 frames fill 2048 floats, and the vector is regrown each time so that
// 2048 free slots follow the data.
std::vector<float> ReadAll(SpeedupStream* s) {
  std::vector<float> out(4096);
  size_t used = 0;
  for (int n; (n = SpeedupRead(s, out.data() + used, 2048)) > 0;) {
    used += size_t(n);
    out.resize(used + 2048);
  }
  out.resize(used);
  return out;
}

// The pause before the first word and the word's start, cut while it sounds.
TEST(Speedup, FlushDeliversTheTail) {
  const std::vector<float>& speech = Fixture::Speech();
  // The first 0.9 s is the 0.6 s lead pause plus 0.3 s of the first word, cut off while the word
  // is still sounding.
  const std::vector<float> input(speech.begin(), speech.begin() + kRate * 9 / 10);
  constexpr float kSpeed = 2.0f;
  for (const float factor : {0.0f, 1.0f}) {
    SCOPED_TRACE(factor);
    SpeedupStream* s = SpeedupCreate(kRate, 1);
    ASSERT_NE(s, nullptr);
    SpeedupSetNonlinear(s, factor);
    SpeedupSetSpeed(s, kSpeed);
    ASSERT_TRUE(SpeedupWrite(s, input.data(), int(input.size())));
    const std::vector<float> before = ReadAll(s);
    ASSERT_TRUE(SpeedupFlush(s));
    const std::vector<float> tail = ReadAll(s);
    SpeedupDestroy(s);

    const double expected = input.size() / kSpeed;
    EXPECT_NEAR((before.size() + tail.size()) / expected, 1.0, 0.03);
    EXPECT_GT(Measure(tail).voiced, 0.0) << "the sound held back comes with the flush";
    if (factor > 0.0f) {
      // With a nonzero factor, this input is shorter than one segment, so nothing comes out before
      // the flush.
      EXPECT_TRUE(before.empty()) << "less than one segment: all held";
    }
  }
}

TEST(Speedup, TurningTheFactorOffMidStreamLosesNothing) {
  const std::vector<float>& input = Fixture::Speech();
  const int frames = int(input.size());
  SpeedupStream* s = SpeedupCreate(kRate, 1);
  ASSERT_NE(s, nullptr);
  SpeedupSetNonlinear(s, 1.0f);
  SpeedupSetSpeed(s, 2.0f);
  // The factor is switched off after an odd frame count mid-file. The output must still be half
  // the input within 3%, so nothing the nonlinear path held at the switch may be lost.
  ASSERT_TRUE(SpeedupWrite(s, input.data(), frames / 2 + 123));
  SpeedupSetNonlinear(s, 0.0f);
  ASSERT_TRUE(SpeedupWrite(s, input.data() + frames / 2 + 123, frames - frames / 2 - 123));
  ASSERT_TRUE(SpeedupFlush(s));
  const std::vector<float> out = ReadAll(s);
  SpeedupDestroy(s);
  EXPECT_NEAR(out.size() / (frames / 2.0), 1.0, 0.03);
}

// sonic's pitch setting works on the nonlinear stream too: a 200 Hz tone comes out at 300 Hz.
TEST(Speedup, PitchFactorTransposesInNonlinearMode) {
  std::vector<float> tone(size_t(kRate) * 3);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.5f * std::sin(2.0 * std::numbers::pi * 200.0 * double(i) / kRate);
  const std::vector<float> out = SpeedUp(tone, 1, 1.0f, 1.5f, 1.5f);
  ASSERT_GT(out.size(), size_t(kRate));
  // Rising zero crossings in the steady middle of the output.
  const size_t from = out.size() / 4, to = out.size() * 3 / 4;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i)
    if (out[i - 1] < 0.0f && out[i] >= 0.0f) ++crossings;
  // Rising crossings per second give the frequency; 200 Hz times pitch 1.5 should give 300 Hz.
  const double hz = crossings * double(kRate) / double(to - from);
  EXPECT_NEAR(hz, 300.0, 10.0);
}

// Stereo changes pitch too (sonic itself only resamples mono): the tone moves and the duration
// still follows the speed alone, with both channels kept apart.
TEST(Speedup, StereoPitchMovesTheToneAndKeepsTheDuration) {
  const struct {
    float factor, speed, pitch;
  } cases[] = {{0.0f, 1.0f, 2.0f}, {0.0f, 1.5f, 2.0f}, {0.0f, 1.0f, 0.5f}, {1.0f, 1.0f, 1.5f}};
  const int seconds = 3;
  std::vector<float> tone(size_t(kRate) * seconds * 2);
  for (size_t i = 0; i < tone.size() / 2; ++i) {
    const double t = double(i) / kRate;
    tone[2 * i] = 0.5f * float(std::sin(2.0 * std::numbers::pi * 200.0 * t));
    tone[2 * i + 1] = 0.5f * float(std::sin(2.0 * std::numbers::pi * 300.0 * t));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.factor << " " << c.speed << " " << c.pitch);
    const std::vector<float> out = SpeedUp(tone, 2, c.factor, c.speed, c.pitch);
    const double frames = double(out.size()) / 2;
    // Duration must follow the speed alone within 5%: at speed 1.5, the 3 s input must give 2 s ±
    // 0.1 s, whatever the pitch.
    EXPECT_NEAR(frames / kRate, seconds / c.speed, 0.05 * seconds / c.speed);
    const size_t from = size_t(frames) / 4, to = size_t(frames) * 3 / 4;
    for (int channel = 0; channel < 2; ++channel) {
      int crossings = 0;
      for (size_t i = from + 1; i < to; ++i)
        if (out[2 * (i - 1) + channel] < 0.0f && out[2 * i + channel] >= 0.0f) ++crossings;
      const double hz = crossings * double(kRate) / double(to - from);
      const double expected = (channel == 0 ? 200.0 : 300.0) * c.pitch;
      // Each channel must land within 3% of its own tone times pitch, so any leakage between
      // channels would shift the count.
      EXPECT_NEAR(hz, expected, expected * 0.03) << "channel " << channel;
    }
  }
}

TEST(Speedup, BadArgumentsAreRefused) {
  // A zero or negative rate, or a zero channel count, makes creation return null.
  EXPECT_EQ(SpeedupCreate(0, 1), nullptr);
  EXPECT_EQ(SpeedupCreate(44100, 0), nullptr);
  EXPECT_EQ(SpeedupCreate(-8000, 2), nullptr);

  // Speeds and pitches that aren't positive and finite leave the stream as it was.
  const std::vector<float>& input = Fixture::Speech();
  const std::vector<float> reference = SpeedUp(input, 1, 1.0f, 2.0f);
  // Each bad value goes to speed and pitch, and NaN goes to the factor. The output must equal the
  // reference exactly, so the earlier factor 1, speed 2 and the default pitch stay in force.
  for (const float bad : {0.0f, -1.0f, NAN, INFINITY}) {
    SCOPED_TRACE(bad);
    SpeedupStream* s = SpeedupCreate(kRate, 1);
    SpeedupSetNonlinear(s, 1.0f);
    SpeedupSetSpeed(s, 2.0f);
    SpeedupSetSpeed(s, bad);
    SpeedupSetPitch(s, bad);
    SpeedupSetNonlinear(s, NAN);
    EXPECT_EQ(Process(s, input, 1), reference);
    SpeedupDestroy(s);
  }
  // A null stream reads zero frames and makes write and flush report false.
  EXPECT_EQ(SpeedupRead(nullptr, nullptr, 10), 0);
  EXPECT_FALSE(SpeedupWrite(nullptr, input.data(), 10));
  EXPECT_FALSE(SpeedupFlush(nullptr));
}

}  // namespace
