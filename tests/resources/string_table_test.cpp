// Checks of the compiled-in string table as a whole: every key once, every group with its
// number of rows, and French texts that keep what the code relies on (format conversions,
// mnemonics, accelerators after the tab, the spaces around joined fragments).
#include "resources/string_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/text_utils.h"
#include "resources/main_menu.h"

namespace {


TEST(StringTableTest, EveryKeyIsUnique) {
  std::set<std::string> seen;
  for (const StringTableRow& row : StringTableRows()) {
    // set::insert sets `.second` to false when the key is already present, so each repeat is
    // reported by name. The final size fixes the number of distinct keys at 876.
    EXPECT_TRUE(seen.insert(row.key).second) << "repeated key: " << row.key;
  }
  EXPECT_EQ(seen.size(), 876u);
}

// A menu item without its row would stay English in the French interface.
TEST(StringTableTest, EveryMainMenuTextHasAFrenchText) {
  std::map<std::string, std::wstring> french;
  // If a key appeared twice, its later row would overwrite the earlier one here; EveryKeyIsUnique
  // rules that out.
  for (const StringTableRow& row : StringTableRows()) french[row.key] = row.french;
  for (const MenuRow& row : kMainMenu) {
    if (row.text == nullptr) continue;
    const auto it = french.find(row.text);
    // A key with no row at all and a row whose French text is empty both count as missing.
    EXPECT_TRUE(it != french.end() && !it->second.empty()) << "no French text for " << row.text;
  }
}

TEST(StringTableTest, EachGroupHoldsItsRowsInOrder) {
  const std::vector<std::pair<std::string, size_t>> expected = {
      {"Symbolic keys", 71},
      {"Main menu", 51},
      {"Options dialog", 137},
      {"Dialog 600", 14},
      {"Dialog 650", 2},
      {"Dialog 660", 2},
      {"Dialog 750", 6},
      {"Dialog 810", 3},
      {"Dialog 850", 10},
      {"Dialog 860", 4},
      {"Dialog 870", 2},
      {"Dialog 880", 12},
      {"Dialog 910", 1},
      {"Dialog 915", 2},
      {"Dialog 930", 11},
      {"Dialog 950", 14},
      {"Dialog 970", 5},
      {"Dialog 985", 1},
      {"Dialog 991", 4},
      {"Dialog 995", 2},
      {"Menus built by the code", 11},
      {"Seek-amount names", 12},
      {"Action descriptions of key-description mode", 62},
      {"Application shell texts set or spoken by the code", 69},
      {"Playback engine texts", 127},
      {"Audio effects texts", 15},
      {"Library store and scheduler texts", 39},
      {"Internet radio and podcast texts", 112},
      {"YouTube client texts", 27},
      {"Program self-update texts", 32},
      {"Rows that no operation looks up", 16},
  };
  // Groups as they follow each other in the file: a group split in two shows up twice.
  std::vector<std::pair<std::string, size_t>> found;
  for (const StringTableRow& row : StringTableRows()) {
    // A new entry starts whenever the group differs from the previous row's group. Rows in groups
    // A, A, B, A therefore give {A,2},{B,1},{A,1}, so a split or reordered group can never equal
    // `expected`.
    if (found.empty() || found.back().first != row.group) found.emplace_back(row.group, 0);
    ++found.back().second;
  }
  EXPECT_EQ(found, expected);
  size_t ordinary = 0;
  // Starting at index 1 leaves out "Symbolic keys" (71 rows), and 876 − 71 = 805, which ties this
  // sum to the total in EveryKeyIsUnique.
  for (size_t i = 1; i < expected.size(); ++i) ordinary += expected[i].second;
  EXPECT_EQ(ordinary, 805u);
}

TEST(StringTableTest, EnglishTextIsTheKeyExceptTheRecordingTemplateHint) {
  const std::string strftimeHint =
      "(Uses strftime format: %Y=year, %m=month, %d=day, %H=hour, %M=min, %S=sec)";
  bool sawHint = false;
  for (const StringTableRow& row : StringTableRows()) {
    // Symbolic keys have English texts that differ from their keys, so they are skipped.
    if (std::string(row.group) == "Symbolic keys") continue;
    if (row.key == strftimeHint) {
      sawHint = true;
      EXPECT_STREQ(row.english, L"(Available: {year}, {month}, {day}, {hour}, {minute}, {second})");
      continue;
    }
    // Every other row's English text must be its UTF-8 key widened, character for character.
    EXPECT_EQ(std::wstring(row.english), Utf8ToWide(row.key)) << row.key;
  }
  // The test fails if the hint row disappears, instead of quietly checking nothing.
  EXPECT_TRUE(sawHint);
}

// The printf conversions of a text in order, "%%" included; a '%' that starts none (as in
// "100%") is plain text.
std::vector<std::wstring> Conversions(const std::wstring& text) {
  // The regex is static so it is compiled only once. "%%" is tried first; otherwise flags, width,
  // precision and a length modifier must be followed by a conversion letter. A '%' followed by a
  // space or ')' matches nothing.
  static const std::wregex conversion(
      L"%(%|[-+#0]*[0-9]*(\\.[0-9]+)?(hh|h|ll|l|z|L)?[diouxXeEfgGcsp])");
  std::vector<std::wstring> found;
  // Matches come left to right and never overlap, so "%d%%" gives "%d" and then "%%".
  for (std::wsregex_iterator it(text.begin(), text.end(), conversion), end; it != end; ++it) {
    found.push_back(it->str());
  }
  return found;
}

TEST(StringTableTest, ConversionsCountCorrectlyOnSamples) {
  using List = std::vector<std::wstring>;
  EXPECT_EQ(Conversions(L"Downloading: %.1f MB / %.1f MB (%d%%)"),
            (List{L"%.1f", L"%.1f", L"%d", L"%%"}));
  EXPECT_EQ(Conversions(L"(%d %%)"), (List{L"%d", L"%%"}));
  // In "-50% to", the '%' is followed by a space, which is neither a flag nor a conversion letter,
  // so nothing matches.
  EXPECT_EQ(Conversions(L"&Tempo (-50% to +100%)"), List{});
  EXPECT_EQ(Conversions(L"%d kbps, %d Hz, %s"), (List{L"%d", L"%d", L"%s"}));
}

TEST(StringTableTest, FrenchKeepsTheConversionsOfTheEnglishText) {
  for (const StringTableRow& row : StringTableRows()) {
    // An empty French text has nothing to compare.
    if (*row.french == L'\0') continue;
    // The comparison covers order as well as count, so swapping "%d" and "%s" in French fails; the
    // arguments are taken in order.
    EXPECT_EQ(Conversions(row.french), Conversions(row.english)) << row.key;
  }
}

// The mnemonic marks of a text: each '&' not doubled.
int MnemonicCount(const std::wstring& text) {
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'&') continue;
    // "&&" is a literal ampersand and is skipped as a pair. In "&&&x", the first two characters
    // are skipped and the third '&' counts as the one mark.
    if (i + 1 < text.size() && text[i + 1] == L'&') {
      ++i;
    } else {
      ++count;
    }
  }
  return count;
}

