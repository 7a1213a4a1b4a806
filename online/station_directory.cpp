/*
 * Builds directory requests, fetches them through FetchAnswer and turns the answers into station,
 * country and stream lists. Each Search function joins a base from DirectoryHosts with a fixed
 * path and an encoded term, fetches, and hands the text to the matching Read function. The Read
 * functions keep only entries that have a name and either a web URL or, for iHeart, a valid id.
 * They work on any text without fetching, and a request's error travels beside whatever stations
 * its text still yielded. The cancel flag is only passed through to the fetch.
 */
#include "online/station_directory.h"

#include <unordered_set>

#include "online/answer_text.h"
#include "platform/text/outside_text.h"

namespace tb::online {
namespace {

const char kCountriesPath[] = "/json/countries?hidebroken=true&order=stationcount&reverse=true";
const char kRadioBrowserPath[] = "/json/stations/search?limit=100&hidebroken=true";
const char kTuneInPath[] = "/Search.ashx?query=";
const char kIHeartFirstPath[] = "/api/v2/content/liveStations?countryCode=US&limit=20&q=";
const char kIHeartSecondPath[] = "/api/v3/search/all?keywords=";
const char kIHeartSecondTail[] = "&startIndex=0&maxRows=20";
const char kIHeartStationPath[] = "/api/v2/content/liveStations/";
const char kJsonAccept[] = "Accept: application/json";

std::string Clean(std::string_view text) { return text::CleanOutsideText(text); }

// A URL from an answer, kept only when it is a web URL.
std::string WebUrlOrEmpty(std::string url) { return IsWebUrl(url) ? url : std::string(); }

// The string value of `key` with its JSON escapes decoded ("\t", "\"", "\u00e9" as the
// characters they stand for), not yet cleaned.
std::string JsonText(std::string_view object, std::string_view key) {
  return DecodeJsonString(FindJsonString(object, key));
}

// Calls `each` with every object NextJsonObject finds in turn, resuming at the offset it returns,
// until it finds no more.
template <typename Each>
void ForEachObject(std::string_view text, Each each) {
  size_t at = 0;
  while (const auto span = NextJsonObject(text, at)) {
    each(span->text);
    at = span->next;
  }
}

// Three entities of TuneIn names, each replacement made on the text as received: "&amp;apos;"
// keeps "&apos;".
std::string DecodeTuneInName(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    static const std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
    bool replaced = false;
    for (const auto& [entity, c] : kEntities) {
      if (std::string_view(name).substr(i, entity.size()) == entity) {
        out += c;
        // Minus one because the loop's ++i steps past the entity's last character: "&amp;" at i =
        // 0 leaves i at 4, then 5.
        i += entity.size() - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += name[i];
  }
  return out;
}

// The station array of an iHeart answer, by the three layouts it comes in.
std::string_view IHeartArray(std::string_view answer) {
  // The array opening at the first '[' at or after `from`; empty when the key or the bracket is
  // missing.
  auto arrayBehind = [&](size_t from) -> std::string_view {
    if (from == std::string_view::npos) return {};
    const size_t open = answer.find('[', from);
    return open == std::string_view::npos ? std::string_view() : JsonArrayFrom(answer, open);
  };
  // A "hits" array wins. Otherwise a "results" array found after "stations" is taken, and failing
  // that the array after "stations" itself.
  if (const auto a = arrayBehind(answer.find("\"hits\"")); !a.empty()) return a;
  const size_t stations = answer.find("\"stations\"");
  if (stations != std::string_view::npos) {
    const size_t results = answer.find("\"results\"", stations);
    if (const auto a = arrayBehind(results); !a.empty()) return a;
    return arrayBehind(stations);
  }
  return {};
}

// Only the iHeart calls pass json = true and so send the Accept header; radio-browser and TuneIn
// get no extra header.
FetchResult Fetch(const std::string& base, const std::string& pathAndQuery, bool json,
                  const std::atomic<bool>* cancelled) {
  std::vector<std::string> headers;
  if (json) headers.push_back(kJsonAccept);
  return FetchAnswer(base + pathAndQuery, AnswerKind::Directory, headers, cancelled);
}

// The stations come from whatever text came back, even when the request reported an error, and
// that error is kept beside them.
SearchResult Found(const FetchResult& answer, std::vector<StationResult> stations) {
  return {std::move(stations), answer.error};
}

}  // namespace

std::string DirectoryBase(std::string_view setting) {
  std::string base(setting);
  if (!base.empty() && base.back() == '/') base.pop_back();
  if (!IsWebUrl(base)) return {};
  const size_t host = base.find("//") + 2;
  if (base.find_first_of("/?#@", host) != std::string::npos) return {};
  return base;
}

std::string StationLine(const StationResult& station) {
  std::string line = station.name;
  // For example, name "Jazz", detail "US" and 128 kbps give "Jazz (US) [128k]". An empty detail or
  // a bitrate of 0 or less adds nothing.
  if (!station.detail.empty()) line += " (" + station.detail + ")";
  if (station.bitrateKbps > 0) line += " [" + std::to_string(station.bitrateKbps) + "k]";
  return line;
}

bool IsStationId(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::vector<std::string> ReadCountries(std::string_view answer) {
  std::vector<std::string> names;
  ForEachObject(answer, [&](std::string_view object) {
    std::string name = Clean(JsonText(object, "name"));
    // Names that clean to nothing are skipped; the rest keep the answer's order.
    if (!name.empty()) names.push_back(std::move(name));
  });
  return names;
}

std::vector<StationResult> ReadRadioBrowserStations(std::string_view answer) {
  std::vector<StationResult> out;
  ForEachObject(answer, [&](std::string_view object) {
    StationResult s;
    s.name = Clean(JsonText(object, "name"));
    // The resolved address when it is a web URL, else the station's own.
    s.url = WebUrlOrEmpty(JsonText(object, "url_resolved"));
    if (s.url.empty()) s.url = WebUrlOrEmpty(JsonText(object, "url"));
    s.detail = Clean(JsonText(object, "country"));
    s.bitrateKbps = FindJsonInt(object, "bitrate");
    s.source = RadioSource::RadioBrowser;
    if (!s.name.empty() && !s.url.empty()) out.push_back(std::move(s));
  });
  return out;
}

std::vector<StationResult> ReadTuneInStations(std::string_view answer) {
  std::vector<StationResult> out;
  size_t at = 0;
  while ((at = answer.find("<outline", at)) != std::string_view::npos) {
    // An element ends at the first "/>" after its start or, when none is left, at "</outline>".
    // The next search resumes one character past that marker's start.
    size_t end = answer.find("/>", at);
    size_t next;
    if (end != std::string_view::npos) {
      next = end + 1;
      end += 2;
    } else {
      end = answer.find("</outline>", at);
      if (end == std::string_view::npos) break;
      next = end + 1;
      end += 2;
    }
    const std::string_view element = answer.substr(at, end - at);
    at = next;
    // Any outline not marked type="audio" is passed over.
    if (element.size() <= 11 || element.find("type=\"audio\"") == std::string_view::npos) continue;
    StationResult s;
    // The title's entities are decoded before cleaning, so a character they stand for is cleaned
    // like any other.
    s.name = Clean(DecodeTuneInName(GetXmlAttribute(element, "text")));
    s.url = WebUrlOrEmpty(GetXmlAttribute(element, "URL"));
    s.detail = Clean(GetXmlAttribute(element, "subtext"));
    s.bitrateKbps = ReadInt(GetXmlAttribute(element, "bitrate"));
    s.source = RadioSource::TuneIn;
    if (!s.name.empty() && !s.url.empty()) out.push_back(std::move(s));
  }
  return out;
}

std::vector<StationResult> ReadIHeartStations(std::string_view answer) {
  std::vector<StationResult> out;
  ForEachObject(IHeartArray(answer), [&](std::string_view object) {
    StationResult s;
    std::string name = JsonText(object, "name");
    // Without a name the description stands in.
    if (name.empty()) name = JsonText(object, "description");
    const std::string letters = JsonText(object, "callLetters");
    // Call letters are put in front unless the name already contains them: "WXYZ" and "Hits 101"
    // give "WXYZ - Hits 101", while "WXYZ Hits" stays as it is.
    if (!letters.empty() && name.find(letters) == std::string::npos) name = letters + " - " + name;
    s.name = Clean(name);
    // The raw value, which may be a number. An id that is no plain token is cleared, so it never
    // reaches a request path and the station is dropped below.
    s.stationId = FindJsonValue(object, "id");
    if (!IsStationId(s.stationId)) s.stationId.clear();
    std::string detail = JsonText(object, "city");
    const std::string state = JsonText(object, "state");
    // City "Austin" and state "TX" give "Austin, TX"; with no city, just "TX".
    if (!state.empty()) detail += (detail.empty() ? "" : ", ") + state;
    s.detail = Clean(detail);
    s.source = RadioSource::IHeartRadio;
    if (!s.name.empty() && !s.stationId.empty()) out.push_back(std::move(s));
  });
  return out;
}

std::vector<StreamChoice> ReadIHeartStreams(std::string_view answer) {
  // The order here is the order in which the choices are offered.
  static const std::pair<const char*, const char*> kStreams[] = {
      {"shoutcast_stream", "Shoutcast"}, {"secure_shoutcast_stream", "Shoutcast (Secure)"},
      {"pls_stream", "PLS"},             {"hls_stream", "HLS"},
      {"stw_stream", "STW"},             {"flv_stream", "FLV"},
      {"secure_pls_stream", "PLS (Secure)"}, {"secure_hls_stream", "HLS (Secure)"}};
  std::vector<StreamChoice> out;
  // Stream keys are looked up only from the first "streams" key on, so keys of the same name
  // earlier in the answer are not taken.
  const size_t streams = answer.find("\"streams\"");
  if (answer.size() < 9 || streams == std::string_view::npos) return out;
  const std::string_view tail = answer.substr(streams);
  // A URL listed under two keys is offered once, under the label of the key that comes first in
  // kStreams.
  std::unordered_set<std::string> seen;
  for (const auto& [key, label] : kStreams) {
    std::string url = WebUrlOrEmpty(JsonText(tail, key));
    if (!url.empty() && seen.insert(url).second) out.push_back({std::move(url), label, true});
  }
  return out;
}

CountryList FetchCountries(const DirectoryHosts& hosts, const std::atomic<bool>* cancelled) {
  // Countries always come from the radio-browser host.
  const FetchResult answer = Fetch(hosts.radioBrowser, kCountriesPath, false, cancelled);
  return {ReadCountries(answer.text), answer.error};
}

SearchResult SearchRadioBrowser(const DirectoryHosts& hosts, std::wstring_view term,
                                std::wstring_view country, const std::atomic<bool>* cancelled) {
  std::string path = kRadioBrowserPath;
  // With both term and country empty, the request is the bare search path and its limit of 100.
  if (!term.empty()) path += "&name=" + UrlEncodeQuery(term);
  if (!country.empty()) {
    path += "&country=" + UrlEncodeQuery(country);
    // A country search without a term is ordered by click count with reverse=true, not left in the
    // directory's default order.
    if (term.empty()) path += "&order=clickcount&reverse=true";
  }
  const FetchResult answer = Fetch(hosts.radioBrowser, path, false, cancelled);
  return Found(answer, ReadRadioBrowserStations(answer.text));
}

SearchResult SearchTuneIn(const DirectoryHosts& hosts, std::wstring_view term,
                          const std::atomic<bool>* cancelled) {
  // The encoded term is appended even when it is empty.
  const FetchResult answer =
      Fetch(hosts.tuneIn, kTuneInPath + UrlEncodeQuery(term), false, cancelled);
  return Found(answer, ReadTuneInStations(answer.text));
}

SearchResult SearchIHeart(const DirectoryHosts& hosts, std::wstring_view term,
                          const std::atomic<bool>* cancelled) {
  const std::string encoded = UrlEncodeQuery(term);
  FetchResult answer = Fetch(hosts.iHeart, kIHeartFirstPath + encoded, true, cancelled);
  // The second form is tried whenever the first answer has no "hits" key, a failed first request
  // included, unless it was cancelled. The result then carries only the second request's error.
  if (answer.error != FetchError::Cancelled && answer.text.find("\"hits\"") == std::string::npos) {
    answer = Fetch(hosts.iHeart, kIHeartSecondPath + encoded + kIHeartSecondTail, true, cancelled);
  }
  return Found(answer, ReadIHeartStations(answer.text));
}

StationStreams StationStreamChoices(const DirectoryHosts& hosts, const StationResult& station,
                                    const std::atomic<bool>* cancelled) {
  StationStreams out;
  switch (station.source) {
    case RadioSource::TuneIn: {
      // TuneIn's station URL is a playlist link, fetched here and split into its entries.
      ResolvedEntries entries = ResolvePlaylistEntries(station.url, cancelled);
      out.choices = std::move(entries.entries);
      out.error = entries.error;
      break;
    }
    case RadioSource::IHeartRadio: {
      // The id is checked again before it goes into the request path, whatever produced the
      // StationResult.
      if (!IsStationId(station.stationId)) {
        out.error = FetchError::BadUrl;
        break;
      }
      const FetchResult answer =
          Fetch(hosts.iHeart, kIHeartStationPath + station.stationId, true, cancelled);
      out.choices = ReadIHeartStreams(answer.text);
      out.error = answer.error;
      break;
    }
    case RadioSource::RadioBrowser:
      // No fetch is made here. A URL that is not a web URL gives no choices and no error.
      if (IsWebUrl(station.url)) out.choices.push_back({station.url, "Stream", true});
      break;
  }
  return out;
}

}  // namespace tb::online
