// Playlist files and folder scans.
//
// Playlists come from everywhere: made on Windows they name their entries with backslashes (they
// become '/' in relative local entries) and may be in the ANSI code page; file managers and
// other players write percent-encoded "file://" URIs; some programs save UTF-16 with a BOM.
// Lines are read whole, however long.
#include "playback/playlist_files.h"

#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cctype>
#include <cwctype>
#include <memory>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "platform/files/file_writer.h"
#include "platform/ini/ini.h"
#include "playback/media_open.h"
#include "app/path_text.h"
#include "playback/tag_text.h"
#include "platform/audio/cd_source.h"
#include "platform/audio/cue_source.h"
#include "platform/audio/file_source.h"
#include "platform/text/utf8.h"

namespace {

constexpr const wchar_t* kAudioExtensions[] = {
    L".mp3", L".wav", L".ogg", L".oga",  L".flac", L".m4a", L".m4b", L".wma", L".aac",
    L".opus", L".aiff", L".ape", L".wv", L".mid",  L".midi", L".dff", L".dsf", L".mka",
};

// More than any real playlist holds; a bigger file is read up to here and counts as cut.
constexpr size_t kMaxPlaylistBytes = size_t{64} << 20;

// The playlist's folder with its final separator, empty when the path has none.
std::wstring BaseOf(const std::wstring& path) {
  const size_t cut = path.find_last_of(L"/\\");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

// The folders a playlist's entries were found to lie in that do not exist. A playlist names many
// files of each folder, and one brought from another computer names whole trees that are not
// here: once a folder is known to be missing, nothing inside it is looked up again.
class MissingFolders {
 public:
  // Whether `path` names an existing folder.
  bool IsDirectory(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    const std::string_view parent =
        cut == std::string::npos || cut == 0 ? std::string_view() : std::string_view(path).substr(0, cut);
    if (!parent.empty() && missing_.contains(parent)) return false;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if ((errno == ENOENT || errno == ENOTDIR) && !parent.empty()) {
      const std::string folder(parent);
      if (stat(folder.c_str(), &st) != 0) missing_.insert(folder);
    }
    return false;
  }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> missing_;
};

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

void SayPlaylistCut(size_t limit) {
  std::string text = TrUtf8("Playlist too long, only the first %d items were loaded");
  const size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(limit));
  Speak(text, true);
}

// "scheme://" at the start: a letter, then letters, digits, '+', '-' or '.'.
bool HasScheme(const std::wstring& entry) {
  const size_t colon = entry.find(L"://");
  if (colon == std::wstring::npos || colon == 0 || !std::iswalpha(entry[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    const wchar_t c = entry[i];
    if (!std::iswalnum(c) && c != L'+' && c != L'-' && c != L'.') return false;
  }
  return true;
}

bool IsCueSheet(const std::wstring& path) { return LowerExtension(path) == L".cue"; }

// Entries of a playlist are data: they name local files, http(s) and ftp URLs (the opener
// refuses ftp with its own message) and CD tracks, never another protocol.
void ResolveEntry(const std::wstring& base, std::wstring entry, ItemList& out,
                  MissingFolders& missing) {
  if (IsUrl(entry) || IsCdItem(entry)) {
    out.push_back(std::move(entry));
    return;
  }
  if (HasScheme(entry)) return;
  const bool driveLetter = entry.size() >= 3 && entry[1] == L':';
  if (driveLetter) {
    out.push_back(std::move(entry));
    return;
  }
  std::replace(entry.begin(), entry.end(), L'\\', L'/');
  std::wstring resolved;
  if (entry[0] == L'/') {
    resolved = std::move(entry);
  } else {
    resolved.reserve(base.size() + entry.size());  // as long as it needs: a long list keeps them all
    resolved.append(base).append(entry);
  }
  if (missing.IsDirectory(WideToPath(resolved))) {
    ScanFolder(resolved.back() == L'/' ? resolved.substr(0, resolved.size() - 1) : resolved, out, 0);
  } else if (IsCueSheet(resolved)) {
    const ItemList tracks = ReadCueSheetItems(resolved);
    out.insert(out.end(), tracks.begin(), tracks.end());
  } else {
    out.push_back(std::move(resolved));
  }
}

// Windows-1252: Latin-1 but for 0x80..0x9F; the five unassigned bytes have no character.
bool Windows1252ToWide(std::string_view bytes, std::wstring& out) {
  static constexpr char16_t k80[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  out.clear();
  for (unsigned char c : bytes) {
    if (c >= 0x80 && c < 0xA0) {
      if (k80[c - 0x80] == 0) return false;
      out += static_cast<wchar_t>(k80[c - 0x80]);
    } else {
      out += static_cast<wchar_t>(c);
    }
  }
  return true;
}

bool StartsWithAsciiNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path of a "file:" URI ("file:///p", "file://localhost/p", "file:/p"), its
// percent-escapes turned back into the name's bytes. Nothing for another host, a malformed
// escape, or an escaped '/' or NUL (which no file name holds), as GLib decides too.
std::optional<std::string> FileUriPath(std::string_view uri) {
  std::string rest(uri.substr(5));
  if (rest.compare(0, 2, "//") == 0) {
    const size_t slash = rest.find('/', 2);
    if (slash == std::string::npos) return std::nullopt;
    const std::string host = rest.substr(2, slash - 2);
    if (!host.empty() && (host.size() != 9 || !StartsWithAsciiNoCase(host, "localhost"))) {
      return std::nullopt;
    }
    rest.erase(0, slash);
  }
  if (rest.empty() || rest[0] != '/') return std::nullopt;
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    const int hi = i + 2 < rest.size() ? HexDigit(rest[i + 1]) : -1;
    const int lo = hi >= 0 ? HexDigit(rest[i + 2]) : -1;
    if (lo < 0) return std::nullopt;
    const char byte = static_cast<char>(hi * 16 + lo);
    if (byte == '/' || byte == '\0') return std::nullopt;
    path += byte;
    i += 2;
  }
  // "file:///C:/Music/a.mp3" from a Windows playlist names a drive-letter path.
  if (path.size() >= 3 && path[2] == ':' && std::isalpha(static_cast<unsigned char>(path[1]))) {
    path.erase(0, 1);
  }
  return path;
}

// One entry's bytes as a wide entry. Names keep their bytes (PathToWide), so a file whose name is
// not UTF-8 still opens. A line that is not UTF-8 in a playlist not declared UTF-8 (no BOM, not
// .m3u8) is taken as Windows-1252 text, the ANSI page of the playlists made on Windows, unless
// its bytes name an existing file as they stand.
std::optional<std::wstring> DecodeEntry(std::string_view bytes, bool declaredUtf8,
                                        const std::wstring& base) {
  if (StartsWithAsciiNoCase(bytes, "file:")) {
    const std::optional<std::string> path = FileUriPath(bytes);
    if (!path) return std::nullopt;
    return PathToWide(*path);
  }
  // A NUL ends the name that PathToWide reads: such a line is not taken as UTF-8.
  if (declaredUtf8 || (IsValidUtf8(bytes) && bytes.find('\0') == std::string_view::npos)) {
    return PathToWide(bytes);
  }
  const std::string local = (bytes[0] == '/' ? std::string() : WideToPath(base)) + std::string(bytes);
  if (Exists(local)) return PathToWide(bytes);
  std::wstring text;
  if (!Windows1252ToWide(bytes, text)) return std::nullopt;
  return text;
}

std::string_view Trim(std::string_view line) {
  const size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = line.find_last_not_of(" \t\r\n");
  return line.substr(first, last - first + 1);
}

// The next line of `rest` that names an entry (not blank, no comment), trimmed, taken off `rest`
// with the lines before it; empty at the end.
std::string_view NextEntryLine(std::string_view& rest) {
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = Trim(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line[0] != '#') return line;
  }
  return {};
}

// UTF-16 text (after its BOM) as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8Text(std::string_view bytes, bool bigEndian) {
  std::string out;
  const auto unit = [&](size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    tb::text::AppendUtf8(out, c);
  }
  return out;
}

// Memory whose pages are all made by the call that maps it. Read into page by page, the 10 MB of
// a playlist of 100 000 lines cost more in page faults than in reading.
class PopulatedBytes {
 public:
  PopulatedBytes() = default;
  explicit PopulatedBytes(size_t size) {
    void* at = size == 0 ? MAP_FAILED
                         : mmap(nullptr, size, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (at == MAP_FAILED) return;
    data_ = static_cast<char*>(at);
    size_ = size;
  }
  PopulatedBytes(PopulatedBytes&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  PopulatedBytes& operator=(PopulatedBytes&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  ~PopulatedBytes() {
    if (data_) munmap(data_, size_);
  }
  char* data() const { return data_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
};

struct PlaylistText {
  PopulatedBytes whole;       // a regular file's bytes, when they were read in one piece
  size_t wholeLength = 0;
  std::string other;          // else the bytes read piece by piece, or a UTF-16 file's text as UTF-8
  bool inWhole = false;
  size_t begin = 0;           // past a UTF-8 BOM
  bool declaredUtf8 = false;  // a BOM said so (or the file was UTF-16)
  bool cut = false;           // the file was larger than is read

  std::string_view Bytes() const {
    return inWhole ? std::string_view(whole.data(), wholeLength) : std::string_view(other);
  }
  std::string_view Text() const { return Bytes().substr(begin); }
};

// A regular file in one piece, as long as it was when it was opened. False, with the bytes read
// so far in result.other, when it could not be or the file has grown meanwhile.
bool ReadWholeFile(FILE* file, PlaylistText& result) {
  struct stat st {};
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  const size_t size = std::min(static_cast<size_t>(st.st_size), kMaxPlaylistBytes);
  PopulatedBytes buffer(size);
  if (!buffer.data()) return false;
  const size_t got = std::fread(buffer.data(), 1, size, file);
  const int next = got == size ? std::fgetc(file) : EOF;
  if (next != EOF && size < kMaxPlaylistBytes) {
    result.other.assign(buffer.data(), got);
    result.other += static_cast<char>(next);
    return false;
  }
  result.whole = std::move(buffer);
  result.wholeLength = got;
  result.inWhole = true;
  result.cut = next != EOF;
  return true;
}

std::optional<PlaylistText> ReadPlaylistText(const std::wstring& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(WideToPath(path).c_str(), "rb"), std::fclose);
  if (!file) return std::nullopt;
  PlaylistText result;
  // A pipe, or a file that grows while it is read, is read on until its end.
  if (!ReadWholeFile(file.get(), result)) {
    std::string& bytes = result.other;
    char block[65536];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) {
      if (bytes.size() + got > kMaxPlaylistBytes) {
        bytes.append(block, kMaxPlaylistBytes - bytes.size());
        result.cut = true;
        break;
      }
      bytes.append(block, got);
    }
  }
  const std::string_view bytes = result.Bytes();
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    std::string text = Utf16ToUtf8Text(bytes.substr(2), bytes[0] == '\xFE');
    result.other = std::move(text);
    result.inWhole = false;
    result.declaredUtf8 = true;
  } else if (bytes.starts_with("\xEF\xBB\xBF")) {
    result.begin = 3;
    result.declaredUtf8 = true;
  }
  return result;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsLineBlank(char c) { return c == ' ' || c == '\t'; }

// Whether the reader, which trims blanks and splits lines, would read the bytes back as they are.
bool FitsOneLine(std::string_view bytes) {
  if (bytes.empty() || IsLineBlank(bytes.front()) || IsLineBlank(bytes.back())) return false;
  return std::none_of(bytes.begin(), bytes.end(),
                      [](char c) { return IsControl(static_cast<unsigned char>(c)); });
}

void AppendEscape(unsigned char c, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// An absolute path as a "file://" URI: every byte but the unreserved ones and '/' escaped.
std::string FileUri(std::string_view path) {
  std::string uri = "file://";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += ch;
    } else {
      AppendEscape(c, uri);
    }
  }
  return uri;
}

// An address (or a path that is not absolute) with its control characters and its blanks at
// either end escaped; the rest as it stands.
std::string EscapedLine(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  const size_t last = text.find_last_not_of(" \t");
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool edgeBlank = first == std::string_view::npos || i < first || i > last;
    if (IsControl(c) || edgeBlank) {
      AppendEscape(c, line);
    } else {
      line += text[i];
    }
  }
  return line;
}

std::string M3uLine(const std::wstring& item) {
  const bool local = !IsUrl(item) && !IsCdItem(item);
  const std::string bytes = local ? WideToPath(item) : WideToUtf8(item);
  if (FitsOneLine(bytes)) return bytes;
  return local && !bytes.empty() && bytes.front() == '/' ? FileUri(bytes) : EscapedLine(bytes);
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

struct FolderEntry {
  std::string name;
  bool directory;
};

// The files and folders of a folder in name order (case-insensitive first, then exact), without
// "." and "..". Symbolic links are left out, and so are FIFOs, sockets and devices, whose open
// would wait or act. False when the folder can't be read.
bool ListEntries(const std::string& folder, std::vector<FolderEntry>& entries) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return false;
  while (dirent* e = readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // The type the folder gives spares a look-up per entry; a few file systems leave it unknown.
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (lstat((folder + "/" + name).c_str(), &st) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type != DT_REG && type != DT_DIR) continue;
    entries.push_back({name, type == DT_DIR});
  }
  // Each name is lowered once: made at each comparison, the keys of 100 000 names cost a second.
  std::vector<std::wstring> keys;
  keys.reserve(entries.size());
  for (const FolderEntry& e : entries) keys.push_back(LowerText(PathToWide(e.name)));
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (const int byKey = keys[a].compare(keys[b])) return byKey < 0;
    return entries[a].name < entries[b].name;
  });
  std::vector<FolderEntry> sorted;
  sorted.reserve(entries.size());
  for (const size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
  return true;
}