TEST(StringTableTest, FrenchKeepsOneMnemonicWhereTheEnglishHasOne) {
  for (const StringTableRow& row : StringTableRows()) {
    if (*row.french == L'\0') continue;
    // An English text with two or more marks is reported too.
    EXPECT_LE(MnemonicCount(row.english), 1) << row.key;
    EXPECT_EQ(MnemonicCount(row.french), MnemonicCount(row.english)) << row.key;
  }
}

TEST(StringTableTest, FrenchMenuTextsKeepTheAcceleratorAfterTheTab) {
  // Only these key names change in French; any other accelerator text must be copied unchanged.
  const std::map<std::wstring, std::wstring> keyNames = {
      {L"Space", L"Espace"}, {L"Left", L"Gauche"}, {L"Right", L"Droite"},
      {L"Up", L"Haut"},      {L"Down", L"Bas"}};
  int menuTexts = 0;
  for (const StringTableRow& row : StringTableRows()) {
    const std::wstring english = row.english;
    const std::wstring french = row.french;
    const size_t tab = english.find(L'\t');
    // When the English text has no tab, or the French text is empty, the French text must not
    // contain a tab either.
    if (tab == std::wstring::npos || french.empty()) {
      EXPECT_EQ(french.find(L'\t'), std::wstring::npos) << row.key;
      continue;
    }
    ++menuTexts;
    std::wstring accelerator = english.substr(tab + 1);
    // For example, an English text ending in "\tSpace" expects a French text ending in "\tEspace".
    if (auto it = keyNames.find(accelerator); it != keyNames.end()) accelerator = it->second;
    const size_t frenchTab = french.find(L'\t');
    // The ASSERT stops the test here, because npos + 1 wraps to 0 and substr would otherwise
    // compare the whole text.
    ASSERT_NE(frenchTab, std::wstring::npos) << row.key;
    EXPECT_EQ(french.substr(frenchTab + 1), accelerator) << row.key;
  }
  // Exactly 34 rows carry an accelerator after a tab.
  EXPECT_EQ(menuTexts, 34);
}

