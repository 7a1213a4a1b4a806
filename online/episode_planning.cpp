/*
 * Turns the episodes chosen in the Podcasts dialog into download jobs. Titles pass through
 * SanitizeFileName and NumberedName, StateOf checks each candidate path against the folder's files
 * and the enclosure URL recorded on them, and PlanEpisodeDownloads tries numbers 1 to
 * kMaxNameNumber per episode; the two button functions check the request, plan it, hand the jobs
 * to the manager and return the translated line to speak.
 */
#include "online/episode_planning.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include <wx/string.h>

#include "app/settings.h"
#include "app/text_utils.h"
#include "app/translation.h"

namespace tb::online {
namespace {

// Numbered names tried for one title before the episode is given up as skipped.
constexpr int kMaxNameNumber = 1000;

bool IsReserved(unsigned char c) {
  return c < 0x20 || c == 0x7F || std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) !=
                                      std::string_view::npos;
}

// A C1 control character in its UTF-8 form (U+0080..U+009F).
bool IsC1At(std::string_view s, size_t i) {
  // Needs both bytes in range: a lone 0xC2 at the very end is not taken as C1 and stays as it is.
  return i + 1 < s.size() && static_cast<unsigned char>(s[i]) == 0xC2 &&
         static_cast<unsigned char>(s[i + 1]) >= 0x80 && static_cast<unsigned char>(s[i + 1]) <= 0x9F;
}

// The length of the longest prefix of `s` of at most `maxBytes` that ends between two characters:
// a valid UTF-8 sequence is never split; a byte that is not UTF-8 is a character of its own.
size_t WholeCharsPrefix(std::string_view s, size_t maxBytes) {
  if (s.size() <= maxBytes) return s.size();
  // Walks back over at most three continuation bytes to the lead of the sequence the cut falls in.
  // For "a" then "é" (bytes 61 C3 A9) and maxBytes 2: cut goes from 2 to 1, lead C3 needs 2 bytes,
  // 1 + 2 > 2, so 1 is returned and only "a" stays.
  size_t cut = maxBytes;
  size_t back = 0;
  while (cut > 0 && back < 3 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut, ++back;
  const auto lead = static_cast<unsigned char>(s[cut]);
  const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // Stray continuation bytes, or a lead whose sequence would end within the bound, are kept.
  if ((lead & 0xC0) == 0x80 || cut + length <= maxBytes) return maxBytes;
  return cut;
}

void TrimEnd(std::string& name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
}

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string NumberedName(const std::string& base, int number, const std::string& extension) {
  // Number 1 adds no suffix: base "News" with ".mp3" gives "News.mp3", number 2 gives "News
  // (2).mp3". The base is cut so the whole name fits kMaxEpisodeNameBytes, and a base left empty
  // by the cut and trim becomes "episode".
  std::string suffix = number > 1 ? " (" + std::to_string(number) + ")" : "";
  suffix += extension;
  std::string name = base.substr(0, WholeCharsPrefix(base, kMaxEpisodeNameBytes - suffix.size()));
  TrimEnd(name);
  if (name.empty()) name = "episode";
  return name + suffix;
}

enum class NameState { Free, ThisEpisode, Taken };

// Whether `path` is free for the episode of `url`, holds it already, or belongs to another.
NameState StateOf(const std::string& path, const std::string& url) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    // An error other than "no such file" cannot show the name is free, so it counts as taken.
    if (errno != ENOENT) return NameState::Taken;
    const std::string part = path + kPartSuffix;
    // A .part without its final file is a download running or left over, so the name is not handed
    // out again.
    return ::lstat(part.c_str(), &st) == 0 ? NameState::Taken : NameState::Free;
  }
  // lstat does not follow links: a folder, a link or any other non-regular entry never counts as
  // the episode's file.
  if (!S_ISREG(st.st_mode)) return NameState::Taken;
  const ssize_t size = ::getxattr(path.c_str(), kOriginUrlAttribute, nullptr, 0);
  if (size < 0) return NameState::ThisEpisode;  // no record: taken as the episode's own
  std::string origin(static_cast<size_t>(size), '\0');
  const ssize_t got = ::getxattr(path.c_str(), kOriginUrlAttribute, origin.data(), origin.size());
  // The attribute can change between the size query and the read; a failed read is treated like no
  // record.
  if (got < 0) return NameState::ThisEpisode;
  origin.resize(static_cast<size_t>(got));
  // An exact byte comparison: the same enclosure with another query string counts as a different
  // episode.
  return origin == url ? NameState::ThisEpisode : NameState::Taken;
}

std::wstring Formatted(const char* key, int a) {
  return wxString::Format(wxString(Tr(key)), a).ToStdWstring();
}

std::wstring Formatted(const char* key, int a, int b) {
  return wxString::Format(wxString(Tr(key)), a, b).ToStdWstring();
}

std::wstring DownloadingText(const DownloadPlan& plan) {
  const int jobs = static_cast<int>(plan.jobs.size());
  return plan.skipped == 0 ? Formatted("Downloading %d episodes", jobs)
                           : Formatted("Downloading %d episodes, %d skipped", jobs, plan.skipped);
}

}  // namespace

