#include "platform/text/outside_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tb::text {
namespace {

const std::string kEllipsis = "\xE2\x80\xA6";

// What a listener would hear of texts a server or a tagger wrote.
TEST(CleanOutsideText, ControlsAndEscapeSequencesGoWhole) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"Artist - Song", "Artist - Song"},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5"},
      // Colours and other control sequences, with parameters and intermediates.
      {"\x1B[31mRed\x1B[0m Song\a", "Red Song"},
      {"A\x1B[1;38;5;208mB", "AB"},
      {"A\x1B[?25lB", "AB"},
      {"A\x1B[ qB", "AB"},
      // Window titles and hyperlinks (OSC) ended by BEL or by ST, and the other control strings.
      {"\x1B]0;evil title\aRadio", "Radio"},
      {"\x1B]8;;http://x/\x1B\\link\x1B]8;;\x1B\\ text", "link text"},
      {"A\x1BP1$r0m\x1B\\B", "AB"},
      {"A\x1B_apc\x1B\\B \x1B^pm\x1B\\C \x1BXsos\x1B\\D", "AB C D"},
      // Plain escape sequences: a final, or intermediates then a final.
      {"A\x1B" "cB\x1B(BC\x1B#8D", "ABCD"},
      // The 8-bit forms, written as UTF-8 C1 characters.
      {"A\xC2\x9B" "31mB", "AB"},
      {"A\xC2\x9D" "0;t\xC2\x9C" "B", "AB"},
      {"A\xC2\x90q\xC2\x9C" "B", "AB"},
      // A control string never ended takes the rest; a lone ESC goes.
      {"Radio\x1B]0;never ended", "Radio"},
      {"Radio\x1B", "Radio"},
      {"Radio \x1B[", "Radio"},
      // Other controls are blanks: C0, DEL, C1, the line and paragraph separators.
      {"  A\t\tB\r\nC  ", "A B C"},
      {"DEL\x7F and C1 \xC2\x85\xC2\x80 here", "DEL and C1 here"},
      {"one\xE2\x80\xA8two\xE2\x80\xA9three", "one two three"},
      {"bell\a\a\abell", "bell bell"},
      // Bidirectional overrides, embeddings and isolates go without a trace; the marks stay.
      {"Song \xE2\x80\xAE" "3pm.exe", "Song 3pm.exe"},
      {"\xE2\x80\xAA" "a\xE2\x80\xAB" "b\xE2\x80\xAC" "c\xE2\x80\xAD" "d", "abcd"},
      {"\xE2\x81\xA6" "a\xE2\x81\xA7" "b\xE2\x81\xA8" "c\xE2\x81\xA9", "abc"},
      {"\xE2\x80\x8F\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xE2\x80\x8F\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
      {"\x01\x02 \x03", ""},
      {"", ""},
      // Bytes that are not UTF-8 stay for a later decoding; controls around them still go.
      {"Caf\xE9\x07 \x9B", "Caf\xE9 \x9B"},
      {"\xC2", "\xC2"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanOutsideText(c.in), c.out) << c.in;
}

TEST(CleanOutsideText, LengthIsBoundedWithoutSplittingACharacter) {
  const std::string kept(kMaxNameChars, 'x');
  std::string accents;  // two-byte characters
  for (size_t i = 0; i < kMaxNameChars + 5; ++i) accents += "\xC3\xA9";
  std::string emoji;  // four-byte characters
  for (size_t i = 0; i < 12; ++i) emoji += "\xF0\x9F\x8E\xB5";
  const struct {
    std::string in;
    size_t bound;
    std::string out;
  } cases[] = {
      {std::string(4000, 'x'), kMaxNameChars, kept + kEllipsis},
      {kept, kMaxNameChars, kept},
      {accents, kMaxNameChars, accents.substr(0, 2 * kMaxNameChars) + kEllipsis},
      {emoji, 10, emoji.substr(0, 40) + kEllipsis},
      // The bound counts what is left: sequences and collapsed blanks take no room.
      {"\x1B[31m" + kept + "\x1B[0m", kMaxNameChars, kept},
      {"ab   \x1B[1m  cd", 5, "ab cd"},
      {"ab cd", 3, "ab" + kEllipsis},
      {std::string(5000, 'y'), kMaxLongTextChars, std::string(kMaxLongTextChars, 'y') + kEllipsis},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CleanOutsideText(c.in, c.bound), c.out) << c.in.substr(0, 40);
  }
}

// Cleaning what was cleaned changes nothing, so a text cleaned where it entered the engine and
// again where the player reads it stays the same.
TEST(CleanOutsideText, CleaningTwiceChangesNothing) {
  const std::string texts[] = {"\x1B[31mRed\x1B[0m  Song\a", "A\xC2\x9D" "0;t\xC2\x9C" "B",
                               std::string(300, 'z'), "Caf\xE9\x07 \x9B", " a\tb "};
  for (const std::string& text : texts) {
    const std::string once = CleanOutsideText(text);
    EXPECT_EQ(CleanOutsideText(once, kMaxNameChars + 1), once) << text.substr(0, 40);
  }
}

}  // namespace
}  // namespace tb::text
