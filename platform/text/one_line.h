#pragma once
// A text written as one line of a line-based file (the diagnostic log, the speech log): its line
// breaks become the two characters "\r" and "\n", so a reader of the file sees one entry a line.
// Stateless; any thread.
#include <string>
#include <string_view>

namespace tb::text {

// Appends `text` to `line` with each CR written as "\r" and each LF as "\n"; every other byte is
// kept as it is.
void AppendOnOneLine(std::string& line, std::string_view text);

}  // namespace tb::text
