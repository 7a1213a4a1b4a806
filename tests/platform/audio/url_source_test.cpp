// Network streams against the fixture server on 127.0.0.1: files of each stream format decode
// exactly as the same file does locally, seeking inside and past the download, pre-buffering,
// the endless ICY stream with its header tags and changing titles, HLS, HTTPS with the test's
// CA, and the error of each failing case, every open within a time bound. The ICY demuxer is also
// fed cut-up streams directly.
#include "platform/audio/url_source.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixture_server.h"
#include "platform/audio/file_source.h"
#include "platform/audio/url_icy.h"
#include "platform/text/outside_text.h"
#include "test_support.h"

namespace tb::audio {
namespace {

using Clock = std::chrono::steady_clock;
using test::FixtureServer;

// Hang guards only; every case normally ends far sooner.
constexpr auto kBound = std::chrono::seconds(30);

// Empty until the suite has made its fixtures. SetUp skips every test while it is empty, and
// TearDownTestSuite removes nothing.
std::string g_dir;

std::string Fixture(const std::string& name) { return g_dir + "/" + name; }

class UrlSourceTest : public ::testing::Test {
 protected:
  // Makes the fixtures once per suite: one 6 s, 440 Hz, stereo, 44100 Hz sine encoded to each
  // format. Without ffmpeg it returns early and leaves g_dir empty.
  static void SetUpTestSuite() {
    if (!test::HasTool("ffmpeg")) return;
    g_dir = test::MakeTempDir("url");
    const std::vector<std::string> sine = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                           "sine=frequency=440:sample_rate=44100:duration=6", "-ac", "2"};
    // Each fixture takes the shared sine input arguments, then its own codec arguments, then its
    // output path.
    auto make = [&](std::vector<std::string> args, const std::string& out) {
      std::vector<std::string> argv = sine;
      argv.insert(argv.end(), args.begin(), args.end());
      argv.push_back(Fixture(out));
      ASSERT_EQ(test::RunTool(argv), 0) << out;
    };
    // Each file here holds the same 6 s tone, so its decoded length and samples can be compared
    // with the local decode.
    make({"-c:a", "libmp3lame", "-b:a", "128k"}, "tone.mp3");
    make({"-c:a", "aac", "-b:a", "128k"}, "tone.aac");
    make({"-c:a", "libvorbis"}, "tone.ogg");
    make({"-c:a", "flac"}, "tone.flac");
    // Bare MP3 frames, for the endless stream to repeat.
    make({"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0", "-f", "mp3"},
         "frames.mp3");
    test::RemoveTree(Fixture("hls"));
    std::filesystem::create_directories(Fixture("hls"));
    // One-second segments from a vod playlist give about six .ts files. The hls folder is cleared
    // first so only this run's segments are served.
    make({"-c:a", "aac", "-b:a", "96k", "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
          "-hls_segment_filename", Fixture("hls/seg%03d.ts")},
         "hls/index.m3u8");
  }
  static void TearDownTestSuite() {
    if (!g_dir.empty()) test::RemoveTree(g_dir);
  }

  void SetUp() override {
    if (g_dir.empty()) GTEST_SKIP() << "ffmpeg is needed for the fixtures";
  }

  void StartServer(FixtureServer& server) {
    std::string why;
    ASSERT_TRUE(server.Start(&why)) << why;
  }

