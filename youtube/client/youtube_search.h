#pragma once
// YouTube searches: one page of results for a text, through the Data API (v3) when the user has
// an API key, and through yt-dlp otherwise or when the API fails on a first page; further pages
// from the API's page tokens or, for yt-dlp, from a larger search whose already listed videos are
// dropped; a playlist's entries through yt-dlp. A failure is never "no results": the answer says
// why it failed. The API key goes into the request only, never into a log or a shown text.
// The searches fetch or run yt-dlp and so block: call them on a worker. They read only their
// request, so any thread may call them. Texts are UTF-8.
#include <atomic>
#include <string>
#include <vector>

#include "youtube/client/youtube_answers.h"

class IniFile;

namespace tb::youtube {

// The next-page token of a yt-dlp search.
inline constexpr const char* kYtdlpPageToken = "ytdlp";
// How many results a yt-dlp page asks for more than the last.
inline constexpr int kYtdlpPageSize = 50;

struct SearchRequest {
  std::string query;           // as typed
  std::string pageToken;       // empty for a first page, an API token, or kYtdlpPageToken
  std::string apiKey;          // empty: the Data API is not asked
  std::string apiBase = "https://www.googleapis.com";  // scheme, host and port of the Data API
  std::vector<std::string> listedIds;  // the ids already listed (a yt-dlp Load More drops them)
  int fetchedCount = 0;        // how many results the query's yt-dlp searches have asked for
  const std::atomic<bool>* cancelled = nullptr;  // set: the request ends as soon as it can
};

struct SearchAnswer {
  bool ok = false;                     // a search method answered (the list may still be empty)
  std::vector<YouTubeResult> results;  // new results only
  std::string nextPageToken;           // empty when there is no further page
  int fetchedCount = 0;                // the request's count after this page
  std::wstring failure;                // why it failed (translated), empty when ok or unknown
};

// [YouTube] DataApiHost, the Data API's base URL (tests point it at 127.0.0.1): read at start-up
// and never written back, so a save keeps what the file holds; a value that is no base URL leaves
// the default. UI thread.
void LoadDataApiHost(const IniFile& ini);
// The Data API's base that searches ask: scheme, host and port. UI thread.
const std::string& DataApiBase();

// One page of search results: a first page from the API, else (no key, an API failure or an
// empty API page) 50 from yt-dlp, "ytdlp" being the next page when all 50 came; an API page token
// from the API only; a "ytdlp" page from a search 50 larger, without the listed videos.
SearchAnswer YouTubeSearch(const SearchRequest& request);

// Every entry of a playlist as yt-dlp lists it (no further pages). A playlist id outside yt-dlp's
// alphabet runs nothing.
SearchAnswer LoadPlaylist(const std::string& playlistId, const std::atomic<bool>* cancelled);

// One page of the Data API: at most 25 results. Fails (with the reason) on no connection, an
// error status, a time-out or an answer that is no search page.
SearchAnswer SearchWithApi(const SearchRequest& request);

}  // namespace tb::youtube
