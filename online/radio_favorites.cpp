/*
 * Reads station lists from PLS or M3U files as favourites and writes favourites out as M3U.
 * ReadFavoritesFile reads a size-bounded copy of the file and picks its parser by the path's
 * extension. Each parser hands URL and title pairs to AppendStation, which keeps only web URLs and
 * cleans the name. Export runs every favourite through FavoriteUrl and FavoriteName again, so
 * names and URLs are cleaned both on the way in and on the way out.
 */
#include "online/radio_favorites.h"

#include <cctype>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <utility>

#include "app/text_utils.h"
#include "library/store/stored_order.h"
#include "online/directory_request.h"
#include "platform/files/file_writer.h"
#include "platform/ini/ini.h"
#include "platform/text/outside_text.h"
#include "playback/tag_text.h"

namespace tb::online {
namespace {

// 16 MiB; a longer file is cut at this size rather than refused, so its last entry may be partial.
constexpr size_t kMaxFileBytes = size_t(16) << 20;  // far beyond any list of stations
constexpr size_t kMaxFavoriteNameChars = 511;

// Only `text` is lower-cased, so `prefix` must be written in lower case: "#EXTINF:" matches the
// prefix "#extinf:".
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::string Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last + 1 - first));
}

// Fails only when the file cannot be opened; an empty file succeeds with no bytes and so yields no
// stations.
bool ReadBounded(const std::wstring& path, std::string* bytes) {
  std::ifstream in(FsPath(path), std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (bytes->size() > kMaxFileBytes) bytes->resize(kMaxFileBytes);
  return true;
}

// A title that cleans to empty, or none at all, leaves the URL itself as the station's name.
void AppendStation(std::vector<RadioFavorite>& out, const std::string& url,
                   const std::string& title) {
  if (!IsWebUrl(url)) return;
  RadioFavorite favorite;
  favorite.url = Utf8ToWide(url);
  favorite.name = Utf8ToWide(text::CleanOutsideText(Utf8OrLatin1(title), kMaxFavoriteNameChars));
  if (favorite.name.empty()) favorite.name = favorite.url;
  out.push_back(std::move(favorite));
}

std::vector<RadioFavorite> PlsStations(const std::string& bytes) {
  std::vector<RadioFavorite> out;
  IniFile ini;
  ini.Parse(bytes);
  // Entries are read as File1, File2 and so on; the first missing or empty FileN ends the list, so
  // a numbering gap hides the entries after it, and at most 1000 are read.
  for (int n = 1; n <= 1000; ++n) {
    const std::string url = ini.GetString("playlist", "File" + std::to_string(n), "");
    if (url.empty()) break;
    AppendStation(out, url, ini.GetString("playlist", "Title" + std::to_string(n), ""));
  }
  return out;
}

std::vector<RadioFavorite> M3uStations(std::string_view bytes) {
  // A leading UTF-8 byte order mark is skipped so that it cannot end up in the first line.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::vector<RadioFavorite> out;
  std::string pending;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    const std::string line = Trim(bytes.substr(0, end));
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (line.empty()) continue;
    if (StartsWithNoCase(line, "#extinf:")) {
      const size_t comma = line.find(',');
      // The title is the text after the first comma: "#EXTINF:-1,Jazz" names the next URL line
      // "Jazz".
      if (comma != std::string::npos) pending = Trim(std::string_view(line).substr(comma + 1));
    } else if (line[0] == '#') {
      continue;
    } else if (StartsWithNoCase(line, "http://") || StartsWithNoCase(line, "https://")) {
      AppendStation(out, line, pending);
      pending.clear();
    } else {
      // A line that is not a web URL drops the pending title, so the title cannot attach to a
      // later station.
      pending.clear();
    }
  }
  return out;
}

bool IsPlsPath(const std::wstring& path) {
  const size_t dot = path.rfind(L'.');
  const size_t slash = path.rfind(L'/');
  // A dot before the last slash belongs to a directory name, so such a path is read as M3U.
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return false;
  std::wstring ext = path.substr(dot);
  for (wchar_t& c : ext) c = static_cast<wchar_t>(std::towlower(c));
  return ext == L".pls";
}

}  // namespace

std::vector<RadioFavorite> ReadFavoritesFile(const std::wstring& path) {
  std::string bytes;
  if (!ReadBounded(path, &bytes)) return {};
  return IsPlsPath(path) ? PlsStations(bytes) : M3uStations(bytes);
}

int ImportFavorites(const std::wstring& path) {
  const std::vector<RadioFavorite> stations = ReadFavoritesFile(path);
  if (stations.empty()) return 0;
  return AddRadioFavorites(stations);
}

std::wstring FavoriteName(std::wstring_view name) {
  return Utf8ToWide(text::CleanOutsideText(WideToUtf8(name), kMaxFavoriteNameChars));
}

std::wstring FavoriteUrl(std::wstring_view url) {
  std::wstring out;
  out.reserve(url.size());
  for (const wchar_t c : url) {
    if (c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0)) out += c;
  }
  const size_t first = out.find_first_not_of(L' ');
  if (first == std::wstring::npos) return {};
  return out.substr(first, out.find_last_not_of(L' ') + 1 - first);
}

// `written` counts only the entries emitted; favourites whose URL cleans to empty are skipped.
std::string FavoritesM3uText(const std::vector<RadioFavorite>& favorites, int* written) {
  std::string text = "\xEF\xBB\xBF#EXTM3U\r\n";
  int count = 0;
  for (const RadioFavorite& favorite : favorites) {
    const std::string url = WideToUtf8(FavoriteUrl(favorite.url));
    if (url.empty()) continue;
    text += "#EXTINF:-1," + WideToUtf8(FavoriteName(favorite.name)) + "\r\n" + url + "\r\n";
    ++count;
  }
  if (written) *written = count;
  return text;
}

bool ExportFavorites(const std::wstring& path, const std::vector<RadioFavorite>& favorites,
                     int* written) {
  return files::SaveWholeFile(WideToPath(path), FavoritesM3uText(favorites, written), 0666);
}

bool MoveFavorite(std::vector<RadioFavorite>& favorites, int from, int to) {
  return SwapInStoredOrder(favorites, from, to, SaveRadioFavoriteOrder);
}

}  // namespace tb::online
