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

// The channel title defaults to "Show" and is spliced in raw, so callers can pass CDATA. The
// podcast namespace is declared under the "podcast" prefix.
std::string Rss(const std::string& items, const std::string& channelTitle = "Show") {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\" "
         "xmlns:podcast=\"https://podcastindex.org/namespace/1.0\"><channel><title>" +
         channelTitle + "</title>" + items + "</channel></rss>";
}

// Title, enclosure and extra go in raw and in that order. An empty enclosure gives an item with
// none.
std::string Item(const std::string& title, const std::string& enclosure,
                 const std::string& extra = "") {
  return "<item><title>" + title + "</title>" + enclosure + extra + "</item>";
}

// This is a valid web enclosure, so cases that vary another field still produce an episode.
const std::string kEnclosure = "<enclosure url=\"https://a.test/1.mp3\" type=\"audio/mpeg\"/>";

// Entities are decoded in one left-to-right pass, so "&amp;lt;" becomes "&lt;" and not "<". CDATA
// stays literal, and a stray '&' is kept. References beyond 16 bits decode, but ones that name no
// character stay as written. &nbsp; becomes a space while other undeclared names stay. Whitespace
// runs collapse and are trimmed, and control characters and escape sequences are removed.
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
    // Each title goes through the whole feed reader, so decoding is tested as the reader applies
    // it.
    const FeedDocument feed = ReadPodcastFeed(Rss(Item(c.written, kEnclosure)));
    ASSERT_EQ(feed.episodes.size(), 1u) << c.written;
    EXPECT_EQ(feed.episodes[0].title, c.read) << c.written;
  }
}

// Of seven items, only three become episodes. An item with no enclosure, an empty title, or an ftp
// or file URL is dropped. Single-quoted attributes decode &amp;. Blanks around a URL are trimmed,
// and an upper-case scheme is kept as written. When the first enclosure is not a web URL, a later
// one is used. itemTags still counts all seven.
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
  // itunes:title comes before title here, so this case fails if a prefixed element is taken for
  // the plain one. The pubDate is trimmed.
  const std::string item =
      "<item><itunes:title>not this</itunes:title><title>Episode 1</title>"
      "<description><![CDATA[<p>Hello &amp; welcome</p>]]></description>"
      "<pubDate> Mon, 01 Jan 2024 10:00:00 GMT </pubDate>" + kEnclosure +
      "<podcast:chapters url=\"https://a.test/1.json\" type=\"application/json+chapters\"/></item>";
  // A CDATA channel title keeps "&amp;" literally, by the same rule as episode titles and the
  // description.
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

// The chapters link is known by the Podcast Index namespace under any declared prefix, or by the
// prefix "podcast" left undeclared. Another namespace, or no prefix, gives no link.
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
  // The closing channel and rss tags are cut off, and a third item is appended with no closing
  // tag.
  const std::string truncated = whole.substr(0, whole.size() - std::string("</channel></rss>").size()) + "<item><title>three</title>" + kEnclosure;
  FeedDocument feed = ReadPodcastFeed(truncated);
  EXPECT_EQ(feed.itemTags, 3);
  ASSERT_EQ(feed.episodes.size(), 2u);
  EXPECT_EQ(feed.episodes[1].title, "two");
  EXPECT_EQ(feed.channelTitle, "Show");

  // An item directly under rss with no channel is still read, and the channel title stays empty.
  feed = ReadPodcastFeed("<rss><item><title>no channel</title>" + kEnclosure + "</item></rss>");
  EXPECT_EQ(feed.channelTitle, "");
  ASSERT_EQ(feed.episodes.size(), 1u);

  // Empty input, an HTML error page, plain text, a lone three-byte prefix and bare angle brackets
  // must all return no episodes rather than fail.
  for (const std::string bad : {"", "<html><body><h1>404 Not Found</h1></body></html>",
                                "not xml at all", "\xEF\xBB\xBF", "<<<<>>>>"}) {
    feed = ReadPodcastFeed(bad);
    EXPECT_TRUE(feed.episodes.empty()) << bad;
  }
}

