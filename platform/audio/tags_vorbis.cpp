// Vorbis comments: from the comment header of an Ogg Vorbis, Opus, FLAC or Speex stream, and from
// the VORBIS_COMMENT metadata block of a native FLAC file. The block lists the comments as stored
// ("NAME=value", file order, CHAPTERnnn entries included); the vendor string is not a comment.
#include "platform/audio/tags_formats.h"

#include <array>
#include <vector>

namespace tb::audio::tags {

namespace {

constexpr unsigned kFlacVorbisCommentBlock = 4;
constexpr unsigned kFlacInvalidBlock = 127;
constexpr int kMaxFlacBlocks = 1024;
// Header pages come first in an Ogg file; a comment header of kMaxTagBytes spans about 1,000
// pages, so the scan gives up well before reading a long file page by page.
constexpr int kMaxOggPages = 4096;

}  // namespace

std::optional<std::string> VorbisCommentList(std::string_view comment) {
  ByteCursor cursor(comment);
  uint32_t vendorLength = 0;
  uint32_t count = 0;
  if (!cursor.Le32(&vendorLength) || !cursor.Skip(vendorLength) || !cursor.Le32(&count)) {
    return std::nullopt;
  }
  TagList list;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    std::string_view entry;
    if (!cursor.Le32(&length) || !cursor.Take(length, &entry)) return std::nullopt;
    list.Add(entry);
  }
  if (list.Empty()) return std::nullopt;
  return list.Finish();
}

void ReadFlacTags(const TagFile& file, uint64_t offset, TagBlocks& blocks) {
  uint64_t at = offset + 4;  // past "fLaC"
  for (int i = 0; i < kMaxFlacBlocks; ++i) {
    const std::optional<std::string> header = file.Read(at, 4);
    if (!header) return;
    const unsigned type = static_cast<unsigned char>((*header)[0]) & 0x7F;
    const bool last = static_cast<unsigned char>((*header)[0]) & 0x80;
    const uint32_t length = LoadBe32(header->data()) & 0xFFFFFF;
    if (type == kFlacInvalidBlock) return;
    if (type == kFlacVorbisCommentBlock) {
      const std::optional<std::string> body = file.Read(at + 4, length);
      if (!body) return;
      if (std::optional<std::string> list = VorbisCommentList(*body)) {
        blocks[TagKind::Ogg] = std::move(*list);
      }
      return;
    }
    if (last) return;
    at += 4 + uint64_t{length};
  }
}

