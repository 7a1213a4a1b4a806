// File associations through a desktop entry and mimeapps.list (freedesktop.org's desktop-entry
// and MIME-applications rules). The MIME types are fixed here rather than asked of the database
// at run time, so what a registration writes does not depend on the machine it runs on.
#include "app/file_associations.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/log.h"
#include "app/settings.h"
#include "app/task_runner.h"
#include "app/text_utils.h"
#include "platform/files/file_writer.h"
#include "platform/ini/ini.h"
#include "resources/app_icon.h"

namespace {

// Each extension's types: the database's for the name (and for contents it sniffs), then the
// names `file` gives such files, which xdg-open's fallback asks for on a desktop without its own
// opener (audio/x-m4a, video/x-ms-asf, audio/x-hx-aac-adts...). Names that say nothing of the
// format (text/plain for playlists, application/octet-stream, application/x-riff) are never
// claimed: the player would take over every such file.
constexpr FileTypeEntry kFileTypes[] = {
    // audio
    {".mp3", {"audio/mpeg"}},
    {".mp2", {"audio/mp2", "audio/mpeg"}},
    {".mp1", {}},
    {".wav", {"audio/x-wav"}},
    {".ogg", {"audio/ogg", "audio/x-vorbis+ogg", "audio/x-flac+ogg", "audio/x-speex+ogg",
              "video/ogg", "video/x-theora+ogg"}},
    {".oga", {"audio/ogg", "audio/x-vorbis+ogg", "audio/x-flac+ogg", "audio/x-speex+ogg",
              "audio/x-opus+ogg"}},
    {".aiff", {"audio/x-aiff"}},
    {".aif", {"audio/x-aiff"}},
    {".flac", {"audio/flac"}},
    {".aac", {"audio/aac", "audio/x-hx-aac-adts", "audio/x-hx-aac-adif"}},
    {".m4a", {"audio/mp4", "audio/x-m4a", "video/mp4"}},
    {".m4b", {"audio/x-m4b", "audio/x-m4a", "video/mp4"}},
    {".m4r", {"audio/x-m4r", "audio/x-m4a", "video/mp4"}},
    {".mp4", {"video/mp4", "audio/x-m4a"}},
    {".wma", {"audio/x-ms-wma", "video/x-ms-asf"}},
    {".wmv", {"video/x-ms-wmv", "video/x-ms-asf"}},
    {".opus", {"audio/ogg", "audio/x-opus+ogg"}},
    {".wv", {"audio/x-wavpack"}},
    {".ape", {"audio/x-ape"}},
    {".alac", {"audio/mp4", "audio/x-m4a"}},
    // MIDI and tracker
    {".mid", {"audio/midi"}},
    {".midi", {"audio/midi"}},
    {".rmi", {"audio/mid"}},
    {".kar", {"audio/midi"}},
    {".dff", {"audio/x-dff"}},
    {".dsf", {"audio/x-dsf"}},
    {".cda", {}},
    {".mod", {"audio/x-mod"}},
    {".s3m", {"audio/x-s3m"}},
    {".xm", {"audio/x-xm", "audio/x-mod"}},
    {".it", {"audio/x-it", "audio/x-mod"}},
    {".mtm", {"audio/x-mod"}},
    {".umx", {}},
    // playlists
    {".m3u", {"audio/x-mpegurl", "application/vnd.apple.mpegurl"}},
    {".m3u8", {"audio/x-mpegurl", "application/vnd.apple.mpegurl"}},
    {".pls", {"audio/x-scpls"}},
    // video
    {".mkv", {"video/x-matroska"}},
    {".avi", {"video/x-msvideo"}},
    {".mov", {"video/quicktime"}},
    {".webm", {"video/webm"}},
    {".flv", {"video/x-flv"}},
    {".ts", {"video/mp2t"}},
    {".m2ts", {"video/mp2t"}},
    {".vob", {"video/mpeg"}},
    {".ogv", {"video/ogg", "video/x-theora+ogg"}},
    {".3gp", {"video/3gpp"}},
    {".mpg", {"video/mpeg"}},
    {".mpeg", {"video/mpeg"}},
    {".m4v", {"video/mp4"}},
};

constexpr char kIconName[] = "tallowbrook";
constexpr char kDefaultGroup[] = "[Default Applications]";
// The characters that make an Exec argument need quotes.
constexpr char kReservedInExec[] = " \t\n\"'\\><~|&;$*?#()`";
constexpr size_t kMaxListBytes = 8u << 20;  // far beyond any real mimeapps.list

std::vector<std::string> MimeTypesOf(const FileTypeEntry& entry) {
  std::vector<std::string> types;
  for (const char* type : entry.mimeTypes) {
    if (type) types.emplace_back(type);
  }
  return types;
}

const FileTypeEntry* FindFileType(std::string_view extension) {
  for (const FileTypeEntry& entry : kFileTypes) {
    if (extension == entry.extension) return &entry;
  }
  return nullptr;
}

bool IsValidUtf8(std::string_view bytes) {
  const std::wstring wide = PathToWide(bytes);
  return std::none_of(wide.begin(), wide.end(),
                      [](wchar_t c) { return c >= 0xDC80 && c <= 0xDCFF; });
}

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

// The key file's escape of a string value: only '\' can occur here.
std::string KeyFileString(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// --- mimeapps.list as lines ---

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Each line with its own end ("\n", "\r\n" or none for a last unended line).
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    lines.emplace_back(text.substr(start, next - start));
    start = next;
  }
  return lines;
}

