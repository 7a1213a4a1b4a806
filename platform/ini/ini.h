#pragma once
// INI files (the settings file, playlists in PLS form) read and written with the lookup rules of
// the Windows private-profile functions, on UTF-8 text.
//
// Lookup rules:
// - A section starts at a line whose first non-blank character is '[' and which holds a ']';
//   its name is the text between the '[' and the last ']', trimmed. Other lines starting with
//   '[' belong to no section and are kept as they stand.
// - A key line is a line holding '='; its name is the text before the first '=', its value the
//   text after it, both trimmed of spaces and tabs. Lines starting with ';' (comments), lines
//   without '=' and key lines before the first section are never looked up, and are kept on
//   rewrite.
// - Section and key names compare without regard to ASCII case; the first matching section, and
//   in it the first matching key, wins.
// - A value that begins and ends with the same quote (" or ') loses that one pair of quotes.
// - Lines end in LF or CR LF; a leading UTF-8 byte-order mark is accepted. A rewritten file keeps
//   the mark and the line ending of its first line, and every line that was not changed.
//
// Writing: a new section is added at the end of the file, a new key after the last key of its
// section. A line break can never add a key or a section: section names, key names and values
// are cut at their first CR, LF or NUL. Key names that are empty after that, hold '=' or begin
// with '[' or ';' are refused (they could not be read back).
//
// Saving is files::SaveWholeFile (mode 0600): a failed save leaves the old file whole, a symbolic
// link is followed and stays.
//
// The parsed file keeps an index of its sections and of the keys of each section, so reads and
// writes of single keys cost the same whatever the size of the file.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The text of a file holding one section whose keys are all written at once, built a key at a
// time by the writing rules above (names and values cut at their first line break, refused key
// names skipped): what IniFile gives after ReplaceSection on an empty file, without parsing and
// indexing every line of a section that may hold a hundred thousand keys.
class IniSectionText {
 public:
  // `expectedBytes` is what the text will likely grow to: room made once.
  explicit IniSectionText(std::string_view section, size_t expectedBytes = 0);
  void Add(std::string_view key, std::string_view value);
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// Buffer size that reads a value whatever its length.
inline constexpr size_t kIniNoLimit = static_cast<size_t>(-1);

class IniFile {
 public:
  // Reads the file. A missing file reads as an empty file and is no failure; a file that exists
  // but cannot be read gives an empty file and false. What is not a regular file (a folder, a
  // FIFO, a socket, a device) is not opened at all.
  bool Load(const std::string& path);

  // Takes `text` as the whole content of the file.
  void Parse(std::string_view text);

  // The content as it would be saved.
  std::string Text() const;

  // Writes the content to `path` through a temporary file; false (the old file untouched) on
  // any failure.
  bool Save(const std::string& path) const;

  // The value of the key, with one pair of surrounding quotes removed, cut to bufferSize - 1
  // characters (UTF-8 sequences are never split). A missing key gives `defaultValue` without
  // its trailing blanks, cut the same way. A buffer size of 0 gives an empty text.
  std::string GetString(std::string_view section, std::string_view key,
                        std::string_view defaultValue, size_t bufferSize = kIniNoLimit) const;

  // The value read as an integer: leading blanks, an optional sign, then decimal digits up to the
  // first other character. A missing or empty value gives `defaultValue`; a value without digits
  // gives 0; a number beyond the 32-bit range gives the nearest end of that range.
  int GetInt(std::string_view section, std::string_view key, int defaultValue) const;

  // Sets the key's value, adding the section and the key when missing. False when the section
  // or key name is refused.
  bool SetString(std::string_view section, std::string_view key, std::string_view value);

  // Removes the key; false when it was not there.
  bool DeleteKey(std::string_view section, std::string_view key);

  // Replaces every key of the section by `pairs` in order (an empty list empties it), adding the
  // section when missing; other lines of the section stay. Pairs with a refused key are
  // skipped. False when the section name is refused.
  bool ReplaceSection(std::string_view section,
                      const std::vector<std::pair<std::string, std::string>>& pairs);

  // Removes every section of that name with all its lines; false when there was none.
  bool RemoveSection(std::string_view section);

 // Number of lines the file has.
  size_t LineCount() const;

 private:
  enum class Kind { kOther, kSection, kKey };
  struct Line {
    Kind kind = Kind::kOther;
    std::string text;   // the line as it stands in the file, without its line ending
    std::string name;   // section or key name, trimmed
    std::string value;  // key value, trimmed, quotes not yet removed
  };
  // A section header and the lines after it up to the next header. The first section holds the
  // lines before any header and has no header of its own.
  struct Section {
    Line header;
    std::vector<Line> lines;
    std::unordered_map<std::string, size_t> keys;  // lower-case name -> first line of that key
    size_t keyEnd = 0;                             // index after its last key line
  };

  static Line ParseLine(std::string text);
  Section* FindSection(std::string_view section);
  const Section* FindSection(std::string_view section) const;
  static const Line* FindKey(const Section& section, std::string_view key);
  Section& AddSection(std::string_view section);
  static void AddLine(Section& section, Line line);
  static void InsertKey(Section& section, std::string_view key, std::string_view value);
  static void IndexKeys(Section& section);

  std::vector<Section> sections_ = std::vector<Section>(1);
  std::unordered_map<std::string, size_t> sectionIndex_;  // lower-case name -> first such section
  bool byteOrderMark_ = false;
  bool crlf_ = false;
};

// The whole text of a file as IniFile::Load reads it: a missing file reads as empty and is no
// failure; one that cannot be read, or is no regular file, gives an empty text and false.
bool ReadIniText(const std::string& path, std::string& text);

// Calls `take` with the name and the value (as GetString gives it) of each key line of the first
// section named `section` in `text`, in the order of the file, repeated names too. The lookup
// rules above, without the index IniFile builds: for a section of a hundred thousand keys that
// is read through once.
void ForEachIniKey(std::string_view text, std::string_view section,
                   const std::function<void(std::string_view name, std::string_view value)>& take);

// The number of lines of `text`, as IniFile::LineCount gives it after Parse.
size_t IniLineCount(std::string_view text);

// Loads the file, lets `change` edit it and saves it, all under one process-wide lock so that two
// threads writing keys of the same file never lose each other's changes. A file that exists but
// cannot be read is left alone. False when nothing was saved.
bool UpdateIniFile(const std::string& path, const std::function<void(IniFile&)>& change);

// Queues the same on one worker thread and returns at once, so the caller never waits for the
// file; updates run in the order they were queued, those of one file queued meanwhile in one load
// and save. `change` runs on the worker: it must hold copies of what it writes. UpdateIniFile,
// IniReadString and IniReadInt first wait for the queued updates, and so does the end of the
// program. `saved`, when given, is told on the worker whether the file was saved.
void UpdateIniFileInBackground(const std::string& path, std::function<void(IniFile&)> change,
                               std::function<void(bool)> saved = nullptr);

// Waits until every queued update has been saved (or has failed).
void WaitForIniUpdates();

// Single reads and writes of a file, for callers that touch one key.
std::string IniReadString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view defaultValue, size_t bufferSize = kIniNoLimit);
int IniReadInt(const std::string& path, std::string_view section, std::string_view key,
               int defaultValue);
bool IniWriteString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value);

// The value to write so that GetString reads back `text` as it is: text that reading would strip
// of a pair of quotes or of blanks at its ends is put inside one more pair of quotes; any other
// text stands as it is, so files written before read the same.
std::string IniValueReadingAs(std::string_view text);

