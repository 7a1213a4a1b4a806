/*
 * Implements the header's finders with a few shared scanners. AfterKeyColon and StringValueAt
 * locate and copy values for FindJsonValue and FindJsonString, and AfterKeyColon feeds ReadInt for
 * FindJsonInt. Balanced counts brackets for NextJsonObject and JsonArrayFrom, while HexUnitAt and
 * the surrogate tests serve DecodeJsonString. Every function works on positions in the given text
 * and returns copies or subviews of it, keeping nothing between calls.
 */
#include "online/answer_text.h"

#include <climits>

#include "app/text_utils.h"
#include "platform/text/utf8.h"

namespace tb::online {
namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// The string value that begins at `from`: up to the first quote without a backslash before it.
std::string StringValueAt(std::string_view text, size_t from) {
  size_t end = from;
  while (end < text.size() && !(text[end] == '"' && (end == from || text[end - 1] != '\\'))) ++end;
  return std::string(text.substr(from, end - from));
}

// Where the characters behind "key": begin, after blanks and tabs; npos when the key is absent.
size_t AfterKeyColon(std::string_view text, std::string_view key) {
  // Only the exact quoted key followed directly by a colon matches, and the first occurrence wins
  // at any nesting depth.
  const std::string pattern = "\"" + std::string(key) + "\":";
  size_t at = text.find(pattern);
  if (at == std::string_view::npos) return at;
  at += pattern.size();
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return at;
}

// The code unit of four hexadecimal digits at `at`, or -1.
int HexUnitAt(std::string_view text, size_t at) {
  // Also gives -1 when fewer than four characters remain. For example, "00e9" gives 14*16 + 9 =
  // 233.
  if (at + 4 > text.size()) return -1;
  int unit = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return -1;
    }
    unit = unit * 16 + digit;
  }
  return unit;
}

bool IsHighSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::optional<Span> Balanced(std::string_view text, size_t open, char opening, char closing) {
  // depth counts the bracket at open as 1. For {"a":{}} opened at 0, depth rises to 2 at the inner
  // '{' and falls to 0 at position 7, which yields all 8 characters with next = 8.
  int depth = 1;
  bool inString = false;
  for (size_t i = open + 1; i < text.size(); ++i) {
    const char c = text[i];
    // A quote preceded by a backslash does not toggle inString, so brackets inside string values
    // are ignored. Since i starts at open + 1, text[i - 1] is always in range.
    if (c == '"' && text[i - 1] != '\\') {
      inString = !inString;
    } else if (!inString && c == opening) {
      ++depth;
    } else if (!inString && c == closing && --depth == 0) {
      return Span{text.substr(open, i + 1 - open), i + 1};
    }
  }
  return std::nullopt;
}

}  // namespace

std::string UrlEncodeQuery(std::wstring_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : WideToUtf8(text)) {
    if (IsUnreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // Writes the high nibble, then the low one: '/' (0x2F) becomes "%2F", and the UTF-8 bytes C3
      // A9 become "%C3%A9".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string FindJsonString(std::string_view text, std::string_view key) {
  // The pattern needs the opening quote directly after the colon, so "key": "x" with a blank
  // yields empty here, although FindJsonValue finds it.
  const std::string pattern = "\"" + std::string(key) + "\":\"";
  const size_t at = text.find(pattern);
  if (at == std::string_view::npos) return {};
  return StringValueAt(text, at + pattern.size());
}

std::string FindJsonValue(std::string_view text, std::string_view key) {
  const size_t at = AfterKeyColon(text, key);
  // at == size means the key ends the text with nothing behind it.
  if (at == std::string_view::npos || at >= text.size()) return {};
  if (text[at] == '"') return StringValueAt(text, at + 1);
  const size_t end = text.find_first_of(",}]", at);
  // For example, "bitrate": 128} gives "128"; with no delimiter the rest of the text is copied.
  return std::string(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
}

int32_t ReadInt(std::string_view text) {
  size_t i = 0;
  // These are the same blanks std::isspace accepts in the C locale.
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\r' || text[i] == '\v' || text[i] == '\f')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Holding at INT32_MAX + 1 stops long digit runs from overflowing int64 while keeping
    // "-2147483648" exact. For example, "99999999999" holds at 2147483648 and returns INT32_MAX,
    // and its negative returns INT32_MIN.
    if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;  // held, digits go on
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int32_t FindJsonInt(std::string_view text, std::string_view key) {
  const size_t at = AfterKeyColon(text, key);
  // A value with no leading digits, such as a quote or a letter, reads as 0 through ReadInt, the
  // same as an absent key.
  if (at == std::string_view::npos) return 0;
  return ReadInt(text.substr(at));
}

std::string DecodeJsonString(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    // A trailing lone backslash is copied as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char escaped = value[i + 1];
    static constexpr std::string_view kFrom = "\"\\/bfnrt";
    static constexpr std::string_view kTo = "\"\\/\b\f\n\r\t";
    // kFrom and kTo are parallel: the escape letter's index in one picks the character in the
    // other.
    if (const size_t simple = kFrom.find(escaped); simple != std::string_view::npos) {
      out += kTo[simple];
      ++i;
      continue;
    }
    const int unit = escaped == 'u' ? HexUnitAt(value, i + 2) : -1;
    if (unit < 0) {
      out += value[i];  // not an escape: the backslash stays, the next character follows
      continue;
    }
    // Leaves i on the last hex digit, so the pair test looks at i + 1 and the loop's ++i steps
    // past the escape.
    i += 5;
    char32_t cp = static_cast<char32_t>(unit);
    if (IsHighSurrogate(unit)) {
      const bool paired = i + 2 < value.size() && value[i + 1] == '\\' && value[i + 2] == 'u';
      const int low = paired ? HexUnitAt(value, i + 3) : -1;
      if (IsLowSurrogate(low)) {
        cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
             (static_cast<char32_t>(low) - 0xDC00);
        i += 6;
      } else {
        // An unpaired high surrogate becomes U+FFFD, and whatever follows it is decoded on its
        // own.
        cp = text::kReplacementChar;
      }
    } else if (IsLowSurrogate(unit)) {
      cp = text::kReplacementChar;
    }
    text::AppendUtf8(out, cp);
  }
  return out;
}

std::string GetXmlAttribute(std::string_view element, std::string_view name) {
  const std::string pattern = std::string(name) + "=\"";
  const size_t at = element.find(pattern);
  if (at == std::string_view::npos) return {};
  const size_t from = at + pattern.size();
  const size_t end = element.find('"', from);
  if (end == std::string_view::npos) return {};
  return std::string(element.substr(from, end - from));
}

std::optional<Span> NextJsonObject(std::string_view text, size_t start) {
  if (start >= text.size()) return std::nullopt;
  const size_t open = text.find('{', start);
  if (open == std::string_view::npos) return std::nullopt;
  return Balanced(text, open, '{', '}');
}

std::string_view JsonArrayFrom(std::string_view text, size_t open) {
  if (open >= text.size()) return {};
  if (const auto span = Balanced(text, open, '[', ']')) return span->text;
  return text.substr(open);
}

}  // namespace tb::online