std::string_view Body(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::string_view LineEnd(std::string_view line) { return line.substr(Body(line).size()); }

bool IsGroupHeader(std::string_view line) {
  const std::string_view body = Trim(Body(line));
  return body.size() >= 2 && body.front() == '[' && body.back() == ']';
}

struct KeyValue {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyValue> KeyValueOf(std::string_view line) {
  const std::string_view body = Body(line);
  if (Trim(body).empty() || Trim(body).front() == '#') return std::nullopt;
  const size_t equals = body.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return KeyValue{Trim(body.substr(0, equals)), Trim(body.substr(equals + 1))};
}

std::string_view FirstEntry(std::string_view value) {
  return Trim(value.substr(0, value.find(';')));
}

// The lines [begin, end) of the [Default Applications] group after its header; begin == end ==
// lines.size() when there is none.
std::pair<size_t, size_t> DefaultGroup(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (Trim(Body(lines[i])) != kDefaultGroup) continue;
    size_t end = i + 1;
    while (end < lines.size() && !IsGroupHeader(lines[end])) ++end;
    return {i + 1, end};
  }
  return {lines.size(), lines.size()};
}

// A group left without keys at the end of the file gives the same range as no group at all.
bool HasDefaultGroup(const std::vector<std::string>& lines) {
  return std::ranges::any_of(
      lines, [](const std::string& line) { return Trim(Body(line)) == kDefaultGroup; });
}

std::optional<size_t> FindKey(const std::vector<std::string>& lines, std::pair<size_t, size_t> group,
                              std::string_view key) {
  for (size_t i = group.first; i < group.second; ++i) {
    const auto pair = KeyValueOf(lines[i]);
    if (pair && pair->key == key) return i;
  }
  return std::nullopt;
}

// The entries of a value, in order, without blanks around them.
std::vector<std::string_view> Entries(std::string_view value) {
  std::vector<std::string_view> entries;
  size_t start = 0;
  while (start < value.size()) {
    const size_t end = std::min(value.find(';', start), value.size());
    const std::string_view entry = Trim(value.substr(start, end - start));
    if (!entry.empty()) entries.push_back(entry);
    start = end + 1;
  }
  return entries;
}

// The value with `desktopId` first and the others after it as they were (a later copy of the id
// dropped).
std::string ValueLedBy(std::string_view value, std::string_view desktopId) {
  const std::vector<std::string_view> entries = Entries(value);
  if (std::find(entries.begin(), entries.end(), desktopId) == entries.end()) {
    return std::string(desktopId) + ";" + std::string(value);
  }
  std::string led = std::string(desktopId) + ";";
  for (std::string_view entry : entries) {
    if (entry != desktopId) led += std::string(entry) + ";";
  }
  return led;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

std::vector<std::string> Unique(std::span<const std::string> types) {
  std::vector<std::string> unique;
  for (const std::string& type : types) {
    if (std::find(unique.begin(), unique.end(), type) == unique.end()) unique.push_back(type);
  }
  return unique;
}

// --- the files ---

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file's bytes; an empty text for a file that does not exist; nothing when it exists but
// cannot be read whole (so it is never overwritten from a part of it).
std::optional<std::string> ReadListFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::string();
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxListBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || text.size() > kMaxListBytes) return std::nullopt;
  return text;
}

bool SaveInFolder(const std::string& path, std::string_view content) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  if (tb::files::SaveWholeFile(path, content, 0644)) return true;
  LogPrintf("ASSOC", "Cannot write %s", path.c_str());
  return false;
}

std::optional<std::string> ReadMimeapps(const AssociationFiles& files) {
  std::optional<std::string> list = ReadListFile(files.mimeappsList);
  if (!list) LogPrintf("ASSOC", "Cannot read %s", files.mimeappsList.c_str());
  return list;
}

