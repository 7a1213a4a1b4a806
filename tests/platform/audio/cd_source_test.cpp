// CD tracks from a BIN/CUE image the test writes: two sine tracks made by sox as CD-DA
// (16-bit little-endian stereo at 44100 Hz), read back sample for sample, with lengths from the
// table of contents, exact seeks, and the address forms and their errors.
#include "platform/audio/cd_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "source_reading.h"
#include "test_support.h"

namespace tb::audio {
namespace {

using test::MeasuredHz;
using test::ReadAll;

constexpr int kRate = 44100;
// A 2352-byte CD-DA sector holds 588 stereo frames of 4 bytes each, so track lengths below are
// sector counts times this.
constexpr int64_t kSectorFrames = 588;

// The CD-DA samples of a raw file as floats.
std::vector<float> Samples(const std::string& raw) {
  // Each pair of bytes is one little-endian 16-bit sample, left and right interleaved; an odd
  // trailing byte is dropped by the division.
  std::vector<float> out(raw.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const auto lo = static_cast<uint8_t>(raw[2 * i]);
    const auto hi = static_cast<uint8_t>(raw[2 * i + 1]);
    // The int16_t cast makes bytes FF FF read as -1, giving -1/32768, while 00 80 gives -1.0f; the
    // source must scale the same way because the test compares floats exactly.
    out[i] = static_cast<int16_t>(lo | hi << 8) / 32768.0f;
  }
  return out;
}

class CdSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // When sox is missing, dir_ stays empty, so TearDown has nothing to remove.
    if (!test::HasTool("sox")) GTEST_SKIP() << "sox is needed to make the disc image";
    dir_ = test::MakeTempDir("cd");
    // Track 1: 3 s of 1 kHz (225 sectors); track 2: 2 s of 500 Hz (150 sectors), quieter on
    // the right so the channel order shows.
    ASSERT_EQ(MakeRaw("one.raw", {"synth", "3", "sine", "1000", "remix", "1", "1v0.5"}), 0);
    ASSERT_EQ(MakeRaw("two.raw", {"synth", "2", "sine", "500", "remix", "1", "1v0.25"}), 0);
    one_ = test::ReadWholeFile(dir_ + "/one.raw");
    two_ = test::ReadWholeFile(dir_ + "/two.raw");
    // 3 s is 132300 frames, or 529200 bytes, which is exactly 225 sectors; track 2's 88200 frames
    // are 150 sectors. Any other size would shift every sector boundary the later tests rely on.
    ASSERT_EQ(one_.size(), 225u * 2352);
    ASSERT_EQ(two_.size(), 150u * 2352);
    // The BIN is the two tracks back to back, so track 2's audio starts at byte 225 * 2352.
    test::WriteWholeFile(dir_ + "/disc.bin", one_ + two_);
    // INDEX times are mm:ss:ff at 75 frames per second, so 00:03:00 is sector 225, exactly where
    // track 1's data ends.
    test::WriteWholeFile(dir_ + "/disc.cue",
                         "FILE \"disc.bin\" BINARY\n"
                         "  TRACK 01 AUDIO\n"
                         "    INDEX 01 00:00:00\n"
                         "  TRACK 02 AUDIO\n"
                         "    INDEX 01 00:03:00\n");
  }
  void TearDown() override {
    // TearDown also runs after a skip or a failed ASSERT in SetUp, which is why the empty check is
    // needed.
    if (!dir_.empty()) test::RemoveTree(dir_);
  }

  // The output format options come before the output path and the sox effects after it; the return
  // value is the sox exit status.
  int MakeRaw(const std::string& name, const std::vector<std::string>& effects) {
    std::vector<std::string> argv = {"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e",
                                     "signed-integer", "-L", "-t", "raw", dir_ + "/" + name};
    argv.insert(argv.end(), effects.begin(), effects.end());
    return test::RunTool(argv);
  }

