// Streams of real files through the engine: WAV and FLAC fixtures made with sox (length, data,
// seeks and a played end), a CD track of a BIN/CUE image made by the test, a MIDI file with the
// system's General MIDI SoundFont, and the errors of missing and broken files.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine_test_sources.h"
#include "platform/audio/capture.h"
#include "platform/audio/engine.h"
#include "test_support.h"

namespace tb::audio {
namespace {

using Clock = std::chrono::steady_clock;

// Each test gets its own temporary directory for fixtures, made in SetUp only after the sox check
// and removed in TearDown.
class EngineFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP here also skips the test body, and dir_ stays empty, so the guard in TearDown
    // never removes an empty path.
    if (!tb::test::HasTool("sox")) GTEST_SKIP() << "sox is missing";
    dir_ = tb::test::MakeTempDir("engine_files");
  }
  void TearDown() override {
    if (!dir_.empty()) tb::test::RemoveTree(dir_);
  }
  // A sine made by sox: `seconds` at `rate` Hz with `channels` channels.
  std::string MakeSine(const std::string& name, int rate, int channels, double seconds) {
    const std::string path = dir_ + "/" + name;
    // EXPECT_EQ rather than ASSERT_EQ, since gtest's ASSERT macros only work in functions
    // returning void; on a failed sox run the path is still returned and the open that follows
    // fails.
    EXPECT_EQ(tb::test::RunTool({"sox", "-n", "-r", std::to_string(rate), "-c",
                                 std::to_string(channels), "-b", "16", path, "synth",
                                 std::to_string(seconds), "sine", "1000", "vol", "0.5"}),
              0);
    return path;
  }
  // Reads the stream in blocks of 4096 floats until GetData returns 0 or a negative error,
  // appending got / 4 floats each time because GetData counts bytes.
  std::vector<float> DecodeAll(Handle h) {
    std::vector<float> all, block(4096);
    for (int64_t got; (got = GetData(h, block.data(), 4096 * 4)) > 0;) {
      all.insert(all.end(), block.begin(), block.begin() + got / 4);
    }
    return all;
  }
  std::string dir_;
};

TEST_F(EngineFiles, WavAndFlacDecodeWholeAndSeekToTheFrame) {
  struct Case {
    const char* name;
    int rate;
    int channels;
    double seconds;
  };
  // The two cases differ in container, rate, channel count and length: 44100 frames of stereo WAV
  // and 96000 frames of mono FLAC.
  for (const Case& c : {Case{"tone.wav", 44100, 2, 1.0}, Case{"tone.flac", 48000, 1, 2.0}}) {
    test::EngineSession session;
    const std::string path = MakeSine(c.name, c.rate, c.channels, c.seconds);
    const Handle stream = CreateFileStream(path, kStreamDecode | kSampleFloat);
    ASSERT_NE(stream, 0u) << c.name << " " << static_cast<int>(LastError());
    ChannelInfo info;
    ASSERT_TRUE(GetChannelInfo(stream, &info));
    EXPECT_EQ(info.frequency, c.rate);
    EXPECT_EQ(info.channels, c.channels);
    // For the WAV case 44100 × 1.0 = 44100 frames; for the FLAC case 48000 × 2.0 = 96000 frames.
    const int64_t frames = static_cast<int64_t>(c.rate * c.seconds);
    // Each float sample is 4 bytes: 44100 × 4 × 2 = 352800 bytes for the WAV and 96000 × 4 × 1 =
    // 384000 for the FLAC.
    EXPECT_EQ(GetLength(stream), frames * 4 * c.channels) << c.name;
    EXPECT_NEAR(BytesToSeconds(stream, GetLength(stream)), c.seconds, 1e-9);
    const std::vector<float> all = DecodeAll(stream);
    ASSERT_EQ(static_cast<int64_t>(all.size()), frames * c.channels) << c.name;
    // A 1 kHz sine peaks a quarter period in, at rate / 4000 frames. For 44100 Hz, integer
    // division gives frame 11, times 2 channels = sample 22; for 48000 it is frame 12. The sox
    // volume of 0.5 sets the expected height, and 0.01 allows for the fractional frame and 16-bit
    // rounding.
    EXPECT_NEAR(all[static_cast<size_t>(c.rate / 4000 * c.channels)], 0.5, 0.01);  // 1 kHz peak
    // The seeks go forward, then back, then to the start, so seeking backwards and to 0 are both
    // checked.
    for (const double at : {0.5, 0.123, 0.0}) {
      ASSERT_TRUE(SetPosition(stream, SecondsToBytes(stream, at), kPosByte | kPosFlush));
      EXPECT_EQ(GetPosition(stream), SecondsToBytes(stream, at));
      float piece[64];
      // 64 floats are 256 bytes, and the whole amount must come back after each seek.
      ASSERT_EQ(GetData(stream, piece, sizeof piece), static_cast<int64_t>(sizeof piece));
      // The byte offset / 4 indexes the same float layout as the whole decode. For example, 0.5 s
      // of the WAV is 22050 frames × 8 bytes = 176400 bytes, which is float 44100.
      const size_t first = static_cast<size_t>(SecondsToBytes(stream, at) / 4);
      for (int i = 0; i < 64; ++i) ASSERT_FLOAT_EQ(piece[i], all[first + i]) << c.name << at;
    }
    EXPECT_TRUE(FreeStream(stream));
  }
}

