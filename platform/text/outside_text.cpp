// Cleaning of outside text (see outside_text.h). The escape sequences are the ones ECMA-48
// defines: a control sequence (CSI, parameters 0x30-0x3F, intermediates 0x20-0x2F, one final
// 0x40-0x7E), the control strings (OSC, DCS, SOS, PM, APC), each ended by ST or, as terminals
// also accept, by BEL, and the plain escape sequences (ESC, intermediates, one final 0x30-0x7E).
#include "platform/text/outside_text.h"

#include "platform/text/utf8.h"

namespace tb::text {
namespace {

constexpr char32_t kEsc = 0x1B;
constexpr char32_t kBel = 0x07;
constexpr char32_t kCsi = 0x9B;
constexpr char32_t kSt = 0x9C;

bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// The bidirectional embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069): an
// override shows and reads the rest of a title backwards ("3pm.exe" as "exe.mp3"). They are
// invisible, so they go without a trace; the plain marks (U+200E, U+200F) stay.
bool IsBidiControl(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool IsStringOpener(char32_t c) {  // OSC, DCS, SOS, PM, APC
  return c == 0x9D || c == 0x90 || c == 0x98 || c == 0x9E || c == 0x9F;
}

// Reads the characters of a text one at a time.
struct Reader {
  std::string_view s;
  size_t at = 0;

  bool Done() const { return at >= s.size(); }
  char32_t Peek() const {
    size_t length;
    return Utf8CharAt(s, at, length);
  }
  char32_t Next() {
    size_t length;
    const char32_t c = Utf8CharAt(s, at, length);
    at += length;
    return c;
  }
  // Skips characters while they lie in [low, high]; then one in [finalLow, finalHigh], if there.
  void SkipRunThenFinal(char32_t low, char32_t high, char32_t finalLow, char32_t finalHigh) {
    while (!Done() && Peek() >= low && Peek() <= high) Next();
    if (!Done() && Peek() >= finalLow && Peek() <= finalHigh) Next();
  }
  // Skips a control string up to and with its end: ST in either form, or BEL.
  void SkipControlString() {
    while (!Done()) {
      const char32_t c = Next();
      if (c == kBel || c == kSt) return;
      if (c == kEsc && !Done() && Peek() == '\\') {
        Next();
        return;
      }
    }
  }
};

// The rest of an escape sequence after its ESC.
void SkipAfterEsc(Reader& r) {
  if (r.Done()) return;
  const char32_t c = r.Peek();
  if (c == '[') {
    r.Next();
    r.SkipRunThenFinal(0x20, 0x3F, 0x40, 0x7E);
  } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
    r.Next();
    r.SkipControlString();
  } else if (c >= 0x20 && c <= 0x7E) {
    r.SkipRunThenFinal(0x20, 0x2F, 0x30, 0x7E);
  }
}

// The text with every escape sequence gone and every other control character a space.
std::string WithoutControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  Reader r{text};
  while (!r.Done()) {
    const size_t start = r.at;
    const char32_t c = r.Next();
    if (c == kEsc) {
      SkipAfterEsc(r);
    } else if (c == kCsi) {
      r.SkipRunThenFinal(0x20, 0x3F, 0x40, 0x7E);
    } else if (IsStringOpener(c)) {
      r.SkipControlString();
    } else if (c != kNotUtf8 && IsControl(c)) {
      out += ' ';
    } else if (c != kNotUtf8 && IsBidiControl(c)) {
      continue;
    } else {
      out.append(text.substr(start, r.at - start));
    }
  }
  return out;
}

}  // namespace

std::string CleanOutsideText(std::string_view text, size_t maxChars) {
  const std::string spaced = WithoutControls(text);
  std::string out;
  out.reserve(spaced.size());
  size_t characters = 0;
  bool cut = false;
  for (size_t i = 0; i < spaced.size();) {
    size_t length;
    Utf8CharAt(spaced, i, length);
    if (spaced[i] == ' ' && (out.empty() || out.back() == ' ')) {
      ++i;
      continue;
    }
    if (++characters > maxChars) {
      cut = true;
      break;
    }
    out.append(spaced, i, length);
    i += length;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (cut) out += "\u2026";
  return out;
}

}  // namespace tb::text
