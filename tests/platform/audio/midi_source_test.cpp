// MIDI streams over FluidSynth with the TimGM6mb SoundFont, on MIDI files the tests write:
// duration from the tempo map, rendering, seeking, SoundFont handles, the voice limit, the
// interpolation choice and the open errors.
#include "platform/audio/midi_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "test_support.h"

namespace tb::audio {
namespace {

constexpr int kRate = 44100;
constexpr char kFont[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";

std::string Be(uint32_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

std::string Vlq(uint32_t value) {
  std::string out(1, static_cast<char>(value & 0x7F));
  while (value >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (value & 0x7F)));
  return out;
}

struct Event {
  uint32_t delta;
  std::string bytes;
};

// The events, then the end of the track `endDelta` ticks after the last one.
std::string Track(const std::vector<Event>& events, uint32_t endDelta = 0) {
  std::string body;
  for (const Event& e : events) body += Vlq(e.delta) + e.bytes;
  body += Vlq(endDelta) + std::string("\xFF\x2F\x00", 3);
  return "MTrk" + Be(static_cast<uint32_t>(body.size()), 4) + body;
}

std::string Smf(int format, int division, const std::vector<std::string>& tracks) {
  std::string out = "MThd" + Be(6, 4) + Be(format, 2) + Be(static_cast<uint32_t>(tracks.size()), 2) +
                    Be(division, 2);
  for (const std::string& t : tracks) out += t;
  return out;
}

std::string Tempo(uint32_t microsPerQuarter) { return "\xFF\x51\x03" + Be(microsPerQuarter, 3); }
std::string NoteOn(int key) { return {'\x90', static_cast<char>(key), '\x64'}; }
std::string NoteOff(int key) { return {'\x80', static_cast<char>(key), '\x00'}; }

// 480 ticks a quarter; 120 bpm for two beats (1 s), then 60 bpm for two more (2 s): 3 s.
// A note sounds during 0..0.5 s and another during 2..3 s; between them, silence.
std::string TwoNotesFile() {
  const std::string tempo = Track({{0, Tempo(500000)}, {960, Tempo(1000000)}}, 960);
  const std::string notes = Track({{0, std::string("\xC0\x00", 2)},
                                   {0, NoteOn(60)},
                                   {480, NoteOff(60)},
                                   {960, NoteOn(67)},
                                   {480, NoteOff(67)}});
  return Smf(1, 480, {tempo, notes});
}

std::string WrapInRmid(const std::string& smf) {
  auto le = [](uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  };
  const std::string chunk = "data" + le(static_cast<uint32_t>(smf.size())) + smf +
                            (smf.size() % 2 ? std::string(1, '\0') : "");
  return "RIFF" + le(static_cast<uint32_t>(4 + chunk.size())) + "RMID" + chunk;
}

// Left channel of `frames` frames.
std::vector<float> ReadLeft(Source& s, int64_t frames) {
  std::vector<float> block(static_cast<size_t>(frames) * 2);
  const int64_t n = s.Read(block.data(), frames);
  std::vector<float> left;
  for (int64_t i = 0; i < n; ++i) left.push_back(block[i * 2]);
  return left;
}

double Rms(const std::vector<float>& v, double fromSeconds, double toSeconds) {
  const auto from = static_cast<size_t>(fromSeconds * kRate);
  const auto to = std::min(v.size(), static_cast<size_t>(toSeconds * kRate));
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
  return to > from ? std::sqrt(sum / (to - from)) : 0.0;
}

class MidiSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDir("midi");
    Error error = Error::Unknown;
    font_ = LoadSoundFont(kFont, &error);
    ASSERT_NE(font_, 0u) << static_cast<int>(error);
    ASSERT_TRUE(SetDefaultSoundFont(font_));
  }
  void TearDown() override {
    FreeSoundFont(font_);
    SetMidiVoices(128);
    test::RemoveTree(dir_);
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    test::WriteWholeFile(path, bytes);
    return path;
  }

