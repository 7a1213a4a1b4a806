/*
 * Turns bytes in a named charset into valid UTF-8. An empty or UTF-8 name goes through ValidUtf8,
 * which replaces each malformed sequence with the replacement character. Any other name goes
 * through iconv, with Latin-1 and ASCII labels read as windows-1252. A charset iconv does not know
 * falls back to ValidUtf8.
 */
#include "platform/text/charset.h"

#include <iconv.h>

#include <cerrno>
#include <string>

#include "platform/text/utf8.h"

namespace tb::text {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Only ASCII letters are folded, so the non-ASCII bytes of a label stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The name iconv is given: the labels that mean windows-1252 on the web become it.
std::string IconvName(std::string_view charset) {
  const std::string name = Lower(charset);
  for (const char* latin1 : {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1",
                             "l1", "us-ascii", "ascii", "cp819", "ibm819"}) {
    if (name == latin1) return "WINDOWS-1252";
  }
  return name;
}

bool IsUtf8Name(std::string_view charset) {
  const std::string name = Lower(charset);
  return name.empty() || name == "utf-8" || name == "utf8";
}

}  // namespace

std::string ValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    size_t n = 0;
    if (Utf8CharAt(bytes, i, n) == kNotUtf8) {
      AppendUtf8(out, kReplacementChar);
    } else {
      out.append(bytes.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string ToUtf8(std::string_view bytes, std::string_view charset) {
  if (IsUtf8Name(charset)) return ValidUtf8(bytes);
  const iconv_t cd = iconv_open("UTF-8", IconvName(charset).c_str());
  // iconv_open gives (iconv_t)-1 when it cannot convert from this charset.
  if (cd == reinterpret_cast<iconv_t>(-1)) return ValidUtf8(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* next = buffer;
    size_t room = sizeof buffer;
    const size_t done = iconv(cd, &in, &inLeft, &next, &room);
    // Whatever was converted before iconv stopped is kept, even when it stopped on an error.
    out.append(buffer, static_cast<size_t>(next - buffer));
    if (done != static_cast<size_t>(-1)) continue;
    // E2BIG only means the buffer filled; the next pass empties it and continues.
    if (errno == E2BIG) continue;
    // A sequence the set does not define (EILSEQ), or one cut off at the end (EINVAL).
    AppendUtf8(out, kReplacementChar);
    // The offending byte is skipped, and conversion resumes at the next one.
    ++in;
    --inLeft;
  }
  iconv_close(cd);
  return out;
}

}  // namespace tb::text
