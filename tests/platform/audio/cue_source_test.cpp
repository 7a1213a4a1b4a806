// CUE sheets over audio files, as rippers leave them: one FLAC of three tones of different
// pitch with a Latin-1 sheet beside it, one file per track, a raw CD-DA BIN beside a FLAC, FILE
// names that don't match the files as written, and a missing file. Each track is checked by its
// length, its tags and the pitch of what it plays, on its own and through the engine.
#include "platform/audio/cue_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/audio/capture.h"
#include "platform/audio/cd_source.h"
#include "platform/audio/engine.h"
#include "platform/audio/file_source.h"
#include "source_reading.h"
#include "test_support.h"

namespace tb::audio {
namespace {

using test::MeasuredHz;
using test::ReadAll;
using namespace std::string_literals;

constexpr int kRate = 44100;

struct Tone {
  const char* name;
  double seconds;
  double hz;
  int64_t Frames() const { return static_cast<int64_t>(seconds * kRate); }
};
// Track 2 starts at 00:02:00, track 3 at 00:03:45 (1.6 s = 120 CUE frames later).
constexpr Tone kTones[] = {{"t1.wav", 2.0, 500}, {"t2.flac", 1.6, 1000}, {"t3.flac", 1.0, 2000}};

// The album's sheet in Latin-1, with accented titles.
const std::string kAlbumSheet =
    "PERFORMER \"Chanteuse\"\r\nTITLE \"\xC9t\xE9\"\r\n"
    "FILE \"album.flac\" WAVE\r\n"
    "  TRACK 01 AUDIO\r\n    TITLE \"Premi\xE8re\"\r\n    INDEX 01 00:00:00\r\n"
    "  TRACK 02 AUDIO\r\n    TITLE \"Deuxi\xE8me\"\r\n    PERFORMER \"Invit\xE9\"\r\n"
    "    INDEX 00 00:01:50\r\n    INDEX 01 00:02:00\r\n"
    "  TRACK 03 AUDIO\r\n    TITLE \"Troisi\xE8me\"\r\n    INDEX 01 00:03:45\r\n";

class CueSource : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HasTool("sox")) GTEST_SKIP() << "sox is needed to make the rips";
    dir_ = test::MakeTempDir("cue");
    std::vector<std::string> join = {"sox"};
    for (const Tone& t : kTones) {
      ASSERT_EQ(test::RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", Path(t.name),
                               "synth", std::to_string(t.seconds), "sine", std::to_string(t.hz),
                               "vol", "0.5"}),
                0);
      join.push_back(Path(t.name));
    }
    join.push_back(Path("album.flac"));
    ASSERT_EQ(test::RunTool(join), 0);
    // The first two tones as the raw CD-DA of a disc image, in both byte orders.
    for (const char* order : {"-L", "-B"}) {
      ASSERT_EQ(test::RunTool({"sox", Path(kTones[0].name), Path(kTones[1].name), "-t", "raw", "-e",
                               "signed-integer", "-b", "16", order,
                               Path(order[1] == 'L' ? "disc.bin" : "disc_be.bin")}),
                0);
    }
    test::WriteWholeFile(Path("album.cue"), kAlbumSheet);
  }
  void TearDown() override {
    if (!dir_.empty()) test::RemoveTree(dir_);
    if (!outside_.empty()) test::RemoveTree(outside_);
  }

  static std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Address(const std::string& sheet, int track) const {
    return "cdda://" + Path(sheet) + "#" + std::to_string(track);
  }
  SourcePtr Open(const std::string& address) {
    Error error = Error::Unknown;
    SourcePtr source = OpenCdSource(address, &error);
    EXPECT_NE(source, nullptr) << address << ": error " << static_cast<int>(error);
    if (source) {
      EXPECT_EQ(error, Error::Ok);
    }
    return source;
  }

  std::string dir_;
  std::string outside_;
};