// A file a folder scan lists: one of the audio extensions, or a WebM holding sound alone (the
// usual form of a downloaded talk or song).
bool IsFolderAudioFile(const std::string& path) {
  const std::wstring ext = LowerExtension(PathToWide(path));
  return IsAudioExtension(ext) || (ext == L".webm" && !tb::audio::FileHasVideo(path));
}

// The tracks of a file that a sheet names outside its own folder are not played (a sheet is
// outside input and names the rip beside it): said once when the sheet is read, unless the file
// is found beside the sheet after all.
void SayFilesOutsideTheSheet(const std::wstring& sheetPath) {
  const std::string sheetBytes = WideToPath(sheetPath);
  const std::optional<tb::audio::CueSheet> sheet = tb::audio::ReadCueSheet(sheetBytes);
  if (!sheet) return;
  for (const tb::audio::CueFile& file : sheet->files) {
    if (tb::audio::LeavesItsFolder(file.name) && !tb::audio::FindSheetFile(sheetBytes, file)) {
      SpeakWide(Tr("Cannot play file:") + L" " + ShownText(FileNameFromPath(sheetPath)) + L", " +
                    Tr("The sheet names a file outside its folder."),
                true);
      return;
    }
  }
}

ItemList CueTrackItems(const std::wstring& sheetPath, const std::vector<int>& tracks) {
  ItemList items;
  for (const int track : tracks) items.push_back(L"cdda://" + sheetPath + L"#" + std::to_wstring(track));
  return items;
}