namespace {

// The CRC of Ogg pages: polynomial 0x04C11DB7, not reflected, starting from 0.
uint32_t OggCrc(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  uint32_t crc = 0;
  for (const char c : bytes) crc = crc << 8 ^ table[(crc >> 24 ^ static_cast<unsigned char>(c)) & 0xFF];
  return crc;
}

struct OggPage {
  bool continued = false;   // the first packet goes on from the previous page
  bool firstOfStream = false;
  uint32_t serial = 0;
  uint32_t sequence = 0;
  std::string lacing;       // the segment table
  std::string body;
  uint64_t next = 0;        // file offset of the following page
};

constexpr size_t kOggHeaderSize = 27;

// The page at `offset` when it is whole and its checksum holds.
std::optional<OggPage> ReadOggPage(const TagFile& file, uint64_t offset) {
  std::optional<std::string> header = file.Read(offset, kOggHeaderSize);
  if (!header || header->compare(0, 4, "OggS") != 0 || (*header)[4] != 0) return std::nullopt;
  const size_t segments = static_cast<unsigned char>((*header)[26]);
  std::optional<std::string> lacing = file.Read(offset + kOggHeaderSize, segments);
  if (!lacing) return std::nullopt;
  uint64_t bodySize = 0;
  for (const char c : *lacing) bodySize += static_cast<unsigned char>(c);
  std::optional<std::string> body = file.Read(offset + kOggHeaderSize + segments, bodySize);
  if (!body) return std::nullopt;

  const uint32_t storedCrc = LoadLe32(header->data() + 22);
  std::string page = *header;
  page.replace(22, 4, 4, '\0');
  page += *lacing;
  page += *body;
  if (OggCrc(page) != storedCrc) return std::nullopt;

  OggPage result;
  const unsigned flags = static_cast<unsigned char>((*header)[5]);
  result.continued = flags & 0x01;
  result.firstOfStream = flags & 0x02;
  result.serial = LoadLe32(header->data() + 14);
  result.sequence = LoadLe32(header->data() + 18);
  result.lacing = std::move(*lacing);
  result.body = std::move(*body);
  result.next = offset + page.size();
  return result;
}

enum class OggCodec { Unknown, Vorbis, Opus, Flac, Speex };

OggCodec CodecOfFirstPacket(std::string_view packet) {
  if (packet.starts_with("\x01vorbis")) return OggCodec::Vorbis;
  if (packet.starts_with("OpusHead")) return OggCodec::Opus;
  if (packet.starts_with("\x7F" "FLAC")) return OggCodec::Flac;
  if (packet.starts_with("Speex   ")) return OggCodec::Speex;
  return OggCodec::Unknown;
}

// The Vorbis comment structure inside a stream's second header packet.
std::optional<std::string_view> CommentOfSecondPacket(OggCodec codec, std::string_view packet) {
  switch (codec) {
    case OggCodec::Vorbis:
      if (!packet.starts_with("\x03vorbis")) return std::nullopt;
      return packet.substr(7);  // the framing bit after the comments is not needed
    case OggCodec::Opus:
      if (!packet.starts_with("OpusTags")) return std::nullopt;
      return packet.substr(8);
    case OggCodec::Flac: {
      if (packet.size() < 4 || (static_cast<unsigned char>(packet[0]) & 0x7F) != kFlacVorbisCommentBlock) {
        return std::nullopt;
      }
      const uint32_t length = LoadBe32(packet.data()) & 0xFFFFFF;
      if (length > packet.size() - 4) return std::nullopt;
      return packet.substr(4, length);
    }
    case OggCodec::Speex:
      return packet;
    case OggCodec::Unknown:
      break;
  }
  return std::nullopt;
}

// The first two packets of one logical stream, put together from its pages in order.
class HeaderPackets {
 public:
  // Adds the page's segments; false when the page breaks the stream (a lost page, a packet
  // continued from nowhere, a packet too large).
  bool AddPage(const OggPage& page) {
    if (started_ && page.sequence != expectedSequence_) return false;
    started_ = true;
    expectedSequence_ = page.sequence + 1;
    if (page.continued != !partial_.empty()) return false;
    size_t at = 0;
    for (const char c : page.lacing) {
      const size_t length = static_cast<unsigned char>(c);
      partial_.append(page.body, at, length);
      at += length;
      if (partial_.size() > kMaxTagBytes) return false;
      if (length < 255) {
        packets_.push_back(std::move(partial_));
        partial_.clear();
        if (packets_.size() == 2) return true;
      }
    }
    return true;
  }

  size_t Count() const { return packets_.size(); }
  const std::string& Packet(size_t i) const { return packets_[i]; }

 private:
  std::vector<std::string> packets_;
  std::string partial_;
  bool started_ = false;
  uint32_t expectedSequence_ = 0;
};

}  // namespace

void ReadOggTags(const TagFile& file, uint64_t offset, TagBlocks& blocks) {
  std::optional<uint32_t> serial;
  OggCodec codec = OggCodec::Unknown;
  HeaderPackets packets;
  uint64_t at = offset;
  for (int i = 0; i < kMaxOggPages; ++i) {
    const std::optional<OggPage> page = ReadOggPage(file, at);
    if (!page) return;
    at = page->next;
    if (!serial) {
      // The streams' first pages open the file; pick the first sound stream among them.
      if (!page->firstOfStream) return;
      if (!packets.AddPage(*page) || packets.Count() == 0) return;
      codec = CodecOfFirstPacket(packets.Packet(0));
      if (codec == OggCodec::Unknown) {
        packets = HeaderPackets();
        continue;
      }
      serial = page->serial;
    } else if (page->serial != *serial) {
      continue;
    } else if (!packets.AddPage(*page)) {
      return;
    }
    if (packets.Count() >= 2) {
      const std::optional<std::string_view> comment = CommentOfSecondPacket(codec, packets.Packet(1));
      if (!comment) return;
      if (std::optional<std::string> list = VorbisCommentList(*comment)) {
        blocks[TagKind::Ogg] = std::move(*list);
      }
      return;
    }
  }
}

}  // namespace tb::audio::tags
