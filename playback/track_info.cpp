// Tag lookups, stream titles, the spoken track fields and the tag viewer's texts.
//
// Tag blocks are outside data: every lookup stays inside its block. Texts whose encoding no
// standard states (ID3v1 fields, module titles, ICY metadata and headers), and list values that
// are not the UTF-8 their format asks for, are taken as UTF-8 when they are valid UTF-8 and as
// Latin-1 otherwise, which is what old taggers and stream servers write. A field given several
// times in one list (several ARTIST comments) is spoken with all its values. Every value a lookup
// gives is cleaned of control characters and escape sequences and bounded (outside_text.h).
#include "playback/track_info.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <optional>
#include <vector>

#include "app/path_text.h"
#include "app/settings.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "playback/id3_tag.h"
#include "playback/media_open.h"
#include "playback/playback_hooks.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/status_refresh.h"
#include "playback/tag_text.h"
#include "playback/tempo/tempo_processor.h"
#include "playback/video/video_playback.h"
#include "platform/text/outside_text.h"

namespace audio = tb::audio;
using audio::Handle;
using audio::TagKind;
using tb::text::CleanOutsideText;

namespace {

// A valid ID3v1 block is exactly this size; GetId3v1Fields rejects any other.
constexpr size_t kId3v1Size = 128;
// Longer formatted output is cut by snprintf to 127 bytes plus the NUL.
constexpr size_t kFormattedLimit = 128;  // the bitrate and duration texts hold at most 127 bytes

// The ID3v2 frame read for each name the player asks for.
constexpr std::pair<std::string_view, std::string_view> kId3Frames[] = {
    {"TITLE", "TIT2"}, {"ARTIST", "TPE1"}, {"ALBUM", "TALB"},       {"YEAR", "TYER"},
    {"DATE", "TDRC"},  {"TRACK", "TRCK"},  {"TRACKNUMBER", "TRCK"}, {"GENRE", "TCON"},
    {"COMMENT", "COMM"},
};

// The name=value lists, in the order they are asked.
constexpr TagKind kListKinds[] = {TagKind::Ogg,  TagKind::Ape,      TagKind::Mp4,
                                  TagKind::Wma,  TagKind::RiffInfo, TagKind::MediaFoundation};

// When there is no NUL, find returns npos and substr keeps the whole text.
std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// nullopt separates a missing block, or no channel, from an empty one.
std::optional<std::string_view> Block(Handle channel, TagKind kind) {
  if (channel == 0) return std::nullopt;
  const std::string* block = audio::GetTags(channel, kind);
  if (!block) return std::nullopt;
  return std::string_view(*block);
}

// A stream's metadata or header block as UTF-8 text, up to its NUL.
std::optional<std::string> StreamText(Handle channel, TagKind kind) {
  // Stream blocks state no encoding, so they go through the UTF-8 or Latin-1 rule.
  const std::optional<std::string_view> block = Block(channel, kind);
  if (!block) return std::nullopt;
  return Utf8OrLatin1(UpToNul(*block));
}

// This takes the text after the first occurrence of key, up to the next double quote. With key
// `title="`, `title="Song" x` gives "Song". It returns empty when the key or the closing quote is
// missing.
std::string ValueAfter(std::string_view text, std::string_view key) {
  const size_t at = text.find(key);
  if (at == std::string_view::npos) return {};
  const size_t start = at + key.size();
  const size_t end = text.find('"', start);
  return end == std::string_view::npos ? std::string() : std::string(text.substr(start, end - start));
}

std::string JoinArtistTitle(const std::string& artist, const std::string& title) {
  // With both parts present the result is "Artist - Title"; otherwise it is whichever part exists,
  // or empty.
  if (!artist.empty() && !title.empty()) return artist + " - " + title;
  return title.empty() ? artist : title;
}

// Every argument is computed before the call, so each lookup runs even when the first one wins.
std::string FirstOf(std::initializer_list<std::string> values) {
  for (const std::string& value : values) {
    if (!value.empty()) return value;
  }
  return {};
}


// A URL whole, a path after its last separator.
std::wstring ItemName(const std::wstring& item) { return IsUrl(item) ? item : FileNameFromPath(item); }

// Callers get null unless the processor is attached and ready, so length and position are never
// read from an unattached one.
TempoProcessor* ReadyProcessor() {
  TempoProcessor* processor = g_tempoProcessor;
  return processor && processor->IsReady() ? processor : nullptr;
}

// The values of the NAME entries of a list of NUL-ended texts, in list order; `first` stops at
// the first one.
std::vector<std::string_view> ValuesInList(std::string_view list, std::string_view name,
                                           bool first) {
  std::vector<std::string_view> values;
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find('\0', at);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view entry = list.substr(at, end - at);
    // An empty entry, from two NULs in a row, ends the list.
    if (entry.empty()) break;
    // The name must be followed directly by '=' and compares case-insensitively. So "artist=b"
    // matches ARTIST, but "ARTISTS=b" does not, because the character after the name is 'S'.
    if (entry.size() > name.size() && entry[name.size()] == '=' &&
        EqualNoCase(entry.substr(0, name.size()), name)) {
      values.push_back(entry.substr(name.size() + 1));
      if (first) break;
    }
    // When the last entry has no NUL, end is the size and at goes past it, which ends the loop.
    at = end + 1;
  }
  return values;
}

