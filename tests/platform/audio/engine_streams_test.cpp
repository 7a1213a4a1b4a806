// Stream kinds: callback-fed streams with short deliveries and the end flag (decoding and
// playing, and stalled while the procedure has nothing), and the tempo stream over a decoding
// source (ownership, tags of the source, attributes, refusals).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "engine_test_sources.h"
#include "platform/audio/engine.h"

namespace tb::audio {
namespace {


// Delivers a counting ramp (frame n has the value n) in pieces of at most `piece` frames, with
// the end flag on the call that delivers the last one; nothing at all while `hold` is set.
struct Ramp {
  // Samples are interleaved 32-bit floats, so one frame takes 4 * channels bytes, which is how the
  // procedure converts between bytes and frames.
  int channels = 2;
  int64_t total = 0;
  int64_t piece = 0;
  // The value of the next frame to deliver, which is also the count of frames delivered so far.
  int64_t next = 0;
  // Atomic because the test sets it while the engine's thread calls the procedure.
  std::atomic<bool> hold{false};
  // Counted even while holding, so a test can tell whether the engine called again.
  std::atomic<int> calls{0};
};
// Returns the bytes written, with kStreamProcEnd or'ed in on the call that reaches total. For
// example, a 2400-byte stereo request gives room for 300 frames, but piece 37 caps it at 37
// frames, so 296 bytes.
uint32_t RampProc(Handle, float* buffer, uint32_t bytes, void* user) {
  auto* r = static_cast<Ramp*>(user);
  ++r->calls;
  if (r->hold) return 0;
  // Rounds down to whole frames; a request smaller than one frame delivers nothing.
  const int64_t room = bytes / (4 * r->channels);
  // With total 1000 and piece 37, 27 calls deliver 999 frames and the 28th delivers the last frame
  // with the end flag.
  const int64_t n = std::min({room, r->piece, r->total - r->next});
  for (int64_t i = 0; i < n; ++i) {
    for (int c = 0; c < r->channels; ++c) buffer[i * r->channels + c] = static_cast<float>(r->next + i);
  }
  r->next += n;
  const auto written = static_cast<uint32_t>(n * 4 * r->channels);
  return r->next == r->total ? written | kStreamProcEnd : written;
}

TEST(EngineStreams, DecodingProcStreamGathersShortDeliveriesUntilTheEnd) {
  test::EngineSession session;
  Ramp ramp;
  ramp.total = 1000;
  ramp.piece = 37;
  // A decoding stream is never played; the test pulls its data through GetData.
  const Handle h = CreateProcStream(8000, 2, kStreamDecode, RampProc, &ramp);
  ASSERT_NE(h, 0u);
  // A procedure stream's length is unknown until it ends.
  EXPECT_EQ(GetLength(h), -1);
  EXPECT_EQ(LastError(), Error::NotAvailable);
  EXPECT_FALSE(SetPosition(h, 0, kPosByte));
  EXPECT_EQ(LastError(), Error::NotFile);
  std::vector<float> buffer(2 * 300);
  int64_t frame = 0;
  // 2400 bytes is room for 300 stereo frames. GetData returns a negative count at the end, which
  // stops the loop, and the ramp check runs across calls, so any gap or repeat between short
  // deliveries fails.
  for (int64_t got; (got = GetData(h, buffer.data(), 2400)) >= 0;) {
    for (int64_t i = 0; i < got / 8; ++i, ++frame) ASSERT_EQ(buffer[2 * i], frame);
  }
  EXPECT_EQ(LastError(), Error::Ended);
  EXPECT_EQ(frame, 1000);
  // 1000 frames * 8 bytes per stereo float frame.
  EXPECT_EQ(GetPosition(h), 8000);
  const int calls = ramp.calls;
  EXPECT_EQ(GetData(h, buffer.data(), 2400), -1);
  EXPECT_EQ(ramp.calls, calls);  // an ended procedure is not asked again
}

// The mutex guards firstChannel, because the sample callback appends on the engine's thread while
// the test reads it.
struct Collected {
  std::mutex mutex;
  std::vector<float> firstChannel;
  std::atomic<int> ends{0};
};
// bytes / 8 is the number of stereo float frames; only the left sample of each frame is kept.
void Collect(Handle, Handle, float* buffer, uint32_t bytes, void* user) {
  auto* c = static_cast<Collected*>(user);
  std::lock_guard lock(c->mutex);
  for (uint32_t i = 0; i < bytes / 8; ++i) c->firstChannel.push_back(buffer[2 * i]);
}
void CountEnds(Handle, Handle, uint32_t, void* user) { ++static_cast<Collected*>(user)->ends; }

TEST(EngineStreams, PlayingProcStreamStallsWhileStarvedAndEndsOnce) {
  test::EngineSession session;
  Ramp ramp;
  ramp.total = 8000;
  ramp.piece = 100;
  ramp.hold = true;
  const Handle h = CreateProcStream(44100, 2, 0, RampProc, &ramp);
  Collected seen;
  ASSERT_NE(AddSampleCallback(h, Collect, &seen, 0), 0u);
  ASSERT_NE(AddSync(h, 2, 0, CountEnds, &seen), 0u);
  ASSERT_TRUE(Play(h, false));
  // While hold is set the procedure delivers nothing, so the stream stalls before any frame is
  // heard.
  ASSERT_TRUE(tb::test::WaitUntil([&] { return GetActiveState(h) == ActiveState::Stalled; }));
  EXPECT_EQ(GetPosition(h), 0);
  ramp.hold = false;
  // Releasing the hold lets 8000 frames arrive in pieces of 100, that is, 80 deliveries.
  ASSERT_TRUE(tb::test::WaitUntil([&] { return seen.ends.load() > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(seen.ends.load(), 1);
  EXPECT_EQ(GetActiveState(h), ActiveState::Stopped);
  EXPECT_EQ(GetPosition(h), 8000 * 8);
  std::lock_guard lock(seen.mutex);
  ASSERT_EQ(seen.firstChannel.size(), 8000u);
  // Frame n carries the value n, so matching indices show that no frame was lost or repeated
  // around the stall.
  for (size_t i = 0; i < seen.firstChannel.size(); ++i) ASSERT_EQ(seen.firstChannel[i], i);
}

TEST(EngineStreams, TempoStreamOwnsItsSourceAndAnswersWithItsTags) {
  test::EngineSession session;
  auto sine = std::make_unique<test::SineSource>(44100, 2, 44100 * 3);
  // The explicit length of 12 keeps the two trailing null characters in the tag.
  sine->SetTag(TagKind::Ogg, std::string("TITLE=Sine\0\0", 12));
  const Handle source = CreateSourceStream(std::move(sine), kStreamDecode);
  ASSERT_NE(source, 0u);
  const Handle playing = CreateSourceStream(std::make_unique<test::SineSource>(44100, 2, 10), 0);
  // A playing stream cannot be a tempo source; only a decoding stream can.
  EXPECT_EQ(CreateTempoStream(playing, kFreeSource), 0u);
  EXPECT_EQ(LastError(), Error::Decode);

  const Handle tempo = CreateTempoStream(source, kSampleFloat | kFreeSource);
  ASSERT_NE(tempo, 0u);
  // A source already under a tempo stream is refused a second one.
  EXPECT_EQ(CreateTempoStream(source, kFreeSource), 0u);
  EXPECT_EQ(LastError(), Error::Already);
  EXPECT_EQ(GetLength(tempo), GetLength(source));
  const std::string* fromTempo = GetTags(tempo, TagKind::Ogg);
  const std::string* fromSource = GetTags(source, TagKind::Ogg);
  ASSERT_NE(fromTempo, nullptr);
  ASSERT_NE(fromSource, nullptr);
  EXPECT_EQ(*fromTempo, *fromSource);
  // The source belongs to the tempo stream: it cannot be read or moved behind its back.
  float sample;
  // A request for 4 bytes is one float.
  EXPECT_EQ(GetData(source, &sample, 4), -1);
  EXPECT_EQ(LastError(), Error::NotAvailable);
  EXPECT_FALSE(SetPosition(source, 0, kPosByte));
  EXPECT_EQ(LastError(), Error::NotAvailable);

  EXPECT_TRUE(SetAttribute(tempo, Attribute::Tempo, 100.0f));
  float value = 0;
  ASSERT_TRUE(GetAttribute(tempo, Attribute::Tempo, &value));
  EXPECT_FLOAT_EQ(value, 100.0f);
  EXPECT_FALSE(SetAttribute(tempo, Attribute::Tempo, 99999.0f));
  EXPECT_EQ(LastError(), Error::IllegalParam);
  // The source stream has no Tempo attribute, so the call fails with IllegalType rather than
  // IllegalParam.
  EXPECT_FALSE(SetAttribute(source, Attribute::Tempo, 10.0f));
  EXPECT_EQ(LastError(), Error::IllegalType);

  ASSERT_TRUE(Play(tempo, false));
  ASSERT_TRUE(tb::test::WaitUntil([&] { return GetPosition(tempo) > 0; }));
  ASSERT_TRUE(SetPosition(tempo, SecondsToBytes(tempo, 2.0), kPosByte));
  // The seek is measured on the source's timeline.
  EXPECT_NEAR(BytesToSeconds(tempo, GetPosition(tempo)), 2.0, 0.002);
  ASSERT_TRUE(FreeStream(tempo));
  // kFreeSource freed the source together with the tempo stream, so its handle is gone.
  EXPECT_FALSE(GetChannelInfo(source, nullptr));
  EXPECT_EQ(LastError(), Error::Handle);
}

TEST(EngineStreams, TempoStreamWithoutFreeSourceGivesTheSourceBack) {
  test::EngineSession session;
  const Handle source = CreateSourceStream(std::make_unique<test::SineSource>(44100, 1, 44100),
                                           kStreamDecode);
  // Without kFreeSource the source outlives the tempo stream.
  const Handle tempo = CreateTempoStream(source, kStreamDecode);
  ASSERT_NE(tempo, 0u);
  std::vector<float> buffer(1024);
  EXPECT_GT(GetData(tempo, buffer.data(), 4096), 0);
  ASSERT_TRUE(FreeStream(tempo));
  // After the tempo stream is freed, the source can be read directly again.
  EXPECT_GT(GetData(source, buffer.data(), 4096), 0);
  EXPECT_TRUE(FreeStream(source));
}

TEST(EngineStreams, AttributesOfTheStreamItself) {
  test::EngineSession session;
  const Handle h = CreateSourceStream(std::make_unique<test::SineSource>(48000, 2, 480), 0);
  float value = 0;
  ASSERT_TRUE(GetAttribute(h, Attribute::Frequency, &value));
  EXPECT_FLOAT_EQ(value, 48000.0f);
  EXPECT_TRUE(SetAttribute(h, Attribute::Frequency, 72000.0f));
  ASSERT_TRUE(GetAttribute(h, Attribute::Frequency, &value));
  EXPECT_FLOAT_EQ(value, 72000.0f);
  // Setting 0 returns the stream to its source's rate.
  EXPECT_TRUE(SetAttribute(h, Attribute::Frequency, 0.0f));  // back to the source's rate
  ASSERT_TRUE(GetAttribute(h, Attribute::Frequency, &value));
  EXPECT_FLOAT_EQ(value, 48000.0f);
  const std::pair<Attribute, float> refused[] = {
      {Attribute::Frequency, 50.0f}, {Attribute::Frequency, 1e9f}, {Attribute::Volume, -0.1f},
      {Attribute::Buffer, 1.5f}};
  for (const auto& [id, v] : refused) {
    EXPECT_FALSE(SetAttribute(h, id, v));
    EXPECT_EQ(LastError(), Error::IllegalParam);
  }
  EXPECT_TRUE(SetAttribute(h, Attribute::Buffer, 1.0f));
  EXPECT_TRUE(SetAttribute(h, Attribute::Volume, 0.25f));
  ASSERT_TRUE(GetAttribute(h, Attribute::Volume, &value));
  EXPECT_FLOAT_EQ(value, 0.25f);
  EXPECT_FALSE(GetAttribute(h, Attribute::Bitrate, &value));  // the sine has no bitrate
  EXPECT_EQ(LastError(), Error::IllegalType);
}

}  // namespace
}  // namespace tb::audio