std::string SanitizeFileName(std::string_view name, size_t maxBytes) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (IsC1At(name, i)) {
      out += '_';
      ++i;
    } else {
      out += IsReserved(static_cast<unsigned char>(name[i])) ? '_' : name[i];
    }
  }
  out.erase(0, std::min(out.find_first_not_of('.'), out.size()));  // a leading dot hides it
  // Cut after the leading dots go and before trimming, so a cut ending in a space or full stop is
  // trimmed too; "." and ".." end up empty.
  out.resize(WholeCharsPrefix(out, maxBytes));
  TrimEnd(out);
  return out;
}

std::string EpisodeFileExtension(std::string_view url) {
  url = url.substr(0, std::min(url.find('?'), url.find('#')));
  const size_t dot = url.rfind('.');
  const size_t slash = url.rfind('/');
  if (dot == std::string_view::npos || slash == std::string_view::npos || dot < slash) return ".mp3";
  const std::string_view extension = url.substr(dot + 1);
  if (extension.empty() || extension.size() > 10 ||
      !std::all_of(extension.begin(), extension.end(), IsAsciiAlnum)) {
    return ".mp3";
  }
  return "." + std::string(extension);
}

EpisodeDownloadTarget DownloadTargetFromSettings(std::string_view feedName) {
  return {WideToPath(DownloadsPath), OrganizeByFeed, std::string(feedName)};
}

std::string EpisodeFolder(const EpisodeDownloadTarget& target) {
  if (target.downloadsFolder.empty()) return {};
  std::string folder = target.downloadsFolder;
  // back() is safe since an empty folder returned above. A feed name that sanitises to nothing
  // puts the files in the downloads folder itself.
  if (folder.back() != '/') folder += '/';
  const std::string feed = target.organizeByFeed ? SanitizeFileName(target.feedName) : "";
  if (!feed.empty()) folder += feed + '/';
  return folder;
}

DownloadPlan PlanEpisodeDownloads(const std::string& folder,
                                  const std::vector<const PodcastEpisode*>& episodes) {
  DownloadPlan plan;
  std::set<std::string> given;  // the names of this request
  for (const PodcastEpisode* episode : episodes) {
    std::string base = SanitizeFileName(episode->title);
    if (base.empty()) base = "episode";
    const std::string extension = EpisodeFileExtension(episode->enclosureUrl);
    bool planned = false;
    for (int number = 1; number <= kMaxNameNumber && !planned; ++number) {
      const std::string name = NumberedName(base, number, extension);
      // Files of this request do not exist yet while planning, so the set keeps two episodes
      // titled "News" from both getting "News.mp3": the second gets "News (2).mp3".
      if (given.count(name)) continue;
      const std::string path = folder + name;
      const NameState state = StateOf(path, episode->enclosureUrl);
      if (state == NameState::Taken) continue;
      // Only a free name makes a job; ThisEpisode also ends the search, counted as skipped below.
      if (state == NameState::Free) {
        given.insert(name);
        plan.jobs.push_back({episode->enclosureUrl, path});
      }
      planned = true;
      if (state == NameState::ThisEpisode) ++plan.skipped;
    }
    // Every one of the kMaxNameNumber names belonged to other files.
    if (!planned) ++plan.skipped;
  }
  return plan;
}

std::wstring DownloadSelectedEpisodes(DownloadManager& manager, const EpisodeDownloadTarget& target,
                                      const std::vector<PodcastEpisode>& episodes,
                                      std::vector<int> selectedRows) {
  if (selectedRows.empty()) return Tr("No episode selected");
  const std::string folder = EpisodeFolder(target);
  if (folder.empty()) return Tr("Please set a downloads folder in Options");
  std::sort(selectedRows.begin(), selectedRows.end());
  // A row selected twice is planned once.
  selectedRows.erase(std::unique(selectedRows.begin(), selectedRows.end()), selectedRows.end());
  std::vector<const PodcastEpisode*> taken;
  for (int row : selectedRows) {
    if (row >= 0 && static_cast<size_t>(row) < episodes.size()) taken.push_back(&episodes[row]);
  }
  const DownloadPlan plan = PlanEpisodeDownloads(folder, taken);
  if (plan.jobs.empty()) {
    // Each planned episode gives a job or a skip, so no jobs with nothing skipped means no
    // selected row was inside `episodes`.
    return Tr(plan.skipped == 0 ? "No episodes to download" : "All selected episodes already downloaded");
  }
  // Enqueue can still drop jobs already queued, running or on disk; the spoken count is the
  // plan's, not its return value.
  manager.Enqueue(plan.jobs);
  return plan.jobs.size() == 1 ? Tr("Downloading") : DownloadingText(plan);
}

std::wstring DownloadAllEpisodes(DownloadManager& manager, const EpisodeDownloadTarget& target,
                                 const std::vector<PodcastEpisode>& episodes) {
  if (episodes.empty()) return Tr("No episodes loaded");
  const std::string folder = EpisodeFolder(target);
  if (folder.empty()) return Tr("Please set a downloads folder in Options");
  std::vector<const PodcastEpisode*> taken;
  taken.reserve(episodes.size());
  for (const PodcastEpisode& episode : episodes) taken.push_back(&episode);
  const DownloadPlan plan = PlanEpisodeDownloads(folder, taken);
  if (plan.jobs.empty()) return Tr("No episodes to download");
  manager.Enqueue(plan.jobs);
  return DownloadingText(plan);
}

}  // namespace tb::online
