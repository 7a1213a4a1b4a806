#pragma once
// Reading station-directory answers (JSON, XML, playlists) as text, without a JSON or XML parser:
// each reader finds an exact pattern and copies what follows it, so an answer laid out otherwise
// (a blank after a colon, a key in another case) yields nothing and the caller finds no station.
// Values are copied unchanged: no JSON escape and no XML entity is decoded by the finders; a
// caller decodes a JSON string value with DecodeJsonString. The texts are UTF-8 (only ASCII
// patterns are searched, so a multi-byte character is never split). Stateless.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tb::online {

// A query-string value: A-Z a-z 0-9 - . _ ~ kept, a blank as "+", every other character as its
// UTF-8 bytes in upper-case %XX groups (a value that is no Unicode scalar as U+FFFD).
std::string UrlEncodeQuery(std::wstring_view text);

// The string value of "key":"..." (no blank anywhere); ends at the first quote not preceded by a
// backslash, or at the end of the text. Empty when the pattern is absent.
std::string FindJsonString(std::string_view text, std::string_view key);
// The value of "key": after blanks and tabs: a string as above, or the bare characters up to the
// first ',', '}' or ']' (nothing trimmed).
std::string FindJsonValue(std::string_view text, std::string_view key);
// The bare integer of "key":, 0 when absent, quoted or not a number; held to the 32-bit range.
int32_t FindJsonInt(std::string_view text, std::string_view key);
// The integer at the start of `text` as above (blanks, a sign, digits).
int32_t ReadInt(std::string_view text);
// A JSON string value as found above, its escapes decoded: \" \\ \/ \b \f \n \r \t and \uXXXX
// (a surrogate pair as one character, a lone surrogate as U+FFFD). A backslash before any other
// character, or a \u without four hexadecimal digits, is kept as it stands.
std::string DecodeJsonString(std::string_view value);
// The value of name="..." found anywhere in an element's text; empty without a closing quote.
std::string GetXmlAttribute(std::string_view element, std::string_view name);

struct Span {
  std::string_view text;  // from the opening bracket through the closing one
  size_t next = 0;        // the position just behind it
};
// The next brace-balanced object at or behind `start` (braces inside strings do not count);
// nothing when there is no '{' or the text ends before the object closes.
std::optional<Span> NextJsonObject(std::string_view text, size_t start);
// The bracket-balanced array opening at `open` (a '['); runs to the end when it never closes.
std::string_view JsonArrayFrom(std::string_view text, size_t open);

}  // namespace tb::online
