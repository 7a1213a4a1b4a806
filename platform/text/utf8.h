#pragma once
// UTF-8 encoding of one code point, for the readers that decode text themselves (UTF-16 tags,
// numeric character references, wide strings), and a byte bound that never splits a character.
// Stateless; any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace tb::text {

inline constexpr char32_t kReplacementChar = 0xFFFD;
inline constexpr char32_t kNotUtf8 = 0xFFFFFFFF;  // a byte that starts no valid UTF-8 sequence

// The character at `s[i]` and the bytes it takes: a valid UTF-8 sequence (no overlong form, no
// surrogate, nothing past U+10FFFF), else kNotUtf8 for that one byte (`length` 1).
char32_t Utf8CharAt(std::string_view s, size_t i, size_t& length);

// Appends `cp` to `out` as UTF-8; a surrogate or a value past U+10FFFF, which UTF-8 cannot hold,
// becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);

// The start of `text` up to `maxBytes` bytes, a UTF-8 sequence never split.
std::string_view Utf8Prefix(std::string_view text, size_t maxBytes);

}  // namespace tb::text