// A CUE sheet of a folder that gives tracks: they take the place of the files it names (at the
// first of them in name order), which are not listed themselves. A sheet that names none of the
// folder's files is passed over, and the files stay as they are.
struct FolderSheet {
  size_t place;
  std::vector<size_t> named;  // entries of the folder that the sheet's FILE lines stand for
  ItemList tracks;
};

std::vector<size_t> EntriesNamedBy(const std::string& sheetPath, const tb::audio::CueSheet& sheet,
                                   const std::string& folder,
                                   const std::vector<FolderEntry>& entries) {
  std::vector<size_t> named;
  for (const tb::audio::CueFile& file : sheet.files) {
    const std::optional<std::string> found = tb::audio::FindSheetFile(sheetPath, file);
    if (!found) continue;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (!entries[i].directory && *found == folder + "/" + entries[i].name) named.push_back(i);
    }
  }
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  return named;
}

// The sheets in name order; one that names a file an earlier sheet already stands for (a second
// sheet of the same rip) is left out, so no track is listed twice.
std::vector<FolderSheet> SheetsOf(const std::string& folder, const std::vector<FolderEntry>& entries) {
  std::vector<FolderSheet> sheets;
  std::vector<bool> claimed(entries.size(), false);
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string path = folder + "/" + entries[i].name;
    if (entries[i].directory || !IsCueSheet(PathToWide(entries[i].name))) continue;
    const std::optional<tb::audio::CueSheet> sheet = tb::audio::ReadCueSheet(path);
    if (!sheet) continue;
    const std::vector<int> tracks = tb::audio::ListCdAudioTracks(path, nullptr);
    if (tracks.empty()) continue;
    const std::vector<size_t> named = EntriesNamedBy(path, *sheet, folder, entries);
    if (named.empty()) continue;
    if (std::any_of(named.begin(), named.end(), [&](size_t n) { return claimed[n]; })) continue;
    for (const size_t n : named) claimed[n] = true;
    sheets.push_back({named.front(), named, CueTrackItems(PathToWide(path), tracks)});
  }
  return sheets;
}

}  // namespace

