// Bounded file reads, the field cursor, the list builder and UTF-16 conversion used by every tag
// reader.
#include "platform/audio/tags_io.h"
#include "platform/text/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tb::audio::tags {

// On any failure fd_ stays -1 and size_ stays 0, so IsOpen() is false and every Read returns
// nothing; anything but a regular file is closed again.
TagFile::TagFile(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  // The size is taken once, at open; every Read is bounded by it.
  size_ = static_cast<uint64_t>(info.st_size);
}

TagFile::~TagFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> TagFile::Read(uint64_t offset, uint64_t length) const {
  // Checking offset > size_ first keeps size_ - offset from wrapping: with size_ 100, offset 90
  // and length 20, 20 > 10 fails the read.
  if (fd_ < 0 || length > kMaxTagBytes || offset > size_ || length > size_ - offset) {
    return std::nullopt;
  }
  std::string bytes(static_cast<size_t>(length), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    // pread is used with an explicit offset, and the loop continues after a short read, since one
    // call may return fewer bytes than asked.
    const ssize_t got = ::pread(fd_, bytes.data() + done, bytes.size() - done,
                                static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;  // error, or the file shrank under us
    done += static_cast<size_t>(got);
  }
  return bytes;
}

// A failed Skip or Take leaves pos_ where it was.
bool ByteCursor::Skip(uint64_t count) {
  if (count > Remaining()) return false;
  pos_ += static_cast<size_t>(count);
  return true;
}

bool ByteCursor::Take(uint64_t count, std::string_view* out) {
  if (count > Remaining()) return false;
  *out = data_.substr(pos_, static_cast<size_t>(count));
  pos_ += static_cast<size_t>(count);
  return true;
}

namespace {

// The cursor moves past sizeof(T) bytes only when all of them fit; otherwise out is not written.
template <typename T, T (*Load)(const char*)>
bool ReadField(ByteCursor& cursor, T* out) {
  std::string_view bytes;
  if (!cursor.Take(sizeof(T), &bytes)) return false;
  *out = Load(bytes.data());
  return true;
}

// Going through unsigned char keeps bytes at or above 0x80 from sign-extending; widening to 64
// bits leaves room for shifts of up to 56 bits.
uint64_t Byte(const char* p, int i) { return static_cast<unsigned char>(p[i]); }

}  // namespace

bool ByteCursor::Le16(uint16_t* out) { return ReadField<uint16_t, LoadLe16>(*this, out); }
bool ByteCursor::Le32(uint32_t* out) { return ReadField<uint32_t, LoadLe32>(*this, out); }
bool ByteCursor::Be32(uint32_t* out) { return ReadField<uint32_t, LoadBe32>(*this, out); }
bool ByteCursor::Be64(uint64_t* out) { return ReadField<uint64_t, LoadBe64>(*this, out); }

uint16_t LoadLe16(const char* p) { return static_cast<uint16_t>(Byte(p, 0) | Byte(p, 1) << 8); }
uint32_t LoadLe32(const char* p) {
  // Bytes 01 02 03 04 load as 0x04030201.
  return static_cast<uint32_t>(LoadLe16(p) | static_cast<uint64_t>(LoadLe16(p + 2)) << 16);
}
uint64_t LoadLe64(const char* p) {
  return LoadLe32(p) | static_cast<uint64_t>(LoadLe32(p + 4)) << 32;
}
uint16_t LoadBe16(const char* p) { return static_cast<uint16_t>(Byte(p, 0) << 8 | Byte(p, 1)); }
uint32_t LoadBe32(const char* p) {
  return static_cast<uint32_t>(static_cast<uint64_t>(LoadBe16(p)) << 16 | LoadBe16(p + 2));
}
uint64_t LoadBe64(const char* p) {
  return static_cast<uint64_t>(LoadBe32(p)) << 32 | LoadBe32(p + 4);
}

// Only the text before the first NUL is kept, and an entry with nothing left adds nothing.
void TagList::Add(std::string_view entry) {
  entry = UpToNul(entry);
  if (entry.empty()) return;
  text_.append(entry);
  text_ += '\0';
}

void TagList::Add(std::string_view name, std::string_view value) {
  std::string entry(UpToNul(name));
  entry += '=';
  entry.append(UpToNul(value));
  Add(entry);
}

// The alias is added only when name matches own exactly, case included.
void TagList::Add(std::string_view name, std::string_view value,
                  std::span<const CommonName> names) {
  Add(name, value);
  for (const CommonName& alias : names) {
    if (alias.own == name) Add(alias.common, value);
  }
}

std::string Utf16ToUtf8(std::string_view bytes, bool littleEndian) {
  std::string out;
  // Integer division drops an odd last byte.
  const size_t units = bytes.size() / 2;
  auto unitAt = [&](size_t i) {
    return littleEndian ? LoadLe16(bytes.data() + 2 * i) : LoadBe16(bytes.data() + 2 * i);
  };
  for (size_t i = 0; i < units; ++i) {
    const uint32_t unit = unitAt(i);
    if (unit == 0) break;
    // A high unit followed by a low one makes one code point: D83D then DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
      const uint32_t low = unitAt(i + 1);
      if (low >= 0xDC00 && low < 0xE000) {
        tb::text::AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    tb::text::AppendUtf8(out, unit);
  }
  return out;
}

std::string_view UpToNul(std::string_view bytes) {
  // With no NUL, find returns npos and the whole view is returned.
  return bytes.substr(0, bytes.find('\0'));
}

}  // namespace tb::audio::tags
