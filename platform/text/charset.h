#pragma once
// Text in a character set other than UTF-8 (a feed declared ISO-8859-1 or windows-1251, a
// UTF-16 document) as UTF-8, through the C library's iconv. Stateless; any thread.
#include <string>
#include <string_view>

namespace tb::text {

// `bytes` in `charset` (a name as documents declare it: "ISO-8859-1", "windows-1252",
// "UTF-16") as UTF-8. A byte sequence the set does not define becomes U+FFFD and the rest is
// still converted; a set iconv does not know leaves the bytes to be read as UTF-8. ISO-8859-1
// and US-ASCII are read as windows-1252, their superset, as web documents labelled so are.
std::string ToUtf8(std::string_view bytes, std::string_view charset);

// `bytes` with each byte that starts no valid UTF-8 sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view bytes);

}  // namespace tb::text
