#pragma once
// The frames of an ID3v2 tag (versions 2.2, 2.3 and 2.4) and the decoding of its text frames.
// The tag is outside data: every length is checked against the block, a frame that does not fit
// ends the walk, and frames that cannot be read (compressed or encrypted) are left out.
// Stateless.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Id3Frame {
  std::string id;    // four letters, three in version 2.2
  std::string body;  // the frame's data with unsynchronisation undone
};

struct Id3Tag {
  int version = 0;  // the major version: 2, 3 or 4
  std::vector<Id3Frame> frames;
};

// The frames of a whole tag (header included), in tag order; nothing when the block is not an
// ID3v2 tag of version 2 to 4.
std::optional<Id3Tag> ParseId3Tag(std::string_view tag);

// Frames inside a frame body (the sub-frames of a chapter frame), with the frame headers of
// `version`: 4-byte id, 4-byte size, 2 flag bytes. A size of 0 or a frame running past the data
// ends the walk.
std::vector<Id3Frame> ParseId3SubFrames(std::string_view data, int version);

// The decoded text (UTF-8) of the first frame with the four-letter id `id`; for a version 2.2
// tag the id is looked up under its three-letter form. The several values of a version 2.4
// frame are joined by JoinTagValues; "TCON" gives genre names for genre numbers (Id3Genres).
// "COMM" gives the listener's comment: the first comment without a description, else the first
// that is not a player's own data (iTunes' "iTunNORM", ...), else a "TXXX" frame described as
// "comment". Empty when there is none.
std::string FindId3Frame(std::string_view tag, std::string_view id);

// The values of a text frame body (encoding byte, then the texts separated by NULs) as UTF-8;
// a value in broken UTF-16 is empty. Nothing for a body shorter than 2 bytes or an unknown
// encoding.
std::vector<std::string> DecodeId3TextValues(std::string_view body);
// The first of those values: the text up to its first NUL.
std::string DecodeId3Text(std::string_view body);

struct Id3DescribedText {
  std::string description;
  std::string text;
};
// A comment frame body (encoding, language, description, text) and a user text frame body
// ("TXXX": encoding, description, text); nothing when the description has no terminator.
std::optional<Id3DescribedText> ParseId3Comment(std::string_view body);
std::optional<Id3DescribedText> ParseId3UserText(std::string_view body);
// The text of a comment frame body.
std::string DecodeId3Comment(std::string_view body);

// The genres of one "TCON" value: numbers of the ID3v1 list, as "13", "(13)" or "(13)(17)",
// given by name, "RX" and "CR" as "Remix" and "Cover", then the refinement text that may follow
// the references ("(4)Eurodisco"; "((" stands for "(").
std::vector<std::string> Id3Genres(std::string_view value);