// Every value of the NAME entries of a list, joined.
std::string ListValues(std::string_view list, std::string_view name) {
  std::vector<std::string> values;
  for (const std::string_view value : ValuesInList(list, name, false)) {
    // Each value is converted on its own before joining, so one Latin-1 value does not affect the
    // others.
    values.push_back(Utf8OrLatin1(value));
  }
  return JoinTagValues(values);
}

// GetGenreText treats an empty name as a genre byte without a name.
std::string GenreName(int genre) { return std::string(audio::Id3v1GenreName(genre)); }

// ID3v1 uses track 0 for no track; an empty text lets FirstOf pass over it.
std::string TrackNumberText(int track) { return track > 0 ? std::to_string(track) : std::string(); }

// The "now playing" text: the stream title, else artist and title of the tags, each taken from
// ID3v1 when the other tags lack it.
std::string NowPlaying(Handle channel) {
  // A stream title from ICY metadata wins over every tag.
  std::string text = GetStreamTitle(channel);
  if (!text.empty()) return text;
  const Id3v1Fields v1 = GetId3v1Fields(channel);
  return JoinArtistTitle(FirstOf({GetTag(channel, "ARTIST"), v1.artist}),
                         FirstOf({GetTag(channel, "TITLE"), v1.title}));
}

std::string ArtistValue(Handle channel) {
  return FirstOf({GetTag(channel, "ARTIST"), GetId3v1Fields(channel).artist});
}
std::string AlbumValue(Handle channel) {
  return FirstOf({GetTag(channel, "ALBUM"), GetId3v1Fields(channel).album});
}
std::string YearValue(Handle channel) {
  // DATE is tried before YEAR, and ID3v1's year comes last.
  return FirstOf({GetTag(channel, "DATE"), GetTag(channel, "YEAR"), GetId3v1Fields(channel).year});
}
std::string TrackValue(Handle channel) {
  // TRACKNUMBER is tried before TRACK; ID3v1.1's track byte is the last fallback.
  return FirstOf({GetTag(channel, "TRACKNUMBER"), GetTag(channel, "TRACK"),
                  TrackNumberText(GetId3v1Fields(channel).track)});
}
std::string CommentValue(Handle channel) {
  // DESCRIPTION is tried when there is no COMMENT.
  return FirstOf({GetTag(channel, "COMMENT"), GetTag(channel, "DESCRIPTION"),
                  GetId3v1Fields(channel).comment});
}

