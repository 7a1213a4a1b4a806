// MIDI streams over FluidSynth with the TimGM6mb SoundFont, on MIDI files the tests write:
// duration from the tempo map, rendering, the level, seeking (and what a seek brings back),
// SoundFont handles, the voice limit, the interpolation choice and the open errors.
#include "platform/audio/midi_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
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

std::string Message(int status, int data1) {
  return {static_cast<char>(status), static_cast<char>(data1)};
}
std::string Message(int status, int data1, int data2) {
  return {static_cast<char>(status), static_cast<char>(data1), static_cast<char>(data2)};
}

// Events at absolute ticks, in any order; the track ends with the last one, or at `endTick`.
struct TimedEvent {
  uint32_t tick;
  std::string bytes;
};

std::string TrackAt(std::vector<TimedEvent> events, uint32_t endTick = 0) {
  std::stable_sort(events.begin(), events.end(),
                   [](const TimedEvent& a, const TimedEvent& b) { return a.tick < b.tick; });
  std::vector<Event> deltas;
  uint32_t last = 0;
  for (const TimedEvent& e : events) {
    deltas.push_back({e.tick - last, e.bytes});
    last = e.tick;
  }
  return Track(deltas, std::max(endTick, last) - last);
}

void AddNote(std::vector<TimedEvent>& track, int channel, uint32_t tick, uint32_t ticks, int key,
             int velocity) {
  track.push_back({tick, Message(0x90 | channel, key, velocity)});
  track.push_back({tick + ticks, Message(0x80 | channel, key, 0)});
}