bool UsablePaths(const AssociationFiles& files) {
  if (!files.desktopEntry.empty() && !files.mimeappsList.empty() && !files.program.empty() &&
      !files.icon.empty()) {
    return true;
  }
  LogWrite("ASSOC", "No folder for the file associations (neither XDG variables nor HOME)");
  return false;
}

// The window's own icon as PNG, the format every icon theme reads; nothing when it cannot be made.
std::optional<std::string> IconPng() {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_xpm_data(const_cast<const char**>(kAppIconXpm));
  if (!pixbuf) return std::nullopt;
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const bool made = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!made) {
    LogPrintf("ASSOC", "Cannot make the icon: %s", error ? error->message : "");
    g_clear_error(&error);
    return std::nullopt;
  }
  std::string png(buffer, size);
  g_free(buffer);
  return png;
}

void WriteIcon(const std::string& path) {
  const std::optional<std::string> png = IconPng();
  if (png && ReadListFile(path) != png) SaveInFolder(path, *png);
}

bool RegisteredIn(const AssociationFiles& files, std::string_view list,
                  const FileTypeEntry& entry) {
  const std::vector<std::string> types = MimeTypesOf(entry);
  if (types.empty() || !IsRegularFile(files.desktopEntry)) return false;
  return std::all_of(types.begin(), types.end(), [&](const std::string& type) {
    return DefaultHandlerOf(list, type) == kDesktopId;
  });
}

}  // namespace

std::span<const FileTypeEntry> FileTypeTable() { return kFileTypes; }

AssociationFiles CurrentUserAssociationFiles() {
  const std::wstring data = GetXdgFolder(XdgFolder::kData);
  const std::wstring config = GetXdgFolder(XdgFolder::kConfig);
  AssociationFiles files;
  if (!data.empty()) {
    files.desktopEntry = WideToPath(data) + "/applications/" + kDesktopId;
    files.icon = WideToPath(data) + "/icons/hicolor/32x32/apps/" + kIconName + ".png";
  }
  if (!config.empty()) files.mimeappsList = WideToPath(config) + "/mimeapps.list";
  files.program = GetExePath();
  return files;
}

std::optional<std::string> DesktopExecValue(std::string_view program) {
  if (program.empty() || !IsValidUtf8(program) || HasControlCharacter(program)) {
    return std::nullopt;
  }
  // A plain path stays unquoted: xdg-mime takes the program as the value's first word, quotes
  // and all.
  const bool quoted = program.find_first_of(kReservedInExec) != std::string_view::npos;
  std::string argument = quoted ? "\"" : "";
  for (char c : program) {
    if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) argument += '\\';
    if (c == '%') argument += '%';
    argument += c;
  }
  if (quoted) argument += '"';
  // GLib looks the program up before it undoes the doubled '%', and finds no such file; through
  // env the path is an argument, which it expands first.
  const char* launcher = program.find('%') != std::string_view::npos ? "env " : "";
  return launcher + KeyFileString(argument) + " %F";
}

std::optional<std::string> DesktopEntryText(std::string_view program) {
  const std::optional<std::string> exec = DesktopExecValue(program);
  if (!exec) return std::nullopt;
  std::string types;
  std::set<std::string> listed;
  for (const FileTypeEntry& entry : kFileTypes) {
    for (const std::string& type : MimeTypesOf(entry)) {
      if (listed.insert(type).second) types += type + ";";
    }
  }
  // TryExec hides the entry from the desktop once the program is gone from that path, until the
  // next start from its new place writes it anew.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tallowbrook\n"
         "Exec=" + *exec + "\n"
         "TryExec=" + KeyFileString(program) + "\n"
         "Icon=" + kIconName + "\n"
         "Terminal=false\n"
         "Categories=AudioVideo;Audio;Video;Player;\n"
         "MimeType=" + types + "\n";
}

std::string SetDefaultHandler(std::string_view list, std::span<const std::string> mimeTypes,
                              std::string_view desktopId) {
  std::vector<std::string> lines = SplitLines(list);
  if (!lines.empty() && LineEnd(lines.back()).empty()) lines.back() += "\n";
  std::pair<size_t, size_t> group = DefaultGroup(lines);
  if (!HasDefaultGroup(lines)) {
    lines.push_back(std::string(kDefaultGroup) + "\n");
    group = {lines.size(), lines.size()};
  }
  std::vector<std::string> added;
  for (const std::string& type : Unique(mimeTypes)) {
    const std::optional<size_t> at = FindKey(lines, group, type);
    if (!at) {
      added.push_back(type + "=" + std::string(desktopId) + ";\n");
      continue;
    }
    const KeyValue pair = *KeyValueOf(lines[*at]);
    if (FirstEntry(pair.value) == desktopId) continue;
    lines[*at] = type + "=" + ValueLedBy(pair.value, desktopId) + std::string(LineEnd(lines[*at]));
  }
  // New keys go after the group's last line that is not blank.
  size_t insertAt = group.second;
  while (insertAt > group.first && Trim(Body(lines[insertAt - 1])).empty()) --insertAt;
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), added.begin(), added.end());
  return Join(lines);
}

