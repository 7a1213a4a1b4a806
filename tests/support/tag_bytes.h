#pragma once
// Byte builders of the tag tests: numbers in the byte orders tag formats use, and small files of
// each container (FLAC, MP4, AIFF, tracker modules) around the tags under test.
#include <cstdint>
#include <string>
#include <vector>

namespace tb::test {

inline std::string Le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}
inline std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
inline std::string Le16(uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
inline std::string Le64(uint64_t v) {
  return Le32(static_cast<uint32_t>(v)) + Le32(static_cast<uint32_t>(v >> 32));
}
inline std::string Be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
inline std::string Be24(uint32_t v) { return Be32(v).substr(1); }
inline std::string Syncsafe(uint32_t v) {
  return {static_cast<char>(v >> 21 & 0x7F), static_cast<char>(v >> 14 & 0x7F),
          static_cast<char>(v >> 7 & 0x7F), static_cast<char>(v & 0x7F)};
}

// A Vorbis comment structure: vendor string, then the comments.
inline std::string VorbisComment(const std::vector<std::string>& entries) {
  std::string out = Le32(6) + "vendor" + Le32(static_cast<uint32_t>(entries.size()));
  for (const std::string& e : entries) out += Le32(static_cast<uint32_t>(e.size())) + e;
  return out;
}

// A native FLAC file: STREAMINFO, the comment block, then a few bytes standing for frames.
inline std::string FlacFile(const std::string& comment) {
  return "fLaC" + std::string(1, '\0') + Be24(34) + std::string(34, '\x11') +
         std::string(1, '\x84') + Be24(static_cast<uint32_t>(comment.size())) + comment +
         std::string("\xFF\xF8\x69\x08\x00\x00", 6);
}

inline std::string MpegFrames() {
  return std::string("\xFF\xFB\x90\x64", 4) + std::string(200, '\0');
}

inline std::string Atom(const std::string& type, const std::string& body) {
  return Be32(static_cast<uint32_t>(8 + body.size())) + type + body;
}
inline std::string DataAtom(uint32_t type, const std::string& payload) {
  return Atom("data", Be32(type) + Be32(0) + payload);
}
// An M4A file: ftyp, media data, then moov with the ilst items under udta/meta.
inline std::string Mp4File(const std::string& items, bool fullMeta = true) {
  const std::string hdlr = Atom("hdlr", std::string(8, '\0') + "mdirappl" + std::string(9, '\0'));
  const std::string meta = Atom("meta", (fullMeta ? Be32(0) : "") + hdlr + Atom("ilst", items));
  return Atom("ftyp", "M4A " + Be32(0) + "M4A mp42isom") + Atom("mdat", std::string(500, '\x55')) +
         Atom("moov", Atom("mvhd", std::string(100, '\0')) + Atom("udta", meta));
}

// A chunk of an AIFF file: big-endian size, body padded to an even length.
inline std::string AiffChunk(const std::string& id, const std::string& body) {
  return id + Be32(static_cast<uint32_t>(body.size())) + body + std::string(body.size() % 2, '\0');
}
// An AIFF ("AIFF") or AIFF-C ("AIFC") file: a COMM chunk, a little sound data, then `chunks`.
inline std::string AiffFile(const std::string& formType, const std::string& chunks) {
  const std::string comm = AiffChunk(
      "COMM", Be16(1) + Be32(4) + Be16(16) + std::string("\x40\x0B\xFA\x00\0\0\0\0\0\0", 10) +
                  (formType == "AIFC" ? std::string("NONE\0", 5) : std::string()));
  const std::string body = formType + comm + AiffChunk("SSND", std::string(16, '\0')) + chunks;
  return "FORM" + Be32(static_cast<uint32_t>(body.size())) + body;
}

// Tracker modules with the song title `title` in their header and filler for the rest.
inline std::string Padded(const std::string& text, size_t size, char fill = '\0') {
  std::string out = text.substr(0, size);
  out.resize(size, fill);
  return out;
}
inline std::string ModFile(const std::string& title, const std::string& signature = "M.K.") {
  return Padded(title, 20) + std::string(1060, '\0') + signature + std::string(1024, '\0');
}
inline std::string XmFile(const std::string& title) {
  return "Extended Module: " + Padded(title, 20, ' ') + "\x1A" + Padded("FastTracker v2.00", 20) +
         Be16(0x0401) + std::string(300, '\0');
}
inline std::string S3mFile(const std::string& title) {
  return Padded(title, 28) + "\x1A\x10" + std::string(14, '\0') + "SCRM" + std::string(200, '\0');
}
inline std::string ItFile(const std::string& title) {
  return "IMPM" + Padded(title, 26) + std::string(200, '\0');
}

}  // namespace tb::test