  // A 5 s timeout keeps a failing open well inside kBound.
  static UrlOptions Quick() {
    UrlOptions o;
    o.timeoutMs = 5000;
    return o;
  }
};

// The event fields count reads on which the event bit was set, not how many events the source
// raised.
struct Drained {
  std::vector<float> samples;
  int metaEvents = 0;
  int downloadedEvents = 0;
  bool ended = false;
  bool failed = false;
};

// Reads until the end, `frames` frames, or the hang guard, waiting while the source stalls.
Drained Drain(Source& s, int64_t frames = -1) {
  Drained d;
  const auto end = Clock::now() + kBound;
  std::vector<float> block(4096 * size_t(s.Channels()));
  while (Clock::now() < end) {
    const uint32_t events = s.TakeEvents();
    d.metaEvents += (events & kSourceEventMeta) ? 1 : 0;
    d.downloadedEvents += (events & kSourceEventDownloaded) ? 1 : 0;
    int64_t want = 4096;
    const int64_t have = int64_t(d.samples.size()) / s.Channels();
    if (frames >= 0) want = std::min<int64_t>(want, frames - have);
    if (want == 0) break;
    const int64_t got = s.Read(block.data(), want);
    if (got < 0) {
      d.failed = true;
      break;
    }
    d.samples.insert(d.samples.end(), block.begin(), block.begin() + got * s.Channels());
    if (got == 0) {
      if (s.Ended()) {
        d.ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Events are taken once more after the loop, so a Downloaded event set during the last read is
  // still counted.
  d.downloadedEvents += (s.TakeEvents() & kSourceEventDownloaded) ? 1 : 0;
  return d;
}

// Decodes the same file from disk as the reference, after an optional seek, giving the same
// interleaved layout as Drain.
std::vector<float> LocalSamples(const std::string& path, int64_t from, int64_t frames = -1) {
  Error e;
  SourcePtr local = OpenFileSource(path, &e);
  EXPECT_NE(local, nullptr) << path;
  if (!local) return {};
  if (from > 0) {
    EXPECT_TRUE(local->Seek(from));
  }
  return Drain(*local, frames).samples;
}

double Rms(const std::vector<float>& v) {
  double sum = 0;
  for (float x : v) sum += double(x) * x;
  return v.empty() ? 0 : std::sqrt(sum / double(v.size()));
}

std::string ReadFixture(const std::string& name) { return test::ReadWholeFile(Fixture(name)); }

TEST_F(UrlSourceTest, FilesDecodeAsTheSameFileDoesLocally) {
  struct Case {
    const char* file;
    const char* type;
  } cases[] = {{"tone.mp3", "audio/mpeg"}, {"tone.aac", "audio/aac"}, {"tone.ogg", "audio/ogg"},
               {"tone.flac", "audio/flac"}};
  FixtureServer server;
  // Each file is served with its own content type, which the Http tag must repeat.
  for (const Case& c : cases) server.Route(std::string("/") + c.file, test::ServeBytes(ReadFixture(c.file), test::BytesOptions(c.type)));
  StartServer(server);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Error e = Error::Unknown;
    SourcePtr s = OpenUrlSource(server.Url(std::string("/") + c.file), Quick(), &e);
    ASSERT_NE(s, nullptr) << int(e);
    EXPECT_EQ(e, Error::Ok);
    EXPECT_EQ(s->SampleRate(), 44100);
    EXPECT_EQ(s->Channels(), 2);
    EXPECT_GT(s->LengthFrames(), 0);
    const Drained got = Drain(*s);
    EXPECT_TRUE(got.ended);
    EXPECT_EQ(got.downloadedEvents, 1);
    const std::vector<float> local = LocalSamples(Fixture(c.file), 0);
    // The same decoder on the same bytes; the stream may end a little later, where the local
    // file's decoded end was found by decoding its last seconds.
    ASSERT_GE(got.samples.size(), local.size() - 2 * 2048);
    // The 2 * 2048 slack is 2048 stereo frames. Only the common prefix is compared sample for
    // sample, since one decode may be a little longer than the other.
    const size_t common = std::min(got.samples.size(), local.size());
    EXPECT_TRUE(std::equal(local.begin(), local.begin() + long(common), got.samples.begin()));
    // Samples are divided by 2 channels and by 44100 to get seconds.
    EXPECT_NEAR(double(got.samples.size()) / 2 / 44100, 6.0, 0.1);

    const std::string* http = s->Tag(TagKind::Http);
    ASSERT_NE(http, nullptr);
    // The Http tag starts with the status line, holds one LF-ended line per header and ends with a
    // NUL byte.
    EXPECT_EQ(http->rfind("HTTP/1.1 200 OK\n", 0), 0u);
    EXPECT_NE(http->find(std::string("\nContent-Type: ") + c.type + "\n"), std::string::npos);
    EXPECT_EQ(http->back(), '\0');
    // A plain file has no ICY headers and no stream metadata.
    EXPECT_EQ(s->Tag(TagKind::Icy), nullptr);
    EXPECT_EQ(s->Tag(TagKind::Meta), nullptr);
  }
}

TEST_F(UrlSourceTest, FileTagsComeWithTheDownload) {
  FixtureServer server;
  server.Route("/tone.mp3", test::ServeBytes(ReadFixture("tone.mp3"), test::BytesOptions("audio/mpeg")));
  server.Route("/tone.ogg", test::ServeBytes(ReadFixture("tone.ogg"), test::BytesOptions("audio/ogg")));
  StartServer(server);
  Error e;
  SourcePtr mp3 = OpenUrlSource(server.Url("/tone.mp3"), Quick(), &e);
  ASSERT_NE(mp3, nullptr);
  Drain(*mp3);
  ASSERT_NE(mp3->Tag(TagKind::Id3v2), nullptr);
  // Tags found in the file itself come with the download: ID3v2 for MP3, the Vorbis comment for
  // Ogg.
  EXPECT_EQ(mp3->Tag(TagKind::Id3v2)->rfind("ID3", 0), 0u);
  SourcePtr ogg = OpenUrlSource(server.Url("/tone.ogg"), Quick(), &e);
  ASSERT_NE(ogg, nullptr);
  Drain(*ogg);
  ASSERT_NE(ogg->Tag(TagKind::Ogg), nullptr);
  EXPECT_NE(ogg->Tag(TagKind::Ogg)->find("encoder=Lavc"), std::string::npos) << *ogg->Tag(TagKind::Ogg);
}

TEST_F(UrlSourceTest, SeeksInsideTheDownloadLandLikeLocalSeeks) {
  FixtureServer server;
  server.Route("/tone.flac", test::ServeBytes(ReadFixture("tone.flac"), test::BytesOptions("audio/flac")));
  server.Route("/tone.mp3", test::ServeBytes(ReadFixture("tone.mp3"), test::BytesOptions("audio/mpeg")));
  StartServer(server);
  for (const char* file : {"tone.flac", "tone.mp3"}) {
    SCOPED_TRACE(file);
    Error e;
    SourcePtr s = OpenUrlSource(server.Url(std::string("/") + file), Quick(), &e);
    ASSERT_NE(s, nullptr);
    Drain(*s);  // all downloaded and read
    // 3 s plus 123 frames, a target that falls between block boundaries.
    const int64_t target = 44100 * 3 + 123;
    ASSERT_TRUE(s->Seek(target));
    EXPECT_EQ(s->PositionFrames(), target);
    const Drained after = Drain(*s, 8192);
    EXPECT_EQ(after.samples, LocalSamples(Fixture(file), target, 8192));
    // After the seek and 8192 frames read, the position counts from the target, and the samples
    // match a local seek to the same frame.
    EXPECT_EQ(s->PositionFrames(), target + 8192);
    EXPECT_FALSE(s->Seek(s->LengthFrames() + 1));
  }
}

TEST_F(UrlSourceTest, FileOverTheKeptCapStreamsWithItsLengthButNoSeeking) {
  FixtureServer server;
  server.Route("/tone.mp3", test::ServeBytes(ReadFixture("tone.mp3"), test::BytesOptions("audio/mpeg")));
  StartServer(server);
  UrlOptions o = Quick();
  // 20000 bytes is less than a 6 s, 128 kbit/s MP3 (about 96000 bytes). The file streams through
  // without being kept: its length is known, but seeking is refused.
  o.maxKeptBytes = 20000;
  Error e;
  SourcePtr s = OpenUrlSource(server.Url("/tone.mp3"), o, &e);
  ASSERT_NE(s, nullptr) << int(e);
  EXPECT_NEAR(double(s->LengthFrames()) / 44100, 6.0, 0.1);
  EXPECT_FALSE(s->Seek(44100));
  const Drained d = Drain(*s);
  EXPECT_TRUE(d.ended);
  EXPECT_EQ(d.downloadedEvents, 1);
  EXPECT_EQ(d.samples, LocalSamples(Fixture("tone.mp3"), 0, int64_t(d.samples.size() / 2)));
}

TEST_F(UrlSourceTest, SeekPastTheDownloadedPartWaitsForIt) {
  const std::string flac = ReadFixture("tone.flac");
  auto gate = std::make_shared<test::Gate>();
  test::BytesOptions held("audio/flac");
  held.gate = gate;
  // The server sends a third of the file and then waits at the gate, so the seek target at three
  // quarters lies beyond what has arrived.
  held.pauseAfter = int64_t(flac.size() / 3);
  FixtureServer server;
  server.Route("/tone.flac", test::ServeBytes(flac, held));
  StartServer(server);
  Error e;
  SourcePtr s = OpenUrlSource(server.Url("/tone.flac"), Quick(), &e);
  ASSERT_NE(s, nullptr) << int(e);
  const int64_t target = s->LengthFrames() * 3 / 4;
  ASSERT_TRUE(s->Seek(target));
  std::vector<float> block(4096 * 2);
  // While the gate is closed, every read returns 0 and the stream does not end. Once it opens, the
  // samples at the target match the local ones.
  for (int i = 0; i < 20; ++i) {  // the bytes there have not come: stalled, not ended
    EXPECT_EQ(s->Read(block.data(), 4096), 0);
    EXPECT_FALSE(s->Ended());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  gate->Open();
  EXPECT_EQ(Drain(*s, 4096).samples, LocalSamples(Fixture("tone.flac"), target, 4096));
}

TEST_F(UrlSourceTest, PreBufferingStallsUntilTheBufferHasFilled) {
  test::IcyOptions icy;
  icy.audio = ReadFixture("frames.mp3");
  icy.gate = std::make_shared<test::Gate>();
  // At 128 kbit/s, 16000 bytes make one second. bufferMs 10000 at 50 percent asks for 5 s before
  // playing.
  icy.pauseAfter = 32000;  // 2 s of audio, less than the 5 s asked for below
  FixtureServer server;
  server.Route("/live", test::IcyStream(icy));
  StartServer(server);
  UrlOptions o = Quick();
  o.bufferMs = 10000;
  o.prebufPercent = 50;
  Error e;
  SourcePtr s = OpenUrlSource(server.Url("/live"), o, &e);
  ASSERT_NE(s, nullptr) << int(e);
  std::vector<float> block(4096 * 2);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(s->Read(block.data(), 4096), 0);
    EXPECT_FALSE(s->Ended());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  icy.gate->Open();
  const Drained d = Drain(*s, 44100);
  // 44100 frames times 2 channels.
  EXPECT_EQ(d.samples.size(), 44100u * 2);
  EXPECT_GT(Rms(d.samples), 0.05);
}

TEST_F(UrlSourceTest, IcyStreamGivesHeaderTagsChangingTitlesAndNoLength) {
  for (bool icyStatus : {false, true}) {
    SCOPED_TRACE(icyStatus ? "ICY status line" : "HTTP status line");
    test::IcyOptions icy;
    icy.audio = ReadFixture("frames.mp3");
    // 16000 bytes per second matches the 128 kbit/s frames. A 48000-byte burst sends 3 s up front.
    icy.bytesPerSecond = 16000;
    icy.burstBytes = 48000;
    icy.icyStatusLine = icyStatus;
    FixtureServer server;
    server.Route("/live", test::IcyStream(icy));
    StartServer(server);
    UrlOptions o = Quick();
    o.bufferMs = 1000;
    Error e;
    SourcePtr s = OpenUrlSource(server.Url("/live"), o, &e);
    ASSERT_NE(s, nullptr) << int(e);
    // An endless stream has no length (-1) and refuses seeks.
    EXPECT_EQ(s->LengthFrames(), -1);
    EXPECT_FALSE(s->Seek(0));

    const std::string* icyTags = s->Tag(TagKind::Icy);
    ASSERT_NE(icyTags, nullptr);
    EXPECT_NE(icyTags->find("icy-name: Fixture Radio\n"), std::string::npos);
    EXPECT_NE(icyTags->find("icy-metaint: 8192\n"), std::string::npos);
    // The Icy tag keeps only the icy- headers, while the Http tag keeps all of them after the
    // status line.
    EXPECT_EQ(icyTags->find("Content-Type"), std::string::npos);
    const std::string* http = s->Tag(TagKind::Http);
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(http->rfind(icyStatus ? "ICY 200 OK\n" : "HTTP/1.0 200 OK\n", 0), 0u);
    EXPECT_NE(http->find("\nicy-genre: Test\n"), std::string::npos);
    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    // The request must ask for inline metadata and send the player's fixed User-Agent.
    ASSERT_NE(requests[0].Header("Icy-MetaData"), nullptr);
    EXPECT_EQ(*requests[0].Header("User-Agent"), "Tallowbrook/1.0");

    // Titles arrive as the stream plays; each new one is an event, readable when it is taken.
    std::vector<std::string> titles;
    std::vector<float> heard;
    std::vector<float> block(4096 * 2);
    const auto end = Clock::now() + kBound;
    // Events are checked before each read, and the Meta tag is read right after its event is
    // taken. The loop stops after three titles or at the time bound.
    while (titles.size() < 3 && Clock::now() < end) {
      if (s->TakeEvents() & kSourceEventMeta) {
        const std::string* meta = s->Tag(TagKind::Meta);
        ASSERT_NE(meta, nullptr);
        titles.push_back(*meta);
      }
      const int64_t got = s->Read(block.data(), 4096);
      ASSERT_GE(got, 0);
      heard.insert(heard.end(), block.begin(), block.begin() + got * 2);
      if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(titles.size(), 3u);
    for (size_t i = 0; i < titles.size(); ++i) {
      EXPECT_EQ(titles[i].rfind("StreamTitle='Fixture Artist - Song ", 0), 0u) << titles[i];
      // The last 16 bytes are the 15 characters of "';StreamUrl='';" and the NUL the tag ends
      // with.
      EXPECT_EQ(titles[i].substr(titles[i].size() - 16), "';StreamUrl='';" + std::string(1, '\0'));
      if (i > 0) {
        EXPECT_NE(titles[i], titles[i - 1]);
      }
    }
    EXPECT_FALSE(s->Ended());
    EXPECT_GT(Rms(heard), 0.05);  // the metadata was taken out: the frames decode to the tone
  }
}

TEST_F(UrlSourceTest, HlsPlaylistPlaysThroughFfmpeg) {
  FixtureServer server;
  server.Route("/hls/", test::ServeFolder(Fixture("hls")));
  StartServer(server);
  Error e;
  SourcePtr s = OpenUrlSource(server.Url("/hls/index.m3u8"), Quick(), &e);
  ASSERT_NE(s, nullptr) << int(e);
  // The length comes from the playlist: six one-second segments, within 0.2 s.
  EXPECT_NEAR(double(s->LengthFrames()) / s->SampleRate(), 6.0, 0.2);
  ASSERT_NE(s->Tag(TagKind::Http), nullptr);
  EXPECT_NE(s->Tag(TagKind::Http)->find("Content-Type: application/vnd.apple.mpegurl\n"), std::string::npos);
  const Drained d = Drain(*s);
  EXPECT_TRUE(d.ended);
  EXPECT_NEAR(double(d.samples.size()) / 2 / s->SampleRate(), 6.0, 0.2);
  EXPECT_GT(Rms(d.samples), 0.05);
  int segments = 0;
  // FFmpeg fetches every segment itself; each of those requests must still carry the same
  // User-Agent. At least one request per second of audio is expected.
  for (const auto& r : server.Requests()) {
    segments += r.path.ends_with(".ts") ? 1 : 0;
    EXPECT_EQ(*r.Header("User-Agent"), "Tallowbrook/1.0") << r.path;
  }
  EXPECT_GE(segments, 6);
}

TEST_F(UrlSourceTest, FailuresGiveTheirErrorsInTime) {
  FixtureServer server;
  server.Route("/missing", test::ServeStatus(404));
  server.Route("/stall", test::Stall());
  server.Route("/page", test::ServeBytes(std::string(20000, 'x'), test::BytesOptions("text/html")));
  server.Route("/empty", test::ServeBytes(""));
  server.Route("/to-file", test::RedirectTo("file://" + Fixture("tone.mp3")));
  server.Route("/to-ftp", test::RedirectTo("ftp://127.0.0.1/tone.mp3", 301));
  server.Route("/loop", test::RedirectTo("/loop"));
  StartServer(server);
  const std::string refused = "http://127.0.0.1:" + std::to_string(test::RefusedPort()) + "/x.mp3";
  struct Case {
    std::string url;
    Error error;
  } cases[] = {
      {server.Url("/missing"), Error::FileOpen},
      {refused, Error::FileOpen},
      {server.Url("/stall"), Error::Timeout},
      {server.Url("/page"), Error::FileFormat},
      {server.Url("/empty"), Error::FileFormat},
      {server.Url("/to-file"), Error::Redirect},
      {server.Url("/to-ftp"), Error::Redirect},
      {server.Url("/loop"), Error::TooManyRedirects},
      {"ftp://127.0.0.1/tone.mp3", Error::FileOpen},
      {Fixture("tone.mp3"), Error::FileOpen},
  };
  UrlOptions o = Quick();
  // 1 s is enough for the stalled route to time out quickly. Every case must also finish within
  // kBound.
  o.timeoutMs = 1000;
  for (const Case& c : cases) {
    const auto start = Clock::now();
    // e starts as Ok, so each expected error must really have been written.
    Error e = Error::Ok;
    EXPECT_EQ(OpenUrlSource(c.url, o, &e), nullptr) << c.url;
    EXPECT_EQ(e, c.error) << c.url;
    EXPECT_LT(Clock::now() - start, kBound) << c.url;
  }
}

TEST_F(UrlSourceTest, FreeingAWaitingStreamReturnsAtOnce) {
  test::IcyOptions icy;
  icy.audio = ReadFixture("frames.mp3");
  icy.gate = std::make_shared<test::Gate>();
  icy.pauseAfter = 32000;
  FixtureServer server;
  server.Route("/live", test::IcyStream(icy));
  StartServer(server);
  Error e;
  SourcePtr s = OpenUrlSource(server.Url("/live"), Quick(), &e);
  ASSERT_NE(s, nullptr);
  const auto start = Clock::now();
  // The gate is never opened, so both the download and the decoder are waiting when the stream is
  // freed.
  s.reset();  // the download waits at the gate, the decoder for bytes
  EXPECT_LT(Clock::now() - start, kBound);
}

// A download that stalls or is cut short fails the stream once what arrived is played, with the
// reason as NetFailure; one that really ended just ends.
TEST_F(UrlSourceTest, ADownloadThatBreaksOffFailsTheStreamAfterWhatArrived) {
  // Four routes: one stalls after half the file with a gate that never opens, one closes after
  // half of a declared 2000000000 bytes, one is whole, and one has no declared length.
  const std::string mp3 = ReadFixture("tone.mp3");
  const std::string half = mp3.substr(0, mp3.size() / 2);
  auto never = std::make_shared<test::Gate>();
  test::BytesOptions stalls("audio/mpeg");
  stalls.gate = never;
  stalls.pauseAfter = int64_t(half.size());
  FixtureServer server;
  server.Route("/stalls", test::ServeBytes(mp3, stalls));
  // Announces 2 GB (too much to keep: it streams through the ring), sends half the file, closes.
  server.Route("/cut", [half](const test::HttpRequest&, test::HttpConnection& connection) {
    // A raw response whose Content-Length promises far more than is sent, so the close comes
    // before the declared end.
    connection.Send("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 2000000000\r\n\r\n" +
                    half);
  });
  server.Route("/whole", test::ServeBytes(mp3, test::BytesOptions("audio/mpeg")));
  server.Route("/closes", test::ServeBytes(half, test::BytesOptions("audio/mpeg", false)));
  StartServer(server);
  const struct {
    const char* path;
    bool failed;
    Error failure;
  } cases[] = {
      {"/stalls", true, Error::Timeout},
      {"/cut", true, Error::ConnectionLost},
      {"/whole", false, Error::Ok},
      {"/closes", false, Error::Ok},  // no declared length: the server's close is the end
  };
  UrlOptions o = Quick();
  o.timeoutMs = 1500;
  for (const auto& c : cases) {
    Error e;
    SourcePtr s = OpenUrlSource(server.Url(c.path), o, &e);
    ASSERT_NE(s, nullptr) << c.path << " " << int(e);
    const Drained d = Drain(*s);
    EXPECT_EQ(d.failed, c.failed) << c.path;
    EXPECT_EQ(d.ended, !c.failed) << c.path;
    // What arrived was played first: half the file is 3 s.
    EXPECT_GT(int64_t(d.samples.size()) / s->Channels(), 2 * 44100) << c.path;
    float failure = -1;
    // The reason is read back as a float holding the Error value; Ok when the stream really ended.
    ASSERT_TRUE(s->GetAttribute(Attribute::NetFailure, &failure)) << c.path;
    EXPECT_EQ(int(failure), int(c.failure)) << c.path;
  }
}

// Cancel wakes an open that waits for a server that says nothing.
TEST_F(UrlSourceTest, ACancelledOpenReturnsWithinMoments) {
  FixtureServer server;
  server.Route("/nothing", test::Stall());
  StartServer(server);
  UrlOptions o = Quick();
  // A 60 s timeout means only the cancel can end the open within the 5 s checked below.
  o.timeoutMs = 60000;
  UrlOpenCancel cancel;
  Error e = Error::Ok;
  std::thread opener([&] { EXPECT_EQ(OpenUrlSource(server.Url("/nothing"), o, &e, &cancel), nullptr); });
  // The open is waiting on the server once the server has its request.
  EXPECT_TRUE(tb::test::WaitUntil([&] { return !server.Requests().empty(); }))
      << "the open never reached the server";
  const auto start = Clock::now();
  cancel.Cancel();
  opener.join();
  EXPECT_EQ(e, Error::Cancelled);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));  // the transfer notices within ~1 s

  Error early = Error::Ok;  // cancelled before it began
  // The cancel stays set, so a new open with the same token returns Cancelled without waiting.
  EXPECT_EQ(OpenUrlSource(server.Url("/nothing"), o, &early, &cancel), nullptr);
  EXPECT_EQ(early, Error::Cancelled);
}

class UrlSourceHttpsTest : public UrlSourceTest {
 protected:
  void SetUp() override {
    // Skips whenever the base fixture skipped, and also without openssl. The TLS server serves the
    // same MP3 and HLS routes.
    UrlSourceTest::SetUp();
    if (IsSkipped()) return;
    if (!test::HasTool("openssl")) GTEST_SKIP() << "openssl is needed for the test certificates";
    certDir_ = test::MakeTempDir("url-tls");
    std::string why;
    ASSERT_TRUE(test::MakeTestCertificates(certDir_, &certs_, &why)) << why;
    server_ = std::make_unique<FixtureServer>(FixtureServer::Tls{certs_.certFile, certs_.keyFile});
    server_->Route("/tone.mp3", test::ServeBytes(ReadFixture("tone.mp3"), test::BytesOptions("audio/mpeg")));
    server_->Route("/hls/", test::ServeFolder(Fixture("hls")));
    StartServer(*server_);
  }
  void TearDown() override {
    // The server is stopped before its certificate files are removed.
    server_.reset();
    if (!certDir_.empty()) test::RemoveTree(certDir_);
  }

  std::string certDir_;
  test::TestCertificates certs_;
  std::unique_ptr<FixtureServer> server_;
};

TEST_F(UrlSourceHttpsTest, TheTestsCaIsTrustedAndNoOtherIs) {
  for (const char* path : {"/tone.mp3", "/hls/index.m3u8"}) {
    SCOPED_TRACE(path);
    UrlOptions o = Quick();
    o.caFile = certs_.caFile;
    Error e;
    SourcePtr s = OpenUrlSource(server_->Url(path), o, &e);
    ASSERT_NE(s, nullptr) << int(e);
    EXPECT_GT(Rms(Drain(*s, 44100).samples), 0.05);

    // Neither a CA that did not sign the server's certificate nor an empty caFile lets the open
    // succeed; both give Certificate.
    for (const std::string& ca : {certs_.otherCaFile, std::string()}) {
      o.caFile = ca;
      EXPECT_EQ(OpenUrlSource(server_->Url(path), o, &e), nullptr);
      EXPECT_EQ(e, Error::Certificate) << ca;
    }
  }
}

// FFmpeg fetches the segments itself: a playlist from a plain server whose segments lie on the
// HTTPS server plays only when FFmpeg, too, verifies them against the CA given.
TEST_F(UrlSourceHttpsTest, HlsSegmentsAreVerifiedToo) {
  std::string playlist = test::ReadWholeFile(Fixture("hls/index.m3u8"));
  std::string absolute;
  std::istringstream lines(playlist);
  for (std::string line; std::getline(lines, line);) {
    // Blank and # lines stay as they are, and each segment name becomes an absolute HTTPS address.
    // The playlist served over plain HTTP then points its segments at the TLS server.
    absolute += (line.empty() || line[0] == '#' ? line : server_->Url("/hls/" + line)) + "\n";
  }
  FixtureServer plain;
  plain.Route("/list.m3u8", test::ServeBytes(absolute, test::BytesOptions("application/vnd.apple.mpegurl")));
  StartServer(plain);

  UrlOptions o = Quick();
  o.caFile = certs_.caFile;
  Error e;
  SourcePtr s = OpenUrlSource(plain.Url("/list.m3u8"), o, &e);
  ASSERT_NE(s, nullptr) << int(e);
  EXPECT_GT(Rms(Drain(*s, 44100).samples), 0.05);
  s.reset();

  o.caFile = certs_.otherCaFile;
  s = OpenUrlSource(plain.Url("/list.m3u8"), o, &e);
  // With the wrong CA the open may fail, or succeed and yield nothing; either way no samples may
  // come.
  const Drained d = s ? Drain(*s) : Drained{};
  EXPECT_TRUE(d.samples.empty());
}

// The demuxer on a stream cut in every way: metadata split across pieces, empty blocks, a block
// right at the start of a piece.
TEST(IcyDemuxerTest, SplitsAudioFromMetadataWhereverThePiecesAreCut) {
  // The metadata interval is 10. The stream holds six 10-byte audio runs, each followed by a
  // length byte: 2 (2 * 16 = 32 bytes of block) after even runs, 0 after odd ones. That gives
  // three metadata blocks.
  const std::string title = "StreamTitle='A - B';";
  std::string block = title;
  // Padded with NULs to 32 bytes; the demuxer must hand back the title without the padding.
  block.resize(32, '\0');
  std::string stream;
  std::string audio;
  for (int i = 0; i < 6; ++i) {
    const std::string run(10, char('a' + i));
    stream += run;
    audio += run;
    if (i % 2 == 0) {
      stream += char(2) + block;
    } else {
      stream += char(0);
    }
  }
  // Piece sizes of 1, 3, 10, 11, 33 and the whole stream cut inside runs, length bytes and blocks,
  // and also exactly at their edges.
  for (size_t piece : {size_t(1), size_t(3), size_t(10), size_t(11), size_t(33), stream.size()}) {
    IcyDemuxer demuxer(10);
    std::string gotAudio;
    std::vector<std::string> metas;
    for (size_t at = 0; at < stream.size(); at += piece) {
      ASSERT_TRUE(demuxer.Feed(
          std::string_view(stream).substr(at, piece),
          [&](std::string_view a) {
            gotAudio.append(a);
            return true;
          },
          [&](const std::string& m) { metas.push_back(m); }));
    }
    EXPECT_EQ(gotAudio, audio) << "pieces of " << piece;
    EXPECT_EQ(metas, std::vector<std::string>(3, title)) << "pieces of " << piece;
  }
}

TEST(IcyDemuxerTest, HeaderBlocksAreLineFeedLinesEndedByNul) {
  http::Response head;
  head.statusLine = "ICY 200 OK";
  head.headers = {{"icy-name", "Radio\nX"}, {"Content-Type", "audio/mpeg"}, {"ICY-BR", "128"},
                  {"icy-metaint", "16000"}};
  const HeaderBlocks blocks = HeaderTagBlocks(head);
  // The Http block keeps the status line and every header in order. The Icy block keeps only
  // headers whose name starts with icy-, in any case, so ICY-BR stays and Content-Type goes. The
  // newline inside a value becomes a space.
  EXPECT_EQ(blocks.http, std::string("ICY 200 OK\nicy-name: Radio X\nContent-Type: audio/mpeg\n"
                                     "ICY-BR: 128\nicy-metaint: 16000\n") + '\0');
  EXPECT_EQ(blocks.icy, std::string("icy-name: Radio X\nICY-BR: 128\nicy-metaint: 16000\n") + '\0');
  EXPECT_EQ(IcyMetaInt(head), 16000);
  head.headers = {{"icy-metaint", "12x"}};
  // A metaint that is not wholly a number gives 0, yet the header still appears in the Icy block.
  EXPECT_EQ(IcyMetaInt(head), 0);
  EXPECT_TRUE(HeaderTagBlocks(head).icy.size() > 0);
  // A value is cleaned whole: no escape sequence, bell or line end reaches the block.
  head.headers = {{"icy-name", "\x1B]0;owned\a\x1B[31mRadio\x1B[0m\a\r\nX"}};
  // The escape sequences vanish whole, and the bell, CR and LF between the two words leave a
  // single space.
  EXPECT_EQ(HeaderTagBlocks(head).icy, std::string("icy-name: Radio X\n") + '\0');
}

// Metadata as the stream's tag keeps it: cleaned, its title bounded as a name.
TEST(StreamTitleTest, MetadataIsCleanedAndItsTitleBounded) {
  // A title longer than text::kMaxNameChars is cut to that length and ends in an ellipsis, the
  // bytes E2 80 A6. The cases show escape sequences removed, other controls dropped or turned into
  // a space, and runs of spaces reduced to one.
  const std::string long4000(4000, 'x');
  const std::string kept(text::kMaxNameChars, 'x');
  const struct {
    std::string in, out;
  } metadata[] = {
      {"StreamTitle='A\x1B[1m - B\x1B[0m';StreamUrl='http://x/\x07';",
       "StreamTitle='A - B';StreamUrl='http://x/ ';"},
      {"StreamTitle='\x1B]0;evil\aRadio';", "StreamTitle='Radio';"},
      {"StreamTitle='" + long4000 + "';", "StreamTitle='" + kept + "\xE2\x80\xA6';"},
      {"StreamTitle='" + long4000 + "'", "StreamTitle='" + kept + "\xE2\x80\xA6'"},
      // Without its closing quote there is no title; the text stays as it came, controls aside.
      {"StreamTitle='open\x01", "StreamTitle='open"},
      {"StreamTitle=''", "StreamTitle=''"},
      {"StreamTitle='", "StreamTitle='"},
      {"other=1", "other=1"},
      // The double-quoted form, which the player reads when the single-quoted one is absent, is
      // bounded too.
      {"StreamTitle=\"" + long4000 + "\";", "StreamTitle=\"" + kept + "\xE2\x80\xA6\";"},
      {"StreamTitle=\"A\x1B[1m  B\"", "StreamTitle=\"A B\""},
      {"StreamTitle=\"open", "StreamTitle=\"open"},
  };
  // Only the first 40 characters of the input go into a failure message, so the 4000-character
  // cases stay readable.
  for (const auto& c : metadata) EXPECT_EQ(CleanIcyMetadata(c.in), c.out) << c.in.substr(0, 40);
}

}  // namespace
}  // namespace tb::audio
