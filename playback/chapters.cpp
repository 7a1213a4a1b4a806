// Chapter lists from tags: Vorbis comments (CHAPTERnnn=time, CHAPTERnnnNAME=title), ID3v2 "CHAP"
// frames with their "TIT2" sub-frames, and MP4 chapters (a chapter text track or a Nero chapter
// list), which only the container demuxer knows. Every list ends sorted by start, the order
// that chapter navigation walks.
#include "playback/chapters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>

#include "platform/audio/ffmpeg_binding.h"

#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "playback/id3_tag.h"
#include "playback/tag_text.h"
#include "platform/text/outside_text.h"

namespace audio = tb::audio;

std::vector<Chapter> g_chapters;
bool g_externalChapters = false;

namespace {

constexpr size_t kChapTimesSize = 16;  // start and end times, start and end byte offsets

std::wstring DefaultTitle(long long number) { return L"Chapter " + std::to_wstring(number); }

// A chapter title from a tag, as it may be spoken.
std::wstring ChapterName(const std::string& utf8) {
  return Utf8ToWide(tb::text::CleanOutsideText(utf8));
}

void SortByStart(std::vector<Chapter>& chapters) {
  std::stable_sort(chapters.begin(), chapters.end(),
                   [](const Chapter& a, const Chapter& b) { return a.start < b.start; });
}

// A reader of numbers in the manner of the C scanf conversions %d and %lf (leading white space
// skipped, a sign allowed), always with '.' as the decimal point whatever the locale.
class TimeScanner {
 public:
  explicit TimeScanner(std::string_view text) : text_(text) {}

  bool Int(long long& value) {
    SkipSpace();
    const char* begin = text_.data() + at_;
    if (at_ < text_.size() && text_[at_] == '+') ++begin;
    const auto [end, error] = std::from_chars(begin, text_.data() + text_.size(), value);
    if (error != std::errc()) return false;
    at_ = static_cast<size_t>(end - text_.data());
    return true;
  }

  bool Double(double& value) {
    SkipSpace();
    const char* begin = text_.data() + at_;
    if (at_ < text_.size() && text_[at_] == '+') ++begin;
    const auto [end, error] = std::from_chars(begin, text_.data() + text_.size(), value);
    if (error != std::errc() || !std::isfinite(value)) return false;
    at_ = static_cast<size_t>(end - text_.data());
    return true;
  }

  bool Literal(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

 private:
  void SkipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || (text_[at_] >= '\t' && text_[at_] <= '\r'))) {
      ++at_;
    }
  }

  std::string_view text_;
  size_t at_ = 0;
};

// "h:m:s", else "m:s", else "s" (seconds with a fraction); 0 when none of them reads.
double ParseChapterTime(std::string_view text) {
  long long hours = 0, minutes = 0;
  double seconds = 0;
  {
    TimeScanner scan(text);
    if (scan.Int(hours) && scan.Literal(':') && scan.Int(minutes) && scan.Literal(':') &&
        scan.Double(seconds)) {
      return static_cast<double>(hours) * 3600 + static_cast<double>(minutes) * 60 + seconds;
    }
  }
  {
    TimeScanner scan(text);
    if (scan.Int(minutes) && scan.Literal(':') && scan.Double(seconds)) {
      return static_cast<double>(minutes) * 60 + seconds;
    }
  }
  TimeScanner scan(text);
  return scan.Double(seconds) ? seconds : 0;
}

// The title of a chapter's "TIT2" sub-frame, or nothing.
std::optional<std::string> ChapterTitle(std::string_view body) {
  const unsigned encoding = static_cast<unsigned char>(body[0]);
  if (encoding == 0 || encoding == 3) return DecodeId3Text(body);
  if (encoding != 1 && encoding != 2) return std::nullopt;
  std::string_view text = body.substr(1);
  if (text.size() < 2) return std::nullopt;
  const unsigned first = static_cast<unsigned char>(text[0]);
  const bool bigEndian =
      encoding == 2 || (first == 0xFE && static_cast<unsigned char>(text[1]) == 0xFF);
  if (first == 0xFE || first == 0xFF) text.remove_prefix(2);
  return Utf16ToUtf8(text, bigEndian);
}

// One "CHAP" frame body as a chapter; nothing when it is too short to hold its times.
std::optional<Chapter> ChapterFromFrame(std::string_view body, int version, size_t place) {
  const size_t nul = body.find('\0');
  if (nul == std::string_view::npos || body.size() - nul - 1 < kChapTimesSize) return std::nullopt;
  const auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(body[at])); };
  const uint32_t startMs = byte(nul + 1) << 24 | byte(nul + 2) << 16 | byte(nul + 3) << 8 | byte(nul + 4);
  Chapter chapter{startMs / 1000.0, {}};
  for (const Id3Frame& sub : ParseId3SubFrames(body.substr(nul + 1 + kChapTimesSize), version)) {
    if (sub.id != "TIT2" || sub.body.size() < 2) continue;
    if (std::optional<std::string> title = ChapterTitle(sub.body)) chapter.title = ChapterName(*title);
    break;
  }
  if (chapter.title.empty()) chapter.title = DefaultTitle(static_cast<long long>(place));
  return chapter;
}