  std::unique_ptr<MidiSource> Open(const std::string& path, bool highQuality = false) {
    Error error = Error::Unknown;
    auto source = OpenMidiSource(path, highQuality, &error);
    EXPECT_NE(source, nullptr) << "error " << static_cast<int>(error);
    if (source) {
      EXPECT_EQ(error, Error::Ok);
    }
    return source;
  }

  std::string dir_;
  SoundFontId font_ = 0;
};

TEST_F(MidiSourceTest, RendersTheFileAlongItsTempoMap) {
  for (const std::string& name : {std::string("two.mid"), std::string("two.rmi")}) {
    SCOPED_TRACE(name);
    const std::string smf = TwoNotesFile();
    auto midi = Open(Write(name, name == "two.mid" ? smf : WrapInRmid(smf)));
    ASSERT_NE(midi, nullptr);
    EXPECT_EQ(midi->SampleRate(), kRate);
    EXPECT_EQ(midi->Channels(), 2);
    EXPECT_EQ(midi->LengthFrames(), 4 * kRate) << "3 s of music and 1 s of tail";

    std::vector<float> all;
    while (!midi->Ended() && all.size() < 10u * kRate) {
      const std::vector<float> block = ReadLeft(*midi, 10000);
      ASSERT_FALSE(block.empty());
      all.insert(all.end(), block.begin(), block.end());
    }
    EXPECT_EQ(all.size(), static_cast<size_t>(4 * kRate));
    EXPECT_EQ(midi->PositionFrames(), midi->LengthFrames());
    EXPECT_EQ(ReadLeft(*midi, 100).size(), 0u);

    const double first = Rms(all, 0.05, 0.45);
    EXPECT_GT(first, 0.002);
    EXPECT_LT(Rms(all, 1.6, 1.95), first / 30) << "silence between the notes";
    // At 120 bpm throughout, the second note would already be over by 2.05 s.
    EXPECT_GT(Rms(all, 2.1, 2.9), 0.002) << "the tempo change was not followed";
  }
}

TEST_F(MidiSourceTest, SeekLandsOnTheTempoMapAndSilencesWhatSounded) {
  auto midi = Open(Write("two.mid", TwoNotesFile()));
  ASSERT_NE(midi, nullptr);
  ASSERT_GT(Rms(ReadLeft(*midi, kRate / 4), 0.05, 0.25), 0.002);

  // Into the gap: the first note fades out at once (within FluidSynth's few milliseconds of
  // declick), then the second one starts at 2.0 s.
  ASSERT_TRUE(midi->Seek(kRate * 16 / 10));
  EXPECT_EQ(midi->PositionFrames(), kRate * 16 / 10);
  const std::vector<float> after = ReadLeft(*midi, kRate);
  EXPECT_LT(Rms(after, 0.03, 0.35), 2e-4);
  size_t onset = kRate * 3 / 100;
  while (onset < after.size() && std::fabs(after[onset]) < 0.01f) ++onset;
  EXPECT_NEAR(1.6 + static_cast<double>(onset) / kRate, 2.0, 0.02);

  // Back to the start: the first note sounds again.
  ASSERT_TRUE(midi->Seek(0));
  EXPECT_GT(Rms(ReadLeft(*midi, kRate / 4), 0.05, 0.25), 0.002);

  EXPECT_TRUE(midi->Seek(midi->LengthFrames()));
  EXPECT_TRUE(midi->Ended());
  EXPECT_FALSE(midi->Seek(midi->LengthFrames() + 1));
  EXPECT_FALSE(midi->Seek(-1));
  EXPECT_EQ(midi->PositionFrames(), midi->LengthFrames());
}

TEST_F(MidiSourceTest, OpenErrorsTellTheCausesApart) {
  const std::string good = Write("good.mid", TwoNotesFile());
  const std::string smf = TwoNotesFile();
  std::string smpte = smf;
  smpte[12] = static_cast<char>(0xE7);  // -25 frames a second
  smpte[13] = 40;
  // Past the ticks a player can count: nine of the longest deltas.
  const std::vector<Event> endless(9, Event{0x0FFFFFFF, NoteOn(60)});
  struct Case {
    std::string path;
    Error error;
  };
  for (const Case& c : {Case{dir_ + "/missing.mid", Error::FileOpen},
                        Case{dir_, Error::FileOpen},
                        Case{Write("text.mid", "just some text, not a MIDI file\n"), Error::FileFormat},
                        Case{Write("empty.mid", ""), Error::FileFormat},
                        Case{Write("cut.mid", smf.substr(0, smf.size() - 7)), Error::FileFormat},
                        Case{Write("header.mid", smf.substr(0, 14)), Error::FileFormat},
                        Case{Write("smpte.mid", smpte), Error::FileFormat},
                        Case{Write("zerotempo.mid", Smf(0, 96, {Track({{0, Tempo(0)}})})),
                             Error::FileFormat},
                        Case{Write("endless.mid", Smf(0, 96, {Track(endless)})), Error::FileFormat},
                        Case{Write("rmid.rmi", std::string("RIFF\x04\x00\x00\x00RMID", 12)), Error::FileFormat}}) {
    SCOPED_TRACE(c.path);
    Error error = Error::Ok;
    EXPECT_EQ(OpenMidiSource(c.path, false, &error), nullptr);
    EXPECT_EQ(error, c.error);
  }

  // No SoundFont: its own error, so the player can say what is missing.
  ASSERT_TRUE(SetDefaultSoundFont(0));
  Error error = Error::Ok;
  EXPECT_EQ(OpenMidiSource(good, false, &error), nullptr);
  EXPECT_EQ(error, Error::NotAvailable);
}

// Every cut of a file and every byte set to 0x00 or 0xFF: a clean refusal or a stream that
// plays, never a read past the data.
TEST_F(MidiSourceTest, DamagedFilesFailCleanly) {
  const std::string smf = TwoNotesFile();
  for (size_t cut = 0; cut < smf.size(); ++cut) {
    SCOPED_TRACE(cut);
    Error error = Error::Ok;
    EXPECT_EQ(OpenMidiSource(Write("cut.mid", smf.substr(0, cut)), false, &error), nullptr);
    EXPECT_EQ(error, Error::FileFormat);
  }
  std::vector<float> block(2 * 4096);
  for (size_t at = 0; at < smf.size(); ++at) {
    for (char value : {'\x00', '\xFF'}) {
      SCOPED_TRACE(at);
      std::string damaged = smf;
      damaged[at] = value;
      Error error = Error::Ok;
      auto midi = OpenMidiSource(Write("damaged.mid", damaged), false, &error);
      if (!midi) {
        EXPECT_EQ(error, Error::FileFormat);
        continue;
      }
      EXPECT_GE(midi->Read(block.data(), 4096), 0);
      EXPECT_TRUE(midi->Seek(midi->LengthFrames() / 2));
      EXPECT_GE(midi->Read(block.data(), 4096), 0);
    }
  }
}

TEST_F(MidiSourceTest, SoundFontHandles) {
  Error error = Error::Ok;
  EXPECT_EQ(LoadSoundFont(dir_ + "/none.sf2", &error), 0u);
  EXPECT_EQ(error, Error::FileOpen);
  const std::string fake = std::string("RIFF\x40\x00\x00\x00sfbkLIST\x30\x00\x00\x00", 20);
  EXPECT_EQ(LoadSoundFont(Write("fake.sf2", fake + std::string(48, 'x')), &error), 0u);
  EXPECT_EQ(error, Error::FileFormat);
  EXPECT_EQ(LoadSoundFont(Write("two.mid", TwoNotesFile()), &error), 0u);
  EXPECT_EQ(error, Error::FileFormat);

  const SoundFontId second = LoadSoundFont(kFont, &error);
  ASSERT_NE(second, 0u);
  EXPECT_NE(second, font_);
  EXPECT_FALSE(SetDefaultSoundFont(second + 1000));
  EXPECT_EQ(DefaultSoundFont(), font_);

  // A stream keeps its font when the handle goes; new streams then have no default.
  auto midi = Open(dir_ + "/two.mid");
  ASSERT_NE(midi, nullptr);
  ASSERT_TRUE(FreeSoundFont(font_));
  EXPECT_FALSE(FreeSoundFont(font_));
  EXPECT_EQ(DefaultSoundFont(), 0u);
  EXPECT_GT(Rms(ReadLeft(*midi, kRate / 2), 0.05, 0.45), 0.002);
  EXPECT_EQ(OpenMidiSource(dir_ + "/two.mid", false, &error), nullptr);
  EXPECT_EQ(error, Error::NotAvailable);

  // A font set on the stream itself; a freed or unknown one is refused.
  EXPECT_FALSE(midi->SetFont(font_));
  ASSERT_TRUE(midi->SetFont(second));
  ASSERT_TRUE(midi->Seek(0));
  EXPECT_GT(Rms(ReadLeft(*midi, kRate / 2), 0.05, 0.45), 0.002);

  ASSERT_TRUE(SetDefaultSoundFont(second));
  EXPECT_NE(Open(dir_ + "/two.mid"), nullptr);
  EXPECT_TRUE(FreeSoundFont(second));
}

TEST_F(MidiSourceTest, VoiceLimitAndInterpolationShapeTheSound) {
  std::vector<Event> chord = {{0, std::string("\xC0\x00", 2)}};
  for (int key : {48, 52, 55, 60, 64, 67, 72, 76}) chord.push_back({0, NoteOn(key)});
  chord.push_back({960, NoteOff(48)});
  const std::string path = Write("chord.mid", Smf(0, 480, {Track(chord)}));

  auto render = [&](bool highQuality) {
    auto midi = Open(path, highQuality);
    return midi ? ReadLeft(*midi, kRate) : std::vector<float>();
  };
  const std::vector<float> full = render(false);
  ASSERT_TRUE(SetMidiVoices(1));
  EXPECT_EQ(MidiVoices(), 1);
  const std::vector<float> single = render(false);
  EXPECT_LT(Rms(single, 0.1, 0.9), Rms(full, 0.1, 0.9) / 2) << "more than one voice sounded";
  ASSERT_TRUE(SetMidiVoices(128));

  const std::vector<float> high = render(true);
  ASSERT_EQ(high.size(), full.size());
  EXPECT_NE(high, full);
  EXPECT_NEAR(Rms(high, 0.1, 0.9), Rms(full, 0.1, 0.9), Rms(full, 0.1, 0.9) * 0.1);

  EXPECT_FALSE(SetMidiVoices(0));
  EXPECT_FALSE(SetMidiVoices(65536));
  EXPECT_EQ(MidiVoices(), 128);
}

// Streams share the font's samples but nothing they change: two rendering at once on two
// threads give exactly what one gives alone.
TEST_F(MidiSourceTest, StreamsOnSeveralThreadsDoNotDisturbEachOther) {
  const std::string path = Write("two.mid", TwoNotesFile());
  auto alone = Open(path);
  ASSERT_NE(alone, nullptr);
  const std::vector<float> reference = ReadLeft(*alone, 3 * kRate);

  std::vector<std::vector<float>> results(3);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&path, &result] {
      Error error = Error::Unknown;
      auto midi = OpenMidiSource(path, false, &error);
      if (midi) result = ReadLeft(*midi, 3 * kRate);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& result : results) EXPECT_EQ(result, reference);
}

}  // namespace
}  // namespace tb::audio