// The tag channel, or 0 after saying that nothing plays.
Handle ChannelOrSayNothing() {
  const Handle channel = GetTagChannel();
  // True interrupts current speech, unlike the queued announcement in OnStreamTitleChanged.
  if (channel == 0) Speak(TrUtf8("Nothing playing"), true);
  return channel;
}

// Speaks the translated prefix and the value, or the translated `none` text.
void SpeakField(const std::string& value, const char* prefix, const char* none) {
  if (value.empty()) {
    Speak(TrUtf8(none), true);
  } else {
    // The prefix is translated, but the value is spoken as the tag gives it.
    SpeakUtf8(TrUtf8(prefix) + value);
  }
}

// The value as a wide text, or the translated `none` text.
std::wstring ShownField(const std::string& value, const char* none) {
  return value.empty() ? Tr(none) : Utf8ToWide(value);
}

template <typename... Args>
std::string Format(const std::string& format, Args... args) {
  char text[kFormattedLimit];
  const int written = std::snprintf(text, sizeof text, format.c_str(), args...);
  // snprintf is negative only on an encoding error, which gives empty text. Truncation still
  // returns the cut text.
  return written < 0 ? std::string() : std::string(text);
}

}  // namespace

Handle GetTagChannel() {
  const AudioStreams& streams = NowPlaying().audio;
  // The decoding source is preferred over the play stream, because a tempo processor's output
  // stream is a new stream made from it.
  return streams.source != 0 ? streams.source : streams.play;
}

std::string FindTagInList(std::string_view list, std::string_view name) {
  // Only the first matching entry is returned, raw and unconverted, unlike GetTag.
  const std::vector<std::string_view> values = ValuesInList(list, name, true);
  return values.empty() ? std::string() : std::string(values.front());
}

std::string GetMetaField(std::string_view metadata, std::string_view name) {
  metadata = UpToNul(metadata);
  const std::string quoted = std::string(name) + "='";
  const size_t at = metadata.find(quoted);
  if (at != std::string_view::npos) {
    const std::string_view rest = metadata.substr(at + quoted.size());
    // The value ends at "';", not at the first apostrophe, so "StreamTitle='Don't Stop';" gives
    // "Don't Stop".
    const size_t end = rest.find("';");
    if (end != std::string_view::npos) return std::string(rest.substr(0, end));
    // The last field may end with a bare closing quote and no semicolon.
    if (!rest.empty() && rest.back() == '\'') return std::string(rest.substr(0, rest.size() - 1));
    return {};
  }
  // Without NAME=', the double-quoted form NAME="value" is tried.
  return ValueAfter(metadata, std::string(name) + "=\"");
}

std::string GetHeaderField(std::string_view block, std::string_view name) {
  block = UpToNul(block);
  size_t at = 0;
  while (at < block.size()) {
    // Lines split on '\n', and the '\r' of CRLF headers is cut off from the value afterwards.
    size_t end = block.find('\n', at);
    if (end == std::string_view::npos) end = block.size();
    const std::string_view line = block.substr(at, end - at);
    // The first line whose name matches case-insensitively and is directly followed by ':' gives
    // the value. For example, "icy-br: 128\r" gives "128".
    if (line.size() > name.size() && line[name.size()] == ':' &&
        EqualNoCase(line.substr(0, name.size()), name)) {
      std::string_view value = line.substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value.substr(0, value.find('\r')));
    }
    at = end + 1;
  }
  return {};
}

namespace {

std::string IcyHeader(Handle channel, std::string_view name) {
  // ICY response headers are tried before HTTP ones, and the first non-empty value wins.
  for (const TagKind kind : {TagKind::Icy, TagKind::Http}) {
    if (const std::optional<std::string> block = StreamText(channel, kind)) {
      std::string value = GetHeaderField(*block, name);
      if (!value.empty()) return value;
    }
  }
  return {};
}

}  // namespace