// True when the file begins with an MP4 box (a file-type box, or the boxes some writers put
// first).
bool LooksLikeMp4(const std::wstring& path) {
  std::ifstream file(FsPath(path), std::ios::binary);
  char head[8] = {};
  if (!file.read(head, sizeof head)) return false;
  const std::string_view type(head + 4, 4);
  return type == "ftyp" || type == "moov" || type == "mdat" || type == "free" || type == "skip" ||
         type == "wide";
}

}  // namespace

void ParseVorbisChapters(audio::Handle channel) {
  const std::string* list = channel != 0 ? audio::GetTags(channel, audio::TagKind::Ogg) : nullptr;
  if (!list) return;
  struct Mark {
    double start = 0;
    std::string name;
  };
  std::map<long long, Mark> marks;
  std::string_view rest = *list;
  while (!rest.empty()) {
    const std::string_view entry = rest.substr(0, rest.find('\0'));
    if (entry.empty()) break;
    rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
    if (!StartsWithNoCase(entry, "chapter")) continue;
    std::string_view tail = entry.substr(7);
    const size_t digits = std::min(tail.find_first_not_of("0123456789"), tail.size());
    long long number = 0;
    if (digits > 0 && std::from_chars(tail.data(), tail.data() + digits, number).ec != std::errc()) {
      continue;  // more digits than any chapter count
    }
    if (digits == 0) continue;  // "CHAPTER=" names no chapter
    tail.remove_prefix(digits);
    if (StartsWithNoCase(tail, "name=")) {
      marks[number].name = std::string(tail.substr(5));
    } else if (!tail.empty() && tail.front() == '=') {
      marks[number].start = ParseChapterTime(tail.substr(1));
    }
  }
  // Most taggers number from CHAPTER001, ffmpeg and others from CHAPTER000; the first number
  // of the list's own numbering is a chapter whatever its start, and default titles count from 1.
  const long long firstNumber = marks.count(0) ? 0 : 1;
  std::vector<Chapter> found;
  for (const auto& [number, mark] : marks) {
    if (!(mark.start > 0) && number != firstNumber) continue;  // an unset start: no chapter
    const long long ordinal = number + 1 - firstNumber;
    found.push_back(
        Chapter{mark.start, mark.name.empty() ? DefaultTitle(ordinal) : ChapterName(mark.name)});
  }
  SortByStart(found);
  g_chapters.insert(g_chapters.end(), found.begin(), found.end());
}

void ParseId3Chapters(audio::Handle channel) {
  const std::string* tag = channel != 0 ? audio::GetTags(channel, audio::TagKind::Id3v2) : nullptr;
  if (!tag) return;
  const std::optional<Id3Tag> parsed = ParseId3Tag(*tag);
  if (!parsed) return;
  for (const Id3Frame& frame : parsed->frames) {
    if (frame.id != "CHAP") continue;
    if (std::optional<Chapter> chapter =
            ChapterFromFrame(frame.body, parsed->version, g_chapters.size() + 1)) {
      g_chapters.push_back(std::move(*chapter));
    }
  }
  SortByStart(g_chapters);
}

void ParseMp4Chapters(const std::wstring& localFile) {
  if (localFile.empty() || !LooksLikeMp4(localFile) || !audio::BindFfmpeg()) return;
  // Only the MP4 demuxer is asked, and only for a local file, so the path chooses nothing else.
  const AVInputFormat* mp4 = audio::Av().av_find_input_format("mp4");
  if (!mp4) return;
  AVFormatContext* format = nullptr;
  AVDictionary* options = nullptr;
  audio::Av().av_dict_set(&options, "protocol_whitelist", "file", 0);
  const std::string url = "file:" + WideToPath(localFile);
  const int opened = audio::Av().avformat_open_input(&format, url.c_str(), mp4, &options);
  audio::Av().av_dict_free(&options);
  if (opened < 0) return;
  std::vector<Chapter> found;
  for (unsigned i = 0; i < format->nb_chapters; ++i) {
    const AVChapter* mark = format->chapters[i];
    const double start = static_cast<double>(mark->start) * av_q2d(mark->time_base);
    if (!std::isfinite(start)) continue;
    const AVDictionaryEntry* title = audio::Av().av_dict_get(mark->metadata, "title", nullptr, 0);
    std::wstring text = title ? ChapterName(Utf8OrLatin1(title->value)) : std::wstring();
    if (text.empty()) text = DefaultTitle(static_cast<long long>(found.size() + 1));
    found.push_back(Chapter{std::max(0.0, start), std::move(text)});
  }
  audio::Av().avformat_close_input(&format);
  SortByStart(found);
  g_chapters.insert(g_chapters.end(), found.begin(), found.end());
}

void LoadChapters(audio::Handle channel, const std::wstring& localFile) {
  if (g_externalChapters) {
    g_externalChapters = false;
    return;
  }
  g_chapters.clear();
  if (channel == 0) return;
  ParseVorbisChapters(channel);
  if (g_chapters.empty()) ParseId3Chapters(channel);
  if (g_chapters.empty()) ParseMp4Chapters(localFile);
}

void SetExternalChapters(const std::vector<Chapter>& chapters) {
  if (&chapters != &g_chapters) g_chapters = chapters;
  SortByStart(g_chapters);
  g_externalChapters = !g_chapters.empty();
}

void SpeakChapter(size_t index) {
  if (index >= g_chapters.size()) return;
  std::string text = TrUtf8("Chapter ") + std::to_string(index + 1);
  const std::string title = WideToUtf8(g_chapters[index].title);
  if (!title.empty()) text += ": " + title;
  Speak(text, true);
}