  SourcePtr Open(const std::string& address) {
    // Presetting Unknown means a success that never writes the error fails the Ok check below.
    Error error = Error::Unknown;
    SourcePtr source = OpenCdSource(address, &error);
    // A failure is only reported here; callers ASSERT on the null result themselves.
    EXPECT_NE(source, nullptr) << address << ": error " << static_cast<int>(error);
    if (source) {
      EXPECT_EQ(error, Error::Ok);
    }
    return source;
  }

  std::string dir_;
  std::string one_, two_;
};

TEST_F(CdSourceTest, TracksReadBackSampleForSample) {
  struct Case {
    int track;
    const std::string* raw;
    double hz;
  };
  for (const Case& c : {Case{1, &one_, 1000.0}, Case{2, &two_, 500.0}}) {
    SCOPED_TRACE(c.track);
    SourcePtr cd = Open("cdda://" + dir_ + "/disc.cue#" + std::to_string(c.track));
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(cd->SampleRate(), kRate);
    EXPECT_EQ(cd->Channels(), 2);
    const std::vector<float> expected = Samples(*c.raw);
    // The length in frames is the raw byte count / 4, or the sample count / 2.
    EXPECT_EQ(cd->LengthFrames(), static_cast<int64_t>(expected.size() / 2));
    const std::vector<float> got = ReadAll(*cd);
    EXPECT_TRUE(cd->Ended());
    EXPECT_EQ(cd->PositionFrames(), cd->LengthFrames());
    ASSERT_EQ(got.size(), expected.size());
    // Exact equality is intended: a wrong byte order or a read starting off a sector boundary
    // changes every sample.
    EXPECT_TRUE(got == expected) << "samples differ (byte order or sector offset)";
    EXPECT_NEAR(MeasuredHz(got, kRate), c.hz, c.hz * 0.01);
  }
}

TEST_F(CdSourceTest, SeekLandsOnTheExactFrame) {
  SourcePtr cd = Open("cdda://" + dir_ + "/disc.cue#2");
  ASSERT_NE(cd, nullptr);
  const std::vector<float> expected = Samples(two_);
  std::vector<float> block(2 * 700);
  // Sector starts and ends, the middle of a sector, frame 0, and back again.
  for (int64_t frame : {kSectorFrames * 100 + 123, int64_t{0}, kSectorFrames * 148 - 1,
                        kSectorFrames * 3, int64_t{77}, kSectorFrames * 150 - 700}) {
    // 100 * 588 + 123 lands mid-sector, 148 * 588 - 1 is a sector's last frame so the read crosses
    // into the next sector, and 150 * 588 - 700 makes the last read end exactly at frame 88200,
    // the track's end.
    SCOPED_TRACE(frame);
    ASSERT_TRUE(cd->Seek(frame));
    EXPECT_EQ(cd->PositionFrames(), frame);
    ASSERT_EQ(cd->Read(block.data(), 700), 700);
    // Interleaved stereo puts frame f at float index 2f.
    EXPECT_TRUE(std::equal(block.begin(), block.end(), expected.begin() + frame * 2));
    EXPECT_EQ(cd->PositionFrames(), frame + 700);
  }
  // The last read in the loop ended at the track's length, so Ended must already hold.
  EXPECT_TRUE(cd->Ended());
  // Seeking to exactly the length is accepted and leaves nothing to read; one frame past it, or a
  // negative frame, is refused.
  ASSERT_TRUE(cd->Seek(cd->LengthFrames()));
  EXPECT_EQ(cd->Read(block.data(), 700), 0);
  EXPECT_FALSE(cd->Seek(cd->LengthFrames() + 1));
  EXPECT_FALSE(cd->Seek(-1));
}

