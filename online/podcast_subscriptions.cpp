#include "online/podcast_subscriptions.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

#include "app/task_runner.h"
#include "app/text_utils.h"
#include "library/store/stored_order.h"
#include "online/feed_credentials.h"
#include "platform/files/file_writer.h"
#include "platform/ini/ini.h"
#include "platform/text/outside_text.h"

namespace tb::online {
namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `text` cut to `maxChars` characters (a UTF-8 sequence never split), the cut marked by "...".
std::string Summary(std::string text, size_t maxChars) {
  size_t chars = 0;
  size_t keep = std::string::npos;  // the byte length of the first maxChars - 3 characters
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsContinuationByte(text[i])) continue;
    if (chars == maxChars - 3) keep = i;
    if (++chars > maxChars) {
      text.resize(keep);
      return text + "...";
    }
  }
  return text;
}

// The date of an RFC 822 publication date: "Wed, 03 Jan 2024 10:00:00 GMT" gives "03 Jan 2024".
std::string ShortDate(const std::string& pubDate) {
  const size_t comma = pubDate.find(',');
  if (comma == std::string::npos || pubDate.size() <= comma + 12) return {};
  return pubDate.substr(comma + 2, 11);
}

// Escapes the five characters XML gives a meaning in an attribute; a URL keeps its apostrophes,
// which need no escape inside double quotes.
std::string AttributeValue(const std::wstring& text, bool keepApostrophe) {
  std::string out;
  for (const char c : WideToUtf8(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += keepApostrophe ? "'" : "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

bool FileHolds(const std::string& path, const std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return !in.bad() && read == content;
}

}  // namespace

std::string EpisodeLine(const PodcastEpisode& episode) {
  std::string line = episode.title;
  const std::string date = ShortDate(episode.pubDate);
  if (!date.empty()) line += " (" + date + ")";
  const std::string summary =
      text::CleanOutsideText(DescriptionText(episode.description), text::kMaxLongTextChars);
  if (!summary.empty()) line += " - " + Summary(summary, kMaxSummaryChars);
  return line;
}

std::string PodcastOpmlText(const std::vector<PodcastSubscription>& subscriptions) {
  std::string text =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\">\n  <head>\n"
      "    <title>Tallowbrook Podcast Subscriptions</title>\n  </head>\n  <body>\n";
  for (const PodcastSubscription& s : subscriptions) {
    text += "    <outline type=\"rss\" text=\"" + AttributeValue(s.name, false) + "\" xmlUrl=\"" +
            AttributeValue(s.feedUrl, true) + "\"/>\n";
  }
  return text + "  </body>\n</opml>\n";
}

bool ExportPodcastOpml(const std::string& path,
                       const std::vector<PodcastSubscription>& subscriptions) {
  const std::string text = PodcastOpmlText(subscriptions);
  return files::SaveWholeFile(path, text, 0666) && FileHolds(path, text);
}

bool MoveSubscription(std::vector<PodcastSubscription>& subscriptions, int from, int to) {
  return SwapInStoredOrder(subscriptions, from, to, SavePodcastOrder);
}

int UnnamedEntries(const std::vector<OpmlEntry>& entries) {
  int count = 0;
  for (const OpmlEntry& e : entries) count += e.name.empty() ? 1 : 0;
  return count;
}

OpmlImportPlan PlanOpmlImport(const std::vector<OpmlEntry>& entries, const std::wstring& unknownName,
                              const OpmlImportLimits& limits,
                              const std::function<void(int done, int total)>& progress,
                              const std::atomic<bool>* cancelled) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limits.whole;
  const int total = UnnamedEntries(entries);
  int done = 0;
  OpmlImportPlan plan;
  plan.subscriptions.reserve(entries.size());
  for (const OpmlEntry& entry : entries) {
    if (cancelled && *cancelled) {
      plan.cancelled = true;
      plan.subscriptions.clear();
      plan.credentials.clear();
      return plan;
    }
    std::string name = entry.name;
    FeedCredentials inUrl;
    const std::string feedUrl = TakeUserInfo(entry.feedUrl, inUrl);
    if (!inUrl.Empty()) plan.credentials.emplace_back(feedUrl, std::move(inUrl));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (name.empty() && left.count() > 0) {
      FeedLimits feedLimits = limits.perFeed;
      feedLimits.totalTimeoutMs = static_cast<int>(std::min<int64_t>(feedLimits.totalTimeoutMs, left.count()));
      name = FetchPodcastFeed(feedUrl, FeedCredentials(), nullptr, cancelled, feedLimits)
                 .channelTitle;
    }
    if (entry.name.empty() && progress) progress(++done, total);
    PodcastSubscription s;
    s.name = name.empty() ? unknownName : Utf8ToWide(name);
    s.feedUrl = Utf8ToWide(feedUrl);
    plan.subscriptions.push_back(std::move(s));
  }
  if (cancelled && *cancelled) {
    plan.cancelled = true;
    plan.subscriptions.clear();
    plan.credentials.clear();
  }
  return plan;
}

int32_t StoreOpmlImport(OpmlImportPlan plan) {
  const int32_t added = AddPodcastSubscriptions(plan.subscriptions);
  if (plan.credentials.empty()) return added;
  auto credentials = std::make_shared<const std::vector<std::pair<std::string, FeedCredentials>>>(
      std::move(plan.credentials));
  const auto keep = [credentials] {
    for (const auto& [feedUrl, given] : *credentials) KeepFeedCredentials(feedUrl, given);
  };
  // Once the session has ended no job starts: the writer keeps them itself then.
  if (!RunTask(TaskToken(), [keep](TaskStop) { keep(); })) keep();
  return added;
}

}  // namespace tb::online
