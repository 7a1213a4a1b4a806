// Character decodings of tag texts.
#include "playback/tag_text.h"

#include <algorithm>

#include "app/text_utils.h"

namespace {

// Only 'A' to 'Z' are folded, so bytes of 0x80 and above, and every non-ASCII letter, still have
// to match exactly.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal given only a's range reads as many characters
  // of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    char32_t value;
    char32_t minimum;
    // The lead byte's top bits give the sequence length and its payload bits. For example, 0xE2
    // means 3 bytes with a starting value of 0x02. Stray continuation bytes and 0xF8 or higher
    // fall to the else branch and fail.
    if ((lead & 0xE0) == 0xC0) {
      length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    // Catches a sequence cut short by the end of the text before any continuation byte is read.
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    // Catches overlong forms. For example, C0 80 decodes to 0, which is below its minimum of 0x80.
    // Surrogates and values past U+10FFFF are rejected too.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::string Latin1ToUtf8(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  // Going through unsigned char first keeps 0xE9 as U+00E9 rather than a sign-extended negative
  // value.
  for (const char c : text) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
  // A NUL byte would end WideToUtf8's text: the callers cut their texts at NUL beforehand.
  return WideToUtf8(wide);
}

std::string Utf8OrLatin1(std::string_view text) {
  return IsValidUtf8(text) ? std::string(text) : Latin1ToUtf8(text);
}

std::optional<std::string> Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::wstring wide;
  char32_t high = 0;  // a leading surrogate waiting for its pair
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned a = static_cast<unsigned char>(bytes[i]);
    const unsigned b = static_cast<unsigned char>(bytes[i + 1]);
    // For example, bytes 41 00 read little-endian give the unit 0x0041.
    const char32_t unit = bigEndian ? (a << 8 | b) : (b << 8 | a);
    if (unit == 0) break;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (high != 0) return std::nullopt;
      high = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (high == 0) return std::nullopt;
      // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      wide += static_cast<wchar_t>(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
      high = 0;
    } else {
      if (high != 0) return std::nullopt;
      wide += static_cast<wchar_t>(unit);
    }
  }
  // A leading surrogate still waiting at the end, or at a 0 unit, makes the whole text fail.
  if (high != 0) return std::nullopt;
  return WideToUtf8(wide);
}

std::string JoinTagValues(const std::vector<std::string>& values) {
  std::vector<std::string_view> kept;
  std::string joined;
  for (const std::string& value : values) {
    // The search is exact and case-sensitive. kept points into `values`, so {"A", "", "B", "A"}
    // gives "A; B".
    if (value.empty() || std::find(kept.begin(), kept.end(), value) != kept.end()) continue;
    if (!kept.empty()) joined += "; ";
    joined += value;
    kept.push_back(value);
  }
  return joined;
}