// Feeds as real ones are broken: an unescaped <br> or a stray '<' in a text, a mistyped closing
// tag. Each item is read as far as it goes; the ones that give nothing are counted.
TEST(PodcastFeedTest, FeedThatIsNotWellFormedIsReadItemByItem) {
  std::string items;
  for (int i = 1; i <= 10; ++i) {
    const std::string n = std::to_string(i);
    // Only the second item's description holds an unescaped <br>. It must still count as readable,
    // so unreadableItems stays 0.
    const std::string description = i == 2 ? "Line one<br>line two" : "Notes " + n;
    items += "<item><title>Episode " + n + "</title><description>" + description +
             "</description><enclosure url=\"https://a.test/" + n + ".mp3\"/></item>";
  }
  FeedDocument feed = ReadPodcastFeed(Rss(items));
  ASSERT_EQ(feed.episodes.size(), 10u);
  EXPECT_EQ(feed.itemTags, 10);
  EXPECT_EQ(feed.unreadableItems, 0);
  EXPECT_EQ(feed.channelTitle, "Show");
  EXPECT_EQ(feed.episodes[1].title, "Episode 2");
  // The raw <br> kept in the description is turned into a line break by DescriptionText.
  EXPECT_EQ(DescriptionText(feed.episodes[1].description), "Line one\nline two");
  EXPECT_EQ(feed.episodes[9].enclosureUrl, "https://a.test/10.mp3");

  // The broken items are, in order: an unescaped '<' in a title, a mistyped closing tag, and a
  // CDATA title next to a description with an unclosed <b>. Only the mistyped item is lost;
  // "After" still follows.
  const std::string broken =
      Item("Whole", kEnclosure) +
      "<item><title>1 < 2 &amp; more</title><enclosure url='https://a.test/lt.mp3'/></item>" +
      "<item><title>Mistyped</titel><enclosure url=\"https://a.test/m.mp3\"/></item>" +
      "<item><title><![CDATA[Q&A <live>]]></title><description>a <b>b</description>"
      "<enclosure type=\"audio/mpeg\" url=\"https://a.test/q.mp3\"/>"
      "<podcast:chapters url=\"https://a.test/q.json\"/></item>" +
      Item("After", kEnclosure);
  feed = ReadPodcastFeed(Rss(broken));
  EXPECT_EQ(feed.itemTags, 5);
  EXPECT_EQ(feed.unreadableItems, 1);  // the mistyped title's
  ASSERT_EQ(feed.episodes.size(), 4u);
  EXPECT_EQ(feed.episodes[1].title, "1 < 2 & more");
  EXPECT_EQ(feed.episodes[2].title, "Q&A <live>");
  EXPECT_EQ(feed.episodes[2].description, "a <b>b");
  EXPECT_EQ(feed.episodes[2].enclosureUrl, "https://a.test/q.mp3");
  EXPECT_EQ(feed.episodes[2].chaptersUrl, "https://a.test/q.json");
  EXPECT_EQ(feed.episodes[3].title, "After");

  // Cut inside an item: counted and unreadable, what came before kept.
  feed = ReadPodcastFeed("<rss><channel><title>Cut</title>" + Item("one", kEnclosure) +
                         "<item><title>two</title>");
  // There are two item tags, the second never closed; "one" is kept.
  EXPECT_EQ(feed.itemTags, 2);
  EXPECT_EQ(feed.unreadableItems, 1);
  ASSERT_EQ(feed.episodes.size(), 1u);
  EXPECT_EQ(feed.channelTitle, "Cut");
}

