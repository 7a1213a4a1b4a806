// INI files with the private-profile lookup rules. The file is held as its lines, each parsed
// once when loaded, so a batch of reads and writes costs one read and one write of the file and
// every line that is not changed is written back exactly as it was.
#include "platform/ini/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <mutex>

using namespace std::string_view_literals;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t npos = std::string::npos;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// The text up to its first line break or NUL: what one line of the file can hold.
std::string_view OneLine(std::string_view s) { return s.substr(0, s.find_first_of("\r\n\0"sv)); }

std::string_view StripQuotes(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

// The first `count` characters: a character is a byte that is no UTF-8 continuation byte,
// together with up to three continuation bytes after it.
std::string_view FirstCharacters(std::string_view s, size_t count) {
  size_t i = 0;
  for (size_t n = 0; n < count && i < s.size(); ++n) {
    const size_t start = i++;
    while (i < s.size() && i - start < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

std::string_view CutToBuffer(std::string_view s, size_t bufferSize) {
  if (bufferSize == 0) return {};
  return bufferSize == kIniNoLimit ? s : FirstCharacters(s, bufferSize - 1);
}

// A key name that reads back as the same key.
bool IsWritableKey(std::string_view key) {
  return !key.empty() && key.find('=') == npos && key.front() != '[' && key.front() != ';';
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::mutex& IniWriteLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

IniFile::Line IniFile::ParseLine(std::string text) {
  Line line;
  const std::string_view t = Trim(text);
  if (!t.empty() && t.front() == '[') {
    const size_t close = t.rfind(']');
    if (close != npos) {
      line.kind = Kind::kSection;
      line.name = Trim(t.substr(1, close - 1));
    }
  } else if (!t.empty() && t.front() != ';') {
    const size_t eq = t.find('=');
    if (eq != npos && !Trim(t.substr(0, eq)).empty()) {
      line.kind = Kind::kKey;
      line.name = Trim(t.substr(0, eq));
      line.value = Trim(t.substr(eq + 1));
    }
  }
  line.text = std::move(text);
  return line;
}

void IniFile::Parse(std::string_view text) {
  lines_.clear();
  byteOrderMark_ = text.substr(0, kByteOrderMark.size()) == kByteOrderMark;
  if (byteOrderMark_) text.remove_prefix(kByteOrderMark.size());
  const size_t firstBreak = text.find('\n');
  crlf_ = firstBreak != npos && firstBreak > 0 && text[firstBreak - 1] == '\r';
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.push_back(ParseLine(std::string(line)));
    text.remove_prefix(end == npos ? text.size() : end + 1);
  }
}

bool IniFile::Load(const std::string& path) {
  Parse({});
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  std::string content;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (ok) Parse(content);
  return ok;
}

std::string IniFile::Text() const {
  const std::string_view newline = crlf_ ? "\r\n"sv : "\n"sv;
  std::string out;
  if (byteOrderMark_) out += kByteOrderMark;
  for (const Line& line : lines_) {
    out += line.text;
    out += newline;
  }
  return out;
}

bool IniFile::Save(const std::string& path) const {
  std::string temp = path + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return false;
  bool ok = WriteAll(fd, Text()) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return true;
}

size_t IniFile::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == Kind::kSection && SameName(lines_[i].name, section)) return i;
  }
  return npos;
}

size_t IniFile::SectionEnd(size_t header) const {
  size_t i = header + 1;
  while (i < lines_.size() && lines_[i].kind != Kind::kSection) ++i;
  return i;
}

size_t IniFile::FindKey(size_t header, std::string_view key) const {
  const size_t end = SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i) {
    if (lines_[i].kind == Kind::kKey && SameName(lines_[i].name, key)) return i;
  }
  return npos;
}

