// Decoding channels: GetData gives the source's frames in order, length and position in bytes,
// conversions, seeking, the end (with its sync), and the sample callbacks' order and removal,
// all without an output thread in the way.
#include <gtest/gtest.h>

#include <vector>

#include "engine_test_sources.h"
#include "platform/audio/engine.h"

namespace tb::audio {
namespace {

// Rate of every sine here; byte counts follow from it, with 4 bytes per mono float frame and 8 per
// stereo one.
constexpr int kRate = 22050;

// Decode-only float streams are read straight through GetData with no output thread, which is also
// why Play on one is refused with Error::Decode below.
Handle MakeDecodeSine(int channels, int64_t frames) {
  return CreateSourceStream(std::make_unique<test::SineSource>(kRate, channels, frames),
                            kStreamDecode | kSampleFloat);
}

TEST(EngineDecode, ReadsEveryFrameInOrderThenEnds) {
  test::EngineSession session;
  ASSERT_TRUE(session.ok());
  const Handle h = MakeDecodeSine(2, 5000);
  ASSERT_NE(h, 0u);
  ChannelInfo info;
  ASSERT_TRUE(GetChannelInfo(h, &info));
  EXPECT_EQ(info.frequency, kRate);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.flags, kSampleFloat | kStreamDecode);
  // Length is in bytes: 5000 frames times 2 channels times 4 bytes gives 40000.
  EXPECT_EQ(GetLength(h), 5000 * 8);
  EXPECT_EQ(GetActiveState(h), ActiveState::Playing);