TEST(StringTableTest, FrenchFragmentsKeepTheirOuterSpacesAndLineBreaks) {
  for (const StringTableRow& row : StringTableRows()) {
    const std::wstring english = row.english;
    const std::wstring french = row.french;
    if (french.empty()) continue;
    auto leading = [](const std::wstring& s) {
      // find_first_not_of returns npos for an all-space text; min clamps that to the text's size.
      return std::min(s.find_first_not_of(L' '), s.size());
    };
    // Spaces and newlines count together at the end: "ab \n" has size 4, its last other character
    // is at index 1, and 4 − 1 − 1 gives 2.
    auto trailing = [](const std::wstring& s) { return s.size() - 1 - s.find_last_not_of(L" \n"); };
    EXPECT_EQ(leading(french), leading(english)) << row.key;
    EXPECT_EQ(trailing(french), trailing(english)) << row.key;
    // The newline count must match everywhere in the text, not only at its ends.
    EXPECT_EQ(std::count(french.begin(), french.end(), L'\n'),
              std::count(english.begin(), english.end(), L'\n'))
        << row.key;
  }
}

// French puts a space before a colon, a semicolon, a question mark and an exclamation mark that
// end a word ("Nom :"); one followed by a letter, a digit or a slash is no punctuation of a
// sentence ("http://", "mm:ss", "16:9"). A menu text's accelerator after the tab is not prose.
bool FrenchSpacingHolds(const std::wstring& text) {
  // When there is no tab, find returns npos and substr keeps the whole text.
  const std::wstring prose = text.substr(0, text.find(L'\t'));
  for (size_t i = 0; i < prose.size(); ++i) {
    if (std::wstring(L":;?!").find(prose[i]) == std::wstring::npos) continue;
    // The end of the text counts as a space, so a mark at the very end must have a space before
    // it.
    const wchar_t after = i + 1 < prose.size() ? prose[i + 1] : L' ';
    if (std::wstring(L" \n)\u00bb").find(after) == std::wstring::npos) continue;
    // A mark at the very start counts as having a letter before it, so it fails.
    const wchar_t before = i > 0 ? prose[i - 1] : L'x';
    if (std::wstring(L" \u00a0\u202f").find(before) == std::wstring::npos) return false;
  }
  return true;
}

TEST(StringTableTest, FrenchSpacingCheckOnSamples) {
  EXPECT_TRUE(FrenchSpacingHolds(L"&Nom :"));
  EXPECT_TRUE(FrenchSpacingHolds(L"Voulez-vous continuer ?"));
  EXPECT_TRUE(FrenchSpacingHolds(L"\u00a0\u00bb\u00a0?"));
  EXPECT_TRUE(FrenchSpacingHolds(L"Entrez l'heure (mm:ss ou hh:mm:ss) :"));
  EXPECT_TRUE(FrenchSpacingHolds(L"Schéma d'URL (http:// ou https://)"));
  // The ',' after "Ctrl+" lies past the tab and is never looked at.
  EXPECT_TRUE(FrenchSpacingHolds(L"O&ptions...\tCtrl+,"));
  EXPECT_FALSE(FrenchSpacingHolds(L"&Nom:"));
  EXPECT_FALSE(FrenchSpacingHolds(L"Terminé!"));
  EXPECT_FALSE(FrenchSpacingHolds(L"Version: %s"));
  // The ':' is followed by a space but has 's' before it.
  EXPECT_FALSE(FrenchSpacingHolds(L"(Disponibles: {année})"));
}

TEST(StringTableTest, FrenchPutsASpaceBeforeTwoPartPunctuation) {
  for (const StringTableRow& row : StringTableRows()) {
    EXPECT_TRUE(FrenchSpacingHolds(row.french)) << row.key << " / " << WideToUtf8(row.french);
  }
}

// Where the English text shows quotation marks, the French one shows guillemets instead.
TEST(StringTableTest, FrenchQuotesWithGuillemets) {
  for (const StringTableRow& row : StringTableRows()) {
    const std::wstring english = row.english;
    const std::wstring french = row.french;
    if (french.empty()) continue;
    // A straight double quote is refused in any French text, even where the English text has none.
    EXPECT_EQ(french.find(L'"'), std::wstring::npos) << row.key << " / " << WideToUtf8(french);
    if (english.find(L'"') != std::wstring::npos) {
      // One guillemet of either kind is enough; the test does not require a pair.
      EXPECT_NE(french.find_first_of(L"\u00ab\u00bb"), std::wstring::npos) << row.key;
    }
  }
}

TEST(StringTableTest, NoTextNamesWindowsFilesOrLibraries) {
  // regex_search matches anywhere in the text and is case-sensitive.
  const std::wregex windowsName(L"\\.dll|\\.exe|BASS|LOCALAPPDATA|DirectX|DX8|phonon|Windows");
  for (const StringTableRow& row : StringTableRows()) {
    // Both texts are checked, including an empty French one.
    for (const wchar_t* text : {row.english, row.french}) {
      EXPECT_FALSE(std::regex_search(text, windowsName)) << row.key << " / " << WideToUtf8(text);
    }
  }
}

}  // namespace