TEST_F(CueSource, EachTrackOfOneFilePlaysFromItsIndexToTheNext) {
  Error error = Error::Unknown;
  EXPECT_EQ(ListCdAudioTracks(Path("album.cue"), &error), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(error, Error::Ok);
  SourcePtr whole = OpenFileSource(Path("album.flac"), &error);
  ASSERT_NE(whole, nullptr);
  const std::vector<float> album = ReadAll(*whole);
  const std::string tags[] = {
      "TITLE=Premi\xC3\xA8re\0ARTIST=Chanteuse\0ALBUM=\xC3\x89t\xC3\xA9\0TRACKNUMBER=1\0\0"s,
      "TITLE=Deuxi\xC3\xA8me\0ARTIST=Invit\xC3\xA9\0ALBUM=\xC3\x89t\xC3\xA9\0TRACKNUMBER=2\0\0"s,
      "TITLE=Troisi\xC3\xA8me\0ARTIST=Chanteuse\0ALBUM=\xC3\x89t\xC3\xA9\0TRACKNUMBER=3\0\0"s};
  int64_t start = 0;
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const Tone& tone = kTones[n - 1];
    SourcePtr track = Open(Address("album.cue", n));
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->SampleRate(), kRate);
    EXPECT_EQ(track->LengthFrames(), tone.Frames());
    EXPECT_EQ(track->PositionFrames(), 0);
    ASSERT_NE(track->Tag(TagKind::Ogg), nullptr);
    EXPECT_EQ(*track->Tag(TagKind::Ogg), tags[n - 1]);
    EXPECT_EQ(track->Tag(TagKind::Id3v2), nullptr);
    const std::vector<float> got = ReadAll(*track);
    EXPECT_TRUE(track->Ended());
    EXPECT_EQ(track->PositionFrames(), tone.Frames());
    ASSERT_EQ(got.size(), static_cast<size_t>(2 * tone.Frames()));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), album.begin() + 2 * start))
        << "the track is not the file's frames from its INDEX 01";
    EXPECT_NEAR(MeasuredHz(got, kRate), tone.hz, tone.hz * 0.01);
    start += tone.Frames();
  }
}

TEST_F(CueSource, SeeksStayInsideTheTrack) {
  SourcePtr track = Open(Address("album.cue", 2));
  ASSERT_NE(track, nullptr);
  const std::vector<float> all = ReadAll(*track);
  std::vector<float> block(2 * 500);
  for (const int64_t frame : {int64_t{44100}, int64_t{0}, int64_t{1234}, kTones[1].Frames() - 500}) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(track->Seek(frame));
    EXPECT_EQ(track->PositionFrames(), frame);
    ASSERT_EQ(track->Read(block.data(), 500), 500);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), all.begin() + 2 * frame));
  }
  // From the last 500 frames nothing of track 3 follows.
  EXPECT_EQ(track->Read(block.data(), 500), 0);
  EXPECT_TRUE(track->Ended());
  ASSERT_TRUE(track->Seek(kTones[1].Frames() - 2000));
  const std::vector<float> tail = ReadAll(*track);
  EXPECT_EQ(tail.size(), 2u * 2000);
  EXPECT_NEAR(MeasuredHz(tail, kRate), 1000, 30);
  EXPECT_FALSE(track->Seek(kTones[1].Frames() + 1));
  EXPECT_FALSE(track->Seek(-1));
}

// One file per track: each track runs to its file's end; a missing file fails that track only.
TEST_F(CueSource, OneFilePerTrackWithOneMissing) {
  test::WriteWholeFile(Path("tracks.cue"),
                       "FILE \"t1.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                       "FILE \"gone.flac\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
                       "FILE \"t3.flac\" WAVE\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n"
                       "  TRACK 04 MODE1/2352\n    INDEX 01 00:00:50\n");
  Error error = Error::Unknown;
  EXPECT_EQ(ListCdAudioTracks(Path("tracks.cue"), &error), (std::vector<int>{1, 2, 3}));
  for (const int n : {1, 3}) {
    SourcePtr track = Open(Address("tracks.cue", n));
    ASSERT_NE(track, nullptr);
    // Track 3 ends at the data track's index, in the same file.
    EXPECT_EQ(track->LengthFrames(), n == 1 ? kTones[0].Frames() : kRate * 50 / 75);
    EXPECT_NEAR(MeasuredHz(ReadAll(*track), kRate), kTones[n - 1].hz, kTones[n - 1].hz * 0.01);
  }
  for (const int n : {2, 4, 5}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(OpenCdSource(Address("tracks.cue", n), &error), nullptr);
    EXPECT_EQ(error, Error::FileOpen);
  }
}

