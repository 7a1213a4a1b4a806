#pragma once
// A realistic RSS feed of any size, as large podcast hosts lay theirs out: CDATA titles and
// descriptions, single-quoted enclosures with an escaped '&' in their query, a namespaced
// chapters link. Episode N is titled "Episode N: Q&A" and its enclosure is
// https://cdn.gen.test/eN.mp3?src=feed&n=N.
#include <string>

namespace tb::test {

inline std::string GeneratedFeed(int count) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
      "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
      "xmlns:podcast=\"https://podcastindex.org/namespace/1.0\">\n<channel>\n"
      "<title>Generated &amp; Co</title><link>https://gen.test/</link>\n";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    xml += "<item>\n<title><![CDATA[Episode " + n + ": Q&A]]></title>\n<itunes:title>E" + n +
           "</itunes:title>\n<description><![CDATA[<p>Notes for " + n +
           " &amp; friends<br/>Links</p>]]></description>\n<pubDate>Mon, 01 Jan 2024 10:00:00 "
           "GMT</pubDate>\n<guid isPermaLink='false'>gen-" + n + "</guid>\n<enclosure url='https://"
           "cdn.gen.test/e" + n + ".mp3?src=feed&amp;n=" + n + "' length='1000' type='audio/mpeg'/>\n"
           "<podcast:chapters url=\"https://gen.test/c" + n + ".json\" type=\"application/json+"
           "chapters\"/>\n</item>\n";
  }
  return xml + "</channel>\n</rss>\n";
}

}  // namespace tb::test