bool IsPlaylistFile(const std::wstring& path) {
  const std::wstring ext = LowerExtension(path);
  return ext == L".m3u" || ext == L".m3u8" || ext == L".pls" || ext == L".cue";
}

bool IsAudioExtension(const std::wstring& extension) {
  const std::wstring ext = LowerText(extension);
  for (const wchar_t* audio : kAudioExtensions) {
    if (ext == audio) return true;
  }
  return false;
}

bool IsCdItem(const std::wstring& item) { return StartsWithNoCase(item, L"cdda://"); }

ItemList ReadPlaylistFile(const std::wstring& path) {
  const std::wstring ext = LowerExtension(path);
  if (ext.empty()) return {};
  if (ext == L".pls") return ReadPls(path);
  if (ext == L".cue") return ReadCueSheetItems(path);
  return ReadM3u(path);
}

ItemList ReadM3u(const std::wstring& path) {
  ItemList out;
  const std::optional<PlaylistText> file = ReadPlaylistText(path);
  if (!file) return out;
  const std::wstring base = BaseOf(path);
  const bool declaredUtf8 = file->declaredUtf8 || LowerExtension(path) == L".m3u8";
  bool cut = file->cut;
  MissingFolders missing;
  size_t entries = 0;
  for (std::string_view rest = file->Text(); !NextEntryLine(rest).empty();) ++entries;
  out.reserve(std::min(entries, kMaxScanItems));
  std::string_view rest = file->Text();
  for (std::string_view line; !(line = NextEntryLine(rest)).empty();) {
    if (out.size() >= kMaxScanItems) {
      cut = true;
      break;
    }
    std::optional<std::wstring> entry = DecodeEntry(line, declaredUtf8, base);
    if (entry && !entry->empty()) ResolveEntry(base, std::move(*entry), out, missing);
  }
  if (out.size() > kMaxScanItems) out.resize(kMaxScanItems);
  if (cut) SayPlaylistCut(out.size());
  return out;
}

