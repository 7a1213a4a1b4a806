#pragma once
// What the tag readers share: bounded reads from a local file, a cursor that reads little- and
// big-endian fields out of a byte span without ever passing its end, the builder of the
// NUL-separated "NAME=value" lists, and UTF-16 to UTF-8 conversion.
//
// Tags come from outside: every size a file states is checked against what really follows it, and
// no read asks for more than kMaxTagBytes or more than the file holds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tb::audio::tags {

// The largest single piece (tag, atom, chunk) a reader loads. ID3v2 tags and Vorbis comments carry
// pictures, so this is well above what text alone needs.
inline constexpr uint64_t kMaxTagBytes = 64ull << 20;

// A local file opened read-only for random reads.
class TagFile {
 public:
  explicit TagFile(const std::string& path);
  ~TagFile();
  TagFile(const TagFile&) = delete;
  TagFile& operator=(const TagFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  uint64_t Size() const { return size_; }

  // Exactly `length` bytes from `offset`; nothing when the file does not hold them all, when the
  // length exceeds kMaxTagBytes, or on a read error.
  std::optional<std::string> Read(uint64_t offset, uint64_t length) const;

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Reads fields in order from a byte span; a read that does not fit fails and leaves the cursor
// where it was.
class ByteCursor {
 public:
  explicit ByteCursor(std::string_view data) : data_(data) {}

  size_t Remaining() const { return data_.size() - pos_; }
  size_t Position() const { return pos_; }
  bool AtEnd() const { return pos_ == data_.size(); }

  bool Skip(uint64_t count);
  bool Take(uint64_t count, std::string_view* out);
  bool Le16(uint16_t* out);
  bool Le32(uint32_t* out);
  bool Be32(uint32_t* out);
  bool Be64(uint64_t* out);

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

uint16_t LoadLe16(const char* p);
uint32_t LoadLe32(const char* p);
uint64_t LoadLe64(const char* p);
uint16_t LoadBe16(const char* p);
uint32_t LoadBe32(const char* p);
uint64_t LoadBe64(const char* p);

// A tag family's own name for a field and the name the player looks that field up by.
struct CommonName {
  std::string_view own;
  std::string_view common;
};

// The text list of the list-shaped tag kinds: entries in the order added, each ended by a NUL,
// the list ended by an empty entry.
class TagList {
 public:
  // An entry holds no NUL (the first one ends it); an empty entry would end the list early and
  // is left out.
  void Add(std::string_view entry);
  void Add(std::string_view name, std::string_view value);
  // The entry, followed by the same value under its common name when `names` gives one. For
  // families (RIFF INFO, ASF) whose own names differ from the ones every other family uses.
  void Add(std::string_view name, std::string_view value, std::span<const CommonName> names);

  bool Empty() const { return text_.empty(); }
  // The finished block: the entries and the closing empty entry.
  std::string Finish() const { return text_ + '\0'; }

 private:
  std::string text_;
};

// The text of UTF-16 code units (little-endian when `littleEndian`) up to the first 0 unit, as
// UTF-8. An unpaired surrogate becomes U+FFFD; an odd last byte is ignored.
std::string Utf16ToUtf8(std::string_view bytes, bool littleEndian);

// `bytes` up to its first NUL.
std::string_view UpToNul(std::string_view bytes);

}  // namespace tb::audio::tags
