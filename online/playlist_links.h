#pragma once
// Station links that are small playlist files (PLS, M3U, ASX) on a web server, followed to the
// stream URLs they name. Only http and https entries are taken; titles are cleaned outside text.
// The resolvers fetch (and so block): call them on a worker thread. Texts are UTF-8.
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "online/directory_request.h"

namespace tb::online {

// A playable stream of a station, or an entry of a playlist: its URL and the label offered.
struct StreamChoice {
  std::string url;
  std::string label;
  // The label is the program's own ("Stream 2", "Shoutcast (Secure)"), English to be translated
  // when shown; else it is the playlist's title, shown as it stands.
  bool ownLabel = false;
  bool operator==(const StreamChoice&) const = default;
};

inline constexpr int kMaxPlaylistDownloads = 3;  // links followed in a chain
inline constexpr int kMaxPlsEntries = 20;        // File1 .. File20

// True when the path (the query cut off, compared without regard to case) ends in .m3u, .pls,
// .m3u8 or .asx, with something in front of the extension.
bool IsPlaylistUrl(std::string_view url);

// The first stream URL a playlist text names, or empty.
std::string FirstPlaylistUrl(std::string_view text);
// Every entry of a playlist text, in order, with its title ("Stream N" when it has none).
std::vector<StreamChoice> ParsePlaylistEntries(std::string_view text);

struct Resolved {
  std::string url;  // empty when nothing playable was found
  FetchError error = FetchError::None;  // why, when a download failed
};
// Follows a chain of playlist links for at most kMaxPlaylistDownloads downloads; gives the first
// URL that is no playlist link, or the link reached when the chain is longer.
Resolved ResolvePlaylistUrl(const std::string& url, const std::atomic<bool>* cancelled = nullptr);

struct ResolvedEntries {
  std::vector<StreamChoice> entries;  // each URL once, in order
  FetchError error = FetchError::None;
};
// The entries of the playlist at `url`. A playlist whose only entry is another playlist link is
// followed once more. Entries that are playlist links themselves stay, to be resolved with
// ResolveChoice once chosen, so a playlist of several playlists offers each of them.
ResolvedEntries ResolvePlaylistEntries(const std::string& url,
                                       const std::atomic<bool>* cancelled = nullptr);

// A chosen stream: a playlist link is resolved, any other URL is kept.
Resolved ResolveChoice(const std::string& url, const std::atomic<bool>* cancelled = nullptr);

}  // namespace tb::online
