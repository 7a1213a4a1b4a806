// Playlist files and folder scans.
//
// Playlists made on Windows name their entries with backslashes and may be in the ANSI code
// page; each M3U line is read as UTF-8 when it is valid UTF-8 and as Windows-1252 otherwise, and
// the backslashes of relative local entries become '/'.
#include "playback/playlist_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <memory>

#include "app/text_utils.h"
#include "platform/ini/ini.h"
#include "playback/media_open.h"
#include "playback/path_text.h"

namespace {

constexpr const wchar_t* kAudioExtensions[] = {
    L".mp3", L".wav", L".ogg", L".oga",  L".flac", L".m4a", L".m4b", L".wma", L".aac",
    L".opus", L".aiff", L".ape", L".wv", L".mid",  L".midi", L".dff", L".dsf",
};

// The playlist's folder with its final separator, empty when the path has none.
std::wstring BaseOf(const std::wstring& path) {
  const size_t cut = path.find_last_of(L"/\\");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void ResolveEntry(const std::wstring& base, std::wstring entry, ItemList& out) {
  if (IsUrl(entry)) {
    out.push_back(entry);
    return;
  }
  const bool driveLetter = entry.size() >= 3 && entry[1] == L':';
  if (driveLetter) {
    out.push_back(entry);
    return;
  }
  std::replace(entry.begin(), entry.end(), L'\\', L'/');
  const std::wstring resolved = entry[0] == L'/' ? entry : base + entry;
  if (IsDirectory(WideToUtf8(resolved))) {
    ScanFolder(resolved.back() == L'/' ? resolved.substr(0, resolved.size() - 1) : resolved, out, 0);
  } else {
    out.push_back(resolved);
  }
}

// Valid UTF-8 survives the round trip unchanged; anything invalid comes back as U+FFFD.
bool IsValidUtf8(const std::string& bytes) { return WideToUtf8(Utf8ToWide(bytes)) == bytes; }

// Windows-1252: Latin-1 but for 0x80..0x9F; the five unassigned bytes have no character.
bool Windows1252ToWide(const std::string& bytes, std::wstring& out) {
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

bool DecodeLine(const std::string& line, std::wstring& out) {
  if (IsValidUtf8(line)) {
    out = Utf8ToWide(line);
    return true;
  }
  return Windows1252ToWide(line, out);
}

std::string Trim(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const size_t last = line.find_last_not_of(" \t\r\n");
  return line.substr(first, last - first + 1);
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

struct FolderEntry {
  std::string name;
  bool directory;
};

// The entries of a folder in name order (case-insensitive first, then exact), without "." and
// "..", symbolic links left out. False when the folder can't be read.
bool ListEntries(const std::string& folder, std::vector<FolderEntry>& entries) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return false;
  while (dirent* e = readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (lstat((folder + "/" + name).c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    entries.push_back({name, S_ISDIR(st.st_mode)});
  }
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
    const std::wstring la = LowerText(Utf8ToWide(a.name)), lb = LowerText(Utf8ToWide(b.name));
    return la != lb ? la < lb : a.name < b.name;
  });
  return true;
}

}  // namespace

bool IsPlaylistFile(const std::wstring& path) {
  const std::wstring ext = LowerExtension(path);
  return ext == L".m3u" || ext == L".m3u8" || ext == L".pls";
}

bool IsAudioExtension(const std::wstring& extension) {
  const std::wstring ext = LowerText(extension);
  for (const wchar_t* audio : kAudioExtensions) {
    if (ext == audio) return true;
  }
  return false;
}

ItemList ReadPlaylistFile(const std::wstring& path) {
  const std::wstring ext = LowerExtension(path);
  if (ext.empty()) return {};
  return ext == L".pls" ? ReadPls(path) : ReadM3u(path);
}

ItemList ReadM3u(const std::wstring& path) {
  ItemList out;
  const std::wstring base = BaseOf(path);
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(WideToUtf8(path).c_str(), "rb"), std::fclose);
  if (!file) return out;
  unsigned char bom[3] = {0, 0, 0};
  if (std::fread(bom, 1, 3, file.get()) != 3 || bom[0] != 0xEF || bom[1] != 0xBB || bom[2] != 0xBF) {
    std::rewind(file.get());
  }
  // Lines are read in pieces of at most 4095 bytes, as a fixed line buffer would.
  char buffer[4096];
  while (out.size() < kMaxScanItems && std::fgets(buffer, sizeof buffer, file.get())) {
    const std::string line = Trim(buffer);
    if (line.empty() || line[0] == '#') continue;
    std::wstring entry;
    if (DecodeLine(line, entry) && !entry.empty()) ResolveEntry(base, entry, out);
  }
  return out;
}

ItemList ReadPls(const std::wstring& path) {
  ItemList out;
  const std::wstring base = BaseOf(path);
  IniFile ini;
  ini.Load(WideToUtf8(path));
  for (int n = 1; n <= kMaxPlsEntries; ++n) {
    const std::string value =
        ini.GetString("playlist", "File" + std::to_string(n), "", 4096);
    if (value.empty()) break;
    std::wstring entry;
    if (DecodeLine(value, entry) && !entry.empty()) ResolveEntry(base, entry, out);
  }
  return out;
}

void ScanFolder(const std::wstring& folder, ItemList& out, int depth) {
  if (depth > kMaxScanDepth) return;
  const std::string narrow = WideToUtf8(folder);
  std::vector<FolderEntry> entries;
  if (!ListEntries(narrow, entries)) return;
  for (const FolderEntry& e : entries) {
    if (out.size() >= kMaxScanItems) return;
    const std::wstring full = folder + L"/" + Utf8ToWide(e.name);
    if (e.directory) {
      ScanFolder(full, out, depth + 1);
    } else if (IsAudioExtension(LowerExtension(Utf8ToWide(e.name)))) {
      out.push_back(full);
    }
  }
}

int ListFolderOf(const std::wstring& path, ItemList& out) {
  out.clear();
  const size_t cut = path.find_last_of(L"/\\");
  if (cut == std::wstring::npos) {
    out.push_back(path);
    return 0;
  }
  const std::wstring folder = path.substr(0, cut + 1);
  const std::wstring name = path.substr(cut + 1);
  std::vector<FolderEntry> entries;
  if (!ListEntries(WideToUtf8(folder), entries)) {
    out.push_back(path);
    return 0;
  }
  int index = 0;
  for (const FolderEntry& e : entries) {
    if (out.size() >= kMaxScanItems) break;
    const std::wstring entryName = Utf8ToWide(e.name);
    if (e.directory || !IsAudioExtension(LowerExtension(entryName))) continue;
    if (entryName == name) index = static_cast<int>(out.size());
    out.push_back(folder + entryName);
  }
  return index;
}