std::string IniFile::GetString(std::string_view section, std::string_view key,
                               std::string_view defaultValue, size_t bufferSize) const {
  const size_t header = FindSection(Trim(section));
  const size_t at = header == npos ? npos : FindKey(header, Trim(key));
  if (at == npos) {
    while (!defaultValue.empty() && (defaultValue.back() == ' ' || defaultValue.back() == '\t')) {
      defaultValue.remove_suffix(1);
    }
    return std::string(CutToBuffer(defaultValue, bufferSize));
  }
  return std::string(CutToBuffer(StripQuotes(lines_[at].value), bufferSize));
}

int IniFile::GetInt(std::string_view section, std::string_view key, int defaultValue) const {
  const std::string text = GetString(section, key, "");
  std::string_view s = Trim(text);
  if (s.empty()) return defaultValue;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  constexpr int64_t kLimit = static_cast<int64_t>(INT_MAX) + 1;  // enough for INT_MIN
  int64_t magnitude = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    magnitude = std::min(magnitude * 10 + (c - '0'), kLimit);
  }
  const int64_t value = negative ? -magnitude : magnitude;
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

size_t IniFile::AddSection(std::string_view section) {
  if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(ParseLine(""));
  lines_.push_back(ParseLine("[" + std::string(section) + "]"));
  return lines_.size() - 1;
}

void IniFile::InsertKey(size_t header, std::string_view key, std::string_view value) {
  const size_t end = SectionEnd(header);
  size_t after = header;
  for (size_t i = header + 1; i < end; ++i) {
    if (lines_[i].kind == Kind::kKey) after = i;
  }
  lines_.insert(lines_.begin() + static_cast<ptrdiff_t>(after + 1),
                ParseLine(std::string(key) + "=" + std::string(value)));
}

bool IniFile::SetString(std::string_view section, std::string_view key, std::string_view value) {
  section = Trim(OneLine(section));
  key = Trim(OneLine(key));
  value = OneLine(value);
  if (section.empty() || !IsWritableKey(key)) return false;
  size_t header = FindSection(section);
  if (header == npos) header = AddSection(section);
  const size_t at = FindKey(header, key);
  if (at == npos) {
    InsertKey(header, key, value);
  } else {
    lines_[at] = ParseLine(lines_[at].name + "=" + std::string(value));
  }
  return true;
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
  const size_t header = FindSection(Trim(section));
  const size_t at = header == npos ? npos : FindKey(header, Trim(key));
  if (at == npos) return false;
  lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(at));
  return true;
}

bool IniFile::ReplaceSection(std::string_view section,
                             const std::vector<std::pair<std::string, std::string>>& pairs) {
  section = Trim(OneLine(section));
  if (section.empty()) return false;
  size_t header = FindSection(section);
  if (header == npos) header = AddSection(section);
  for (size_t i = SectionEnd(header); i-- > header + 1;) {
    if (lines_[i].kind == Kind::kKey) lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(i));
  }
  for (const auto& [key, value] : pairs) {
    const std::string_view k = Trim(OneLine(key));
    if (IsWritableKey(k)) InsertKey(header, k, OneLine(value));
  }
  return true;
}

bool UpdateIniFile(const std::string& path, const std::function<void(IniFile&)>& change) {
  std::lock_guard<std::mutex> hold(IniWriteLock());
  IniFile file;
  if (!file.Load(path)) return false;
  change(file);
  return file.Save(path);
}

std::string IniReadString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view defaultValue, size_t bufferSize) {
  IniFile file;
  file.Load(path);
  return file.GetString(section, key, defaultValue, bufferSize);
}

int IniReadInt(const std::string& path, std::string_view section, std::string_view key,
               int defaultValue) {
  IniFile file;
  file.Load(path);
  return file.GetInt(section, key, defaultValue);
}

bool IniWriteString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value) {
  bool accepted = false;
  const bool saved =
      UpdateIniFile(path, [&](IniFile& file) { accepted = file.SetString(section, key, value); });
  return saved && accepted;
}
