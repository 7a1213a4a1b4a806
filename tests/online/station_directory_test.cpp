// The three directory clients against request-recording fixture servers on 127.0.0.1: the exact
// path, query, encoding and headers of each kind of request, iHeart's second form asked once, and
// what each answer layout gives; outside answers taken as data (web URLs only, checked station
// ids, cleaned names); an error page never read as stations.
#include "online/station_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_server.h"

namespace tb::online {
namespace {

class StationDirectoryTest : public ::testing::Test {
 protected:
  void Answer(const std::string& path, std::string body, int status = 200) {
    if (status == 200) {
      server_.Route(path, test::ServeBytes(std::move(body), test::BytesOptions("application/json")));
    } else {
      server_.Route(path, test::ServeStatus(status, std::move(body)));
    }
  }
  void Start() {
    std::string why;
    ASSERT_TRUE(server_.Start(&why)) << why;
    hosts_.radioBrowser = hosts_.tuneIn = hosts_.iHeart = server_.Url("");
  }
  std::vector<std::string> Targets() const {
    std::vector<std::string> out;
    for (const auto& r : server_.Requests()) out.push_back(r.target);
    return out;
  }
  // The Accept lines of each request, joined.
  std::vector<std::string> Accepts() const {
    std::vector<std::string> out;
    for (const auto& r : server_.Requests()) {
      std::string joined;
      for (const auto& [name, value] : r.headers) {
        if (name == "Accept") joined += (joined.empty() ? "" : "|") + value;
      }
      out.push_back(joined);
    }
    return out;
  }

