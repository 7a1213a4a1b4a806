#pragma once
// UTF-8 encoding of one code point, for the readers that decode text themselves (UTF-16 tags,
// numeric character references, wide strings). Stateless; any thread.
#include <string>

namespace tb::text {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Appends `cp` to `out` as UTF-8; a surrogate or a value past U+10FFFF, which UTF-8 cannot hold,
// becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace tb::text