TEST_F(CdSourceTest, AddressesAndTheirErrors) {
  // The scheme must open the address, is matched without regard to case, and needs both slashes.
  EXPECT_TRUE(IsCdAddress("cdda://1"));
  EXPECT_TRUE(IsCdAddress("CDDA:///dev/sr0#3"));
  EXPECT_FALSE(IsCdAddress("cdda:/1"));
  EXPECT_FALSE(IsCdAddress("/music/cdda://1"));
  EXPECT_FALSE(IsCdAddress("http://example.com/a.mp3"));

  // The image by its .bin name, the scheme in capitals.
  SourcePtr byBin = Open("CDDA://" + dir_ + "/disc.bin#1");
  ASSERT_NE(byBin, nullptr);
  // 225 * 588 = 132300 frames, track 1 alone, even though the image is named by its BIN rather
  // than its sheet.
  EXPECT_EQ(byBin->LengthFrames(), 225 * kSectorFrames);

  // Broken images: a missing BIN, no cue sheet at all, a track placed past the end of the BIN.
  test::WriteWholeFile(dir_ + "/nobin.cue", "FILE \"gone.bin\" BINARY\n  TRACK 01 AUDIO\n"
                                            "    INDEX 01 00:00:00\n");
  test::WriteWholeFile(dir_ + "/junk.cue", "\x01\x02 not a cue sheet\nTRACK\nINDEX 99:99\n");
  test::WriteWholeFile(dir_ + "/past.bin", one_ + two_);
  // 70:00:00 is sector 315000, far beyond the BIN's 375 sectors, and the cases below expect both
  // of this sheet's tracks to be refused.
  test::WriteWholeFile(dir_ + "/past.cue", "FILE \"past.bin\" BINARY\n  TRACK 01 AUDIO\n"
                                            "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
                                            "    INDEX 01 70:00:00\n");
  struct Case {
    std::string address;
    Error error;
  };
  const std::string cue = dir_ + "/disc.cue";
  // Every bad track number, a missing fragment, a relative path, missing files, a broken sheet and
  // a foreign scheme all report FileOpen.
  for (const Case& c : {Case{"cdda://" + cue + "#3", Error::FileOpen},
                        Case{"cdda://" + cue + "#0", Error::FileOpen},
                        Case{"cdda://" + cue + "#", Error::FileOpen},
                        Case{"cdda://" + cue + "#x1", Error::FileOpen},
                        Case{"cdda://" + cue + "#-1", Error::FileOpen},
                        Case{"cdda://" + cue + "#100", Error::FileOpen},
                        Case{"cdda://" + cue, Error::FileOpen},
                        Case{"cdda://relative/disc.cue#1", Error::FileOpen},
                        Case{"cdda://" + dir_ + "/missing.cue#1", Error::FileOpen},
                        Case{"cdda://" + dir_ + "/nodrive#1", Error::FileOpen},
                        Case{"cdda://" + dir_ + "/nobin.cue#1", Error::FileOpen},
                        Case{"cdda://" + dir_ + "/junk.cue#1", Error::FileOpen},
                        Case{"cdda://" + dir_ + "/past.cue#1", Error::FileOpen},
                        Case{"cdda://" + dir_ + "/past.cue#2", Error::FileOpen},
                        Case{"file:///dev/sr0#1", Error::FileOpen}}) {
    SCOPED_TRACE(c.address);
    // Starting from Ok shows that OpenCdSource itself writes the failure code.
    Error error = Error::Ok;
    EXPECT_EQ(OpenCdSource(c.address, &error), nullptr);
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(CdSourceTest, DataTrackIsNotAudio) {
  // 300 zero-filled data sectors come first, and 00:04:00 is 4 * 75 = 300 sectors, so track 2
  // starts exactly at track 1's tone.
  test::WriteWholeFile(dir_ + "/data.bin", std::string(300 * 2352, '\0') + one_);
  test::WriteWholeFile(dir_ + "/data.cue",
                       "FILE \"data.bin\" BINARY\n"
                       "  TRACK 01 MODE1/2352\n"
                       "    INDEX 01 00:00:00\n"
                       "  TRACK 02 AUDIO\n"
                       "    INDEX 01 00:04:00\n");
  Error error = Error::Ok;
  EXPECT_EQ(OpenCdSource("cdda://" + dir_ + "/data.cue#1", &error), nullptr);
  // A data track gives NotAudio, unlike every open failure above.
  EXPECT_EQ(error, Error::NotAudio);
  SourcePtr audio = Open("cdda://" + dir_ + "/data.cue#2");
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->LengthFrames(), 225 * kSectorFrames);
}

TEST_F(CdSourceTest, TracksCarryTheSheetsTexts) {
  // This overwrites the fixture's sheet; \xE9 is Latin-1, and the tags below expect it as UTF-8 C3
  // A9.
  test::WriteWholeFile(dir_ + "/disc.cue",
                       "PERFORMER \"Disc Artist\"\nTITLE \"Caf\xE9 Album\"\n"
                       "FILE \"disc.bin\" BINARY\n"
                       "  TRACK 01 AUDIO\n    TITLE \"First\"\n    INDEX 01 00:00:00\n"
                       "  TRACK 02 AUDIO\n    PERFORMER \"Guest\"\n    INDEX 01 00:03:00\n");
  SourcePtr first = Open("cdda://" + dir_ + "/disc.cue#1");
  SourcePtr second = Open("cdda://" + dir_ + "/disc.cue#2");
  ASSERT_TRUE(first && second);
  using namespace std::string_literals;
  ASSERT_NE(first->Tag(TagKind::Ogg), nullptr);
  // The tag block is KEY=value entries, each ending in NUL, with one more NUL at the end; a
  // track's TITLE or PERFORMER takes the place of the disc's.
  EXPECT_EQ(*first->Tag(TagKind::Ogg),
            "TITLE=First\0ARTIST=Disc Artist\0ALBUM=Caf\xC3\xA9 Album\0TRACKNUMBER=1\0\0"s);
  // Track 2 has no TITLE, so no TITLE entry appears, and its own PERFORMER replaces the disc's
  // artist.
  EXPECT_EQ(*second->Tag(TagKind::Ogg), "ARTIST=Guest\0ALBUM=Caf\xC3\xA9 Album\0TRACKNUMBER=2\0\0"s);
  // Only the Ogg-style block is offered for CD tracks.
  EXPECT_EQ(first->Tag(TagKind::Id3v2), nullptr);
  Error error = Error::Unknown;
  EXPECT_EQ(ListCdAudioTracks(dir_ + "/disc.cue", &error), (std::vector<int>{1, 2}));
  EXPECT_EQ(error, Error::Ok);
}

// libcdio reads the BIN named like the sheet whatever the sheet names: a sheet naming another
// file is refused, not played from the wrong data.
TEST_F(CdSourceTest, SheetsNamingOtherDataAreRefused) {
  // other.bin holds track 2's tone, so playing it as track 1 would give wrong audio without any
  // error.
  test::WriteWholeFile(dir_ + "/other.bin", two_);
  const struct {
    const char* name;
    const char* sheet;
    Error error;
  } cases[] = {
      {"renamed", "FILE \"other.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
       Error::FileFormat},
      {"two files", "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                    "FILE \"other.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n",
       Error::FileFormat},
      {"missing file", "FILE \"gone.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
       Error::FileOpen},
  };
  // Each case rewrites disc.cue while disc.bin stays beside it, so only the FILE lines differ
  // between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteWholeFile(dir_ + "/disc.cue", c.sheet);
    Error error = Error::Ok;
    EXPECT_EQ(OpenCdSource("cdda://" + dir_ + "/disc.cue#1", &error), nullptr);
    EXPECT_EQ(error, c.error);
    // Listing the tracks fails with the same code as opening one and returns no tracks.
    EXPECT_TRUE(ListCdAudioTracks(dir_ + "/disc.cue", &error).empty());
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace tb::audio
