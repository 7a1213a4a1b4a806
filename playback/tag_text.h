#pragma once
// Character decodings of tag texts: Latin-1, UTF-16 in either byte order, and the rule for
// texts whose encoding is not stated (ID3v1 fields, stream titles and headers): valid UTF-8 is
// taken as it is, anything else is read as Latin-1. Every result is UTF-8. Stateless.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Tag and field names compared without regard to ASCII case.
bool EqualNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view text);

// Each byte as the character of the same code.
std::string Latin1ToUtf8(std::string_view text);

// `text` unchanged when it is valid UTF-8, else read as Latin-1.
std::string Utf8OrLatin1(std::string_view text);

// 16-bit units (an odd last byte is ignored) up to the first 0 unit; nothing when a surrogate
// is unpaired.
std::optional<std::string> Utf16ToUtf8(std::string_view bytes, bool bigEndian);

// Several values of one field (artists, genres) as one text, the way common taggers show them:
// "A; B". Empty values and repeated ones are left out.
std::string JoinTagValues(const std::vector<std::string>& values);
