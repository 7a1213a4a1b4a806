#include "app/text_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/translation.h"

struct TimeCase {
  double seconds;
  const wchar_t* text;
};

TEST(FormatTime, TableOfEdges) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const TimeCase cases[] = {
      {0, L"0:00"},          {5 * 60 + 7, L"5:07"},   {3599.9, L"59:59"},
      {3600, L"1:00:00"},    {12 * 3600 + 189, L"12:03:09"}, {25 * 3600, L"25:00:00"},
      {-1, L"0:00"},         {-1e300, L"0:00"},       {nan, L"0:00"},
      {-inf, L"0:00"},       {inf, L"596523:14:07"},  {1e300, L"596523:14:07"},
      {2147483647.0, L"596523:14:07"}, {59.999, L"0:59"},
  };
  for (const TimeCase& c : cases) {
    EXPECT_EQ(FormatTime(c.seconds), c.text) << "seconds " << c.seconds;
  }
}

TEST(FileNameFromPath, Separators) {
  EXPECT_EQ(FileNameFromPath(L"C:\\Music\\song.mp3"), L"song.mp3");
  EXPECT_EQ(FileNameFromPath(L"/home/u/Music/song.mp3"), L"song.mp3");
  EXPECT_EQ(FileNameFromPath(L"song.mp3"), L"song.mp3");
  EXPECT_EQ(FileNameFromPath(L"/home/u/Music/"), L"");
  EXPECT_EQ(FileNameFromPath(L"a\\b/c"), L"c");
  EXPECT_EQ(FileNameFromPath(L"a/b\\c"), L"c");
  EXPECT_EQ(FileNameFromPath(L""), L"");
}

TEST(Utf8, RoundTripOfEveryPlane) {
  const std::string text = "Fran\xC3\xA7" "ais \xE2\x82\xAC \xF0\x9F\x8E\xB5 plain";
  const std::wstring wide = Utf8ToWide(text);
  EXPECT_EQ(wide, L"Fran\u00E7ais \u20AC \U0001F3B5 plain");
  EXPECT_EQ(WideToUtf8(wide), text);
}

TEST(Utf8, StopsAtNul) {
  EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(WideToUtf8(std::wstring(L"ab\0cd", 5)), "ab");
  EXPECT_EQ(Utf8ToWide(""), L"");
  EXPECT_EQ(WideToUtf8(L""), "");
}

TEST(Utf8, InvalidSequencesBecomeReplacement) {
  struct Case {
    std::string in;
    std::wstring out;
  };
  const Case cases[] = {
      {"\xFF", L"\uFFFD"},                       // never a UTF-8 byte
      {"a\x80z", L"a\uFFFDz"},                   // stray continuation
      {"\xC3", L"\uFFFD"},                       // truncated at the end
      {"\xE2\x82z", L"\uFFFDz"},                 // truncated before an ASCII byte
      {"\xC0\xAF", L"\uFFFD\uFFFD"},             // overlong '/'
      {"\xED\xA0\x80", L"\uFFFD"},               // a surrogate
      {"\xF4\x90\x80\x80", L"\uFFFD"},           // past U+10FFFF
      {"caf\xE9", L"caf\uFFFD"},                 // Latin-1 text
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToWide(c.in), c.out) << c.in;
}

TEST(Utf8, WideValuesThatAreNoScalar) {
  std::wstring bad;
  bad += static_cast<wchar_t>(0xD800);
  bad += static_cast<wchar_t>(0x110000);
  bad += L'x';
  EXPECT_EQ(WideToUtf8(bad), "\xEF\xBF\xBD\xEF\xBF\xBDx");
}

TEST(PathBytes, EveryNameComesBackByteForByte) {
  const std::string names[] = {
      "caf\xC3\xA9.ogg",                           // accent
      "T\xC3\xA9l\xC3\xA9" "chargements/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.flac",  // CJK
      "\xF0\x9F\x8E\xB5 song.mp3",                 // emoji
      "Latin1 caf\xE9.mp3",                        // not UTF-8: one lone byte
      "\xC3(\xE0\xA0 \xED\xA0\x80 \xF8\x88\x80\x80\x80 \xC0\xAF end",  // truncated, surrogate, 5-byte, overlong
      "\xEF\xBF\xBD real replacement",            // a valid U+FFFD stays one
  };
  for (const std::string& name : names) {
    const std::wstring wide = PathToWide(name);
    EXPECT_EQ(WideToPath(wide), name) << name;
    EXPECT_EQ(FsPath(wide).native(), name) << name;
    EXPECT_EQ(WideFromFsPath(std::filesystem::path(name)), wide) << name;
  }
}

TEST(PathBytes, KeptBytesAreReplacedOnlyWhenShown) {
  const std::wstring wide = PathToWide("caf\xE9.mp3");
  EXPECT_EQ(wide, std::wstring(L"caf") + wchar_t(0xDCE9) + L".mp3");
  EXPECT_EQ(ShownText(wide), L"caf\uFFFD.mp3");
  EXPECT_EQ(WideToUtf8(wide), "caf\xEF\xBF\xBD.mp3");
  EXPECT_EQ(PathToWide("caf\xC3\xA9"), L"caf\u00E9");
}

// A move within a list, as said in either language: below the name now above it, or to the top;
// a name's bytes that are not UTF-8 said as the replacement character.
TEST(MovedItemText, SaysWhereTheItemNowStands) {
  InitTranslations();
  const std::wstring beta = L"Beta";
  const std::wstring notUtf8 = PathToWide("Caf\xE9 FM");
  const struct {
    const char* language;
    std::wstring name;
    const std::wstring* above;
    std::wstring said;
  } cases[] = {
      {"en", L"Alpha", &beta, L"Alpha moved below Beta"},
      {"en", L"Alpha", nullptr, L"Alpha moved to top"},
      {"fr", L"Alpha", &beta, L"Alpha d\u00e9plac\u00e9e sous Beta"},
      {"fr", L"Alpha", nullptr, L"Alpha d\u00e9plac\u00e9e en t\u00eate"},
      {"en", notUtf8, &notUtf8, L"Caf\uFFFD FM moved below Caf\uFFFD FM"},
  };
  for (const auto& c : cases) {
    SetLanguage(c.language);
    EXPECT_EQ(MovedItemText(c.name, c.above), c.said) << c.language;
  }
  SetLanguage("en");
}

// A list's selection against its rows: none selected (wxNOT_FOUND), an empty list, the last row,
// one past it, and a count beyond the range of int.
TEST(ValidRow, TakesOnlyTheRowsOfTheList) {
  const struct {
    int row;
    size_t rowCount;
    bool valid;
  } cases[] = {
      {-1, 3, false}, {0, 0, false}, {0, 1, true}, {2, 3, true}, {3, 3, false},
      {5, (size_t{1} << 32) + 1, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValidRow(c.row, c.rowCount), c.valid) << c.row << " of " << c.rowCount;
  }
}