std::string GetIcyName(Handle channel) { return CleanOutsideText(IcyHeader(channel, "icy-name")); }

int GetIcyBitrate(Handle channel) {
  const std::string text = IcyHeader(channel, "icy-br");
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (at < text.size() && text[at] == '+') ++at;
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  // Numbers beyond long long saturate by sign: "-999…" gives INT_MIN, any other overflow INT_MAX.
  if (error == std::errc::result_out_of_range) return text[at] == '-' ? INT_MIN : INT_MAX;
  // Empty or non-numeric text gives 0, which callers read as no bitrate.
  if (error != std::errc()) return 0;
  // In-range values beyond int are clamped too, so the cast cannot wrap.
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

void ParseStreamTitleAttributes(std::string_view text, std::string& artist, std::string& title) {
  // This handles the form `Artist - text="Title"`, where the artist is everything before the
  // attribute.
  constexpr std::string_view kTextAttribute = " - text=\"";
  const size_t at = text.find(kTextAttribute);
  if (at != std::string_view::npos) {
    artist = std::string(text.substr(0, at));
    title = ValueAfter(text.substr(at), kTextAttribute);
    return;
  }
  // Without a title attribute, the outputs stay as they were and SplitStreamTitle falls back to
  // the dash split.
  if (text.find("title=\"") == std::string_view::npos) return;
  title = ValueAfter(text, "title=\"");
  if (text.find("artist=\"") != std::string_view::npos) artist = ValueAfter(text, "artist=\"");
}

void SplitStreamTitle(std::string_view text, std::string& artist, std::string& title) {
  artist.clear();
  title.clear();
  ParseStreamTitleAttributes(text, artist, title);
  if (!artist.empty() || !title.empty()) return;
  // Only the first " - " splits, so "A - B - C" gives artist "A" and title "B - C".
  const size_t dash = text.find(" - ");
  if (dash == std::string_view::npos) {
    title = std::string(text);
  } else {
    artist = std::string(text.substr(0, dash));
    title = std::string(text.substr(dash + 3));
  }
}

std::string GetStreamTitle(Handle channel) {
  const std::optional<std::string> metadata = StreamText(channel, TagKind::Meta);
  if (!metadata) return {};
  const std::string field = GetMetaField(*metadata, "StreamTitle");
  if (field.empty()) return {};
  std::string artist, title;
  SplitStreamTitle(field, artist, title);
  // The parts are joined again, so attribute-style titles are spoken as "Artist - Title".
  if (!artist.empty() && !title.empty()) return CleanOutsideText(artist + " - " + title);
  // When only an artist was found, the whole field is used.
  return CleanOutsideText(title.empty() ? field : title);
}

namespace {

std::string RawTag(Handle channel, std::string_view name) {
  if (channel == 0) return {};
  // Name=value lists are asked in kListKinds order, and the first with a non-empty value wins.
  for (const TagKind kind : kListKinds) {
    if (const std::optional<std::string_view> list = Block(channel, kind)) {
      std::string value = ListValues(*list, name);
      if (!value.empty()) return value;
    }
  }
  if (const std::optional<std::string_view> id3 = Block(channel, TagKind::Id3v2)) {
    for (const auto& [tagName, frame] : kId3Frames) {
      if (!EqualNoCase(tagName, name)) continue;
      std::string value = FindId3Frame(*id3, frame);
      if (!value.empty()) return value;
      // Each name appears once in kId3Frames, so the search stops after its entry even when the
      // frame is empty.
      break;
    }
  }
  const bool isTitle = EqualNoCase(name, "TITLE");
  const bool isGenre = EqualNoCase(name, "GENRE");
  if (isTitle) {
    if (const std::optional<std::string_view> module = Block(channel, TagKind::MusicName)) {
      std::string title = Utf8OrLatin1(UpToNul(*module));
      if (!title.empty()) return title;
    }
  }
  // StreamTitle metadata is used for TITLE or ARTIST only when the stream has ICY headers.
  if (const std::optional<std::string> icy = StreamText(channel, TagKind::Icy)) {
    const bool isArtist = EqualNoCase(name, "ARTIST");
    if (isTitle || isArtist) {
      if (const std::optional<std::string> metadata = StreamText(channel, TagKind::Meta)) {
        std::string artist, title;
        SplitStreamTitle(GetMetaField(*metadata, "StreamTitle"), artist, title);
        std::string& part = isTitle ? title : artist;
        if (!part.empty()) return part;
      }
    }
    // Without a metadata part, TITLE falls back to the station name and GENRE to the station
    // genre.
    std::string value = isTitle   ? GetHeaderField(*icy, "icy-name")
                        : isGenre ? GetHeaderField(*icy, "icy-genre")
                                  : std::string();
    if (!value.empty()) return value;
  }
  if (const std::optional<std::string> http = StreamText(channel, TagKind::Http)) {
    // HTTP headers are the last source, so their result is returned even when empty.
    if (isTitle) return GetHeaderField(*http, "icy-name");
    if (isGenre) return GetHeaderField(*http, "icy-genre");
  }
  return {};
}

}  // namespace

std::string GetTag(Handle channel, std::string_view name) {
  // Comments get the long text limit; every other field gets the name limit.
  const bool longText = EqualNoCase(name, "COMMENT") || EqualNoCase(name, "DESCRIPTION");
  return CleanOutsideText(RawTag(channel, name),
                          longText ? tb::text::kMaxLongTextChars : tb::text::kMaxNameChars);
}

Id3v1Fields GetId3v1Fields(Handle channel) {
  Id3v1Fields fields;
  const std::optional<std::string_view> block = Block(channel, TagKind::Id3v1);
  if (!block || block->size() != kId3v1Size || block->substr(0, 3) != "TAG") return fields;
  const auto field = [&](size_t offset, size_t length) {
    std::string_view text = UpToNul(block->substr(offset, length));
    return CleanOutsideText(Utf8OrLatin1(text));
  };
  const unsigned char trackByte = static_cast<unsigned char>((*block)[126]);
  // ID3v1.1 is recognized when byte 125 is zero and byte 126 is not. For example, bytes 0 and 7
  // give track 7 and a 28-byte comment at offsets 97 to 124.
  const bool v11 = (*block)[125] == '\0' && trackByte != 0;
  fields.title = field(3, 30);
  fields.artist = field(33, 30);
  fields.album = field(63, 30);
  fields.year = field(93, 4);
  fields.comment = field(97, v11 ? 28 : 30);
  fields.track = v11 ? trackByte : 0;
  // The genre byte is kept as a number; its name is looked up only when it is shown or spoken.
  fields.genre = static_cast<unsigned char>((*block)[127]);
  return fields;
}

void SpeakUtf8(const std::string& text) { SpeakWide(Utf8ToWide(text), true); }

void SpeakFilename() {
  const std::wstring* item = CurrentItem();
  if (!item) {
    Speak(TrUtf8("Nothing playing"), true);
  } else if (IsUrl(*item)) {
    SpeakWide(Tr("URL: ") + *item, true);
  } else {
    SpeakWide(Tr("Filename: ") + FileNameFromPath(*item), true);
  }
}

void SpeakNowPlaying() {
  const Handle channel = ChannelOrSayNothing();
  if (channel == 0) return;
  const std::string text = NowPlaying(channel);
  // NowPlaying is empty only when the stream title, both tag fields and ID3v1 all lack text.
  if (text.empty()) {
    Speak(TrUtf8("No title"), true);
  } else {
    SpeakUtf8(text);
  }
}

void SpeakArtist() {
  if (const Handle channel = ChannelOrSayNothing()) {
    SpeakField(ArtistValue(channel), "Artist: ", "No artist");
  }
}

void SpeakAlbum() {
  const Handle channel = ChannelOrSayNothing();
  if (channel == 0) return;
  const std::string album = AlbumValue(channel);
  // The station name is looked up only when there is no album, and it is spoken with its own
  // prefix.
  const std::string station = album.empty() ? GetIcyName(channel) : std::string();
  if (!station.empty()) {
    SpeakUtf8(TrUtf8("Station: ") + station);
  } else {
    SpeakField(album, "Album: ", "No album");
  }
}

void SpeakYear() {
  if (const Handle channel = ChannelOrSayNothing()) {
    SpeakField(YearValue(channel), "Year: ", "No year");
  }
}

void SpeakTrackNumber() {
  if (const Handle channel = ChannelOrSayNothing()) {
    SpeakField(TrackValue(channel), "Track: ", "No track number");
  }
}

void SpeakGenre() {
  const Handle channel = ChannelOrSayNothing();
  if (channel == 0) return;
  const std::string name = GenreName(GetId3v1Fields(channel).genre);
  // The spoken genre has no numeric fallback, unlike GetGenreText; an unnamed genre byte says "No
  // genre".
  SpeakField(FirstOf({GetTag(channel, "GENRE"), name}), "Genre: ", "No genre");
}

void SpeakComment() {
  if (const Handle channel = ChannelOrSayNothing()) {
    SpeakField(CommentValue(channel), "Comment: ", "No comment");
  }
}

void SpeakBitrate() {
  if (PlayStream() == 0) {
    Speak(TrUtf8("Nothing playing"), true);
    return;
  }
  audio::ChannelInfo info;
  // Channels and frequency come from the play stream, while the bitrate below comes from the tag
  // channel.
  if (!audio::GetChannelInfo(PlayStream(), &info)) {
    Speak(TrUtf8("Cannot get info"), true);
    return;
  }
  const Handle channel = GetTagChannel();
  float bitrate = 0;
  if (!audio::GetAttribute(channel, audio::Attribute::Bitrate, &bitrate) || !(bitrate > 0)) {
    // The ICY "icy-br" header is used when the channel reports no positive bitrate; 0 or a
    // negative value leads to the format text.
    bitrate = static_cast<float>(GetIcyBitrate(channel));
  }
  const std::string word = TrUtf8(info.channels <= 1   ? "mono"
                                  : info.channels == 2 ? "stereo"
                                                       : "multi-channel");
  if (bitrate > 0) {
    // The cast truncates, so 127.9 kbps is spoken as 127.
    SpeakUtf8(Format(TrUtf8("%d kbps, %d Hz, %s"), static_cast<int>(bitrate), info.frequency,
                     word.c_str()));
  } else {
    // Without a bitrate, the sample size comes from the format flags: 8-bit, float as 32,
    // otherwise 16.
    const int bits = (info.flags & audio::kSample8Bits)  ? 8
                     : (info.flags & audio::kSampleFloat) ? 32
                                                          : 16;
    SpeakUtf8(Format(TrUtf8("%d-bit, %d Hz, %s"), bits, info.frequency, word.c_str()));
  }
}

void SpeakDuration() {
  if (PlayStream() == 0) {
    Speak(TrUtf8("Nothing playing"), true);
    return;
  }
  TempoProcessor* processor = ReadyProcessor();
  if (processor && processor->GetLength() > 0) {
    // Whole seconds only. For example, 3725 seconds gives 1 hour, 2 minutes and 5 seconds.
    const long long seconds = static_cast<long long>(processor->GetLength());
    // Hours are capped so that a very long length cannot wrap the int.
    const int h = static_cast<int>(std::min<long long>(seconds / 3600, INT_MAX));
    const int m = static_cast<int>(seconds % 3600 / 60);
    const int s = static_cast<int>(seconds % 60);
    if (h >= 1) {
      SpeakUtf8(Format(TrUtf8("Duration: %d hours, %d minutes, %d seconds"), h, m, s));
    } else if (m > 0) {
      SpeakUtf8(Format(TrUtf8("Duration: %d minutes, %d seconds"), m, s));
    } else {
      SpeakUtf8(Format(TrUtf8("Duration: %d seconds"), s));
    }
    return;
  }
  const std::wstring* item = CurrentItem();
  // A URL with no known length is taken to be live.
  Speak(TrUtf8(item && IsUrl(*item) ? "Live stream" : "Unknown duration"), true);
}

namespace {

// Speaks the time `pick` chooses from position and length; "Nothing playing" without a play
// stream, nothing while its processor is not ready.
template <typename Pick>
void SpeakTime(Pick pick) {
  if (IsVideoMode()) {
    // In video mode, position and length come from the video player, and nothing is spoken until
    // its duration is known.
    if (VideoGetDuration() > 0) {
      SpeakUtf8(WideToUtf8(FormatTime(pick(VideoGetPosition(), VideoGetDuration()))));
    }
    return;
  }
  if (PlayStream() == 0) {
    Speak(TrUtf8("Nothing playing"), true);
    return;
  }
  TempoProcessor* processor = ReadyProcessor();
  if (!processor) return;
  SpeakUtf8(WideToUtf8(FormatTime(pick(processor->GetPosition(), processor->GetLength()))));
}

}  // namespace

void SpeakElapsed() {
  SpeakTime([](double position, double) { return position; });
}

void SpeakRemaining() {
  // This is clamped so a position past the reported length never gives a negative time.
  SpeakTime([](double position, double length) { return std::max(0.0, length - position); });
}

void SpeakTotal() {
  SpeakTime([](double, double length) { return length; });
}

namespace {

// The stream title last announced and its channel: a stream's first title is known at opening,
// where the track announcement says it, and its metadata signal then brings the same title again.
struct AnnouncedStreamTitle {
  // Channel and title are compared together, so the same title on a newly opened stream is still
  // announced.
  Handle channel = 0;
  std::string title;
};
AnnouncedStreamTitle g_announcedStreamTitle;

}  // namespace

void SpeakTrackChange() {
  const Handle channel = GetTagChannel();
  if (channel == 0) return;
  std::string text = GetStreamTitle(channel);
  // The stream title is recorded even when empty, so the first metadata signal of a newly opened
  // stream is spoken.
  g_announcedStreamTitle = {channel, text};
  if (text.empty()) {
    std::string title = GetTag(channel, "TITLE");
    std::string artist = GetTag(channel, "ARTIST");
    // ID3v1 fills in only when the other tags have no title, and its artist is used only in that
    // case.
    if (title.empty()) {
      const Id3v1Fields v1 = GetId3v1Fields(channel);
      title = v1.title;
      if (artist.empty()) artist = v1.artist;
    }
    // An artist without a title is not spoken; the item's name is used instead.
    text = title.empty() ? std::string() : JoinArtistTitle(artist, title);
  }
  if (text.empty()) {
    const std::wstring* item = CurrentItem();
    // As a last resort, the item's shown name is spoken.
    if (item) text = WideToUtf8(ItemShownName(*item));
  }
  if (!text.empty()) SpeakUtf8(text);
}

std::wstring GetTitleText() {
  const Handle channel = GetTagChannel();
  if (channel == 0) return Tr("Nothing playing");
  return ShownField(NowPlaying(channel), "No title");
}

std::wstring GetArtistText() {
  const Handle channel = GetTagChannel();
  if (channel == 0) return Tr("Nothing playing");
  return ShownField(ArtistValue(channel), "No artist");
}

std::wstring GetAlbumText() {
  const Handle channel = GetTagChannel();
  if (channel == 0) return Tr("Nothing playing");
  // Unlike SpeakAlbum, the station name here is a plain fallback value with the album prefix.
  return ShownField(FirstOf({AlbumValue(channel), GetIcyName(channel)}), "No album");
}

std::wstring GetYearText() {
  const Handle channel = GetTagChannel();
  if (channel == 0) return Tr("Nothing playing");
  return ShownField(YearValue(channel), "No year");
}

std::wstring GetTrackText() {
  const Handle channel = GetTagChannel();
  if (channel == 0) return Tr("Nothing playing");
  return ShownField(TrackValue(channel), "No track");
}

std::wstring GetGenreText() {
  const Handle channel = GetTagChannel();
  if (channel == 0) return Tr("Nothing playing");
  std::string genre = GetTag(channel, "GENRE");
  if (genre.empty()) {
    // Named entries show their name, the rest of the range used by later lists its number.
    const int byte = GetId3v1Fields(channel).genre;
    genre = GenreName(byte);
    // Unnamed bytes from 0 to 191 show their number; higher ones, such as 255, show "No genre".
    if (genre.empty() && byte >= 0 && byte <= 191) genre = std::to_string(byte);
  }
  return ShownField(genre, "No genre");
}

std::wstring GetCommentText() {
  const Handle channel = GetTagChannel();
  if (channel == 0) return Tr("Nothing playing");
  return ShownField(CommentValue(channel), "No comment");
}

std::wstring GetBitrateText() {
  const Handle channel = GetTagChannel();
  if (channel == 0) return Tr("Nothing playing");
  float bitrate = 0;
  // There is no ICY header fallback here, unlike SpeakBitrate.
  if (!audio::GetAttribute(channel, audio::Attribute::Bitrate, &bitrate) || !(bitrate > 0)) {
    return Tr("Unknown bitrate");
  }
  audio::ChannelInfo info;
  audio::GetChannelInfo(channel, &info);
  const std::string word = TrUtf8(info.channels <= 1   ? "Mono"
                                  : info.channels == 2 ? "Stereo"
                                                       : "Multi-channel");
  // %.0f rounds, so 127.9 kbps shows as 128 here but is spoken as 127.
  return Utf8ToWide(Format(TrUtf8("%.0f kbps, %d Hz, %s"), static_cast<double>(bitrate),
                           info.frequency, word.c_str()));
}

std::wstring GetDurationText() {
  const Handle channel = GetTagChannel();
  if (channel == 0) return Tr("Nothing playing");
  if (TempoProcessor* processor = ReadyProcessor(); processor && processor->GetLength() > 0) {
    return FormatTime(processor->GetLength());
  }
  // Without a ready processor, the channel's byte length is converted to seconds; unknown or zero
  // lengths give "Unknown duration".
  const int64_t bytes = audio::GetLength(channel);
  const double seconds = bytes > 0 ? audio::BytesToSeconds(channel, bytes) : -1;
  return seconds > 0 ? FormatTime(seconds) : Tr("Unknown duration");
}

std::wstring GetFilenameText() {
  const std::wstring* item = CurrentItem();
  // URLs are shown whole; file paths show only the name after the last separator.
  return item ? ItemName(*item) : Tr("Nothing playing");
}

void OnStreamTitleChanged() {
  const Handle channel = GetTagChannel();
  if (channel == 0) return;
  const std::string title = GetStreamTitle(channel);
  if (title.empty()) return;
  ReportStreamTitle(Utf8ToWide(title));
  // A title equal to the one announced for this channel is not spoken again.
  const bool announced = g_announcedStreamTitle.channel == channel && g_announcedStreamTitle.title == title;
  // This is updated before speaking, so a repeat of this title on the next signal is also skipped.
  g_announcedStreamTitle = {channel, title};
  // Queued, not interrupting: a title the stream sends on its own must not cut off what the user
  // is hearing (the screen reader reading a control, an answer to a key).
  if (TrackChange && !announced) SpeakWide(Utf8ToWide(title), false);
}