  std::vector<float> buffer(2 * 1500);
  int64_t frame = 0;
  // Each GetData returns a whole number of 8-byte frames, and the position after each read equals
  // the bytes read so far; the loop ends only on -1, which comes with Error::Ended.
  for (;;) {
    const int64_t got = GetData(h, buffer.data(), static_cast<uint32_t>(buffer.size() * 4));
    if (got < 0) break;
    ASSERT_EQ(got % 8, 0);
    for (int64_t i = 0; i < got / 8; ++i, ++frame) {
      ASSERT_FLOAT_EQ(buffer[2 * i], test::SineSource::Value(kRate, 440, frame, 0));
      ASSERT_FLOAT_EQ(buffer[2 * i + 1], test::SineSource::Value(kRate, 440, frame, 1));
    }
    EXPECT_EQ(GetPosition(h), frame * 8);
  }
  EXPECT_EQ(LastError(), Error::Ended);
  EXPECT_EQ(frame, 5000);
  EXPECT_EQ(GetActiveState(h), ActiveState::Stopped);
  EXPECT_TRUE(FreeStream(h));
}

TEST(EngineDecode, SeekConversionsAndRefusals) {
  test::EngineSession session;
  const Handle h = MakeDecodeSine(1, kRate * 2);
  ASSERT_NE(h, 0u);
  // 22050 mono frames of 4 bytes each is exactly one second.
  EXPECT_DOUBLE_EQ(BytesToSeconds(h, kRate * 4), 1.0);
  // 0.5 s is 11025 frames, so 44100 bytes; a negative time gives -1 and sets Error::IllegalParam.
  EXPECT_EQ(SecondsToBytes(h, 0.5), kRate / 2 * 4);
  EXPECT_EQ(SecondsToBytes(h, -1), -1);
  EXPECT_EQ(LastError(), Error::IllegalParam);

  // 1.5 s is 33075 frames, or 132300 bytes; the extra 3 bytes fall inside that frame, and the
  // position lands on the frame's start.
  ASSERT_TRUE(SetPosition(h, SecondsToBytes(h, 1.5) + 3, kPosByte | kPosFlush));  // to a frame
  EXPECT_EQ(GetPosition(h), SecondsToBytes(h, 1.5));
  float sample = 0;
  ASSERT_EQ(GetData(h, &sample, 4), 4);
  EXPECT_FLOAT_EQ(sample, test::SineSource::Value(kRate, 440, kRate * 3 / 2, 0));

  // A byte past the length is refused with Error::Position, and the mode value 2 is refused with
  // Error::IllegalType.
  EXPECT_FALSE(SetPosition(h, GetLength(h) + 4, kPosByte));
  EXPECT_EQ(LastError(), Error::Position);
  EXPECT_FALSE(SetPosition(h, 0, 2));
  EXPECT_EQ(LastError(), Error::IllegalType);
  EXPECT_FALSE(Play(h, false));
  EXPECT_EQ(LastError(), Error::Decode);
  // The end is a valid position: nothing more to read.
  ASSERT_TRUE(SetPosition(h, GetLength(h), kPosByte));
  EXPECT_EQ(GetData(h, &sample, 4), -1);
  EXPECT_EQ(LastError(), Error::Ended);
}

// Filled in by CountEnd: how often an end sync fired and on which channel.
struct EndCount {
  int fired = 0;
  Handle channel = 0;
};
void CountEnd(Handle, Handle channel, uint32_t, void* user) {
  auto* count = static_cast<EndCount*>(user);
  ++count->fired;
  count->channel = channel;
}

TEST(EngineDecode, EndSyncFiresOnceWhenTheEndIsReadAndOneTimeGoesAway) {
  test::EngineSession session;
  const Handle h = MakeDecodeSine(1, 1000);
  EndCount every, once;
  ASSERT_NE(AddSync(h, static_cast<uint32_t>(SyncKind::End), 0, CountEnd, &every), 0u);
  // Two end syncs on one channel: the first stays after it fires, the one with kSyncOneTime is
  // removed after it fires once.
  ASSERT_NE(AddSync(h, static_cast<uint32_t>(SyncKind::End) | kSyncOneTime, 0, CountEnd, &once), 0u);
  std::vector<float> buffer(600);
  // 1000 mono frames are 4000 bytes: a 2400-byte read, then the last 1600. The sync fires on the
  // read that reaches the end, not on the -1 read that follows it.
  EXPECT_EQ(GetData(h, buffer.data(), 2400), 2400);
  EXPECT_EQ(every.fired, 0);
  EXPECT_EQ(GetData(h, buffer.data(), 2400), 1600);
  EXPECT_EQ(every.fired, 1);
  EXPECT_EQ(every.channel, h);
  EXPECT_EQ(GetData(h, buffer.data(), 2400), -1);
  EXPECT_EQ(every.fired, 1);
  // Back to the start: the end is reached, and announced, again; the one-time sync is gone.
  ASSERT_TRUE(SetPosition(h, 0, kPosByte));
  while (GetData(h, buffer.data(), 2400) > 0) {
  }
  EXPECT_EQ(every.fired, 2);
  EXPECT_EQ(once.fired, 1);
  // A sync kind of 3 is refused with Error::IllegalType.
  EXPECT_EQ(AddSync(h, 3, 0, CountEnd, &every), 0u);
  EXPECT_EQ(LastError(), Error::IllegalType);
}

// Sample callbacks record their order; one removes itself on its first block.
struct Recorder {
  std::vector<int> calls;
  Handle channel = 0;
};
struct Tagged {
  Recorder* recorder;
  int id;
  bool removeSelf;
};
// Each call adds 1 to the block's first sample, so both the count and the order of calls show in
// the data.
void Record(Handle dsp, Handle channel, float* buffer, uint32_t bytes, void* user) {
  auto* t = static_cast<Tagged*>(user);
  t->recorder->calls.push_back(t->id);
  if (bytes >= 4) buffer[0] += 1.0f;  // each callback changes the block in place
  if (t->removeSelf) {
    EXPECT_TRUE(RemoveSampleCallback(channel, dsp));
  }
}

TEST(EngineDecode, SampleCallbacksRunByPriorityAndCanRemoveThemselves) {
  test::EngineSession session;
  const Handle h = MakeDecodeSine(1, 10000);
  Recorder r;
  // Higher priority runs first and equal priorities run in the order added: b and e at 5, a and c
  // at 0, then d.
  Tagged a{&r, 1, false}, b{&r, 2, false}, c{&r, 3, true}, d{&r, 4, false}, e{&r, 5, false};
  ASSERT_NE(AddSampleCallback(h, Record, &a, 0), 0u);
  ASSERT_NE(AddSampleCallback(h, Record, &b, 5), 0u);
  ASSERT_NE(AddSampleCallback(h, Record, &c, 0), 0u);
  const Handle last = AddSampleCallback(h, Record, &d, -2000000000);
  ASSERT_NE(AddSampleCallback(h, Record, &e, 5), 0u);
  ASSERT_NE(last, 0u);

  float block[100];
  ASSERT_EQ(GetData(h, block, sizeof block), static_cast<int64_t>(sizeof block));
  EXPECT_EQ(r.calls, (std::vector<int>{2, 5, 1, 3, 4}));
  // All five callbacks ran on this block, so the first sample is the sine's value plus 5.
  EXPECT_FLOAT_EQ(block[0], test::SineSource::Value(kRate, 440, 0, 0) + 5.0f);
  r.calls.clear();
  ASSERT_GT(GetData(h, block, sizeof block), 0);
  // c removed itself during the first block, so from the second block on it is skipped.
  EXPECT_EQ(r.calls, (std::vector<int>{2, 5, 1, 4}));
  // Removed from outside; removing again fails cleanly.
  EXPECT_TRUE(RemoveSampleCallback(h, last));
  EXPECT_FALSE(RemoveSampleCallback(h, last));
  EXPECT_EQ(LastError(), Error::Handle);
  r.calls.clear();
  ASSERT_GT(GetData(h, block, sizeof block), 0);
  EXPECT_EQ(r.calls, (std::vector<int>{2, 5, 1}));
}

TEST(EngineDecode, TagsComeFromTheSourceAndStayValid) {
  test::EngineSession session;
  auto source = std::make_unique<test::SineSource>(kRate, 1, 100);
  // 3 plus 125 characters, 128 bytes in all.
  const std::string id3v1 = "TAG" + std::string(125, 'x');
  source->SetTag(TagKind::Id3v1, id3v1);
  // The explicit length of 25 keeps the embedded NUL characters that a plain literal would cut off
  // at the first one.
  source->SetTag(TagKind::Ogg, std::string("TITLE=Sine\0ARTIST=Test\0\0", 25));
  const Handle h = CreateSourceStream(std::move(source), kStreamDecode);
  const std::string* tag = GetTags(h, TagKind::Id3v1);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(*tag, id3v1);
  // A repeated request returns the same pointer, so the first one is still valid.
  EXPECT_EQ(GetTags(h, TagKind::Id3v1), tag);
  const std::string* ogg = GetTags(h, TagKind::Ogg);
  ASSERT_NE(ogg, nullptr);
  EXPECT_EQ(ogg->size(), 25u);
  // A kind the source has no tag for gives nullptr and sets Error::Empty.
  EXPECT_EQ(GetTags(h, TagKind::Ape), nullptr);
  EXPECT_EQ(LastError(), Error::Empty);
}

}  // namespace
}  // namespace tb::audio