// The counter is atomic so the polling loop can read it while the engine calls this.
void CountEnd(Handle, Handle, uint32_t, void* user) { ++*static_cast<std::atomic<int>*>(user); }

TEST_F(EngineFiles, PlayedFileEndsOnceWhenHeard) {
  const std::string path = MakeSine("short.flac", 44100, 2, 0.25);
  // With the capture engine the output is pulled by hand with CaptureRender in the loop below.
  ASSERT_TRUE(InitCaptureEngine(44100));
  const Handle h = CreateFileStream(path, 0);
  ASSERT_NE(h, 0u);
  std::atomic<int> ends{0};
  ASSERT_NE(AddSync(h, 2, 0, CountEnd, &ends), 0u);
  ASSERT_TRUE(Play(h, true));
  std::vector<float> out(2 * 1000);
  // The 20 s deadline makes a missing end sync fail the test instead of hanging it.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  int64_t rendered = 0;
  while (ends.load() == 0 && Clock::now() < deadline) {
    // 0.25 s is 11025 frames. After 10000 frames only 1025 remain, so an 11th full block can still
    // be buffered. After 11000 frames only 25 remain and can never reach 1000, so the second test
    // lets the tail be rendered.
    if (BufferedFrames(h) >= 1000 || rendered >= 11025 - 1000) {
      rendered += CaptureRender(out.data(), 1000);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(ends.load(), 1);
  // The sync must not fire before all 11025 frames have been rendered.
  EXPECT_GE(rendered, 11025);
  EXPECT_EQ(GetPosition(h), GetLength(h));
  // The capture engine here is not inside a session, so it is freed by hand.
  FreeEngine();
}

TEST_F(EngineFiles, MissingAndBrokenFilesFailWithTheirErrors) {
  test::EngineSession session;
  EXPECT_EQ(CreateFileStream(dir_ + "/missing.flac", kStreamDecode), 0u);
  EXPECT_EQ(LastError(), Error::FileOpen);
  // 4000 copies of one byte under an .mp3 name, which must be refused with a format error rather
  // than a file error.
  tb::test::WriteWholeFile(dir_ + "/noise.mp3", std::string(4000, '\x5a'));
  EXPECT_EQ(CreateFileStream(dir_ + "/noise.mp3", kStreamDecode), 0u);
  EXPECT_EQ(LastError(), Error::FileFormat);
  // A truncated FLAC still opens or fails cleanly, never crashes, and never reads past its data.
  const std::string whole = tb::test::ReadWholeFile(MakeSine("cut.flac", 44100, 2, 1.0));
  // Only the first third of a valid FLAC is kept.
  tb::test::WriteWholeFile(dir_ + "/cut.flac", whole.substr(0, whole.size() / 3));
  const Handle cut = CreateFileStream(dir_ + "/cut.flac", kStreamDecode);
  // Either outcome passes. When the stream opens, it is decoded until GetData returns 0 or an
  // error.
  if (cut != 0) {
    std::vector<float> block(4096);
    while (GetData(cut, block.data(), 4096 * 4) > 0) {
    }
  }
}

TEST_F(EngineFiles, CdTrackOfABinCueImage) {
  const std::string bin = dir_ + "/disc.bin";
  // Raw 16-bit signed little-endian stereo at 44100 Hz with no header: 1 s is 44100 frames × 4
  // bytes = 176400 bytes.
  ASSERT_EQ(tb::test::RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed",
                               "-L", "-t", "raw", bin, "synth", "1", "sine", "440"}),
            0);
  // One audio track starting at the very beginning of the BIN.
  tb::test::WriteWholeFile(dir_ + "/disc.cue",
                           "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  test::EngineSession session;
  // The text after # picks the track number within the cue sheet.
  const Handle h = CreateFileStream("cdda://" + dir_ + "/disc.cue#1", kStreamDecode);
  ASSERT_NE(h, 0u) << static_cast<int>(LastError());
  ChannelInfo info;
  ASSERT_TRUE(GetChannelInfo(h, &info));
  EXPECT_EQ(info.frequency, 44100);
  EXPECT_EQ(info.channels, 2);
  // 44100 frames of 8 bytes = 352800, twice the 176400 bytes of the BIN.
  EXPECT_EQ(GetLength(h), 44100 * 8);
  // The cue sheet has only track 1, so track 2 fails to open.
  EXPECT_EQ(CreateFileStream("cdda://" + dir_ + "/disc.cue#2", kStreamDecode), 0u);
  EXPECT_EQ(LastError(), Error::FileOpen);
}

// A one-track MIDI file: a middle C held for half a second.
std::string TinyMidi() {
  const std::string track = std::string("\x00\x90\x3C\x64", 4) + std::string("\x83\x60\x80\x3C\x40", 5) +
                            std::string("\x00\xFF\x2F\x00", 4);
  std::string file("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0", 14);
  file += "MTrk";
  // The track length is written as four bytes with only the last one set, so this holds only while
  // the track stays under 256 bytes; here it is 4 + 5 + 4 = 13.
  file += std::string{'\0', '\0', '\0', static_cast<char>(track.size())};
  return file + track;
}

TEST_F(EngineFiles, MidiStreamRendersSoundWithTheDefaultFont) {
  const std::string font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  Error error = Error::Ok;
  // LoadSoundFont returns 0 when the file is absent or unusable, and the test is then skipped.
  const SoundFontId id = LoadSoundFont(font, &error);
  if (id == 0) GTEST_SKIP() << "no General MIDI SoundFont";
  test::EngineSession session;
  // With handle 0 the font is set for streams in general rather than for one stream. It is set
  // before the stream is made and cleared with (0, 0) at the end.
  ASSERT_TRUE(SetMidiStreamFont(0, id));
  tb::test::WriteWholeFile(dir_ + "/c.mid", TinyMidi());
  const Handle h = CreateMidiStream(dir_ + "/c.mid", kStreamDecode | kMidiSincInterpolation);
  ASSERT_NE(h, 0u) << static_cast<int>(LastError());
  // 4410 stereo frames are 0.1 s, so five reads cover the 0.5 s the note is held.
  std::vector<float> block(2 * 4410);
  double energy = 0;
  for (int i = 0; i < 5; ++i) {
    const int64_t got = GetData(h, block.data(), static_cast<uint32_t>(block.size() * 4));
    ASSERT_GT(got, 0);
    for (int64_t s = 0; s < got / 4; ++s) energy += block[s] * block[s];
  }
  // A sum of squares above 1 rules out silence. For example, an RMS of 0.005 over the 44100
  // samples read gives 44100 × 0.000025 ≈ 1.1.
  EXPECT_GT(energy, 1.0);
  EXPECT_TRUE(SetMidiStreamFont(h, id));
  const Handle sine = CreateSourceStream(std::make_unique<test::SineSource>(44100, 1, 10), 0);
  // A stream that is not a MIDI stream refuses a font with NotAvailable.
  EXPECT_FALSE(SetMidiStreamFont(sine, id));
  EXPECT_EQ(LastError(), Error::NotAvailable);
  // The general font is cleared before it is freed, so it does not name a freed font.
  SetMidiStreamFont(0, 0);
  FreeSoundFont(id);
}

// Played on the capture output, the note's release is heard after its note-off, the file's last
// event (0.5 s), and the end sync comes once it has died away.
TEST_F(EngineFiles, PlayedMidiEndsAfterItsLastNoteHasDiedAway) {
  Error error = Error::Ok;
  const SoundFontId id = LoadSoundFont("/usr/share/sounds/sf2/TimGM6mb.sf2", &error);
  if (id == 0) GTEST_SKIP() << "no General MIDI SoundFont";
  ASSERT_TRUE(InitCaptureEngine(44100));
  ASSERT_TRUE(SetMidiStreamFont(0, id));
  tb::test::WriteWholeFile(dir_ + "/c.mid", TinyMidi());
  const Handle h = CreateMidiStream(dir_ + "/c.mid", 0);
  ASSERT_NE(h, 0u) << static_cast<int>(LastError());
  // The length runs only to the last event: 0.5 s = 22050 frames × 8 bytes = 176400 bytes, without
  // the release that follows.
  ASSERT_EQ(GetLength(h), 22050 * 8);  // float stereo frames
  std::atomic<int> ends{0};
  ASSERT_NE(AddSync(h, 2, 0, CountEnd, &ends), 0u);
  ASSERT_TRUE(Play(h, true));
  // Rendered only while a whole block is buffered, so a slow decoder leaves no gap, except at
  // the end, known when the buffer has stopped filling.
  std::vector<float> heard, out(2 * 1000);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  // Records when the buffered count last changed; starting lastBuffered at -1 makes the first pass
  // count as a change.
  auto lastFill = Clock::now();
  int64_t lastBuffered = -1;
  while (ends.load() == 0 && Clock::now() < deadline) {
    const int64_t buffered = BufferedFrames(h);
    if (buffered != lastBuffered) lastFill = Clock::now();
    lastBuffered = buffered;
    // A buffer that has not changed for 200 ms is taken as the end, where the remaining tail can
    // be shorter than a whole block.
    if (buffered >= 1000 || Clock::now() - lastFill > std::chrono::milliseconds(200)) {
      const int got = CaptureRender(out.data(), 1000);
      // got is in frames of 2 floats each; heard keeps everything in order, so a time t sits at
      // float t × 44100 × 2.
      heard.insert(heard.end(), out.begin(), out.begin() + 2 * got);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ASSERT_EQ(ends.load(), 1) << "no end within the time, after " << heard.size() / 2 << " frames";
  // RMS over [from, to) seconds of the interleaved output, clipped to what was heard, and 0 for an
  // empty range. For example, 0.4–0.5 s covers floats 35280 to 44100.
  auto rms = [&](double from, double to) {
    double sum = 0;
    const auto a = static_cast<size_t>(from * 44100) * 2;
    const auto b = std::min(heard.size(), static_cast<size_t>(to * 44100) * 2);
    for (size_t i = a; i < b; ++i) sum += heard[i] * heard[i];
    return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0.0;
  };
  const double held = rms(0.4, 0.5);
  ASSERT_GT(held, 0.002);
  // Just after the note-off at 0.5 s, the level must still exceed a tenth of the held level.
  EXPECT_GT(rms(0.5, 0.55), held / 10) << "the release was cut at the note-off";
  // 22050 + 4410 frames is 0.6 s, so the end sync must come at least 0.1 s after the last event.
  EXPECT_GT(heard.size() / 2, 22050u + 4410u) << "nothing was heard after the last event";
  // The position ends at the length even though sound was heard past it.
  EXPECT_EQ(GetPosition(h), GetLength(h));
  FreeEngine();
  SetMidiStreamFont(0, 0);
  FreeSoundFont(id);
}

}  // namespace
}  // namespace tb::audio