std::string RemoveDefaultHandler(std::string_view list, std::span<const std::string> mimeTypes,
                                 std::string_view desktopId) {
  std::vector<std::string> lines = SplitLines(list);
  const std::pair<size_t, size_t> group = DefaultGroup(lines);
  std::vector<std::string> kept(lines.begin(), lines.begin() + group.first);
  for (size_t i = group.first; i < group.second; ++i) {
    const auto pair = KeyValueOf(lines[i]);
    const bool ours = pair && FirstEntry(pair->value) == desktopId &&
                      std::find(mimeTypes.begin(), mimeTypes.end(), pair->key) != mimeTypes.end();
    if (!ours) {
      kept.push_back(lines[i]);
      continue;
    }
    std::string_view rest = Trim(pair->value.substr(desktopId.size()));
    if (!rest.empty() && rest.front() == ';') rest = Trim(rest.substr(1));
    if (!rest.empty()) {
      kept.push_back(std::string(pair->key) + "=" + std::string(rest) +
                     std::string(LineEnd(lines[i])));
    }
  }
  kept.insert(kept.end(), lines.begin() + static_cast<std::ptrdiff_t>(group.second), lines.end());
  return Join(kept);
}

std::string DefaultHandlerOf(std::string_view list, std::string_view mimeType) {
  const std::vector<std::string> lines = SplitLines(list);
  const std::optional<size_t> at = FindKey(lines, DefaultGroup(lines), mimeType);
  return at ? std::string(FirstEntry(KeyValueOf(lines[*at])->value)) : std::string();
}

bool IsExtensionRegistered(const AssociationFiles& files, std::string_view extension) {
  const FileTypeEntry* entry = FindFileType(extension);
  if (!entry || files.mimeappsList.empty()) return false;
  const std::optional<std::string> list = ReadListFile(files.mimeappsList);
  return list && RegisteredIn(files, *list, *entry);
}

bool IsExtensionRegistered(std::string_view extension) {
  return IsExtensionRegistered(CurrentUserAssociationFiles(), extension);
}

bool RegisterAllFileTypes(const AssociationFiles& files) {
  if (!UsablePaths(files)) return false;
  const std::optional<std::string> entry = DesktopEntryText(files.program);
  if (!entry) {
    LogPrintf("ASSOC", "No desktop entry can name the program's path %s", files.program.c_str());
    return false;
  }
  const std::optional<std::string> list = ReadMimeapps(files);
  if (!list) return false;
  const std::optional<std::string> current = ReadListFile(files.desktopEntry);
  if (current != entry && !SaveInFolder(files.desktopEntry, *entry)) return false;
  WriteIcon(files.icon);
  std::vector<std::string> types;
  for (const FileTypeEntry& type : kFileTypes) {
    if (RegisteredIn(files, *list, type)) continue;
    for (std::string& mimeType : MimeTypesOf(type)) types.push_back(std::move(mimeType));
  }
  if (types.empty()) return true;
  return SaveInFolder(files.mimeappsList, SetDefaultHandler(*list, types, kDesktopId));
}

bool RegisterAllFileTypes() { return RegisterAllFileTypes(CurrentUserAssociationFiles()); }

bool UnregisterAllFileTypes(const AssociationFiles& files) {
  if (files.mimeappsList.empty()) return UsablePaths(files);
  const std::optional<std::string> list = ReadMimeapps(files);
  if (!list) return false;
  std::vector<std::string> types;
  for (const FileTypeEntry& type : kFileTypes) {
    for (std::string& mimeType : MimeTypesOf(type)) types.push_back(std::move(mimeType));
  }
  const std::string kept = RemoveDefaultHandler(*list, Unique(types), kDesktopId);
  return kept == *list || SaveInFolder(files.mimeappsList, kept);
}

bool UnregisterAllFileTypes() { return UnregisterAllFileTypes(CurrentUserAssociationFiles()); }

void ChangeFileTypesInBackground(bool registered, std::function<void(bool held)> done) {
  static const TaskLane* lane = new TaskLane;
  RunTaskIn(
      *lane, TaskToken(),
      [registered](TaskStop) {
        return registered ? RegisterAllFileTypes() : UnregisterAllFileTypes();
      },
      [done = std::move(done)](bool held) {
        if (done) done(held);
      });
}