// FILE lines as sheets are found: the rip converted to another format, names in another case,
// another system's paths, Latin-1 names of files renamed to UTF-8, names that are not UTF-8 on
// disk. A name is a file beside the sheet or below it, never one elsewhere, an address or an
// FFmpeg protocol.
TEST_F(CueSource, FileNamesAreFoundBesideTheSheet) {
  outside_ = test::MakeTempDir("cue_outside");
  test::WriteWholeFile(outside_ + "/outside.flac", test::ReadWholeFile(Path("album.flac")));
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0700), 0);
  test::WriteWholeFile(Path("sub/tone.flac"), test::ReadWholeFile(Path("t2.flac")));
  ASSERT_EQ(std::rename(Path("t1.wav").c_str(), Path("Caf\xC3\xA9.flac").c_str()), 0);
  test::WriteWholeFile(Path("B\xE9.wv.flac"), test::ReadWholeFile(Path("album.flac")));
  test::WriteWholeFile(Path("album.txt"), "not audio");
  test::WriteWholeFile(outside_ + "/outside.bin", test::ReadWholeFile(Path("disc.bin")));
  const struct {
    std::string name;
    Error error;
    std::string type = "WAVE";
  } cases[] = {
      {"album.wav", Error::Ok},
      {"ALBUM.FLAC", Error::Ok},
      {"Album.Wav", Error::Ok},
      {"album", Error::Ok},
      {"C:\\Rips\\Disc 1\\album.flac", Error::Ok},
      {"\\\\server\\share\\album.ape", Error::Ok},
      {"/nowhere/at/all/album.flac", Error::Ok},
      {Path("album.flac"), Error::Ok},
      {"sub/../../" + NameOf(dir_) + "/album.flac", Error::Ok},
      {"sub/tone.flac", Error::Ok},
      {outside_ + "/outside.flac", Error::FileOpen},
      {"../" + NameOf(outside_) + "/outside.flac", Error::FileOpen},
      {"Caf\xE9.wav", Error::Ok},  // Latin-1 of a UTF-8 name on disk
      {"B\xE9.wv.flac", Error::Ok},  // the same bytes, not UTF-8
      {"album.txt", Error::FileFormat},
      {"gone.flac", Error::FileOpen},
      {"", Error::FileOpen},
      {"http://example.com/album.flac", Error::FileOpen},
      {"concat:album.flac|album.flac", Error::FileOpen},
      {"file:album.flac", Error::FileOpen},
      {dir_, Error::FileOpen},
      // Raw CD-DA beside an audio file (track 2 below): found as audio files are, never outside.
      {"disc.bin", Error::Ok, "BINARY"},
      {"DISC.BIN", Error::Ok, "BINARY"},
      {"C:\\Rips\\disc.bin", Error::Ok, "BINARY"},
      {"t2.flac", Error::Ok, "BINARY"},  // decoded: read raw it would be shorter than its tone
      {outside_ + "/outside.bin", Error::FileOpen, "BINARY"},
      {"../" + NameOf(outside_) + "/outside.bin", Error::FileOpen, "BINARY"},
      {"gone.bin", Error::FileOpen, "BINARY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string sheet =
        "FILE \"" + c.name + "\" " + c.type + "\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    if (c.type == "BINARY") sheet += "FILE \"t3.flac\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
    test::WriteWholeFile(Path("names.cue"), sheet);
    Error error = Error::Unknown;
    SourcePtr track = OpenCdSource(Address("names.cue", 1), &error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(track != nullptr, c.error == Error::Ok);
    if (track) {
      EXPECT_GE(track->LengthFrames(), kTones[1].Frames());
    }
  }
}

// A disc image's BIN for tracks 1 and 2 and a FLAC for track 3, or the other way round: every
// track is listed and plays its own tone from its own file, raw or decoded, within its bounds.
TEST_F(CueSource, SheetsMixingBinaryAndAudioFilesPlayEveryTrack) {
  const auto binTracks = [](const std::string& file, const std::string& type, int first) {
    const std::string a = std::to_string(first), b = std::to_string(first + 1);
    return "FILE \"" + file + "\" " + type + "\n  TRACK 0" + a + " AUDIO\n    TITLE \"Piste " +
           a + "\"\n    INDEX 01 00:00:00\n  TRACK 0" + b + " AUDIO\n    TITLE \"Piste " + b +
           "\"\n    INDEX 00 00:01:70\n    INDEX 01 00:02:00\n";
  };
  const auto flacTrack = [](int number) {
    const std::string n = std::to_string(number);
    return "FILE \"t3.flac\" WAVE\n  TRACK 0" + n + " AUDIO\n    TITLE \"Piste " + n +
           "\"\n    INDEX 01 00:00:00\n";
  };
  const struct {
    const char* name;
    std::string sheet;
    int tones[3];  // the tone of each track
  } cases[] = {
      {"BIN then FLAC", binTracks("disc.bin", "BINARY", 1) + flacTrack(3), {0, 1, 2}},
      {"FLAC then BIN", flacTrack(1) + binTracks("disc.bin", "BINARY", 2), {2, 0, 1}},
      {"big-endian BIN", binTracks("disc_be.bin", "MOTOROLA", 1) + flacTrack(3), {0, 1, 2}},
  };
  std::vector<std::vector<float>> toneSamples;
  for (const Tone& tone : kTones) {
    Error error = Error::Unknown;
    SourcePtr file = OpenFileSource(Path(tone.name), &error);
    ASSERT_NE(file, nullptr);
    toneSamples.push_back(ReadAll(*file));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteWholeFile(Path("mixed.cue"), "PERFORMER \"Groupe\"\nTITLE \"Mixte\"\n" + c.sheet);
    Error error = Error::Unknown;
    EXPECT_EQ(ListCdAudioTracks(Path("mixed.cue"), &error), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(error, Error::Ok);
    for (int n = 1; n <= 3; ++n) {
      SCOPED_TRACE(n);
      const Tone& tone = kTones[c.tones[n - 1]];
      const std::vector<float>& expected = toneSamples[c.tones[n - 1]];
      SourcePtr track = Open(Address("mixed.cue", n));
      ASSERT_NE(track, nullptr);
      EXPECT_EQ(track->SampleRate(), kRate);
      EXPECT_EQ(track->Channels(), 2);
      EXPECT_EQ(track->LengthFrames(), tone.Frames());
      ASSERT_NE(track->Tag(TagKind::Ogg), nullptr);
      EXPECT_EQ(*track->Tag(TagKind::Ogg), "TITLE=Piste " + std::to_string(n) +
                                               "\0ARTIST=Groupe\0ALBUM=Mixte\0TRACKNUMBER="s +
                                               std::to_string(n) + "\0\0"s);
      const std::vector<float> got = ReadAll(*track);
      EXPECT_TRUE(track->Ended());
      EXPECT_TRUE(got == expected) << "not the track's own frames (file, bounds or byte order)";
      EXPECT_NEAR(MeasuredHz(got, kRate), tone.hz, tone.hz * 0.01);
      // A seek near the end reads to the track's end and no further.
      const int64_t tail = 4410;
      ASSERT_TRUE(track->Seek(tone.Frames() - tail));
      EXPECT_EQ(track->PositionFrames(), tone.Frames() - tail);
      const std::vector<float> end = ReadAll(*track);
      ASSERT_EQ(end.size(), static_cast<size_t>(2 * tail));
      EXPECT_TRUE(std::equal(end.begin(), end.end(), expected.end() - 2 * tail));
      EXPECT_FALSE(track->Seek(tone.Frames() + 1));
    }
  }
}

void CountEnd(Handle, Handle, uint32_t, void* user) { ++*static_cast<std::atomic<int>*>(user); }

// What the engine plays of track 2 is track 2's tone, from its start to its end, where the end
// sync fires once.
TEST_F(CueSource, TheEnginePlaysTheTrackToItsEnd) {
  ASSERT_TRUE(InitCaptureEngine(kRate));
  const Handle h = CreateFileStream(Address("album.cue", 2), 0);
  ASSERT_NE(h, 0u) << static_cast<int>(LastError());
  EXPECT_EQ(GetLength(h), kTones[1].Frames() * 8);
  std::atomic<int> ends{0};
  ASSERT_NE(AddSync(h, 2, 0, CountEnd, &ends), 0u);
  ASSERT_TRUE(Play(h, true));
  std::vector<float> heard, out(2 * 1000);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ends.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    const int64_t left = kTones[1].Frames() - static_cast<int64_t>(heard.size() / 2);
    if (BufferedFrames(h) >= 1000 || (left > 0 && BufferedFrames(h) >= left)) {
      const int n = CaptureRender(out.data(), 1000);
      heard.insert(heard.end(), out.begin(), out.begin() + 2 * n);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(ends.load(), 1);
  EXPECT_EQ(GetPosition(h), GetLength(h));
  ASSERT_GE(heard.size(), 2u * kTones[1].Frames());
  heard.resize(2 * kTones[1].Frames());
  const std::vector<float> first(heard.begin(), heard.begin() + 2 * 4410);
  EXPECT_NEAR(MeasuredHz(first, kRate), 1000, 30) << "the track's start is not track 2";
  EXPECT_NEAR(MeasuredHz(heard, kRate), 1000, 10);
  FreeEngine();
}

}  // namespace
}  // namespace tb::audio
