// Tag lookups, spoken fields and viewer texts, over hand-built tag blocks of each kind and over
// files tagged by ffmpeg, on the engine's "No sound" device.
#include "playback/track_info.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "playback/id3_tag.h"
#include "playback/media_open.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/tempo/tempo_processor.h"
#include "playback/transport.h"
#include "tag_bytes.h"
#include "tag_fixture_support.h"
#include "test_support.h"

namespace audio = tb::audio;
using audio::TagKind;
using tb::test::Id3v2Tag;
using tb::test::List;

namespace {

// Each test starts from English texts, an engine at 44100 Hz, a one-entry playlist naming
// "/music/Some Song.mp3", TrackChange cleared and the speech catcher running; TearDown closes
// whatever track or fixture a test left open and empties the playlist.
class TrackInfo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitTranslations(); }
  void SetUp() override {
    // Set again for every test, so the French test cannot leave its language to the tests after
    // it.
    SetLanguage("en");
    ASSERT_TRUE(audio::InitEngine(0, 44100));
    ReplacePlaylist({L"/music/Some Song.mp3"}, 0);
    // Tests that check the announcement of a new title set TrackChange to true themselves, just
    // before it.
    TrackChange = false;
    spoken_.Start();
  }
  void TearDown() override {
    spoken_.Stop();
    CloseCurrentAudio();
    audio::FreeEngine();
    ReplacePlaylist({});
  }
  tb::test::SpeechCatcher spoken_;
};

// Builds the 128-byte ID3v1.1 block: "TAG", then title, artist and album of 30 bytes each, a
// 4-byte year and a 28-byte comment, then a zero byte, the track byte and the genre byte (3 + 90 +
// 4 + 28 + 3 = 128).
std::string Id3v1(const std::string& title, const std::string& artist, int track, int genre) {
  std::string block = "TAG";
  // Text is cut to the field's size or padded with spaces, so a 40-character title keeps only its
  // first 30.
  const auto field = [&](const std::string& text, size_t size) {
    std::string f = text.substr(0, size);
    f.resize(size, ' ');
    block += f;
  };
  field(title, 30);
  field(artist, 30);
  field("Album One", 30);
  field("1999", 4);
  std::string comment = "Nice";
  comment.resize(28, '\0');
  block += comment;
  // This zero byte ends the shortened comment and marks the byte after it as the track number.
  block += '\0';
  block += static_cast<char>(track);
  block += static_cast<char>(genre);
  return block;
}