std::string M3uText(const ItemList& items) {
  std::string text = "\xEF\xBB\xBF#EXTM3U\r\n";
  for (const std::wstring& item : items) {
    text += M3uLine(item);
    text += "\r\n";
  }
  return text;
}

bool WriteM3u(const std::wstring& path, const ItemList& items) {
  return tb::files::SaveWholeFile(WideToPath(path), M3uText(items), 0666);
}

std::wstring WithM3uExtension(std::wstring path) {
  if (FileNameFromPath(path).find(L'.') == std::wstring::npos) path += L".m3u";
  return path;
}

ItemList ReadPls(const std::wstring& path) {
  ItemList out;
  const std::optional<PlaylistText> file = ReadPlaylistText(path);
  if (!file) return out;
  const std::wstring base = BaseOf(path);
  IniFile ini;
  ini.Parse(file->Text());
  const auto value = [&ini](int n) { return ini.GetString("playlist", "File" + std::to_string(n), ""); };
  bool cut = file->cut;
  MissingFolders missing;
  for (int n = 1; n <= kMaxPlsEntries; ++n) {
    const std::string entryBytes = value(n);
    if (entryBytes.empty()) break;
    if (out.size() >= kMaxScanItems) {
      cut = true;
      break;
    }
    std::optional<std::wstring> entry = DecodeEntry(entryBytes, file->declaredUtf8, base);
    if (entry && !entry->empty()) ResolveEntry(base, std::move(*entry), out, missing);
    if (n == kMaxPlsEntries && !value(n + 1).empty()) cut = true;
  }
  if (out.size() > kMaxScanItems) out.resize(kMaxScanItems);
  if (cut) SayPlaylistCut(out.size());
  return out;
}