// Links resolve against the feed URL passed as the second argument. Relative, parent-relative,
// root-relative and scheme-relative forms are covered. Spaces are encoded as %20 and &amp; is
// decoded, while a non-web scheme drops the item.
TEST(PodcastFeedTest, LinksAreTakenFromTheFeedsUrl) {
  struct Case {
    const char* written;
    const char* read;
  } cases[] = {
      {"ep1.mp3", "https://host.test/feeds/show/ep1.mp3"},
      {"../media/ep 2.mp3", "https://host.test/feeds/media/ep%202.mp3"},
      {"/abs/ep3.mp3?x=1&amp;y=2", "https://host.test/abs/ep3.mp3?x=1&y=2"},
      {"//cdn.test/ep4.mp3", "https://cdn.test/ep4.mp3"},
      {"http://other.test/Ep 5.mp3", "http://other.test/Ep%205.mp3"},
      {"ftp://other.test/ep6.mp3", ""},
      {"javascript:alert(1)", ""},
  };
  for (const Case& c : cases) {
    // The same written link is used for the enclosure and the chapters, so both must resolve to
    // the same URL.
    const std::string item = "<item><title>T</title><enclosure url=\"" + std::string(c.written) +
                             "\"/><podcast:chapters url=\"" + c.written + "\"/></item>";
    const FeedDocument feed = ReadPodcastFeed(Rss(item), "https://host.test/feeds/show/rss.xml");
    // An empty expected string marks a case whose item must be dropped.
    if (*c.read == '\0') {
      EXPECT_TRUE(feed.episodes.empty()) << c.written;
      continue;
    }
    ASSERT_EQ(feed.episodes.size(), 1u) << c.written;
    EXPECT_EQ(feed.episodes[0].enclosureUrl, c.read) << c.written;
    EXPECT_EQ(feed.episodes[0].chaptersUrl, c.read) << c.written;
  }
  // Without the feed's URL a relative link names nothing.
  EXPECT_TRUE(ReadPodcastFeed(Rss(Item("T", "<enclosure url=\"ep1.mp3\"/>"))).episodes.empty());
}

