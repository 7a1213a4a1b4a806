// The podcast documents as feeds in the wild write them: RSS with CDATA, entities, stray
// ampersands, namespaces under any prefix and single-quoted attributes; OPML lists with folders;
// JSON chapter files and search answers with escapes. Every kept URL is a web URL and every text
// is cleaned before it is shown.
#include "online/podcast_formats.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/text/outside_text.h"
#include "test_support.h"

namespace tb::online {
namespace {

std::string Rss(const std::string& items, const std::string& channelTitle = "Show") {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\" "
         "xmlns:podcast=\"https://podcastindex.org/namespace/1.0\"><channel><title>" +
         channelTitle + "</title>" + items + "</channel></rss>";
}

std::string Item(const std::string& title, const std::string& enclosure,
                 const std::string& extra = "") {
  return "<item><title>" + title + "</title>" + enclosure + extra + "</item>";
}

const std::string kEnclosure = "<enclosure url=\"https://a.test/1.mp3\" type=\"audio/mpeg\"/>";

TEST(PodcastFeedTest, TitlesAreDecodedOnceAsXmlMeansThem) {
  struct Case {
    const char* written;
    const char* read;
  } cases[] = {
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"<![CDATA[Q&A <live>]]>", "Q&A <live>"},
      {"<![CDATA[Q&amp;A]]>", "Q&amp;A"},                 // CDATA is text as it stands
      {"&amp;lt;b&amp;gt;", "&lt;b&gt;"},                 // once, left to right
      {"R&D &amp; more", "R&D & more"},                   // a stray '&' stays
      {"caf&#233; &#x41;&#X42;", "caf\xC3\xA9 AB"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},                  // beyond 16 bits
      {"&#xD800;&#0;&#99999999;", "&#xD800;&#0;&#99999999;"},  // no character: left
      {"a&nbsp;b &copy; c", "a b &copy; c"},             // undeclared names survive
      {"  two\n  lines\t", "two lines"},
      {"bell\x07 here \x1B[31mred", "bell here red"},
  };
  for (const Case& c : cases) {
    const FeedDocument feed = ReadPodcastFeed(Rss(Item(c.written, kEnclosure)));
    ASSERT_EQ(feed.episodes.size(), 1u) << c.written;
    EXPECT_EQ(feed.episodes[0].title, c.read) << c.written;
  }
}

TEST(PodcastFeedTest, EpisodesNeedATitleAndAWebEnclosure) {
  const std::string items =
      Item("no enclosure", "") +
      Item("", kEnclosure) +
      Item("ftp", "<enclosure url=\"ftp://a.test/x.mp3\"/>") +
      Item("file", "<enclosure url=\"file:///etc/passwd\"/>") +
      Item("single quotes", "<enclosure type='audio/mpeg' url='https://a.test/s.mp3?a=1&amp;b=2'/>") +
      Item("upper scheme", "<enclosure url=\" HTTPS://a.test/u.mp3 \"/>") +
      Item("second enclosure", "<enclosure url=\"bad\"/><enclosure url=\"http://a.test/2.mp3\"/>");
  const FeedDocument feed = ReadPodcastFeed(Rss(items));
  EXPECT_EQ(feed.itemTags, 7);
  ASSERT_EQ(feed.episodes.size(), 3u);
  EXPECT_EQ(feed.episodes[0].title, "single quotes");
  EXPECT_EQ(feed.episodes[0].enclosureUrl, "https://a.test/s.mp3?a=1&b=2");
  EXPECT_EQ(feed.episodes[1].enclosureUrl, "HTTPS://a.test/u.mp3");
  EXPECT_EQ(feed.episodes[2].enclosureUrl, "http://a.test/2.mp3");
}

TEST(PodcastFeedTest, FieldsAreTakenFromTheirOwnElements) {
  const std::string item =
      "<item><itunes:title>not this</itunes:title><title>Episode 1</title>"
      "<description><![CDATA[<p>Hello &amp; welcome</p>]]></description>"
      "<pubDate> Mon, 01 Jan 2024 10:00:00 GMT </pubDate>" + kEnclosure +
      "<podcast:chapters url=\"https://a.test/1.json\" type=\"application/json+chapters\"/></item>";
  const FeedDocument feed = ReadPodcastFeed(Rss(item, "<![CDATA[My &amp; Show]]>"));
  EXPECT_EQ(feed.channelTitle, "My &amp; Show");
  ASSERT_EQ(feed.episodes.size(), 1u);
  const PodcastEpisode& e = feed.episodes[0];
  EXPECT_EQ(e.title, "Episode 1");
  EXPECT_EQ(e.description, "<p>Hello &amp; welcome</p>");
  EXPECT_EQ(e.pubDate, "Mon, 01 Jan 2024 10:00:00 GMT");
  EXPECT_EQ(e.enclosureUrl, "https://a.test/1.mp3");
  EXPECT_EQ(e.chaptersUrl, "https://a.test/1.json");
}

TEST(PodcastFeedTest, ChaptersLinkIsKnownByItsNamespaceNotItsPrefix) {
  struct Case {
    const char* declaration;
    const char* element;
    bool linked;
  } cases[] = {
      {"xmlns:pi=\"https://podcastindex.org/namespace/1.0\"", "pi:chapters", true},
      {"", "podcast:chapters", true},  // the usual prefix left undeclared
      {"xmlns:psc=\"http://podlove.org/simple-chapters\"", "psc:chapters", false},
      {"", "chapters", false},
  };
  for (const Case& c : cases) {
    const std::string xml = std::string("<rss ") + c.declaration + "><channel><item><title>T</title>" +
                            kEnclosure + "<" + c.element + " url='https://a.test/c.json'/>" +
                            "</item></channel></rss>";
    const FeedDocument feed = ReadPodcastFeed(xml);
    ASSERT_EQ(feed.episodes.size(), 1u) << c.element;
    EXPECT_EQ(!feed.episodes[0].chaptersUrl.empty(), c.linked) << c.element;
  }
}

TEST(PodcastFeedTest, DocumentsCutOffOrOutOfShapeKeepWhatIsWhole) {
  // Cut inside the third item: it counts as a tag but is not read.
  const std::string whole = Rss(Item("one", kEnclosure) + Item("two", kEnclosure));
  const std::string truncated = whole.substr(0, whole.size() - std::string("</channel></rss>").size()) + "<item><title>three</title>" + kEnclosure;
  FeedDocument feed = ReadPodcastFeed(truncated);
  EXPECT_EQ(feed.itemTags, 3);
  ASSERT_EQ(feed.episodes.size(), 2u);
  EXPECT_EQ(feed.episodes[1].title, "two");
  EXPECT_EQ(feed.channelTitle, "Show");

  feed = ReadPodcastFeed("<rss><item><title>no channel</title>" + kEnclosure + "</item></rss>");
  EXPECT_EQ(feed.channelTitle, "");
  ASSERT_EQ(feed.episodes.size(), 1u);

  for (const std::string bad : {"", "<html><body><h1>404 Not Found</h1></body></html>",
                                "not xml at all", "\xEF\xBB\xBF", "<<<<>>>>"}) {
    feed = ReadPodcastFeed(bad);
    EXPECT_TRUE(feed.episodes.empty()) << bad;
  }
}

TEST(PodcastFeedTest, LongTextsAreBounded) {
  const std::string longTitle(5000, 'x');
  const std::string longDescription = "<description>" + std::string(200 << 10, 'd') + "</description>";
  const FeedDocument feed = ReadPodcastFeed(Rss(Item(longTitle, kEnclosure, longDescription)));
  ASSERT_EQ(feed.episodes.size(), 1u);
  EXPECT_EQ(feed.episodes[0].title.size(), tb::text::kMaxNameChars + 3);  // and the "…"
  EXPECT_EQ(feed.episodes[0].description.size(), kMaxDescriptionBytes);
}

TEST(PodcastFeedTest, DeeplyNestedDocumentIsReadWithoutOverflow) {
  std::string xml = "<rss><channel><item><title>T</title>" + kEnclosure;
  for (int i = 0; i < 200000; ++i) xml += "<x>";
  const FeedDocument feed = ReadPodcastFeed(xml);
  EXPECT_EQ(feed.itemTags, 1);
  EXPECT_TRUE(feed.episodes.empty());
}

TEST(DescriptionTextTest, HtmlBecomesPlainLines) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"<p>One<br>Two</p><p>Three</p>", "One\nTwo\n\nThree"},
      {"a<BR/>b", "ab"},  // only the lower-case tag is a line break
      {"<div>x</div><div>y</div>", "x\ny"},
      {"<p>a</p><p></p><p></p><p>b</p>", "a\n\nb"},
      {"Fish &amp; chips&nbsp;&#39;n&apos; &lt;peas&gt;", "Fish & chips 'n' <peas>"},
      {"<a href=\"x\">link</a> and 1 < 2", "link and 1 < 2"},
      {"\x1B[31mred\x07 \n\n\n\n tail", "red\n\ntail"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescriptionText(c.html), c.text) << c.html;
  const std::string longText(10000, 'w');
  EXPECT_EQ(DescriptionText(longText).size(), tb::text::kMaxLongTextChars + 3);
}

