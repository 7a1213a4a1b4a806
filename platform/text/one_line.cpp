/*
 * Escapes each CR and LF byte as two characters, so appended text stays on one line.
 */
#include "platform/text/one_line.h"

namespace tb::text {

void AppendOnOneLine(std::string& line, std::string_view text) {
  for (const char c : text) {
    if (c == '\r') {
      line += "\\r";
    } else if (c == '\n') {
      line += "\\n";
    } else {
      line += c;
    }
  }
}

}  // namespace tb::text