// 480 ticks a quarter; 120 bpm for two beats (1 s), then 60 bpm for two more (2 s): 3 s.
// After a General MIDI reset, a note sounds during 0..0.5 s and another during 2..3 s; between
// them, silence.
std::string TwoNotesFile() {
  const std::string tempo = Track({{0, Tempo(500000)}, {960, Tempo(1000000)}}, 960);
  const std::string notes = Track({{0, std::string("\xF0\x05\x7E\x7F\x09\x01\xF7", 7)},
                                   {0, std::string("\xC0\x00", 2)},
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

double Db(double level) { return 20 * std::log10(level); }

// Both channels of `frames` frames.
struct Stereo {
  std::vector<float> left, right;
};

Stereo ReadStereo(Source& s, int64_t frames) {
  std::vector<float> block(static_cast<size_t>(frames) * 2);
  const int64_t n = s.Read(block.data(), frames);
  Stereo out;
  for (int64_t i = 0; i < n; ++i) {
    out.left.push_back(block[i * 2]);
    out.right.push_back(block[i * 2 + 1]);
  }
  return out;
}

Stereo ReadAll(Source& s) {
  Stereo all;
  while (!s.Ended() && all.left.size() < 60u * kRate) {
    const Stereo block = ReadStereo(s, 8192);
    if (block.left.empty()) break;
    all.left.insert(all.left.end(), block.left.begin(), block.left.end());
    all.right.insert(all.right.end(), block.right.begin(), block.right.end());
  }
  return all;
}

float Peak(const Stereo& s) {
  float peak = 0;
  for (const auto* v : {&s.left, &s.right}) {
    for (float x : *v) peak = std::max(peak, std::fabs(x));
  }
  return peak;
}

double StereoRms(const Stereo& s) {
  const double seconds = static_cast<double>(s.left.size()) / kRate;
  const double left = Rms(s.left, 0, seconds);
  const double right = Rms(s.right, 0, seconds);
  return std::sqrt((left * left + right * right) / 2);
}

// The power at `hz` over 0.1 to 0.6 s of `v`, through a Hann window (Goertzel).
double PowerAt(const std::vector<float>& v, double hz) {
  const size_t from = kRate / 10;
  const size_t count = std::min(v.size() - from, static_cast<size_t>(kRate / 2));
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * hz / kRate);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < count; ++i) {
    const double window =
        0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / count);
    const double s0 = v[from + i] * window + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

double KeyHz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// Four bars of a band at 120 bpm (8 s), written the way General MIDI files are: drums, a
// fingered bass, piano chords, a string pad and an alto sax lead; velocities 60 to 100, channel
// volume 100.
std::string BandFile() {
  constexpr uint32_t q = 480;
  std::vector<TimedEvent> drums;
  std::vector<TimedEvent> bass{{0, Message(0xC1, 33)}}, piano{{0, Message(0xC2, 0)}},
      strings{{0, Message(0xC3, 48)}}, lead{{0, Message(0xC4, 65)}};
  int channel = 1;
  for (auto* t : {&bass, &piano, &strings, &lead}) {
    t->push_back({0, Message(0xB0 | channel++, 7, 100)});
  }
  struct Chord {
    int root;
    std::vector<int> keys;
  };
  const Chord chords[] = {{48, {60, 64, 67, 72}}, {45, {57, 60, 64, 69}},
                          {41, {53, 57, 60, 65}}, {43, {55, 59, 62, 67}}};
  const int melody[] = {72, 74, 76, 79, 77, 76, 74, 72};
  for (uint32_t bar = 0; bar < 4; ++bar) {
    const Chord& chord = chords[bar];
    for (uint32_t beat = 0; beat < 4; ++beat) {
      const uint32_t t = (bar * 4 + beat) * q;
      AddNote(drums, 9, t, q / 4, beat % 2 ? 38 : 36, 100);
      AddNote(drums, 9, t, q / 4, 42, 70);
      AddNote(drums, 9, t + q / 2, q / 4, 42, 60);
      AddNote(bass, 1, t, q - 20, chord.root - 12 + (beat == 2 ? 7 : 0), 100);
      for (int key : chord.keys) AddNote(piano, 2, t, q - 30, key, 80);
      AddNote(lead, 4, t, q / 2 - 10, melody[(bar * 4 + beat) % 8], 100);
      AddNote(lead, 4, t + q / 2, q / 2 - 10, melody[(bar * 4 + beat + 3) % 8], 90);
    }
    for (int key : chord.keys) AddNote(strings, 3, bar * 4 * q, 4 * q - 10, key - 12, 70);
  }
  return Smf(1, q, {TrackAt({{0, Tempo(500000)}}), TrackAt(drums), TrackAt(bass), TrackAt(piano),
                    TrackAt(strings), TrackAt(lead)});
}

// Far louder than any real file: fifteen instruments at full volume and velocity, each holding
// a four-note chord, over loud drums, for two seconds.
std::string WallOfSoundFile() {
  std::vector<std::string> tracks;
  for (int channel = 0; channel < 16; ++channel) {
    std::vector<TimedEvent> t{{0, Message(0xB0 | channel, 7, 127)}};
    if (channel == 9) {
      for (uint32_t hit = 0; hit < 8; ++hit) {
        AddNote(t, 9, hit * 240, 120, hit % 2 ? 38 : 36, 127);
        AddNote(t, 9, hit * 240, 120, hit == 0 ? 49 : 42, 110);
      }
    } else {
      t.push_back({0, Message(0xC0 | channel, channel * 8)});
      for (int key : {48, 52, 55, 60}) AddNote(t, channel, 0, 1900, key, 127);
    }
    tracks.push_back(TrackAt(t));
  }
  return Smf(1, 480, tracks);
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
    EXPECT_EQ(midi->LengthFrames(), 3 * kRate) << "the music ends with its last note at 3 s";

    std::vector<float> all;
    while (!midi->Ended() && all.size() < 20u * kRate) {
      const std::vector<float> block = ReadLeft(*midi, 10000);
      ASSERT_FALSE(block.empty());
      all.insert(all.end(), block.begin(), block.end());
    }
    EXPECT_TRUE(midi->Ended());
    EXPECT_EQ(midi->PositionFrames(), midi->LengthFrames());
    EXPECT_EQ(ReadLeft(*midi, 100).size(), 0u);

    const double first = Rms(all, 0.05, 0.45);
    EXPECT_GT(first, 0.002);
    EXPECT_LT(Rms(all, 1.6, 1.95), first / 30) << "silence between the notes";
    // At 120 bpm throughout, the second note would already be over by 2.05 s.
    EXPECT_GT(Rms(all, 2.1, 2.9), 0.002) << "the tempo change was not followed";
    EXPECT_GT(Rms(all, 2.95, 2.985), 0.002) << "the last note sounds up to the end";
  }
}

// The last note-off ends the file but not its sound: the note's release and the reverb play on
// after it, and the stream ends once they have died away. A note the file never lets go is let
// go at the end, so it dies away too rather than sounding until the bound.
TEST_F(MidiSourceTest, TheSoundDiesAwayAfterTheLastEvent) {
  const std::string released = Smf(0, 480, {Track({{0, Message(0xC0, 48)},  // strings
                                                   {0, NoteOn(60)},
                                                   {960, NoteOff(60)}})});
  const std::string held = Smf(0, 480, {Track({{0, Message(0xC0, 19)},  // church organ
                                               {0, NoteOn(60)}}, 960)});
  for (const auto& [name, file] : {std::pair{"released", released}, std::pair{"held", held}}) {
    SCOPED_TRACE(name);
    auto midi = Open(Write(std::string(name) + ".mid", file));
    ASSERT_NE(midi, nullptr);
    ASSERT_EQ(midi->LengthFrames(), kRate);
    const Stereo all = ReadAll(*midi);
    EXPECT_TRUE(midi->Ended());
    ASSERT_GT(all.left.size(), static_cast<size_t>(kRate + kRate / 10)) << "no tail was played";
    EXPECT_LT(all.left.size(), static_cast<size_t>(kRate * 10)) << "the tail ran to the bound";
    const double atEnd = Rms(all.left, 0.9, 1.0);
    EXPECT_GT(Rms(all.left, 1.0, 1.05), atEnd / 10) << "the sound was cut at the last event";
    // It fades away rather than stopping: the last 50 ms are far below the end's level.
    const double last = all.left.size() / static_cast<double>(kRate);
    EXPECT_LT(Rms(all.left, last - 0.05, last), atEnd / 100);
    EXPECT_EQ(midi->PositionFrames(), midi->LengthFrames());
  }
}

// The length is the music's, wherever its last event is: a note-off in another track than
// the tempo's, or an end of track after a rest, in a format 0 file too.
TEST_F(MidiSourceTest, LengthEndsAtTheLastEvent) {
  const std::string tempo = Track({{0, Tempo(400000)}});  // 150 bpm
  const std::string note = Track({{0, NoteOn(60)}, {1000, NoteOff(60)}});
  const std::string rest = Track({{0, NoteOn(60)}, {100, NoteOff(60)}}, 1100);
  struct Case {
    std::string name;
    std::string file;
    int64_t frames;
  };
  for (const Case& c : {Case{"note", Smf(1, 400, {tempo, note}), kRate},  // 1000 ticks at 1 ms
                        Case{"rest", Smf(1, 400, {tempo, rest}), kRate * 6 / 5},
                        Case{"format0", Smf(0, 96, {Track({{0, NoteOn(60)}, {144, NoteOff(60)}})}),
                             kRate * 3 / 4},
                        Case{"empty", Smf(0, 96, {Track({})}), 0}}) {
    SCOPED_TRACE(c.name);
    auto midi = Open(Write(c.name + ".mid", c.file));
    ASSERT_NE(midi, nullptr);
    EXPECT_NEAR(midi->LengthFrames(), c.frames, kRate / 1000);
    // The sound that dies away after the last event follows it.
    EXPECT_GE(ReadAll(*midi).left.size(), static_cast<size_t>(midi->LengthFrames()));
    EXPECT_TRUE(midi->Ended());
  }
}

// Played through the font, a band arrangement reaches the level of mastered music, and a file
// far louder than any real one stays under full scale.
TEST_F(MidiSourceTest, PlaysAtTheLevelOfMasteredMusicAndNeverPastFullScale) {
  auto band = Open(Write("band.mid", BandFile()));
  ASSERT_NE(band, nullptr);
  // The levels of the music itself, without the sound dying away after it.
  const Stereo music = ReadStereo(*band, band->LengthFrames());
  ASSERT_EQ(music.left.size(), static_cast<size_t>(band->LengthFrames()));
  EXPECT_GT(Db(Peak(music)), -5.0);
  EXPECT_LT(Db(Peak(music)), -0.5);
  EXPECT_GT(Db(StereoRms(music)), -20.0);
  EXPECT_LT(Db(StereoRms(music)), -12.0);

  auto wall = Open(Write("wall.mid", WallOfSoundFile()));
  ASSERT_NE(wall, nullptr);
  const Stereo loud = ReadStereo(*wall, wall->LengthFrames());
  EXPECT_LE(Peak(loud), 0.97f);
  EXPECT_GT(StereoRms(loud), 2 * StereoRms(music)) << "the limiter should not crush it";
}

// Two seconds in, after a General MIDI reset: a church organ chord (A3 E4) held since 0.5 s,
// a C#5 released at 1.5 s but held on by the sustain pedal, all bent up a whole tone, panned
// hard left and turned down at 0.25 s; a G5 on another channel that ended at 1.5 s. The tempo
// halves at 1 s, so the chord, which ends 1200 ticks later, ends at 3.5 s, and the file at 4 s.
std::string HeldChordFile() {
  std::vector<TimedEvent> organ = {{0, std::string("\xF0\x05\x7E\x7F\x09\x01\xF7", 7)},  // GM on
                                   {0, Message(0xC0, 19)},
                                   {0, Message(0xB0, 7, 127)},
                                   {0, Message(0xB0, 10, 0)},
                                   {0, Message(0xE0, 127, 127)},  // two semitones up, the most
                                   {200, Message(0xB0, 64, 127)},
                                   {240, Message(0xB0, 7, 90)},
                                   {2160, Message(0xB0, 64, 0)}};
  AddNote(organ, 0, 480, 1680, 57, 100);
  AddNote(organ, 0, 480, 1680, 64, 100);
  AddNote(organ, 0, 480, 720, 73, 100);
  std::vector<TimedEvent> other = {{0, Message(0xC1, 19)}};
  AddNote(other, 1, 480, 720, 79, 100);
  return Smf(1, 480, {TrackAt({{0, Tempo(500000)}, {960, Tempo(1000000)}}, 2400), TrackAt(organ),
                      TrackAt(other)});
}

TEST_F(MidiSourceTest, SeekIntoHeldNotesSoundsThemAsTheFileSetThemUp) {
  auto midi = Open(Write("held.mid", HeldChordFile()));
  ASSERT_NE(midi, nullptr);
  EXPECT_EQ(midi->LengthFrames(), 4 * kRate);
  const Stereo throughout = ReadStereo(*midi, 3 * kRate);

  ASSERT_TRUE(midi->Seek(2 * kRate));
  const Stereo after = ReadStereo(*midi, 2 * kRate);
  ASSERT_EQ(after.left.size(), static_cast<size_t>(2 * kRate));
  EXPECT_EQ(midi->PositionFrames(), midi->LengthFrames());

  const double level = Rms(after.left, 0.1, 0.9);
  EXPECT_GT(level, 0.01) << "the held chord is silent after the seek";
  // An organ holds its level where the piano (program 0) it would be without its program
  // change dies away; the channel volume and pan are the file's.
  EXPECT_GT(Rms(after.left, 0.6, 0.9), Rms(after.left, 0.1, 0.4) / 2);
  EXPECT_NEAR(Db(level), Db(Rms(throughout.left, 2.1, 2.9)), 2.0);
  EXPECT_LT(Rms(after.right, 0.1, 0.9), level / 3);
  // The bent notes sound, not the written ones, and not the note that ended before.
  for (int key : {57, 64, 73}) {
    SCOPED_TRACE(key);
    EXPECT_GT(PowerAt(after.left, KeyHz(key + 2)), 30 * PowerAt(after.left, KeyHz(key)));
    EXPECT_GT(PowerAt(after.left, KeyHz(key + 2)), 30 * PowerAt(after.left, KeyHz(79)));
  }
  // The chord ends at 3.5 s along the halved tempo.
  EXPECT_GT(Rms(after.left, 1.3, 1.45), level / 2);
  EXPECT_LT(Rms(after.left, 1.85, 1.98), level / 10);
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

// Each stream takes a synthesizer with the font read into it and has a worker read the font
// into the next: once that is ready, a stream opens and plays without reading the font, even
// with the file gone; the one after it, with nothing left to read, fails as a font that no
// longer loads. Its own font set on a stream again is not read again either.
TEST_F(MidiSourceTest, AStreamOpensWithASynthesizerMadeReadyOnAWorker) {
  const std::string font = Write("font.sf2", test::ReadWholeFile(kFont));
  Error error = Error::Unknown;
  const SoundFontId id = LoadSoundFont(font, &error);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(SetDefaultSoundFont(id));
  EXPECT_TRUE(SoundFontReady(id)) << "the load made none";
  const std::string song = Write("two.mid", TwoNotesFile());
  auto first = Open(song);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(test::WaitUntil([id] { return SoundFontReady(id); }, std::chrono::seconds(30)))
      << "no synthesizer made ready within 30 s";

  ASSERT_EQ(std::remove(font.c_str()), 0);
  auto second = Open(song);
  ASSERT_NE(second, nullptr);
  EXPECT_GT(Rms(ReadLeft(*second, kRate / 2), 0.05, 0.45), 0.002) << "the second stream is silent";
  EXPECT_TRUE(second->SetFont(id)) << "its own font read again";
  EXPECT_EQ(OpenMidiSource(song, false, &error), nullptr);
  EXPECT_EQ(error, Error::NotAvailable);
  EXPECT_FALSE(SoundFontReady(id));
  EXPECT_TRUE(FreeSoundFont(id));
  EXPECT_FALSE(SoundFontReady(id));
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
