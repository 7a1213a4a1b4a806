#pragma once
// Planning of episode downloads, for the Podcasts dialog's Download and Download All: the folder
// (the downloads folder, with a folder per feed when downloads are organised by feed), a file name
// made from each episode's title and the extension of its enclosure, the episodes already
// downloaded skipped, names kept unique within one request by numbering them, and the one line
// spoken about it. The jobs go to the download manager the shell owns.
//
// "Already downloaded" is decided by the enclosure URL that the download recorded on its file
// (kOriginUrlAttribute): a file of the same name whose record names another URL belongs to
// another episode with the same title, and the episode gets the next numbered name instead. A
// file with no record (made by hand, or on a file system without extended attributes) counts as
// the episode's own. A name whose download is running (its NAME.part exists) is never given out.
//
// Names are UTF-8 bytes of the file system (a title that is not UTF-8 keeps its bytes). UI
// thread: planning looks at the files of the folder, it writes nothing.
#include <string>
#include <string_view>
#include <vector>

#include "online/download_manager.h"
#include "online/podcast_formats.h"

namespace tb::online {

// The longest name a Linux file system takes, less the ".part" of the download in progress.
inline constexpr size_t kMaxEpisodeNameBytes = 255 - 5;

// `name` usable as one file or folder name: '/', '\\', ':', '*', '?', '"', '<', '>', '|', NUL and
// every control character become '_'; leading full stops (a hidden file) and trailing spaces
// and full stops go; at most `maxBytes` bytes, a UTF-8 sequence never split. Empty when nothing
// is left ("." and ".." give nothing).
std::string SanitizeFileName(std::string_view name, size_t maxBytes = kMaxEpisodeNameBytes);

// The extension of the URL's file with its dot (".m4a"), the query and fragment left out; ".mp3"
// when the file has none, or when it is not a plain one (1 to 10 ASCII letters and digits).
std::string EpisodeFileExtension(std::string_view url);

// Where a feed's episodes go. `downloadsFolder` empty gives an empty folder (none is set).
struct EpisodeDownloadTarget {
  std::string downloadsFolder;  // file-system bytes
  bool organizeByFeed = false;
  std::string feedName;  // the podcast the episodes come from; empty when unknown
};
// The target of the settings' downloads folder and organising (DownloadsPath, OrganizeByFeed).
EpisodeDownloadTarget DownloadTargetFromSettings(std::string_view feedName);
// The folder the target's files go to, ending in '/'; empty when no downloads folder is set.
std::string EpisodeFolder(const EpisodeDownloadTarget& target);

struct DownloadPlan {
  std::vector<EpisodeJob> jobs;
  int skipped = 0;  // episodes whose file is there already
};
// The jobs for `episodes` in order, into `folder` (as EpisodeFolder gives it).
DownloadPlan PlanEpisodeDownloads(const std::string& folder,
                                  const std::vector<const PodcastEpisode*>& episodes);

// The Download button: the episodes at `selectedRows` of `episodes` (rows outside it ignored),
// planned and handed to `manager`. Returns the text to speak (translated).
std::wstring DownloadSelectedEpisodes(DownloadManager& manager, const EpisodeDownloadTarget& target,
                                      const std::vector<PodcastEpisode>& episodes,
                                      std::vector<int> selectedRows);
// The Download All button: every episode of `episodes`.
std::wstring DownloadAllEpisodes(DownloadManager& manager, const EpisodeDownloadTarget& target,
                                 const std::vector<PodcastEpisode>& episodes);

}  // namespace tb::online