// The declared encoding converts the bytes to UTF-8 in both the channel and the episode title.
// Under a UTF-8 declaration, an invalid byte is replaced. A document with no declaration, or with
// an unknown encoding name, is read as UTF-8 unchanged.
TEST(PodcastFeedTest, DeclaredCharacterSetsAreReadAsUtf8) {
  // One string serves as both the channel title and the lone item's title, so each case checks
  // both.
  const auto feed = [](const std::string& declaration, const std::string& title) {
    return declaration + "<rss><channel><title>" + title + "</title>" +
           Item(title, kEnclosure) + "</channel></rss>";
  };
  struct Case {
    std::string bytes;
    const char* title;
  } cases[] = {
      {feed("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "Caf\xE9 \x93" "cr\xE8me\x94"),
       "Caf\xC3\xA9 \xE2\x80\x9C" "cr\xC3\xA8me\xE2\x80\x9D"},
      {feed("<?xml version='1.0' encoding='windows-1251'?>", "\xCF\xF0\xE8\xE2\xE5\xF2"),
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {feed("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", "\x93\xfa\x96\x7b"),
       "\xE6\x97\xA5\xE6\x9C\xAC"},
      {feed("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "Caf\xE9"), "Caf\xEF\xBF\xBD"},
      {feed("", "Plain \xC3\xA9"), "Plain \xC3\xA9"},
      {feed("<?xml version=\"1.0\" encoding=\"x-unknown\"?>", "Caf\xC3\xA9"), "Caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    const FeedDocument read = ReadPodcastFeed(c.bytes);
    ASSERT_EQ(read.episodes.size(), 1u) << c.title;
    EXPECT_EQ(read.episodes[0].title, c.title);
    EXPECT_EQ(read.channelTitle, c.title);
  }
  // UTF-16 with its byte-order mark.
  const std::string utf8 = feed("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "\xC3\xA9t\xC3\xA9");
  // The UTF-16 copy is little-endian after the FF FE mark. Each UTF-8 byte becomes one 16-bit
  // unit, except a 0xC3 lead byte, which merges with the next byte. This is enough only for the
  // characters in this text.
  std::string utf16 = "\xFF\xFE";
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char16_t unit = c;
    // For example, the pair C3 A9 gives 0xC0 | (0xA9 & 0x3F) = 0xC0 | 0x29 = 0xE9, which is
    // written as E9 00.
    if (c == 0xC3) unit = 0xC0 | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
    utf16 += static_cast<char>(unit & 0xFF);
    utf16 += static_cast<char>(unit >> 8);
  }
  const FeedDocument read = ReadPodcastFeed(utf16);
  ASSERT_EQ(read.episodes.size(), 1u);
  EXPECT_EQ(read.episodes[0].title, "\xC3\xA9t\xC3\xA9");
}

// A title of blanks and control characters takes its name from the enclosure: the last path
// segment, with the query dropped, percent-decoded and the extension removed. So
// "Episode%2012.mp3?id=3" gives "Episode 12". With no file name, the whole URL is used. An empty
// title element gives no episode at all.
TEST(PodcastFeedTest, TitleOfBlanksNamesTheEpisodeByItsFile) {
  const std::string items =
      Item("   ", "<enclosure url=\"https://a.test/shows/Episode%2012.mp3?id=3\"/>") +
      Item("\t\x07 ", "<enclosure url=\"https://a.test/\"/>") +
      Item("", kEnclosure);  // no title at all: no episode
  const FeedDocument feed = ReadPodcastFeed(Rss(items));
  ASSERT_EQ(feed.episodes.size(), 2u);
  EXPECT_EQ(feed.episodes[0].title, "Episode 12");
  EXPECT_EQ(feed.episodes[1].title, "https://a.test/");
}

TEST(PodcastFeedTest, LongTextsAreBounded) {
  const std::string longTitle(5000, 'x');
  // 200 << 10 is 204800 bytes, well over the description bound, so the cut shows.
  const std::string longDescription = "<description>" + std::string(200 << 10, 'd') + "</description>";
  const FeedDocument feed = ReadPodcastFeed(Rss(Item(longTitle, kEnclosure, longDescription)));
  ASSERT_EQ(feed.episodes.size(), 1u);
  // The description is cut to exactly kMaxDescriptionBytes, with no marker added.
  EXPECT_EQ(feed.episodes[0].title.size(), tb::text::kMaxNameChars + 3);  // and the "…"
  EXPECT_EQ(feed.episodes[0].description.size(), kMaxDescriptionBytes);
}

// Two hundred thousand unclosed <x> tags follow the item's content. The item counts as a tag but
// is never closed, so no episode results. The reader must return normally at that depth.
TEST(PodcastFeedTest, DeeplyNestedDocumentIsReadWithoutOverflow) {
  std::string xml = "<rss><channel><item><title>T</title>" + kEnclosure;
  for (int i = 0; i < 200000; ++i) xml += "<x>";
  const FeedDocument feed = ReadPodcastFeed(xml);
  EXPECT_EQ(feed.itemTags, 1);
  EXPECT_TRUE(feed.episodes.empty());
}

// <br> and paragraph ends become line breaks, with one blank line between paragraphs. Empty
// paragraphs add none, and only lower-case <br> breaks. Entities decode, tags are stripped but a
// lone '<' stays. Control characters are removed, and runs of blank lines shrink to one.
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
  // Ten thousand characters are cut to kMaxLongTextChars, plus three bytes for the ellipsis.
  EXPECT_EQ(DescriptionText(longText).size(), tb::text::kMaxLongTextChars + 3);
}

TEST(OpmlTest, OutlinesNameFeedsAtAnyDepth) {
  // Feeds are found at any depth. Folders without a feed address are skipped and not counted. A
  // lower-case xmlurl attribute is accepted. title is used when text is absent, and text wins when
  // both exist. An empty text is kept. feed: is rewritten to http, and a "FEED:" prefix before
  // https is removed.
  const std::string opml =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><opml version=\"2.0\"><head><title>Subs</title></head><body>"
      "<outline text=\"Folder\">"
      "<outline text=\"A &amp; B\" type=\"rss\" xmlUrl=\"https://a.test/feed?x=1&amp;y=2\"/>"
      "<outline text=\"Inner\"><outline title='Only title' xmlurl='http://b.test/rss'/></outline>"
      "</outline>"
      "<outline text=\"\" xmlUrl=\"https://c.test/\"/>"
      "<outline text=\"local\" xmlUrl=\"file:///etc/passwd\"/>"
      "<outline text=\"Line&#10;break\" title=\"ignored\" xmlUrl=\"https://d.test/\"/>"
      "<outline text=\"Feed scheme\" xmlUrl=\"feed://e.test/rss\"/>"
      "<outline text=\"Feed before https\" xmlUrl=\"FEED:https://f.test/rss\"/>"
      "<outline text=\"Mail\" xmlUrl=\"mailto:me@g.test\"/>"
      "</body></opml>";
  const std::vector<OpmlEntry> expected = {{"A & B", "https://a.test/feed?x=1&y=2"},
                                           {"Only title", "http://b.test/rss"},
                                           {"", "https://c.test/"},
                                           {"Line break", "https://d.test/"},
                                           {"Feed scheme", "http://e.test/rss"},
                                           {"Feed before https", "https://f.test/rss"}};
  // Starting from -1 makes sure the value checked is one that ReadOpml wrote.
  int unusable = -1;
  EXPECT_EQ(ReadOpml(opml, &unusable), expected);
  EXPECT_EQ(unusable, 2);  // the file: and mailto: addresses; the folders name no feed

  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><opml><body>"
                             "<outline text=\"Caf\xE9\" xmlUrl=\"https://h.test/\"/></body></opml>";
  // The encoding declared in the file is applied to OPML as it is to feeds.
  EXPECT_EQ(ReadOpml(latin1), (std::vector<OpmlEntry>{{"Caf\xC3\xA9", "https://h.test/"}}));
}

// ReadOpmlFile gives nothing for an empty file, a missing path, or a file over kMaxOpmlBytes, even
// when the file starts with valid content.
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
  // Appending kMaxOpmlBytes spaces puts the file over the bound by the length of one.
  EXPECT_TRUE(ReadOpmlFile(write("huge.opml", one + std::string(kMaxOpmlBytes, ' '))).empty());
  test::RemoveTree(dir);
}

TEST(ChaptersTest, ChapterFilesAreReadInFileOrder) {
  // Chapters stay in file order, not sorted by start. A quoted, missing or negative start becomes
  // 0. Escapes decode, a line break in a title becomes a space, and a chapter without a title
  // keeps "". The non-object entries 7 and "text" are skipped.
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
  // Each malformed input yields at most one chapter. The cut-off array may keep its one whole
  // object.
  for (const char* bad : {"", "[]", "{\"chapters\":{}}", "{\"chapters\":[{\"startTime\":1}",
                          "<html>error</html>", "{\"chapters\":[{\"startTime\":1e999}]}"}) {
    EXPECT_LE(ReadPodcastChapters(bad).size(), 1u) << bad;
  }
  std::string many = "{\"chapters\":[";
  // The loop leaves a trailing comma, which the next line turns into the closing ']'.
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
                     R"({"artistName":"first","collectionName":"Tab\there","feedUrl":"http://c.test/"},)"
                     R"({"collectionName":"Show \u202Ecod.exe","feedUrl":"https://d.test/","artistName":"\u2066Me\u2069"}]})";
  const std::vector<PodcastSearchResult> expected = {{"Show A", "https://a.test/f", "Me"},
                                                     {"Tab here", "http://c.test/", "first"},
                                                     {"Show cod.exe", "https://d.test/", "Me"}};
  EXPECT_EQ(ReadPodcastSearch(json), expected);
  std::string many = "{\"results\":[";
  // Forty valid results are cut to kMaxSearchResults.
  for (int i = 0; i < 40; ++i) many += R"({"collectionName":"n","feedUrl":"https://a.test/"},)";
  many.back() = ']';
  EXPECT_EQ(ReadPodcastSearch(many + "}").size(), kMaxSearchResults);
  // Text that is not JSON gives an empty list.
  EXPECT_TRUE(ReadPodcastSearch("<html>").empty());
}

}  // namespace
}  // namespace tb::online