  test::FixtureServer server_;
  DirectoryHosts hosts_;
};

TEST_F(StationDirectoryTest, RadioBrowserQueriesByTermAndCountry) {
  Answer("/json/stations/search", "[]");
  Start();
  SearchRadioBrowser(hosts_, L"jazz & blues", L"", nullptr);
  SearchRadioBrowser(hosts_, L"", L"C\u00f4te d'Ivoire", nullptr);
  SearchRadioBrowser(hosts_, L"jazz", L"France", nullptr);
  EXPECT_EQ(Targets(), (std::vector<std::string>{
      "/json/stations/search?limit=100&hidebroken=true&name=jazz+%26+blues",
      "/json/stations/search?limit=100&hidebroken=true&country=C%C3%B4te+d%27Ivoire&order=clickcount&reverse=true",
      "/json/stations/search?limit=100&hidebroken=true&name=jazz&country=France"}));
  EXPECT_EQ(Accepts(), (std::vector<std::string>{"*/*", "*/*", "*/*"}));
}

TEST_F(StationDirectoryTest, RadioBrowserAnswerGivesWebStationsWithCleanNames) {
  Answer("/json/stations/search",
         R"([{"name":"Jazz\u00e9 FM","url":"http://a/old","url_resolved":"http://a/jazz","country":"France","bitrate":128},)"
         R"({"name":"Only url","url":"https://b/only","url_resolved":"","country":"","bitrate":0},)"
         R"({"name":"","url":"http://c/noname"},)"
         R"({"name":"Local file","url":"file:///etc/passwd"},)"
         // A resolved address that is no URL gives way to the station's own.
         R"({"name":"Quincy","url":"http://quincy.example:2380/stream","url_resolved":"http:quincy.example:2380/stream"},)"
         R"({"name":"Both bad","url":"javascript:x","url_resolved":"http:nothing"},)"
         "{\"name\":\"Bell\x07\x1b[31mRed\",\"url\":\"http:\\/\\/d\\/x\",\"country\":\"Line\\nBreak\"}]");
  Start();
  const SearchResult r = SearchRadioBrowser(hosts_, L"jazz", L"", nullptr);
  EXPECT_EQ(r.error, FetchError::None);
  ASSERT_EQ(r.stations.size(), 4u);
  EXPECT_EQ(r.stations[0], (StationResult{"Jazz\u00e9 FM", "http://a/jazz", "", "France", 128,
                                           RadioSource::RadioBrowser}));
  EXPECT_EQ(r.stations[1].url, "https://b/only");
  EXPECT_EQ(r.stations[2].url, "http://quincy.example:2380/stream");
  EXPECT_EQ(r.stations[3], (StationResult{"Bell Red", "http://d/x", "", "Line Break", 0,
                                           RadioSource::RadioBrowser}));
  EXPECT_EQ(StationLine(r.stations[0]), "Jazz\u00e9 FM (France) [128k]");
  EXPECT_EQ(StationLine(r.stations[1]), "Only url");
}

// Names as a real directory sends them: every name of one answer began with the escape "\t",
// another holds an escaped quote. They are read as the characters they stand for, then cleaned.
TEST_F(StationDirectoryTest, JsonEscapesInNamesAreTheCharactersTheyStandFor) {
  Answer("/json/stations/search",
         R"([{"changeuuid":"x","name":"\tArrow Classic Rock","url":"http://a/1","country":"The Netherlands"},)"
         R"({"name":"Radio \"Nostalgie\" Caf\u00e9","url":"http://a/2","country":"Fran\u00e7a"},)"
         R"({"name":"Emoji \ud83c\udfb5 and lone \ud83c end","url":"http://a/3"},)"
         R"({"name":"Kept \\ and \q and \u12","url":"http://a/4"}])");
  Answer("/api/v2/content/liveStations",
         R"({"hits":[{"id":7,"name":"Z\u00fcrich \/ Live","callLetters":"\tZRH","city":"Z\u00fcrich","state":""}]})");
  Start();
  const SearchResult r = SearchRadioBrowser(hosts_, L"rock", L"", nullptr);
  ASSERT_EQ(r.stations.size(), 4u);
  EXPECT_EQ(r.stations[0].name, "Arrow Classic Rock");
  EXPECT_EQ(r.stations[1].name, "Radio \"Nostalgie\" Caf\u00e9");
  EXPECT_EQ(r.stations[1].detail, "Fran\u00e7a");
  EXPECT_EQ(r.stations[2].name, "Emoji \U0001F3B5 and lone \uFFFD end");
  EXPECT_EQ(r.stations[3].name, R"(Kept \ and \q and \u12)");
  const SearchResult iheart = SearchIHeart(hosts_, L"zurich", nullptr);
  ASSERT_EQ(iheart.stations.size(), 1u);
  EXPECT_EQ(iheart.stations[0].name, "ZRH - Z\u00fcrich / Live");
  EXPECT_EQ(iheart.stations[0].detail, "Z\u00fcrich");
}

TEST_F(StationDirectoryTest, ErrorPageIsNeverReadAsStations) {
  Answer("/json/stations/search", R"([{"name":"Error","url":"http://error/page"}])", 503);
  Start();
  const SearchResult r = SearchRadioBrowser(hosts_, L"x", L"", nullptr);
  EXPECT_TRUE(r.stations.empty());
  EXPECT_EQ(r.error, FetchError::HttpStatus);
}

TEST_F(StationDirectoryTest, TuneInQueryAndOutlines) {
  Answer("/Search.ashx",
         R"(<opml><body><outline type="link" text="More" URL="http://t/more"/>)"
         R"(<outline type="audio" text="Rock &amp;apos;n&amp; Roll &quot;1&quot;" URL="http://t/tune.pls" subtext="Best rock" bitrate="64"/>)"
         R"(<outline type="audio" text="No bitrate" URL="http://t/2"/>)"
         R"(<outline type="audio" text="Bad URL" URL="javascript:x"/></body></opml>)");
  Start();
  const SearchResult r = SearchTuneIn(hosts_, L"rock & roll", nullptr);
  EXPECT_EQ(Targets(), (std::vector<std::string>{"/Search.ashx?query=rock+%26+roll"}));
  EXPECT_EQ(Accepts(), (std::vector<std::string>{"*/*"}));
  ASSERT_EQ(r.stations.size(), 2u);
  // Each entity decoded once: the ampersand entity before "apos;" leaves "&apos;".
  EXPECT_EQ(r.stations[0], (StationResult{"Rock &apos;n& Roll \"1\"", "http://t/tune.pls", "",
                                           "Best rock", 64, RadioSource::TuneIn}));
  EXPECT_EQ(r.stations[1].bitrateKbps, 0);
}

TEST_F(StationDirectoryTest, IHeartAsksTheSecondFormOnceWhenTheFirstHasNoHits) {
  Answer("/api/v2/content/liveStations", R"({"total":0})");
  Answer("/api/v3/search/all",
         R"({"results":{"stations":[{"id":5467,"name":"Z100","callLetters":"WHTZ-FM","city":"New York","state":"NY"},)"
         R"({"id":"77","name":"KISS WKSS-FM","callLetters":"WKSS-FM","city":"","state":"CT"},)"
         R"({"id":"../../admin","name":"Sneaky"},{"id":88,"description":"Described"},)"
         "{\"id\":99,\"name\":\"\x1b[31m\x07\"}]}}");  // nothing left once cleaned: not listed
  Start();
  const SearchResult r = SearchIHeart(hosts_, L"z 100", nullptr);
  EXPECT_EQ(Targets(), (std::vector<std::string>{
      "/api/v2/content/liveStations?countryCode=US&limit=20&q=z+100",
      "/api/v3/search/all?keywords=z+100&startIndex=0&maxRows=20"}));
  EXPECT_EQ(Accepts(), (std::vector<std::string>{"*/*|application/json", "*/*|application/json"}));
  ASSERT_EQ(r.stations.size(), 3u);
  EXPECT_EQ(r.stations[0], (StationResult{"WHTZ-FM - Z100", "", "5467", "New York, NY", 0,
                                           RadioSource::IHeartRadio}));
  EXPECT_EQ(r.stations[1].name, "KISS WKSS-FM");  // already holds its call letters
  EXPECT_EQ(r.stations[1].detail, "CT");
  EXPECT_EQ(r.stations[2].name, "Described");     // the id that is a path is not taken
}

TEST_F(StationDirectoryTest, IHeartFirstFormWithHitsIsEnoughAndEmptySecondGivesNothing) {
  Answer("/api/v2/content/liveStations", R"({"hits":[{"id":1,"name":"One"}]})");
  Start();
  EXPECT_EQ(SearchIHeart(hosts_, L"one", nullptr).stations.size(), 1u);
  EXPECT_EQ(Targets().size(), 1u);

  test::FixtureServer empty;
  empty.Route("/api/v3/search/all", test::ServeBytes("", test::BytesOptions("application/json")));
  std::string why;
  ASSERT_TRUE(empty.Start(&why)) << why;
  DirectoryHosts hosts;
  hosts.iHeart = empty.Url("");
  EXPECT_TRUE(SearchIHeart(hosts, L"x", nullptr).stations.empty());
  EXPECT_EQ(empty.Requests().size(), 2u);  // the 404 first form, then the second, once
}

TEST_F(StationDirectoryTest, IHeartStreamsOfferEachUrlOnceInTableOrder) {
  Answer("/api/v2/content/liveStations/5467",
         R"({"hits":[{"id":5467,"streams":{"secure_shoutcast_stream":"https://s/1",)"
         R"("shoutcast_stream":"https://s/1","hls_stream":"http://s/h.m3u8","flv_stream":"rtmp://s/f",)"
         R"("pls_stream":""}}]})");
  Answer("/api/v2/content/liveStations/9", R"({"hits":[{"id":9,"streams":{"pls_stream":""}}]})");
  Start();
  StationResult station{"Z100", "", "5467", "", 0, RadioSource::IHeartRadio};
  const StationStreams streams = StationStreamChoices(hosts_, station, nullptr);
  EXPECT_EQ(streams.choices, (std::vector<StreamChoice>{{"https://s/1", "Shoutcast", true},
                                                        {"http://s/h.m3u8", "HLS", true}}));
  station.stationId = "9";
  EXPECT_TRUE(StationStreamChoices(hosts_, station, nullptr).choices.empty());
  station.stationId = "../9";
  EXPECT_EQ(StationStreamChoices(hosts_, station, nullptr).error, FetchError::BadUrl);
  EXPECT_EQ(Targets(), (std::vector<std::string>{"/api/v2/content/liveStations/5467",
                                                 "/api/v2/content/liveStations/9"}));
}

TEST_F(StationDirectoryTest, TuneInAndRadioBrowserStreams) {
  server_.Route("/tune.pls", test::ServeBytes("[playlist]\nFile1=http://t/a\nTitle1=A\nFile2=http://t/b\n",
                                              test::BytesOptions("audio/x-scpls")));
  Start();
  const StationResult tune{"T", server_.Url("/tune.pls"), "", "", 0, RadioSource::TuneIn};
  EXPECT_EQ(StationStreamChoices(hosts_, tune, nullptr).choices,
            (std::vector<StreamChoice>{{"http://t/a", "A"}, {"http://t/b", "Stream 2", true}}));
  const StationResult browser{"B", "http://b/s", "", "", 0, RadioSource::RadioBrowser};
  EXPECT_EQ(StationStreamChoices(hosts_, browser, nullptr).choices,
            (std::vector<StreamChoice>{{"http://b/s", "Stream", true}}));
}

TEST_F(StationDirectoryTest, CountryListByStationCount) {
  Answer("/json/countries", R"([{"name":"Germany","stationcount":5000},{"name":"","stationcount":3},{"name":"France"}])");
  Start();
  const CountryList list = FetchCountries(hosts_, nullptr);
  EXPECT_EQ(list.names, (std::vector<std::string>{"Germany", "France"}));
  EXPECT_EQ(Targets(), (std::vector<std::string>{
      "/json/countries?hidebroken=true&order=stationcount&reverse=true"}));
}

TEST(DirectoryBase, OnlyASchemeHostAndPort) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://de1.api.radio-browser.info", "https://de1.api.radio-browser.info"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://host/path", ""},
      {"http://user@host", ""},
      {"ftp://host", ""},
      {"", ""},
  };
  for (const auto& [setting, base] : cases) EXPECT_EQ(DirectoryBase(setting), base) << setting;
}

}  // namespace
}  // namespace tb::online
