#pragma once
// The clients of the three station directories: radio-browser (JSON), TuneIn OPML (XML) and the
// iHeart live-station API (JSON). Each directory is reached at a base URL (scheme, host, port)
// that the settings hold. Answers are outside data: a station URL is taken only when it is a web
// URL, a station id only when it is a plain token, and names, details and countries are cleaned
// and bounded before anyone shows, speaks or stores them (JSON values have their escapes decoded
// first, so "\t" or "\u00e9" is the character it stands for, cleaned like any other). Texts are
// UTF-8.
// Every function here fetches and so blocks: call them on a worker thread.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "online/directory_request.h"
#include "online/playlist_links.h"

namespace tb::online {

enum class RadioSource : int32_t { RadioBrowser = 0, TuneIn = 1, IHeartRadio = 2 };
inline constexpr const char* kRadioSourceNames[] = {"RadioBrowser", "TuneIn", "iHeartRadio"};

struct DirectoryHosts {
  std::string radioBrowser = "https://de1.api.radio-browser.info";
  std::string tuneIn = "http://opml.radiotime.com";
  std::string iHeart = "https://api.iheart.com";
};
// A base URL as a setting may hold it: a web URL without a path (a final "/" is dropped); empty
// when it is anything else, so the caller keeps its default.
std::string DirectoryBase(std::string_view setting);

struct StationResult {
  std::string name;
  std::string url;        // RadioBrowser, TuneIn (a playlist link there); empty for iHeart
  std::string stationId;  // iHeart only
  std::string detail;     // country, subtext, or city and state
  int32_t bitrateKbps = 0;
  RadioSource source = RadioSource::RadioBrowser;
  bool operator==(const StationResult&) const = default;
};

struct SearchResult {
  std::vector<StationResult> stations;
  FetchError error = FetchError::None;  // of the (last) request, when it failed
};

struct CountryList {
  std::vector<std::string> names;  // in the directory's order
  FetchError error = FetchError::None;
};

// The line a result has in the results list: name, " (detail)", " [128k]".
std::string StationLine(const StationResult& station);

// True for a station id that may go into a request path: 1 to 64 of A-Z a-z 0-9 - _.
bool IsStationId(std::string_view id);

// The answer readers, apart from the requests (fuzzed and tested on their own).
std::vector<std::string> ReadCountries(std::string_view answer);
std::vector<StationResult> ReadRadioBrowserStations(std::string_view answer);
std::vector<StationResult> ReadTuneInStations(std::string_view answer);
std::vector<StationResult> ReadIHeartStations(std::string_view answer);
std::vector<StreamChoice> ReadIHeartStreams(std::string_view answer);

CountryList FetchCountries(const DirectoryHosts& hosts, const std::atomic<bool>* cancelled);
// Term and country as the user typed them; either may be empty.
SearchResult SearchRadioBrowser(const DirectoryHosts& hosts, std::wstring_view term,
                                std::wstring_view country, const std::atomic<bool>* cancelled);
SearchResult SearchTuneIn(const DirectoryHosts& hosts, std::wstring_view term,
                          const std::atomic<bool>* cancelled);
// The first form of the query, then once the second form when the first gives no hits list.
SearchResult SearchIHeart(const DirectoryHosts& hosts, std::wstring_view term,
                          const std::atomic<bool>* cancelled);

struct StationStreams {
  std::vector<StreamChoice> choices;
  FetchError error = FetchError::None;
};
// The streams offered for a station: a TuneIn link's playlist entries, an iHeart station's
// streams, a RadioBrowser station's one URL. Playlist links among them are resolved only once
// chosen (ResolveChoice).
StationStreams StationStreamChoices(const DirectoryHosts& hosts, const StationResult& station,
                                    const std::atomic<bool>* cancelled);

}  // namespace tb::online
