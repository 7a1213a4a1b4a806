#pragma once
// Text that comes from outside the program (tags, stream headers and titles, chapter names, the
// answers of directories and feeds) as the program may speak, show and store it. A screen reader
// or a terminal would act on what such text carries: a bell, a line break in a window title, the
// rest of a colour sequence spoken as "[31m". Every place where outside text enters the program
// passes it through CleanOutsideText. Stateless; any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace tb::text {

// The bound of a name or a title: what a listener can take in one announcement.
inline constexpr size_t kMaxNameChars = 200;
// The bound of a longer text a user asks for (a comment, a description).
inline constexpr size_t kMaxLongTextChars = 2000;

// `text` (UTF-8) on one line:
//  - each escape sequence gone whole, in its 7-bit form (ESC [ ... final, ESC ] ... BEL or
//    ESC \, ESC P/X/^/_ ... ESC \, ESC and its intermediates and final) and its C1 form
//    (U+009B, U+009D, U+0090, U+0098, U+009E, U+009F ... U+009C); a string sequence that is
//    never ended takes the rest of the text with it, as a terminal would;
//  - every other control character (C0, DEL, C1) and the line and paragraph separators a space;
//  - the bidirectional embeddings, overrides and isolates dropped;
//  - each run of spaces one space, none at either end;
//  - at most `maxChars` characters, a cut marked by "…" (one more character).
// A UTF-8 sequence is never split. Bytes that are not UTF-8 are kept as they are, so text whose
// encoding is decided later (Latin-1 stream headers) can still be decoded; clean it again then.
std::string CleanOutsideText(std::string_view text, size_t maxChars = kMaxNameChars);

}  // namespace tb::text