TEST(OpmlTest, OutlinesNameFeedsAtAnyDepth) {
  const std::string opml =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><opml version=\"2.0\"><head><title>Subs</title></head><body>"
      "<outline text=\"Folder\">"
      "<outline text=\"A &amp; B\" type=\"rss\" xmlUrl=\"https://a.test/feed?x=1&amp;y=2\"/>"
      "<outline text=\"Inner\"><outline title='Only title' xmlurl='http://b.test/rss'/></outline>"
      "</outline>"
      "<outline text=\"\" xmlUrl=\"https://c.test/\"/>"
      "<outline text=\"local\" xmlUrl=\"file:///etc/passwd\"/>"
      "<outline text=\"Line&#10;break\" title=\"ignored\" xmlUrl=\"https://d.test/\"/>"
      "</body></opml>";
  const std::vector<OpmlEntry> expected = {{"A & B", "https://a.test/feed?x=1&y=2"},
                                           {"Only title", "http://b.test/rss"},
                                           {"", "https://c.test/"},
                                           {"Line break", "https://d.test/"}};
  EXPECT_EQ(ReadOpml(opml), expected);
}

TEST(OpmlTest, FilesAreReadWithinTheirBound) {
  const std::string dir = test::MakeTempDir("opml");
  const auto write = [&](const std::string& name, const std::string& bytes) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  };
  const std::string one = "<opml><body><outline text=\"A\" xmlUrl=\"https://a.test/\"/></body></opml>";
  EXPECT_EQ(ReadOpmlFile(write("one.opml", one)).size(), 1u);
  EXPECT_TRUE(ReadOpmlFile(write("empty.opml", "")).empty());
  EXPECT_TRUE(ReadOpmlFile(dir + "/missing.opml").empty());
  EXPECT_TRUE(ReadOpmlFile(write("huge.opml", one + std::string(kMaxOpmlBytes, ' '))).empty());
  test::RemoveTree(dir);
}

