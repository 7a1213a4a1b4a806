#include "youtube/client/youtube_search.h"

#include "app/translation.h"
#include "online/directory_request.h"

namespace tb::youtube {
namespace {

std::wstring FetchFailure(tb::online::FetchError error) {
  if (error == tb::online::FetchError::None || error == tb::online::FetchError::Cancelled) return {};
  return Tr(tb::online::FetchErrorText(error));
}

}  // namespace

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

}  // namespace tb::youtube
