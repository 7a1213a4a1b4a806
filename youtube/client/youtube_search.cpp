#include "youtube/client/youtube_search.h"

#include <cstdio>
#include <unordered_set>

#include "app/text_utils.h"
#include "app/translation.h"
#include "online/directory_request.h"
#include "online/station_directory.h"
#include "platform/ini/ini.h"
#include "platform/text/outside_text.h"
#include "youtube/ytdlp/ytdlp_locate.h"
#include "youtube/ytdlp/ytdlp_runner.h"

namespace tb::youtube {
namespace {

std::string g_dataApiBase = SearchRequest().apiBase;

// yt-dlp's output is traced whole only while it is this short (an error, an empty answer).
constexpr size_t kTracedOutputChars = 500;

// A trace line of the search on standard error, for whoever runs the program from a terminal.
// Outside text in it is cleaned first; the API key never goes into one.
void Trace(const std::string& line) { std::fprintf(stderr, "[YT] %s\n", line.c_str()); }

const char* YesNo(bool yes) { return yes ? "yes" : "no"; }

std::wstring FetchFailure(tb::online::FetchError error) {
  if (error == tb::online::FetchError::None || error == tb::online::FetchError::Cancelled) return {};
  return Tr(tb::online::FetchErrorText(error));
}

// The entries yt-dlp lists for `arguments`; a run that failed is a failure with yt-dlp's reason,
// one that answered nothing usable is an answer without results.
// A search's run is traced (its command line and output); a playlist's is not.
SearchAnswer RunListing(const std::vector<std::string>& arguments,
                        const std::atomic<bool>* cancelled, bool trace) {
  SearchAnswer answer;
  if (trace) {
    std::string line = "Running: " + WideToUtf8(GetYtdlpPath());
    for (const std::string& argument : arguments) line += " " + argument;
    Trace(text::CleanOutsideText(line, text::kMaxLongTextChars));
  }
  YtdlpLimits limits;
  limits.cancelled = cancelled;
  const YtdlpResult run = RunYtdlp(arguments, limits);
  if (trace) {
    const std::string output = text::CleanOutsideText(run.output, text::kMaxLongTextChars);
    Trace("Output length: " + std::to_string(Utf8ToWide(run.output).size()));
    if (output.size() < kTracedOutputChars) Trace("Output: " + output);
  }
  if (!run.Ok()) {
    if (run.status != YtdlpStatus::kCancelled) answer.failure = YtdlpFailureMessage(run);
    return answer;
  }
  answer.ok = true;
  answer.results = ReadYtdlpLines(run.output);
  return answer;
}

// A first yt-dlp page: 50 results, and "ytdlp" as the next page when all 50 came.
SearchAnswer FirstYtdlpPage(const SearchRequest& request) {
  SearchAnswer answer =
      RunListing(SearchArguments(request.query, kYtdlpPageSize), request.cancelled, true);
  answer.fetchedCount = answer.ok ? static_cast<int>(answer.results.size()) : 0;
  if (answer.fetchedCount >= kYtdlpPageSize) answer.nextPageToken = kYtdlpPageToken;
  return answer;
}

// A further yt-dlp page: a search 50 larger than the last, of which only the videos not listed
// yet are kept (repeats inside the batch dropped too). No new video ends the paging.
SearchAnswer NextYtdlpPage(const SearchRequest& request) {
  const int count = request.fetchedCount + kYtdlpPageSize;
  SearchAnswer fetched = RunListing(SearchArguments(request.query, count), request.cancelled, true);
  if (!fetched.ok) {
    fetched.fetchedCount = request.fetchedCount;
    return fetched;
  }
  SearchAnswer answer;
  answer.ok = true;
  answer.fetchedCount = count;
  std::unordered_set<std::string> known(request.listedIds.begin(), request.listedIds.end());
  for (YouTubeResult& result : fetched.results) {
    if (known.insert(result.id).second) answer.results.push_back(std::move(result));
  }
  if (!answer.results.empty()) answer.nextPageToken = kYtdlpPageToken;
  return answer;
}

}  // namespace

SearchAnswer YouTubeSearch(const SearchRequest& request) {
  const bool ytdlp = IsYtdlpAvailable();
  Trace("YouTubeSearch called");
  Trace(std::string("HasApiKey: ") + YesNo(!request.apiKey.empty()));
  Trace(std::string("IsYtdlpAvailable: ") + YesNo(ytdlp));
  SearchAnswer api;
  if (!request.apiKey.empty() && request.pageToken != kYtdlpPageToken) {
    api = SearchWithApi(request);
    if (api.ok) Trace("API search succeeded");
    if (api.ok || (request.cancelled && request.cancelled->load())) return api;
  }
  // An API page token never reaches yt-dlp: its pages are not yt-dlp's.
  if (!ytdlp || (!request.pageToken.empty() && request.pageToken != kYtdlpPageToken)) {
    Trace("No search method available");
    api.fetchedCount = request.fetchedCount;
    if (!ytdlp && api.failure.empty()) {
      api.failure = Tr(YtdlpStatusText(YtdlpStatus::kNotAvailable));
    }
    return api;
  }
  Trace("Trying yt-dlp search");
  SearchAnswer answer = request.pageToken.empty() ? FirstYtdlpPage(request) : NextYtdlpPage(request);
  if (!answer.ok && answer.failure.empty()) answer.failure = api.failure;
  return answer;
}

SearchAnswer LoadPlaylist(const std::string& playlistId, const std::atomic<bool>* cancelled) {
  if (!IsValidPlaylistId(playlistId)) return {};
  return RunListing(PlaylistArguments(playlistId), cancelled, false);
}

SearchAnswer SearchWithApi(const SearchRequest& request) {
  SearchAnswer answer;
  answer.fetchedCount = request.fetchedCount;
  if (request.apiKey.empty()) return answer;
  std::string url = request.apiBase + "/youtube/v3/search?part=snippet&type=video&maxResults=25&q=" +
                    PercentEncodeUtf8(request.query) + "&key=" + PercentEncodeUtf8(request.apiKey);
  if (!request.pageToken.empty()) url += "&pageToken=" + PercentEncodeUtf8(request.pageToken);
  const tb::online::FetchResult fetched = tb::online::FetchAnswer(
      url, tb::online::AnswerKind::Directory, {"Accept: application/json"}, request.cancelled);
  if (!fetched.Ok()) {
    answer.failure = FetchFailure(fetched.error);
    return answer;
  }
  ApiPage page = ReadApiSearchAnswer(fetched.text);
  if (!page.answered) {
    answer.failure = Tr("The server's answer could not be read");
    return answer;
  }
  answer.ok = !page.results.empty();
  answer.results = std::move(page.results);
  answer.nextPageToken = std::move(page.nextPageToken);
  return answer;
}

void LoadDataApiHost(const IniFile& ini) {
  const std::string base = tb::online::DirectoryBase(ini.GetString("YouTube", "DataApiHost", ""));
  g_dataApiBase = base.empty() ? SearchRequest().apiBase : base;
}

const std::string& DataApiBase() { return g_dataApiBase; }

}  // namespace tb::youtube