TEST(ChaptersTest, ChapterFilesAreReadInFileOrder) {
  const std::string json =
      R"({"version":"1.2.0","chapters":[)"
      R"({"startTime":0,"title":"Intro"},)"
      R"({"startTime":125.5,"title":"Say \"hi\" \u00e9 {[ ]}"},)"
      R"({"startTime":"9","title":"quoted start"},)"
      R"({"title":"no start"},)"
      R"({"startTime":-4,"title":"before the start"},)"
      R"({"startTime":60,"title":"line\nbreak"},)"
      R"({"startTime":30}, 7, "text"]})";
  const std::vector<PodcastChapter> expected = {
      {0, "Intro"}, {125.5, "Say \"hi\" \xC3\xA9 {[ ]}"}, {0, "quoted start"}, {0, "no start"},
      {0, "before the start"}, {60, "line break"}, {30, ""}};
  EXPECT_EQ(ReadPodcastChapters(json), expected);
  for (const char* bad : {"", "[]", "{\"chapters\":{}}", "{\"chapters\":[{\"startTime\":1}",
                          "<html>error</html>", "{\"chapters\":[{\"startTime\":1e999}]}"}) {
    EXPECT_LE(ReadPodcastChapters(bad).size(), 1u) << bad;
  }
  std::string many = "{\"chapters\":[";
  for (size_t i = 0; i < kMaxChapters + 10; ++i) many += "{\"startTime\":1},";
  many.back() = ']';
  EXPECT_EQ(ReadPodcastChapters(many + "}").size(), kMaxChapters);
}

TEST(PodcastSearchTest, ResultsNeedANameAndAWebFeed) {
  std::string json = R"({"resultCount":5,"results":[)"
                     R"({"collectionName":"Show \u0041","feedUrl":"https://a.test/f","artistName":"Me"},)"
                     R"({"collectionName":"No feed","artistName":"x"},)"
                     R"({"collectionName":"","feedUrl":"https://b.test/f"},)"
                     R"({"collectionName":"Bad feed","feedUrl":"javascript:void"},)"
                     R"({"artistName":"first","collectionName":"Tab\there","feedUrl":"http://c.test/"}]})";
  const std::vector<PodcastSearchResult> expected = {{"Show A", "https://a.test/f", "Me"},
                                                     {"Tab here", "http://c.test/", "first"}};
  EXPECT_EQ(ReadPodcastSearch(json), expected);
  std::string many = "{\"results\":[";
  for (int i = 0; i < 40; ++i) many += R"({"collectionName":"n","feedUrl":"https://a.test/"},)";
  many.back() = ']';
  EXPECT_EQ(ReadPodcastSearch(many + "}").size(), kMaxSearchResults);
  EXPECT_TRUE(ReadPodcastSearch("<html>").empty());
}

}  // namespace
}  // namespace tb::online