// A title with " - " splits into artist and title; text="..." gives the title and artist="..."
// with title="..." pair up in either order; with no separator the whole text is the title; an
// unclosed quote finds no field, while a closing quote without ';' and double quotes are both
// taken.
TEST(TagParsers, StreamTitlesSplitAndRejoin) {
  const struct {
    const char* metadata;
    const char* streamTitle;
    const char* artist;
    const char* title;
  } cases[] = {
      {"StreamTitle='Artist - Song';StreamUrl='';", "Artist - Song", "Artist", "Song"},
      {"StreamTitle='Band - text=\"Tune\" song_spot=\"M\"';", "Band - Tune", "Band", "Tune"},
      {"StreamTitle='artist=\"Ann\" title=\"Hymn\"';", "Ann - Hymn", "Ann", "Hymn"},
      {"StreamTitle='title=\"Hymn\" artist=\"Ann\"';", "Ann - Hymn", "Ann", "Hymn"},
      {"StreamTitle='Just a title';", "Just a title", "", "Just a title"},
      {"StreamTitle='Unclosed", "", "", ""},
      {"StreamTitle='Ends with quote'", "Ends with quote", "", "Ends with quote"},
      {"StreamTitle=\"Double - Quoted\" x", "Double - Quoted", "Double", "Quoted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.metadata);
    const std::string field = GetMetaField(c.metadata, "StreamTitle");
    std::string artist, title;
    SplitStreamTitle(field, artist, title);
    // When no field is found, the title from SplitStreamTitle is not checked, only that the artist
    // stays empty.
    EXPECT_EQ(field.empty() ? "" : title, c.title);
    EXPECT_EQ(artist, c.artist);
  }
}

TEST(TagParsers, HeaderFieldsAndLists) {
  // Header names match in any case ("ICY-BR" by "icy-br"), spaces after the colon are dropped, and
  // a name that is only a prefix ("icy") finds nothing.
  const std::string headers = "HTTP/1.1 200 OK\r\nicy-name:  Radio X\r\nICY-BR: 128\r\n";
  EXPECT_EQ(GetHeaderField(headers, "icy-name"), "Radio X");
  EXPECT_EQ(GetHeaderField(headers, "icy-br"), "128");
  EXPECT_EQ(GetHeaderField(headers, "icy"), "");
  // "TITLEX" is passed over because the name must be the whole key; the lookup ignores case, and
  // the first match, "Yes", wins over "TITLE=Later".
  const std::string list = List({"TITLEX=no", "title=Yes", "TITLE=Later"});
  EXPECT_EQ(FindTagInList(list, "TITLE"), "Yes");
  EXPECT_EQ(FindTagInList(list, "ARTIST"), "");
  // A list without its final empty text still ends at the block's end.
  EXPECT_EQ(FindTagInList(std::string("A=1\0B=2", 7), "B"), "2");
}

// The first byte picks the encoding: 0 is Latin-1, whose 0xE9 becomes the UTF-8 pair C3 A9; 1 is
// UTF-16 with a byte-order mark, FF FE little-endian and FE FF big-endian; 2 is big-endian UTF-16
// without a mark; 3 is UTF-8 kept as is. Trailing NULs are dropped, and an unpaired surrogate, an
// unknown encoding or a lone encoding byte give empty text.
TEST(TagParsers, Id3TextEncodings) {
  const struct {
    std::string body;
    std::string text;
  } cases[] = {
      {std::string("\0caf\xE9\0\0", 7), "caf\xC3\xA9"},
      {std::string("\x01\xFF\xFE" "A\0\xE9\0\0\0", 9), "A\xC3\xA9"},
      {std::string("\x01\xFE\xFF\0A\0\xE9", 7), "A\xC3\xA9"},
      {std::string("\x02\0A\0B", 5), "AB"},
      {std::string("\x03h\xC3\xA9\0", 5), "h\xC3\xA9"},
      {std::string("\x01\xFF\xFE\x00\xD8", 5), ""},  // unpaired surrogate
      {std::string("\x05text", 5), ""},
      {std::string("\x01", 1), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeId3Text(c.body), c.text) << c.text;
  // A comment body is the encoding byte, a three-letter language and a description ended by NUL,
  // two zero bytes in UTF-16, before the text; only the text comes back, "word" here and "hi" from
  // the UTF-16 body with an empty description.
  EXPECT_EQ(DecodeId3Comment(std::string("\0eng\0word", 9)), "word");
  EXPECT_EQ(DecodeId3Comment(std::string("\x01" "eng\xFF\xFE\0\0\xFF\xFEh\0i\0", 14)), "hi");
}

// Each kind names the same seven fields its own way: the RIFF block carries both four-letter ids
// and long names, the WMA block both Author and Artist; the window title is "artist - title" for
// every one.
TEST_F(TrackInfo, EachTagKindAnswersTheLookups) {
  const struct {
    const char* name;
    TagKind kind;
    std::string block;
  } cases[] = {
      {"vorbis", TagKind::Ogg,
       List({"TITLE=T", "ARTIST=A", "ALBUM=B", "DATE=2001", "TRACKNUMBER=3", "GENRE=G", "COMMENT=C"})},
      {"ape", TagKind::Ape,
       List({"Title=T", "Artist=A", "Album=B", "Year=2001", "Track=3", "Genre=G", "Comment=C"})},
      {"mp4", TagKind::Mp4,
       List({"Title=T", "Artist=A", "Album=B", "Date=2001", "Track=3/9", "Genre=G", "Comment=C"})},
      {"riff", TagKind::RiffInfo,
       List({"INAM=T", "Title=T", "IART=A", "Artist=A", "IPRD=B", "Album=B", "ICRD=2001",
             "Date=2001", "ITRK=3", "Track=3", "IGNR=G", "Genre=G", "ICMT=C", "Comment=C"})},
      {"wma", TagKind::Wma,
       List({"Title=T", "Author=A", "Artist=A", "Album=B", "Year=2001", "TrackNumber=3",
             "Genre=G", "Description=C"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tb::test::OpenTagFixture({{c.kind, c.block}});
    EXPECT_EQ(GetTitleText(), L"A - T");
    EXPECT_EQ(GetArtistText(), L"A");
    EXPECT_EQ(GetAlbumText(), L"B");
    EXPECT_EQ(GetYearText(), L"2001");
    // Only the first character is compared, since the MP4 block's track reads "3/9".
    EXPECT_EQ(GetTrackText().substr(0, 1), L"3");
    EXPECT_EQ(GetGenreText(), L"G");
    EXPECT_EQ(GetCommentText(), L"C");
    CloseCurrentAudio();
  }
}

// Each case is one ID3v2 layout: 2.2 with three-letter frame ids, 2.3 and 2.4 with UTF-16 titles,
// unsynchronisation over the whole tag or per frame, and an extended header; every one must give
// the UTF-8 title "Sé" and the artist "Al".
TEST_F(TrackInfo, Id3v2VersionsUnsynchronisationAndEncodings) {
  const std::string utf16Title = std::string("\x01\xFF\xFE" "S\0\xE9\0", 7);
  const struct {
    const char* name;
    std::string tag;
  } cases[] = {
      {"2.2", Id3v2Tag(2, {{"TT2", std::string("\0S\xE9", 3)}, {"TP1", std::string("\0Al", 3)}})},
      {"2.3 utf-16", Id3v2Tag(3, {{"TIT2", utf16Title}, {"TPE1", std::string("\0Al", 3)}})},
      {"2.3 unsynchronised",
       Id3v2Tag(3, {{"TIT2", std::string("\x01\xFF\xFE" "S\0\xE9\0", 7)},
                    {"TPE1", std::string("\0Al", 3)}}, tb::test::kUnsyncTag)},
      {"2.4 extended header",
       Id3v2Tag(4, {{"TIT2", utf16Title}, {"TPE1", std::string("\x03" "Al", 3)}},
                tb::test::kExtendedHeader)},
      {"2.4 unsynchronised frames",
       Id3v2Tag(4, {{"TIT2", utf16Title}, {"TPE1", std::string("\x03" "Al", 3)}},
                tb::test::kUnsyncFrames)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tb::test::OpenTagFixture({{TagKind::Id3v2, c.tag}});
    EXPECT_EQ(GetTag(GetTagChannel(), "TITLE"), "S\xC3\xA9");
    EXPECT_EQ(GetTitleText(), L"Al - S\u00E9");
    CloseCurrentAudio();
  }
}

// The empty TITLE in the Vorbis block counts as missing, so the title comes from ID3v2's TIT2,
// while ARTIST, present in Vorbis, still comes from there; the COMM frame gives the comment.
TEST_F(TrackInfo, EmptyVorbisTitleFallsBackToId3v2) {
  tb::test::OpenTagFixture({{TagKind::Ogg, List({"TITLE=", "ARTIST=V"})},
                            {TagKind::Id3v2, Id3v2Tag(3, {{"TIT2", std::string("\0Id3", 4)},
                                                          {"COMM", std::string("\0eng\0word", 9)}})}});
  EXPECT_EQ(GetTag(GetTagChannel(), "TITLE"), "Id3");
  EXPECT_EQ(GetCommentText(), L"word");
  EXPECT_EQ(GetTag(GetTagChannel(), "ARTIST"), "V");
}

TEST_F(TrackInfo, Id3v1FieldsLatin1AndGenres) {
  const struct {
    int genre;
    const char* spoken;
    const wchar_t* shown;
  } cases[] = {{17, "! Genre: Rock", L"Rock"}, {100, "! No genre", L"100"}, {255, "! No genre", L"No genre"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.genre);
    // The title is Latin-1 and the artist already UTF-8; both come out right in the window title,
    // so UTF-8 bytes in an ID3v1 field are not read as Latin-1.
    tb::test::OpenTagFixture({{TagKind::Id3v1, Id3v1("Caf\xE9", "Bj\xC3\xB6rk", 7, c.genre)}});
    SpeakArtist();
    SpeakTrackNumber();
    SpeakGenre();
    SpeakComment();
    SpeakYear();
    SpeakAlbum();
    // The NUL padding of the comment and the space padding of year and album are gone from what is
    // spoken.
    EXPECT_EQ(spoken_.Take(),
              (std::vector<std::string>{"! Artist: Bj\xC3\xB6rk", "! Track: 7", c.spoken,
                                        "! Comment: Nice", "! Year: 1999", "! Album: Album One"}));
    EXPECT_EQ(GetTitleText(), L"Bj\u00F6rk - Caf\u00E9");
    EXPECT_EQ(GetGenreText(), c.shown);
    CloseCurrentAudio();
  }
}

// Tags as taggers and encoders really write them, from hand-made blocks and files read by the
// engine's tag readers: what the viewer shows and the number keys say for each.
TEST_F(TrackInfo, TagsAsTaggersWriteThem) {
  using namespace tb::test;
  const std::string dir = MakeTempDir("taggers");
  // Writes the bytes to one path, reused by every case, and returns what the engine's tag reader
  // finds in that file, for the formats whose tags come from a file instead of a hand-built block.
  const auto fromFile = [&](const std::string& bytes) {
    WriteWholeFile(dir + "/file", bytes);
    return audio::ReadFileTags(dir + "/file");
  };
  // Frame bodies: text puts the UTF-8 encoding byte 3 in front, latin1 the byte 0, and comment
  // builds a COMM body of UTF-8, language "eng", description, NUL and text.
  const auto text = [](const std::string& utf8) { return "\x03" + utf8; };
  const auto latin1 = [](const std::string& bytes) { return std::string(1, '\0') + bytes; };
  const auto comment = [](const std::string& description, const std::string& body) {
    return "\x03" "eng" + description + std::string(1, '\0') + body;
  };
  const auto id3 = [](int version, std::vector<std::pair<std::string, std::string>> frames,
                      int flags = 0) {
    return audio::TagBlocks{{TagKind::Id3v2, Id3v2Tag(version, frames, flags)}};
  };
  // 200 is 0xC8, whose top bit is set, so written as a plain size it cannot pass for a synchsafe
  // one.
  const std::string priv200 = std::string(200, 'x');  // a size byte above 0x7F
  // Read as synchsafe the 300-byte frame ends 128 bytes early, inside its own data, yet the cases
  // below still find the frames after it.
  const std::string priv300 = std::string(300, 'x');  // 00 00 01 2C: 172 when read synchsafe
  const std::string titled = "\x03" "Song";
  // Encoding 1, then FF FE and little-endian "Ann", a two-byte NUL, then FE FF and big-endian
  // "Bob": 19 bytes, spoken and shown as "Ann; Bob".
  const std::string utf16Values = std::string("\x01\xFF\xFE" "A\0n\0n\0\0\0\xFE\xFF\0B\0o\0b", 19);
  // Little-endian "17", a NUL, then "RX" under its own mark; they show as "Rock; Remix".
  const std::string utf16Genres = std::string("\x01\xFF\xFE" "1\0" "7\0\0\0\xFF\xFE" "R\0X\0", 15);

  struct Case {
    const char* name;
    audio::TagBlocks tags;
    const wchar_t* title;  // the window title: "artist - title"
    const wchar_t* artist;
    const wchar_t* genre;
    const wchar_t* comment;
  };
  // Missing fields show "No title", "No artist", "No genre" and "No comment". Comments whose
  // description starts with "iTun" are passed over, a comment with an empty description wins over
  // "Notes", and a TXXX described as "comment" also counts. Genre numbers map through the ID3v1
  // list, a number with its own name shows the name once, and "((" escapes a parenthesis. Values
  // of one field are joined by "; ", with empty and repeated values dropped and names matched in
  // any case.
  const Case cases[] = {
      // ID3v2 frame walks.
      {"v2.4 plain frame size with a byte above 0x7F",
       id3(4, {{"PRIV", priv200}, {"TIT2", titled}, {"TPE1", text("Enc")}}, kPlainSizes),
       L"Enc - Song", L"Enc", L"No genre", L"No comment"},
      {"v2.4 plain frame size that reads as a shorter synchsafe one",
       id3(4, {{"PRIV", priv300}, {"TIT2", titled}, {"TCON", text("Rock")}}, kPlainSizes),
       L"Song", L"No artist", L"Rock", L"No comment"},
      {"v2.4 synchsafe size of a long frame",
       id3(4, {{"PRIV", priv300}, {"TIT2", titled}, {"TCON", text("Rock")}}),
       L"Song", L"No artist", L"Rock", L"No comment"},
      {"v2.4 extended-header flag without a header",
       id3(4, {{"TIT2", titled}, {"TPE1", text("Ann")}}, kFlagOnlyExtendedHeader),
       L"Ann - Song", L"Ann", L"No genre", L"No comment"},
      {"v2.3 extended-header flag without a header",
       id3(3, {{"TIT2", latin1("Song")}, {"TPE1", latin1("Ann")}}, kFlagOnlyExtendedHeader),
       L"Ann - Song", L"Ann", L"No genre", L"No comment"},
      {"frame of size 0 among the others",
       id3(3, {{"TIT1", ""}, {"TIT2", latin1("Song")}, {"TPE1", ""}, {"TCON", latin1("Jazz")}}),
       L"Song", L"No artist", L"Jazz", L"No comment"},
      // Comments.
      {"iTunes data before the comment",
       id3(3, {{"COMM", comment("iTunNORM", " 00000A5F 00000B1C 0000")},
               {"COMM", comment("iTunSMPB", " 00000000 00000210")},
               {"COMM", comment("Notes", "Described")},
               {"COMM", comment("", "Mine \xC3\xA9")}}),
       L"No title", L"No artist", L"No genre", L"Mine \u00E9"},
      {"a described comment when none is plain",
       id3(4, {{"COMM", comment("iTunPGAP", "0")}, {"COMM", comment("Notes", "Liner notes")}}),
       L"No title", L"No artist", L"No genre", L"Liner notes"},
      {"iTunes data only", id3(3, {{"COMM", comment("iTunNORM", " 00000A5F")}}),
       L"No title", L"No artist", L"No genre", L"No comment"},
      {"a user text frame named comment",
       id3(4, {{"TXXX", text("other") + '\0' + "no"}, {"TXXX", text("comment") + '\0' + "From ffmpeg"}}),
       L"No title", L"No artist", L"No genre", L"From ffmpeg"},
      // Genres by number.
      {"bare number", id3(3, {{"TCON", latin1("13")}}), L"No title", L"No artist", L"Pop", L"No comment"},
      {"number in parentheses", id3(3, {{"TCON", latin1("(13)")}}), L"No title", L"No artist", L"Pop",
       L"No comment"},
      {"number with its own name", id3(3, {{"TCON", latin1("(3)Dance")}}), L"No title", L"No artist",
       L"Dance", L"No comment"},
      {"number with a refinement", id3(3, {{"TCON", latin1("(4)Eurodisco")}}), L"No title",
       L"No artist", L"Disco; Eurodisco", L"No comment"},
      {"two numbers", id3(3, {{"TCON", latin1("(13)(17)")}}), L"No title", L"No artist", L"Pop; Rock",
       L"No comment"},
      {"number past the list and an escaped parenthesis",
       id3(3, {{"TCON", latin1("(100)((Live)")}}), L"No title", L"No artist", L"100; (Live)",
       L"No comment"},
      {"v2.4 list of a number and a name", id3(4, {{"TCON", text(std::string("13\0Rock", 7))}}),
       L"No title", L"No artist", L"Pop; Rock", L"No comment"},
      {"v2.4 UTF-16 list with a mark on each value", id3(4, {{"TCON", utf16Genres}}), L"No title",
       L"No artist", L"Rock; Remix", L"No comment"},
      {"MP4 gnre counted from 1", fromFile(Mp4File(Atom("gnre", DataAtom(0, Be16(18))))),
       L"No title", L"No artist", L"Rock", L"No comment"},
      // Several values.
      {"v2.4 artists separated by NUL",
       id3(4, {{"TIT2", titled}, {"TPE1", text(std::string("Ann\0Bob\0", 8))}}), L"Ann; Bob - Song",
       L"Ann; Bob", L"No genre", L"No comment"},
      {"v2.4 UTF-16 artists of both byte orders", id3(4, {{"TPE1", utf16Values}}), L"Ann; Bob",
       L"Ann; Bob", L"No genre", L"No comment"},
      {"v2.3 text ends at its NUL",
       id3(3, {{"TPE1", latin1(std::string("Ann\0junk", 8))}}), L"Ann", L"Ann", L"No genre",
       L"No comment"},
      {"several Vorbis comments of a name",
       {{TagKind::Ogg, List({"TITLE=Song", "ARTIST=Ann", "artist=Bob", "ARTIST=", "GENRE=Jazz",
                             "GENRE=Blues", "ARTIST=Ann"})}},
       L"Ann; Bob - Song", L"Ann; Bob", L"Jazz; Blues", L"No comment"},
      {"MP4 item with two values",
       fromFile(Mp4File(Atom("\xA9nam", DataAtom(1, "Song")) +
                        Atom("\xA9" "ART", DataAtom(1, "Ann") + DataAtom(1, "Bob")))),
       L"Ann; Bob - Song", L"Ann; Bob", L"No genre", L"No comment"},
      {"APE list of values", {{TagKind::Ape, List({"Artist=Ann", "Artist=Bob"})}}, L"Ann; Bob",
       L"Ann; Bob", L"No genre", L"No comment"},
      {"WMA artist in both descriptions",
       {{TagKind::Wma, List({"Author=Band", "Artist=Band", "Author=Band", "Artist=Band"})}},
       L"Band", L"Band", L"No genre", L"No comment"},
      // Modules and AIFF.
      {"module title", fromFile(ModFile("Space Debris")), L"Space Debris", L"No artist",
       L"No genre", L"No comment"},
      {"module title in Latin-1", fromFile(ItFile("Caf\xE9")), L"Caf\u00E9", L"No artist",
       L"No genre", L"No comment"},
      {"AIFF text chunks",
       fromFile(AiffFile("AIFF", AiffChunk("NAME", "Song") + AiffChunk("AUTH", "Ann") +
                                     AiffChunk("ANNO", "Note"))),
       L"Ann - Song", L"Ann", L"No genre", L"Note"},
      {"AIFF-C text chunks",
       fromFile(AiffFile("AIFC", AiffChunk("NAME", "Song") + AiffChunk("ANNO", "One") +
                                     AiffChunk("ANNO", "Two"))),
       L"Song", L"No artist", L"No genre", L"One; Two"},
  };
  // Each case opens its tag blocks as the current track, checks the four viewer texts, then what
  // the genre and comment keys say.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tb::test::OpenTagFixture(c.tags);
    EXPECT_EQ(GetTitleText(), c.title);
    EXPECT_EQ(GetArtistText(), c.artist);
    EXPECT_EQ(GetGenreText(), c.genre);
    EXPECT_EQ(GetCommentText(), c.comment);
    SpeakGenre();
    SpeakComment();
    // The speech expected for a field: the bare none text when the viewer shows it, as in "! No
    // genre", else the label and value, as in "! Genre: Pop; Rock".
    const auto said = [](const wchar_t* shown, const char* prefix, const wchar_t* none) {
      return std::wstring(shown) == none ? "! " + WideToUtf8(none)
                                         : "! " + std::string(prefix) + WideToUtf8(shown);
    };
    EXPECT_EQ(spoken_.Take(), (std::vector<std::string>{said(c.genre, "Genre: ", L"No genre"),
                                                        said(c.comment, "Comment: ", L"No comment")}));
    CloseCurrentAudio();
  }
  RemoveTree(dir);
}

TEST_F(TrackInfo, StreamsUseTheirMetadataAndHeaders) {
  // The URL entry makes the fixture a stream, and seconds -1 gives it no length.
  ReplacePlaylist({L"http://127.0.0.1:1/live"}, 0);
  tb::test::OpenTagFixture({{TagKind::Icy, "icy-name:Radio \xE9t\xE9\nicy-genre:Jazz\nicy-br:96\n"},
                            {TagKind::Meta, "StreamTitle='Caf\xE9 - Song';"}},
                           {.seconds = -1});
  const audio::Handle channel = GetTagChannel();
  // The StreamTitle splits into artist and title, its Latin-1 0xE9 decoded to UTF-8; GENRE comes
  // from icy-genre and the bitrate 96 from icy-br.
  EXPECT_EQ(GetTag(channel, "TITLE"), "Song");
  EXPECT_EQ(GetTag(channel, "ARTIST"), "Caf\xC3\xA9");
  EXPECT_EQ(GetTag(channel, "GENRE"), "Jazz");
  EXPECT_EQ(GetIcyName(channel), "Radio \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(GetIcyBitrate(channel), 96);
  EXPECT_EQ(GetStreamTitle(channel), "Caf\xC3\xA9 - Song");
  // For a stream the album key answers with the station name and the duration key with "Live
  // stream".
  SpeakAlbum();
  SpeakDuration();
  TrackChange = true;
  OnStreamTitleChanged();
  // A new title comes unasked: it is queued behind what is being said, not cutting it off.
  EXPECT_EQ(spoken_.Take(), (std::vector<std::string>{"! Station: Radio \xC3\xA9t\xC3\xA9",
                                                      "! Live stream", "+ Caf\xC3\xA9 - Song"}));
  CloseCurrentAudio();

  tb::test::OpenTagFixture({{TagKind::Http, "HTTP/1.1 200 OK\r\nicy-name: Web\r\n"}}, {.seconds = -1});
  // With only HTTP headers, icy-name stands in for the title and no artist is found.
  EXPECT_EQ(GetTag(GetTagChannel(), "TITLE"), "Web");
  EXPECT_EQ(GetTag(GetTagChannel(), "ARTIST"), "");
}

// Outside text as a server or a tagger wrote it reaches speech, the viewer and the window title
// without its controls and escape sequences, also when its bytes are Latin-1 (where a lone 0x9B
// is the 8-bit CSI, which only the player's decoding reveals).
TEST_F(TrackInfo, OutsideTextIsCleanedWhereverItIsRead) {
  ReplacePlaylist({L"http://127.0.0.1:1/live"}, 0);
  tb::test::OpenTagFixture(
      {{TagKind::Icy, "icy-name:\x1B]0;owned\aRadio\x9B" "31m One\x1B[0m\a\nicy-genre:\x1B[1mJazz\n"},
       {TagKind::Meta, "StreamTitle='\x1B[31mArtist\x1B[0m - Song\x85\x07';"}},
      {.seconds = -1});
  const audio::Handle channel = GetTagChannel();
  // The OSC sequence goes together with its text "owned", and the 8-bit CSI takes its "31m" with
  // it without leaving a space, so "Radio" and " One" join as "Radio One"; 0x85 at the title's end
  // is a C1 control in Latin-1 and is dropped with the BEL.
  EXPECT_EQ(GetIcyName(channel), "Radio One");
  EXPECT_EQ(GetTag(channel, "GENRE"), "Jazz");
  EXPECT_EQ(GetStreamTitle(channel), "Artist - Song");
  EXPECT_EQ(GetTitleText(), L"Artist - Song");
  SpeakAlbum();
  TrackChange = true;
  OnStreamTitleChanged();
  EXPECT_EQ(spoken_.Take(), (std::vector<std::string>{"! Station: Radio One", "+ Artist - Song"}));
  CloseCurrentAudio();

  tb::test::OpenTagFixture({{TagKind::Ogg, List({"TITLE=\x1B[5mBlink\x1B[0m\r\nNow",
                                                 "COMMENT=" + std::string(5000, 'c')})},
                            {TagKind::Id3v1, Id3v1("V1\x1B[2JTitle", "Art\x07ist", 1, 1)}},
                           {});
  // The CR LF pair becomes one space, and the 5000-character comment is cut to 2000 characters
  // plus an ellipsis, E2 80 A6 being U+2026 in UTF-8.
  EXPECT_EQ(GetTag(GetTagChannel(), "TITLE"), "Blink Now");
  EXPECT_EQ(GetTag(GetTagChannel(), "COMMENT"), std::string(2000, 'c') + "\xE2\x80\xA6");
  const Id3v1Fields v1 = GetId3v1Fields(GetTagChannel());
  // In ID3v1 the escape sequence goes without a trace, while the lone BEL becomes a space.
  EXPECT_EQ(v1.title, "V1Title");
  EXPECT_EQ(v1.artist, "Art ist");
}

TEST_F(TrackInfo, DurationsBitratesAndTimes) {
  const struct {
    double seconds;
    const char* spoken;
    const wchar_t* shown;
  } cases[] = {
      {3725, "! Duration: 1 hours, 2 minutes, 5 seconds", L"1:02:05"},
      {125, "! Duration: 2 minutes, 5 seconds", L"2:05"},
      {59, "! Duration: 59 seconds", L"0:59"},
  };
  for (const auto& c : cases) {
    tb::test::OpenTagFixture({}, {.seconds = c.seconds, .rate = 8000, .channels = 2, .bitrate = 128});
    SpeakDuration();
    EXPECT_EQ(spoken_.Take(), std::vector<std::string>{c.spoken});
    EXPECT_EQ(GetDurationText(), c.shown);
    CloseCurrentAudio();
  }
  tb::test::OpenTagFixture({}, {.seconds = 100, .rate = 8000, .channels = 2, .bitrate = 128});
  // After seeking to 30 of 100 seconds: elapsed 0:30, remaining 70 seconds, which is 1:10, and
  // total 1:40; speech says "stereo" in lower case, the viewer "Stereo".
  SeekTo(30);
  SpeakElapsed();
  SpeakRemaining();
  SpeakTotal();
  SpeakBitrate();
  EXPECT_EQ(spoken_.Take(), (std::vector<std::string>{"! 0:30", "! 1:10", "! 1:40",
                                                      "! 128 kbps, 8000 Hz, stereo"}));
  EXPECT_EQ(GetBitrateText(), L"128 kbps, 8000 Hz, Stereo");
  CloseCurrentAudio();

  // With bitrate 0 speech gives a bit depth in place of the bitrate, while the viewer says
  // "Unknown bitrate".
  tb::test::OpenTagFixture({}, {.seconds = 10, .rate = 8000, .channels = 1, .bitrate = 0});
  SpeakBitrate();
  EXPECT_EQ(spoken_.Take(), std::vector<std::string>{"! 32-bit, 8000 Hz, mono"});
  EXPECT_EQ(GetBitrateText(), L"Unknown bitrate");
}

TEST_F(TrackInfo, NothingPlayingAndFileNames) {
  // With nothing open the bitrate and time keys answer "Nothing playing" as well. SpeakFilename
  // reads the playlist entry, not an open stream: the local path gives only its file name, a URL
  // is spoken whole after "URL:", and index -1 gives "Nothing playing".
  SpeakNowPlaying();
  SpeakBitrate();
  SpeakElapsed();  // a time key is answered too, or a closed stream would seem to play on
  SpeakRemaining();
  SpeakFilename();
  ReplacePlaylist({L"https://example.invalid/a.mp3"}, 0);
  SpeakFilename();
  SetCurrentIndex(-1);
  SpeakFilename();
  EXPECT_EQ(spoken_.Take(),
            (std::vector<std::string>{"! Nothing playing", "! Nothing playing",
                                      "! Nothing playing", "! Nothing playing",
                                      "! Filename: Some Song.mp3",
                                      "! URL: https://example.invalid/a.mp3", "! Nothing playing"}));
  EXPECT_EQ(GetTitleText(), L"Nothing playing");
  EXPECT_EQ(GetFilenameText(), L"Nothing playing");
}

TEST_F(TrackInfo, FrenchTexts) {
  // French labels put a space before the colon, missing fields have their own French texts, and
  // durations use the French unit words.
  SetLanguage("fr");
  tb::test::OpenTagFixture({{TagKind::Ogg, List({"ARTIST=Brel"})}},
                           {.seconds = 3725, .rate = 8000, .channels = 2, .bitrate = 0});
  SpeakArtist();
  SpeakAlbum();
  SpeakDuration();
  EXPECT_EQ(spoken_.Take(),
            (std::vector<std::string>{"! Artiste : Brel", "! Pas d'album",
                                      "! Dur\xC3\xA9" "e : 1 heures, 2 minutes, 5 secondes"}));
  EXPECT_EQ(GetYearText(), L"Pas d'ann\u00E9e");
}

// Files tagged by ffmpeg, with accents and CJK, opened the way the player opens them.
TEST_F(TrackInfo, FilesTaggedByFfmpeg) {
  // Each format is written by ffmpeg as one second of 440 Hz sine with the same tags; its own
  // arguments go before the output path, and playing it with TrackChange set announces "artist -
  // title" once.
  const std::string dir = tb::test::MakeTempDir("trackinfo");
  const std::string title = "Ch\xC3\xA2teau \xE6\x97\xA5\xE6\x9C\xAC";
  const std::wstring shownTitle = L"Bj\u00F6rk - Ch\u00E2teau \u65E5\u672C";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool allFields;  // album, year, track and genre as well
  };
  const Case cases[] = {
      {"tagged.mp3", {"-id3v2_version", "3"}, true},
      {"v24.mp3", {"-id3v2_version", "4"}, true},
      {"tagged.ogg", {"-c:a", "libvorbis"}, true},
      {"tagged.opus", {"-c:a", "libopus"}, true},
      {"tagged.flac", {}, true},
      {"tagged.m4a", {"-c:a", "aac"}, true},
      {"tagged.wav", {}, true},
      {"tagged.wma", {}, true},
      {"tagged.wv", {}, true},
      {"tagged.aiff", {}, false},  // the text chunks: title, author and comment
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir + "/" + c.name;
    std::vector<std::string> command = {
        "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
        "-metadata", "title=" + title, "-metadata", "artist=Bj\xC3\xB6rk", "-metadata",
        "author=Bj\xC3\xB6rk", "-metadata", "album=\xE3\x82\xA2\xE3\x83\xAB\xE3\x83\x90\xE3\x83\xA0",
        "-metadata", "date=2020", "-metadata", "track=4", "-metadata", "genre=Folk", "-metadata",
        "comment=Caf\xC3\xA9 cr\xC3\xA8me"};
    command.insert(command.end(), c.args.begin(), c.args.end());
    command.push_back(path);
    ASSERT_EQ(tb::test::RunTool(command), 0);
    ReplacePlaylist({Utf8ToWide(path)});
    TrackChange = true;
    PlayIndex(0, false);
    ASSERT_NE(PlayStream(), 0u);
    EXPECT_EQ(spoken_.Take(), std::vector<std::string>{"! Bj\xC3\xB6rk - " + title});
    EXPECT_EQ(GetTitleText(), shownTitle);
    EXPECT_EQ(GetCommentText(), L"Caf\u00E9 cr\u00E8me");
    SpeakArtist();
    SpeakComment();
    EXPECT_EQ(spoken_.Take(), (std::vector<std::string>{"! Artist: Bj\xC3\xB6rk",
                                                        "! Comment: Caf\xC3\xA9 cr\xC3\xA8me"}));
    if (c.allFields) {
      EXPECT_EQ(GetAlbumText(), L"\u30A2\u30EB\u30D0\u30E0");
      EXPECT_EQ(GetYearText(), L"2020");
      EXPECT_EQ(GetTrackText(), L"4");
      EXPECT_EQ(GetGenreText(), L"Folk");
    }
    // The viewer shows the bare file name, without its folder.
    EXPECT_EQ(GetFilenameText(), Utf8ToWide(c.name));
    CloseCurrentAudio();
  }
  // No tags at all: the track change says the file name.
  const std::string bare = dir + "/bare.wav";
  // A WAV without tags is announced by its file name and shows "No title".
  ASSERT_EQ(tb::test::RunTool({"sox", "-n", "-r", "8000", bare, "synth", "1", "sine", "300"}), 0);
  ReplacePlaylist({Utf8ToWide(bare)});
  PlayIndex(0, false);
  EXPECT_EQ(spoken_.Take(), std::vector<std::string>{"! bare.wav"});
  EXPECT_EQ(GetTitleText(), L"No title");
  tb::test::RemoveTree(dir);
}

}  // namespace
