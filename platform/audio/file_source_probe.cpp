// Bitrate and VBR of a decoded file (see file_source_probe.h).
//
// MP3 is the one format whose frames may be either constant or variable in size: a VBR file
// carries a "Xing" or "VBRI" header in its first frame (a CBR file written by LAME has "Info"
// there instead). The codecs that are variable by design are listed; the rest are constant.
//
// DSF pads its sound data to whole blocks of 4096 bytes per channel and states the true
// sample count in its "fmt " chunk; FFmpeg takes the length from the padded data size.
#include "platform/audio/file_source_probe.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <fstream>
#include <string_view>

namespace tb::audio {
namespace {

// Bytes read from the start of the first MP3 frame when looking for the VBR header.
constexpr size_t kFirstFrameBytes = 256;
// How far past the ID3v2 tag the first frame is looked for.
constexpr size_t kSyncSearchBytes = 8192;

// Offset of the first byte after an ID3v2 tag at the start of the file, 0 without one.
uint64_t Id3v2End(std::istream& in) {
  unsigned char h[10] = {};
  if (!in.read(reinterpret_cast<char*>(h), sizeof h) || h[0] != 'I' || h[1] != 'D' || h[2] != '3') {
    return 0;
  }
  if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return 0;  // not a syncsafe size
  const uint64_t size = (uint64_t(h[6]) << 21) | (uint64_t(h[7]) << 14) | (uint64_t(h[8]) << 7) | h[9];
  const bool footer = (h[5] & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
}

bool Mp3HasVbrHeader(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const uint64_t start = Id3v2End(in);
  in.clear();
  in.seekg(std::streamoff(start));
  std::string bytes(kSyncSearchBytes + kFirstFrameBytes, '\0');
  in.read(bytes.data(), std::streamsize(bytes.size()));
  bytes.resize(size_t(in.gcount()));
  for (size_t i = 0; i + 1 < bytes.size() && i < kSyncSearchBytes; ++i) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    if (b0 != 0xFF || (b1 & 0xE0) != 0xE0) continue;
    const std::string_view frame = std::string_view(bytes).substr(i, kFirstFrameBytes);
    return frame.find("Xing") != std::string_view::npos ||
           frame.find("VBRI") != std::string_view::npos;
  }
  return false;
}

uint64_t Le64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Frames the decoder gives for the stated 1-bit sample count (one frame per byte), -1 when
// the header is not the expected one.
int64_t DsfFrames(const std::string& path) {
  constexpr size_t kHeader = 28 + 52;  // "DSD " chunk, then the "fmt " chunk
  unsigned char h[kHeader] = {};
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return -1;
  if (std::string_view(reinterpret_cast<char*>(h), 4) != "DSD " ||
      std::string_view(reinterpret_cast<char*>(h) + 28, 4) != "fmt ") {
    return -1;
  }
  const uint64_t bits = Le64(h + 28 + 36);
  if (bits == 0 || bits > (uint64_t(1) << 60)) return -1;
  return int64_t(bits / 8);
}

bool VariableByDesign(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_VORBIS:
    case AV_CODEC_ID_OPUS:
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_WAVPACK:
    case AV_CODEC_ID_APE:
    case AV_CODEC_ID_WMALOSSLESS:
    case AV_CODEC_ID_TTA:
      return true;
    default:
      return false;
  }
}

}  // namespace

FileFacts ReadFileFacts(const std::string& path, const AVFormatContext* format,
                        const AVStream* stream) {
  FileFacts facts;
  const AVCodecParameters* par = stream->codecpar;
  const int64_t bitsPerSecond = par->bit_rate > 0 ? par->bit_rate : format->bit_rate;
  facts.kbps = bitsPerSecond > 0 ? float(bitsPerSecond) / 1000.0f : 0.0f;
  facts.vbr = par->codec_id == AV_CODEC_ID_MP3 ? Mp3HasVbrHeader(path) : VariableByDesign(par->codec_id);
  if (std::string_view(format->iformat->name) == "dsf") facts.frames = DsfFrames(path);
  return facts;
}

}  // namespace tb::audio
