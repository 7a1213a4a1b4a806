#pragma once
// What the current item says about itself: tag values looked up by name over every tag block
// the engine gives, stream titles split into artist and title, the spoken field of each number
// key, the texts of the tag viewer and of the window title, and the stream-title change of an
// internet stream. Tag values are UTF-8; viewer texts are wide. UI thread.
#include <string>
#include <string_view>

#include "platform/audio/engine.h"

// The channel every lookup asks: the decoding source, else the play stream (the tempo stream
// answers with its source's tags); 0 when nothing plays.
tb::audio::Handle GetTagChannel();

// Parsers; each gives an empty text when nothing is found.
// A tag value by its upper-case name: the name=value lists first (every value of the name in
// the first list that has one, joined by JoinTagValues), then ID3v2, then a module's title, then
// the stream's metadata and headers.
std::string GetTag(tb::audio::Handle channel, std::string_view name);
// The value of the first NAME=value entry (name compared without regard to case) of a list of
// NUL-ended texts that ends with an empty text.
std::string FindTagInList(std::string_view list, std::string_view name);
// A field of ICY metadata: NAME='value'; or NAME="value".
std::string GetMetaField(std::string_view metadata, std::string_view name);
// The value of the header line "name: value" of a block of line-feed-ended lines.
std::string GetHeaderField(std::string_view block, std::string_view name);
// The "icy-name" and "icy-br" headers, ICY headers first, then HTTP headers; the bit rate is 0
// when absent or not a number.
std::string GetIcyName(tb::audio::Handle channel);
int GetIcyBitrate(tb::audio::Handle channel);
// The metadata's stream title, rejoined as "artist - title" after splitting.
std::string GetStreamTitle(tb::audio::Handle channel);
// Splits a stream title: quoted attributes (' - text="..."', 'title="..." artist="..."') first,
// else at the first " - ", else all of it is the title.
void SplitStreamTitle(std::string_view text, std::string& artist, std::string& title);
void ParseStreamTitleAttributes(std::string_view text, std::string& artist, std::string& title);

// The fields of an ID3v1 block (128 bytes), trimmed; valid UTF-8 is taken as it is, anything
// else as Latin-1. Empty without a block.
struct Id3v1Fields {
  std::string title, artist, album, year, comment;
  int track = 0;     // ID3v1.1 track number, 0 when none
  int genre = -1;    // the genre byte, -1 without a block
};
Id3v1Fields GetId3v1Fields(tb::audio::Handle channel);

// Announcements of the number keys and the time commands; each interrupts speech in progress.
void SpeakUtf8(const std::string& text);
void SpeakFilename();
void SpeakNowPlaying();
void SpeakArtist();
void SpeakAlbum();
void SpeakYear();
void SpeakTrackNumber();
void SpeakGenre();
void SpeakComment();
void SpeakBitrate();
void SpeakDuration();
void SpeakElapsed();
void SpeakRemaining();
void SpeakTotal();

// The announcement of a newly started track: the stream title, else "artist - title" of the
// tags, else the item's file name.
void SpeakTrackChange();

// Texts of the tag viewer; GetTitleText is also the window title's.
std::wstring GetTitleText();
std::wstring GetArtistText();
std::wstring GetAlbumText();
std::wstring GetYearText();
std::wstring GetTrackText();
std::wstring GetGenreText();
std::wstring GetCommentText();
std::wstring GetBitrateText();
std::wstring GetDurationText();
std::wstring GetFilenameText();

// The stream title of the playing stream changed: it joins the song history and, when track
// changes are announced, is spoken, unless it is the title the track announcement or the last
// call already said, or the window title's change, made just before, is read aloud.
void OnStreamTitleChanged();
