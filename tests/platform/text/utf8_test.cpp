#include "platform/text/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Encoding, EncodesEachLengthAndReplacesWhatUtf8CannotHold) {
  const struct {
    char32_t cp;
    const char* bytes;
  } cases[] = {
      {U'A', "A"},
      {U'é', "\xC3\xA9"},
      {U'漢', "\xE6\xBC\xA2"},
      {U'🎵', "\xF0\x9F\x8E\xB5"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},     // a lone high surrogate
      {0xDFFF, "\xEF\xBF\xBD"},     // a lone low surrogate
      {0x110000, "\xEF\xBF\xBD"},   // past the last code point
  };
  for (const auto& c : cases) {
    std::string out = "x";
    tb::text::AppendUtf8(out, c.cp);
    EXPECT_EQ(out, std::string("x") + c.bytes) << std::hex << uint32_t(c.cp);
  }
}

TEST(Utf8Prefix, CutsAtTheBoundNeverInsideACharacter) {
  const struct {
    const char* text;
    size_t maxBytes;
    const char* prefix;
  } cases[] = {
      {"Caf\xC3\xA9", 10, "Caf\xC3\xA9"},        // shorter than the bound: whole
      {"Caf\xC3\xA9", 5, "Caf\xC3\xA9"},         // exactly the bound
      {"Caf\xC3\xA9", 4, "Caf"},                  // the bound falls inside the é
      {"\xE6\xBC\xA2\xE5\xAD\x97", 5, "\xE6\xBC\xA2"},  // inside the second CJK character
      {"\xF0\x9F\x8E\xB5", 3, ""},                // no whole character fits
      {"abc", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tb::text::Utf8Prefix(c.text, c.maxBytes), c.prefix) << c.text << " " << c.maxBytes;
  }
}

}  // namespace
