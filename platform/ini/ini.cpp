// INI files with the private-profile lookup rules. The file is held as its sections of lines, each
// line parsed once when loaded and each section and key found through an index, so a batch of
// reads and writes costs one read and one write of the file, in time that grows with its size
// only, and every line that is not changed is written back exactly as it was.
#include "platform/ini/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/files/file_writer.h"

using namespace std::string_view_literals;

namespace {

// The UTF-8 byte order mark. A file starting with it keeps it when written back.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t npos = std::string::npos;

// Besides space and tab, CR, VT and FF also count as blanks, so Trim strips them from names and
// values.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Only ASCII letters fold; every other byte must match exactly.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Section and key names compare without regard to ASCII case: the index holds this form.
std::string IndexName(std::string_view name) {
  // Example: "Main" and "MAIN" both index as "main".
  std::string lower(name);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

// The text up to its first line break or NUL: what one line of the file can hold.
std::string_view OneLine(std::string_view s) { return s.substr(0, s.find_first_of("\r\n\0"sv)); }

// Removes only a matching pair of the same quote character. "'a\"" and a lone quote stay as they
// are.
std::string_view StripQuotes(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

// A value with such an edge would lose it to Trim when read back unquoted, so IniValueReadingAs
// quotes it.
bool HasOuterBlank(std::string_view v) {
  return !v.empty() && (v.front() == ' ' || v.front() == '\t' || v.back() == ' ' || v.back() == '\t');
}

// The first `count` characters: a character is a byte that is no UTF-8 continuation byte,
// together with up to three continuation bytes after it.
std::string_view FirstCharacters(std::string_view s, size_t count) {
  // Example: for "aéb" (4 bytes) a count of 2 keeps "aé", 3 bytes. A stray continuation byte at
  // the start is taken as a character's first byte.
  size_t i = 0;
  for (size_t n = 0; n < count && i < s.size(); ++n) {
    const size_t start = i++;
    while (i < s.size() && i - start < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

std::string_view CutToBuffer(std::string_view s, size_t bufferSize) {
  // Keeps bufferSize - 1 characters: 6 keeps five, 1 keeps none, and kIniNoLimit keeps everything.
  if (bufferSize == 0) return {};
  return bufferSize == kIniNoLimit ? s : FirstCharacters(s, bufferSize - 1);
}

// A key name that reads back as the same key.
bool IsWritableKey(std::string_view key) {
  // A name containing '=' would split at it on reading. A name starting with '[' would read as a
  // header, and one starting with ';' as a comment.
  return !key.empty() && key.find('=') == npos && key.front() != '[' && key.front() != ';';
}

// Held around every load, change and save, by the background worker and by UpdateIniFile, so two
// updates of a file never interleave.
std::mutex& IniWriteLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

namespace {

// What one line of the file is, as views into it.
struct LineParts {
  // When both are false, the line is blank, a comment or unreadable, and is kept as text only.
  bool section = false;
  bool key = false;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed, quotes not yet removed
};

LineParts ClassifyLine(std::string_view text) {
  LineParts parts;
  const std::string_view t = Trim(text);
  // rfind takes the last ']', so "[a]b]" names "a]b". A line that starts with '[' but has no ']'
  // is neither a header nor a key.
  if (!t.empty() && t.front() == '[') {
    const size_t close = t.rfind(']');
    if (close != npos) {
      parts.section = true;
      parts.name = Trim(t.substr(1, close - 1));
    }
  } else if (!t.empty() && t.front() != ';') {
    const size_t eq = t.find('=');
    // "=x" has an empty name and is no key. The value is everything after the first '=', so
    // "a=b=c" has the value "b=c".
    if (eq != npos && !Trim(t.substr(0, eq)).empty()) {
      parts.key = true;
      parts.name = Trim(t.substr(0, eq));
      parts.value = Trim(t.substr(eq + 1));
    }
  }
  return parts;
}

// Compares the way IndexName folds, without building strings, for the single pass of
// ForEachIniKey.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// Only a mark at the very start counts.
std::string_view WithoutByteOrderMark(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  return text;
}

// Calls `take` with each line of `text` (without its line ending) in order.
template <typename Take>
void ForEachLine(std::string_view text, Take&& take) {
  while (!text.empty()) {
    // A last line without '\n' is still taken, and a trailing '\n' adds no empty line: "a\nb\n"
    // yields "a" and "b". Every CR before the break is removed.
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    take(line);
    text.remove_prefix(end == npos ? text.size() : end + 1);
  }
}

}  // namespace

// name and value are copied out of the views into `text` before `text` is moved into the line.
IniFile::Line IniFile::ParseLine(std::string text) {
  Line line;
  const LineParts parts = ClassifyLine(text);
  if (parts.section || parts.key) {
    line.kind = parts.section ? Kind::kSection : Kind::kKey;
    line.name = parts.name;
    line.value = parts.value;
  }
  line.text = std::move(text);
  return line;
}

void IniFile::AddLine(Section& section, Line line) {
  // Keys before the first header are not indexed, so they cannot be read or changed by name.
  // keyEnd is one past the last key line, where InsertKey places new keys.
  if (line.kind == Kind::kKey && !section.header.text.empty()) {
    section.keys.emplace(IndexName(line.name), section.lines.size());
    section.keyEnd = section.lines.size() + 1;
  }
  section.lines.push_back(std::move(line));
}

void IniFile::Parse(std::string_view text) {
  // Section 0 always exists with an empty header and holds the lines before the first header; it
  // is never in sectionIndex_.
  sections_.assign(1, Section{});
  sectionIndex_.clear();
  const std::string_view body = WithoutByteOrderMark(text);
  byteOrderMark_ = body.size() != text.size();
  const size_t firstBreak = body.find('\n');
  // Only the first line decides the line ending, and Text writes every line with it.
  crlf_ = firstBreak != npos && firstBreak > 0 && body[firstBreak - 1] == '\r';
  ForEachLine(body, [this](std::string_view line) {
    Line parsed = ParseLine(std::string(line));
    if (parsed.kind == Kind::kSection) {
      // emplace keeps the first position for a repeated header name, so lookups find the first
      // section of that name. Later ones keep their lines for writing back.
      sectionIndex_.emplace(IndexName(parsed.name), sections_.size());
      sections_.emplace_back().header = std::move(parsed);
    } else {
      AddLine(sections_.back(), std::move(parsed));
    }
  });
}

// A missing file gives true with empty text, so an update can start from nothing and its save
// creates the file.
bool ReadIniText(const std::string& path, std::string& text) {
  text.clear();
  // What is no file (a FIFO, a socket, a device) is never opened: opening one can block or act.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) return false;
  // O_NONBLOCK and the second look: the path may have been replaced meanwhile.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  // Only a size hint: reading continues until end of file whatever the size turns out to be.
  if (st.st_size > 0) text.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // An interrupted read is retried; any other error ends the loop.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  // A read error leaves empty text and returns false.
  if (!ok) text.clear();
  return ok;
}

bool IniFile::Load(const std::string& path) {
  std::string content;
  const bool ok = ReadIniText(path, content);
  // Parses even after a failure, so the object holds an empty file rather than stale content;
  // UpdateIniFile then does not save.
  Parse(content);
  return ok;
}

void ForEachIniKey(std::string_view text, std::string_view section,
                   const std::function<void(std::string_view, std::string_view)>& take) {
  section = Trim(section);
  // Only the first section of that name is visited; reading stops at the next header after it.
  enum { kBefore, kInside, kAfter } where = kBefore;
  ForEachLine(WithoutByteOrderMark(text), [&](std::string_view line) {
    if (where == kAfter) return;
    const LineParts parts = ClassifyLine(line);
    if (parts.section) {
      if (where == kInside) where = kAfter;
      else if (SameName(parts.name, section)) where = kInside;
    } else if (parts.key && where == kInside) {
      take(parts.name, StripQuotes(parts.value));
    }
  });
}

size_t IniLineCount(std::string_view text) {
  text = WithoutByteOrderMark(text);
  const size_t breaks = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  // A last line without a break counts: "a\nb" gives 2, "a\n" gives 1, "" gives 0.
  return breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

std::string IniFile::Text() const {
  const std::string_view newline = crlf_ ? "\r\n"sv : "\n"sv;
  std::string out;
  // Each line, the last included, is followed by the file's line ending.
  if (byteOrderMark_) out += kByteOrderMark;
  for (const Section& section : sections_) {
    if (!section.header.text.empty()) {
      out += section.header.text;
      out += newline;
    }
    for (const Line& line : section.lines) {
      out += line.text;
      out += newline;
    }
  }
  return out;
}

size_t IniFile::LineCount() const {
  size_t count = 0;
  for (const Section& section : sections_) {
    // A header counts as one line when present; section 0 has none.
    count += section.lines.size() + (section.header.text.empty() ? 0 : 1);
  }
  return count;
}

bool IniFile::Save(const std::string& path) const {
  // 0600 gives the saved file read and write rights for its owner only.
  return tb::files::SaveWholeFile(path, Text(), 0600);
}

const IniFile::Section* IniFile::FindSection(std::string_view section) const {
  const auto it = sectionIndex_.find(IndexName(section));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

IniFile::Section* IniFile::FindSection(std::string_view section) {
  // Reuses the const lookup; the cast is sound because this object is not const.
  return const_cast<Section*>(std::as_const(*this).FindSection(section));
}

const IniFile::Line* IniFile::FindKey(const Section& section, std::string_view key) {
  const auto it = section.keys.find(IndexName(key));
  return it == section.keys.end() ? nullptr : &section.lines[it->second];
}

std::string IniFile::GetString(std::string_view section, std::string_view key,
                               std::string_view defaultValue, size_t bufferSize) const {
  const Section* s = FindSection(Trim(section));
  const Line* line = s ? FindKey(*s, Trim(key)) : nullptr;
  if (line == nullptr) {
    // Trailing spaces and tabs of the default are dropped, leading ones are kept.
    while (!defaultValue.empty() && (defaultValue.back() == ' ' || defaultValue.back() == '\t')) {
      defaultValue.remove_suffix(1);
    }
    return std::string(CutToBuffer(defaultValue, bufferSize));
  }
  // For a line `name = " x "`, ClassifyLine trims it to `" x "` and this returns " x ".
  return std::string(CutToBuffer(StripQuotes(line->value), bufferSize));
}

int IniFile::GetInt(std::string_view section, std::string_view key, int defaultValue) const {
  const std::string text = GetString(section, key, "");
  std::string_view s = Trim(text);
  // A missing key or an empty value gives the default, but "abc" gives 0, since no digit is read.
  if (s.empty()) return defaultValue;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Reads an optional sign and then digits, stopping at the first other character, so "12ab" gives
  // 12.
  constexpr int64_t kLimit = static_cast<int64_t>(INT_MAX) + 1;  // enough for INT_MIN
  int64_t magnitude = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    // The magnitude saturates at INT_MAX + 1: "-99999999999" gives INT_MIN, and "99999999999" is
    // clipped to INT_MAX at the return.
    magnitude = std::min(magnitude * 10 + (c - '0'), kLimit);
  }
  const int64_t value = negative ? -magnitude : magnitude;
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

IniFile::Section& IniFile::AddSection(std::string_view section) {
  Section& last = sections_.back();
  const std::string_view lastLine =
      last.lines.empty() ? std::string_view(last.header.text) : last.lines.back().text;
  // A blank line separates the new section from the previous one unless the previous one already
  // ends blank.
  if (!Trim(lastLine).empty()) last.lines.push_back(ParseLine(""));
  sectionIndex_.emplace(IndexName(section), sections_.size());
  Section& added = sections_.emplace_back();
  added.header = ParseLine("[" + std::string(section) + "]");
  return added;
}

// A new key goes after the last key of its section: no indexed line moves.
void IniFile::InsertKey(Section& section, std::string_view key, std::string_view value) {
  Line line = ParseLine(std::string(key) + "=" + std::string(value));
  // keyEnd marks where new keys go: with lines "a=1", "b=2", ";c", keyEnd is 2 and the new key
  // takes position 2, moving the comment to 3. In a section without keys, keyEnd is 0 and the key
  // comes first.
  section.keys.emplace(IndexName(line.name), section.keyEnd);
  section.lines.insert(section.lines.begin() + static_cast<ptrdiff_t>(section.keyEnd),
                       std::move(line));
  ++section.keyEnd;
}

void IniFile::IndexKeys(Section& section) {
  // Rebuilt from scratch because removing or reordering lines shifts every later position.
  section.keys.clear();
  section.keyEnd = 0;
  for (size_t i = 0; i < section.lines.size(); ++i) {
    if (section.lines[i].kind != Kind::kKey) continue;
    // emplace keeps the first of duplicate key lines, as on load.
    section.keys.emplace(IndexName(section.lines[i].name), i);
    section.keyEnd = i + 1;
  }
}

bool IniFile::SetString(std::string_view section, std::string_view key, std::string_view value) {
  // Each argument is cut at its first line break so a write cannot add lines. Section and key are
  // trimmed; the value is not, since reading trims it.
  section = Trim(OneLine(section));
  key = Trim(OneLine(key));
  value = OneLine(value);
  if (section.empty() || !IsWritableKey(key)) return false;
  Section* s = FindSection(section);
  if (s == nullptr) s = &AddSection(section);
  const auto at = s->keys.find(IndexName(key));
  if (at == s->keys.end()) {
    InsertKey(*s, key, value);
  } else {
    Line& line = s->lines[at->second];
    // The key keeps its spelling in the file and its position: setting "volume" on "Volume=3"
    // writes "Volume=5", and the index stays valid.
    line = ParseLine(line.name + "=" + std::string(value));
  }
  return true;
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
  Section* s = FindSection(Trim(section));
  if (s == nullptr) return false;
  const auto at = s->keys.find(IndexName(Trim(key)));
  if (at == s->keys.end()) return false;
  s->lines.erase(s->lines.begin() + static_cast<ptrdiff_t>(at->second));
  // The erase shifted every later line, so positions are indexed anew.
  IndexKeys(*s);
  return true;
}

bool IniFile::ReplaceSection(std::string_view section,
                             const std::vector<std::pair<std::string, std::string>>& pairs) {
  section = Trim(OneLine(section));
  if (section.empty()) return false;
  Section* s = FindSection(section);
  if (s == nullptr) s = &AddSection(section);
  // The new keys come first, the section's other lines after them in their order.
  std::vector<Line> lines;
  lines.reserve(pairs.size() + s->lines.size() - s->keys.size());
  for (const auto& [key, value] : pairs) {
    const std::string_view k = Trim(OneLine(key));
    // Pairs whose key cannot be written are dropped, and the others keep their given order. For
    // duplicate keys both lines are kept, and the first is indexed.
    if (IsWritableKey(k)) lines.push_back(ParseLine(std::string(k) + "=" + std::string(OneLine(value))));
  }
  for (Line& line : s->lines) {
    // Comments and blank lines move behind the new keys; the section's old key lines are
    // discarded.
    if (line.kind != Kind::kKey) lines.push_back(std::move(line));
  }
  s->lines = std::move(lines);
  IndexKeys(*s);
  return true;
}

// Builds one section's text directly, without parsing, with '\n' line ends.
IniSectionText::IniSectionText(std::string_view section, size_t expectedBytes) {
  text_.reserve(expectedBytes);
  text_ += "[";
  text_ += Trim(OneLine(section));
  text_ += "]\n";
}

void IniSectionText::Add(std::string_view key, std::string_view value) {
  key = Trim(OneLine(key));
  // A key that would not read back as itself is skipped without notice.
  if (!IsWritableKey(key)) return;
  text_ += key;
  text_ += '=';
  text_ += OneLine(value);
  text_ += '\n';
}

bool IniFile::RemoveSection(std::string_view section) {
  // Names are compared in index form, and every section of that name is removed, duplicates
  // included.
  const std::string name = IndexName(Trim(OneLine(section)));
  const auto named = [&](const Section& s) {
    return !s.header.text.empty() && IndexName(s.header.name) == name;
  };
  // The first section holds the lines before any header and is never removed.
  const auto removed = std::remove_if(sections_.begin() + 1, sections_.end(), named);
  if (removed == sections_.end()) return false;
  sections_.erase(removed, sections_.end());
  sectionIndex_.clear();
  // Sections after a removed one shift, so their positions are indexed anew.
  for (size_t i = 1; i < sections_.size(); ++i) {
    sectionIndex_.emplace(IndexName(sections_[i].header.name), i);
  }
  return true;
}

namespace {

struct QueuedUpdate {
  std::string path;
  std::function<void(IniFile&)> change;
  std::function<void(bool)> saved;
};

// The worker thread of the background updates, started when the first one is queued. The queue
// lives until the very end of the process; leaving the program (exit) first waits until it is
// drained. A child process made by fork has no worker: it starts its own when it queues.
class IniUpdateQueue {
 public:
  // Registered when the queue is first created, so exit waits for pending saves on the exiting
  // thread.
  IniUpdateQueue() { std::atexit([] { WaitForIniUpdates(); }); }

  void Push(QueuedUpdate update) {
    std::lock_guard<std::mutex> hold(mutex_);
    queue_.push_back(std::move(update));
    // On the first push, or the first in a process made by fork, a worker is started. busy_ is
    // reset because a value copied from the parent's running batch would keep WaitEmpty waiting
    // forever.
    if (workerProcess_ != getpid()) {
      workerProcess_ = getpid();
      busy_ = false;
      std::thread([this] { Run(); }).detach();
    }
    wake_.notify_all();
  }

  void WaitEmpty() {
    std::unique_lock<std::mutex> hold(mutex_);
    // Without a worker in this process there is nothing to wait for. The worker itself waiting,
    // from a change or saved callback, would never wake.
    if (workerProcess_ != getpid() || std::this_thread::get_id() == workerThread_) return;
    idle_.wait(hold, [this] { return queue_.empty() && !busy_; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> hold(mutex_);
    workerThread_ = std::this_thread::get_id();
    for (;;) {
      wake_.wait(hold, [this] { return !queue_.empty(); });
      // The first update and those of the same file right behind it: one load and one save.
      std::vector<QueuedUpdate> batch;
      batch.push_back(std::move(queue_.front()));
      queue_.pop_front();
      // Only updates of the same path queued right behind each other form a batch, so the order
      // across files is kept.
      while (!queue_.empty() && queue_.front().path == batch.front().path) {
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
      // While the batch runs with the mutex released, busy_ keeps WaitEmpty waiting, and Push is
      // not held up by file work.
      busy_ = true;
      hold.unlock();
      {
        std::lock_guard<std::mutex> write(IniWriteLock());
        IniFile file;
        // If the load fails, no change runs and each saved callback gets false.
        bool saved = file.Load(batch.front().path);
        if (saved) {
          for (const QueuedUpdate& update : batch) update.change(file);
          saved = file.Save(batch.front().path);
        }
        for (const QueuedUpdate& update : batch) {
          // Callbacks run on the worker thread while IniWriteLock is held.
          if (update.saved) update.saved(saved);
        }
      }
      hold.lock();
      busy_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<QueuedUpdate> queue_;
  bool busy_ = false;
  // 0 until the first push in any process.
  pid_t workerProcess_ = 0;
  std::thread::id workerThread_;
};

IniUpdateQueue& UpdateQueue() {
  // Never destroyed, so the exit handler and the detached worker can still reach it after static
  // destructors have run.
  static IniUpdateQueue* queue = new IniUpdateQueue;  // never destroyed: see above
  return *queue;
}

}  // namespace

void UpdateIniFileInBackground(const std::string& path, std::function<void(IniFile&)> change,
                               std::function<void(bool)> saved) {
  UpdateQueue().Push({path, std::move(change), std::move(saved)});
}

void WaitForIniUpdates() { UpdateQueue().WaitEmpty(); }

bool UpdateIniFile(const std::string& path, const std::function<void(IniFile&)>& change) {
  // Waiting first makes this update follow every earlier queued one, so its load sees their saves.
  WaitForIniUpdates();
  std::lock_guard<std::mutex> hold(IniWriteLock());
  IniFile file;
  if (!file.Load(path)) return false;
  change(file);
  return file.Save(path);
}

std::string IniReadString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view defaultValue, size_t bufferSize) {
  WaitForIniUpdates();
  IniFile file;
  // A failed load is ignored: the file reads as empty and the default is returned.
  file.Load(path);
  return file.GetString(section, key, defaultValue, bufferSize);
}

int IniReadInt(const std::string& path, std::string_view section, std::string_view key,
               int defaultValue) {
  WaitForIniUpdates();
  IniFile file;
  file.Load(path);
  return file.GetInt(section, key, defaultValue);
}

bool IniWriteString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value) {
  bool accepted = false;
  // A refused key still leads to a save of the unchanged file; the result is then false.
  const bool saved =
      UpdateIniFile(path, [&](IniFile& file) { accepted = file.SetString(section, key, value); });
  return saved && accepted;
}

// Wraps a value in quotes when reading would otherwise alter it. "\"a\"" becomes "\"\"a\"\"",
// which reads back as "\"a\"", and " x" becomes "\" x\"".
std::string IniValueReadingAs(std::string_view text) {
  if (StripQuotes(text) == text && !HasOuterBlank(text)) return std::string(text);
  return "\"" + std::string(text) + "\"";
}
