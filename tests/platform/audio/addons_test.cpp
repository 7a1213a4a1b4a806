// The add-on rows: twelve, in load order, and each FFmpeg-backed row agrees with what the
// ffmpeg program built on the same libraries lists.
#include "platform/audio/addons.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "test_support.h"

namespace tb::audio {
namespace {

// True when a line of `ffmpeg -decoders` or `ffmpeg -formats` names `name` as its second word
// and its flags hold `flag` (D: decoding or demuxing).
bool Listed(const std::string& listing, const std::string& name) {
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string flags, word;
    words >> flags >> word;
    if (flags.find('D') == std::string::npos) continue;
    std::istringstream names(word);  // "-formats" lists "dsf" or "mov,mp4,m4a,..."
    for (std::string n; std::getline(names, n, ',');) {
      if (n == name) return true;
    }
  }
  return false;
}

TEST(Addons, TwelveRowsInLoadOrder) {
  const std::vector<AddonStatus> rows = ProbeAddons();
  ASSERT_EQ(rows.size(), 12u);
  const char* keys[] = {"FLAC", "Opus", "WMA", "WavPack", "Monkey's Audio", "ALAC",
                        "MIDI", "CD audio", "DSD", "HLS", "Mixer", "AAC"};
  std::set<std::string> names;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name.rfind(keys[i], 0), 0u) << rows[i].name;
    EXPECT_EQ(rows[i].name.find(".dll"), std::string::npos);
    names.insert(rows[i].name);
  }
  EXPECT_EQ(names.size(), 12u);
  // MIDI, CD and the mixer are linked into the engine.
  EXPECT_TRUE(rows[6].available);
  EXPECT_TRUE(rows[7].available);
  EXPECT_TRUE(rows[10].available);
}

TEST(Addons, FfmpegRowsMatchTheFfmpegProgram) {
  if (!test::HasTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed";
  std::string decoders, formats;
  ASSERT_EQ(test::RunTool({"ffmpeg", "-hide_banner", "-decoders"}, &decoders), 0);
  ASSERT_EQ(test::RunTool({"ffmpeg", "-hide_banner", "-formats"}, &formats), 0);
  const struct {
    size_t row;
    const char* demuxer;
    const char* decoder;
  } cases[] = {
      {0, "flac", "flac"},    {1, "ogg", "opus"}, {2, "asf", "wmav2"}, {3, "wv", "wavpack"},
      {4, "ape", "ape"},      {5, "mov", "alac"}, {8, "dsf", "dsd_lsbf"},
      {9, "hls", nullptr},    {11, "mov", "aac"},
  };
  const std::vector<AddonStatus> rows = ProbeAddons();
  for (const auto& c : cases) {
    const bool expected = Listed(formats, c.demuxer) && (!c.decoder || Listed(decoders, c.decoder));
    EXPECT_EQ(rows[c.row].available, expected) << rows[c.row].name;
  }
}

}  // namespace
}  // namespace tb::audio