ItemList ReadCueSheetItems(const std::wstring& path) {
  tb::audio::Error error = tb::audio::Error::Ok;
  const std::vector<int> tracks = tb::audio::ListCdAudioTracks(WideToPath(path), &error);
  if (tracks.empty()) {
    const char* reason = error == tb::audio::Error::FileFormat ? "Unsupported file format."
                                                                 : "Could not open the file.";
    SpeakWide(Tr("Cannot play file:") + L" " + ShownText(FileNameFromPath(path)) + L", " +
                  Tr(reason),
              true);
    return {};
  }
  SayFilesOutsideTheSheet(path);
  return CueTrackItems(path, tracks);
}

namespace {
thread_local bool (*t_scanCheck)() = nullptr;
}  // namespace

void SetScanCheck(bool (*check)()) { t_scanCheck = check; }

void ScanFolder(const std::wstring& folder, ItemList& out, int depth) {
  // Asked before the folder is read too: once the program stops, the folders a playlist names
  // are not listed one by one.
  if (depth > kMaxScanDepth || (t_scanCheck && !t_scanCheck())) return;
  const std::string folderBytes = WideToPath(folder);
  std::vector<FolderEntry> entries;
  if (!ListEntries(folderBytes, entries)) return;
  const std::vector<FolderSheet> sheets = SheetsOf(folderBytes, entries);
  std::vector<const FolderSheet*> sheetAt(entries.size(), nullptr);
  std::vector<bool> replaced(entries.size(), false);
  for (const FolderSheet& sheet : sheets) {
    sheetAt[sheet.place] = &sheet;
    for (const size_t named : sheet.named) replaced[named] = true;
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (out.size() >= kMaxScanItems || (t_scanCheck && !t_scanCheck())) return;
    const FolderEntry& e = entries[i];
    const std::wstring full = folder + L"/" + PathToWide(e.name);
    if (sheetAt[i]) {
      out.insert(out.end(), sheetAt[i]->tracks.begin(), sheetAt[i]->tracks.end());
    } else if (replaced[i]) {
      continue;
    } else if (e.directory) {
      ScanFolder(full, out, depth + 1);
    } else if (IsFolderAudioFile(folderBytes + "/" + e.name)) {
      out.push_back(full);
    }
  }
  if (out.size() > kMaxScanItems) out.resize(kMaxScanItems);
}

int ListFolderOf(const std::wstring& path, ItemList& out) {
  out.clear();
  if (IsUrl(path) || IsCdItem(path)) {
    out.push_back(path);
    return 0;
  }
  const size_t cut = path.find_last_of(L"/\\");
  if (cut == std::wstring::npos) {
    out.push_back(path);
    return 0;
  }
  const std::wstring folder = path.substr(0, cut + 1);
  const std::wstring name = path.substr(cut + 1);
  std::vector<FolderEntry> entries;
  if (!ListEntries(WideToPath(folder), entries)) {
    out.push_back(path);
    return 0;
  }
  int index = 0;
  for (const FolderEntry& e : entries) {
    if (out.size() >= kMaxScanItems) break;
    const std::wstring entryName = PathToWide(e.name);
    if (e.directory || !IsFolderAudioFile(WideToPath(folder) + e.name)) continue;
    if (entryName == name) index = static_cast<int>(out.size());
    out.push_back(folder + entryName);
  }
  return index;
}
