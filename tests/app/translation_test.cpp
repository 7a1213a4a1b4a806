// The translation tables and the choice of the UI language, without a display: lookups with
// their fallbacks, the language codes and the default language from the user's locale.
#include "app/translation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The language is process-wide state, so every test starts and ends in English, and one test's
// French never leaks into the next; the tables are filled once for the whole suite.
class TranslationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitTranslations(); }
  void SetUp() override { SetLanguage("en"); }
  void TearDown() override { SetLanguage("en"); }
};

TEST_F(TranslationTest, KeysInBothTablesFollowTheLanguage) {
  struct Case {
    const char* key;
    const wchar_t* english;
    const wchar_t* french;
  };
  const Case cases[] = {
      {"KEY_MOD_SHIFT", L"Shift", L"Maj"},
      {"KEY_MOD_CTRL", L"Ctrl", L"Ctrl"},
      {"BTN_CANCEL", L"Cancel", L"Annuler"},
      {"LANG_FRENCH", L"French", L"Fran\u00e7ais"},
  };
  for (const Case& c : cases) {
    // English is set again on each pass because the previous pass left the language at French.
    SetLanguage("en");
    EXPECT_EQ(Tr(c.key), c.english) << c.key;
    SetLanguage("fr");
    EXPECT_EQ(Tr(c.key), c.french) << c.key;
  }
}

// These keys are the English texts themselves, so English gives back the key unchanged, except the
// strftime hint, whose English row differs from its key.
TEST_F(TranslationTest, StringTableRowsShowInTheirLanguage) {
  struct Case {
    const char* key;
    const wchar_t* english;
    const wchar_t* french;
  };
  const Case cases[] = {
      {"&File", L"&File", L"&Fichier"},
      {"&Playback", L"&Playback", L"&Lecture"},
      {"&Video", L"&Video", L"&Vid\u00e9o"},
      {"&Help", L"&Help", L"&Aide"},
      {"&Name:", L"&Name:", L"&Nom :"},
      {"Play/Pause\tSpace", L"Play/Pause\tSpace", L"Lecture/Pause\tEspace"},
      {"Downloading: %.1f MB / %.1f MB (%d%%)", L"Downloading: %.1f MB / %.1f MB (%d%%)",
       L"T\u00e9l\u00e9chargement : %.1f Mo / %.1f Mo (%d %%)"},
      {" moved below ", L" moved below ", L" d\u00e9plac\u00e9e sous "},
      {"(Uses strftime format: %Y=year, %m=month, %d=day, %H=hour, %M=min, %S=sec)",
       L"(Available: {year}, {month}, {day}, {hour}, {minute}, {second})",
       L"(Disponibles : {ann\u00e9e}, {mois}, {jour}, {heure}, {minute}, {seconde})"},
      {"REC", L"REC", L"ENR"},
      {"&Test YouTube playback", L"&Test YouTube playback", L"&Tester la lecture YouTube"},
  };
  for (const Case& c : cases) {
    SetLanguage("en");
    EXPECT_EQ(Tr(c.key), c.english) << c.key;
    SetLanguage("fr");
    EXPECT_EQ(Tr(c.key), c.french) << c.key;
  }
}

// An unknown key comes back decoded from UTF-8 (the two-byte é sequences become U+00E9) and whole
// even at 2000 characters; a null key gives an empty text from both Tr and TrUtf8.
TEST_F(TranslationTest, UnknownKeyGivesTheKeyItselfInBothLanguages) {
  const std::string longKey(2000, 'x');
  for (const char* language : {"en", "fr"}) {
    SetLanguage(language);
    EXPECT_EQ(Tr("No such text \xc3\xa9t\xc3\xa9"), L"No such text \u00e9t\u00e9");
    EXPECT_EQ(Tr(longKey.c_str()), std::wstring(2000, L'x'));
    EXPECT_EQ(Tr(nullptr), L"");
    EXPECT_EQ(TrUtf8(nullptr), "");
  }
}

TEST_F(TranslationTest, FallbackTextsStayValidAcrossLookups) {
  // Each lookup returns its own copy; a later fallback cannot change an earlier text.
  const std::wstring first = Tr("first unknown key");
  const std::wstring second = Tr("second unknown key");
  // Comparing only after the second lookup proves the first result was not overwritten by it.
  EXPECT_EQ(first, L"first unknown key");
  EXPECT_EQ(second, L"second unknown key");
}

TEST_F(TranslationTest, TrUtf8GivesTheTranslationAsUtf8) {
  SetLanguage("fr");
  EXPECT_EQ(TrUtf8("LANG_FRENCH"), "Fran\xc3\xa7" "ais");
  EXPECT_EQ(TrUtf8("unknown \xe2\x82\xac"), "unknown \xe2\x82\xac");
}

TEST_F(TranslationTest, SetLanguageAcceptsExactlyFr) {
  struct Case {
    const char* code;
    const char* expected;
  };
  const Case cases[] = {{"fr", "fr"}, {"FR", "en"}, {"de", "en"}, {"", "en"},
                        {"fr ", "en"}, {"en", "en"}, {"fr_FR", "en"}};
  // Each case starts from French, so a refused code is seen falling back to English rather than
  // keeping the earlier language; only the exact lowercase "fr" selects French, and "FR", "fr "
  // and "fr_FR" do not.
  for (const Case& c : cases) {
    SetLanguage("fr");
    SetLanguage(c.code);
    EXPECT_EQ(GetLanguage(), c.expected) << '"' << c.code << '"';
  }
  // A null code differs from a refused one: it leaves the current language as it was, French or
  // English.
  SetLanguage("fr");
  SetLanguage(nullptr);
  EXPECT_EQ(GetLanguage(), "fr");
  SetLanguage("en");
  SetLanguage(nullptr);
  EXPECT_EQ(GetLanguage(), "en");
}

// Languages other than exact "en" and "fr" are ignored, as are null languages, keys and texts, so
// this key stays unknown and falls back to itself.
TEST_F(TranslationTest, AddTranslationStoresOnlyEnglishAndFrench) {
  AddTranslation("de", "test key de", L"Deutsch");
  AddTranslation("EN", "test key de", L"upper");
  AddTranslation(nullptr, "test key de", L"none");
  AddTranslation("en", nullptr, L"none");
  AddTranslation("en", "test key de", nullptr);
  EXPECT_EQ(Tr("test key de"), L"test key de");

  // Only in the French table: found from English through the other table.
  AddTranslation("fr", "test key fr only", L"seulement");
  EXPECT_EQ(Tr("test key fr only"), L"seulement");

  AddTranslation("en", "test key twice", L"first");
  AddTranslation("en", "test key twice", L"second");
  EXPECT_EQ(Tr("test key twice"), L"second");
  // The French table has no row for this key, so the lookup falls through to the English table,
  // where the later addition replaced the earlier one.
  SetLanguage("fr");
  EXPECT_EQ(Tr("test key twice"), L"second");
}

// Sets the locale variables of one case and puts the old values back afterwards.
class LocaleEnvironment {
 public:
  // The variables the default-language lookup reads; all four are cleared on construction so each
  // case starts with none set.
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
  LocaleEnvironment() {
    for (size_t i = 0; i < std::size(kNames); ++i) {
      const char* value = std::getenv(kNames[i]);
      if (value != nullptr) saved_[i] = value;
      unsetenv(kNames[i]);
    }
  }
  ~LocaleEnvironment() {
    for (size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i]) {
        setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
  }
  void Set(const char* name, const char* value) {
    // A null value leaves the variable unset, since the constructor already removed it.
    if (value != nullptr) setenv(name, value, 1);
  }

 private:
  // An empty slot means the variable was unset before, and the destructor unsets it again.
  std::optional<std::string> saved_[std::size(kNames)];
};

// LC_ALL wins over LC_MESSAGES, which wins over LANG, and empty values are passed over; LANGUAGE's
// first entry decides unless the locale is C. A code counts as French only when it is "fr" itself,
// so "fy_NL" and "french" give English.
TEST(DefaultLanguageTest, FrenchLocalesGiveFrench) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* language;
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, nullptr, "fr_FR.UTF-8", nullptr, "fr"},
      {nullptr, nullptr, "en_US.UTF-8", nullptr, "en"},
      {nullptr, nullptr, "fr", nullptr, "fr"},
      {nullptr, nullptr, "fr_CA", nullptr, "fr"},
      {nullptr, nullptr, "fr_BE@euro", nullptr, "fr"},
      {nullptr, nullptr, "fy_NL.UTF-8", nullptr, "en"},
      {nullptr, nullptr, "french", nullptr, "en"},
      {nullptr, nullptr, nullptr, nullptr, "en"},
      {nullptr, nullptr, "C", nullptr, "en"},
      {"en_GB.UTF-8", nullptr, "fr_FR.UTF-8", nullptr, "en"},
      {"fr_CH.UTF-8", nullptr, "en_US.UTF-8", nullptr, "fr"},
      {nullptr, "fr_FR.UTF-8", "en_US.UTF-8", nullptr, "fr"},
      {"", "", "fr_FR.UTF-8", nullptr, "fr"},
      {nullptr, nullptr, "en_US.UTF-8", "fr:en", "fr"},
      {nullptr, nullptr, "fr_FR.UTF-8", "en_GB:fr", "en"},
      // gettext ignores LANGUAGE under the plain C locale.
      {nullptr, nullptr, "C", "fr", "en"},
  };
  for (const Case& c : cases) {
    // Created inside the loop so each case's variables are undone before the next case and after
    // the last one.
    LocaleEnvironment environment;
    environment.Set("LC_ALL", c.lcAll);
    environment.Set("LC_MESSAGES", c.lcMessages);
    environment.Set("LANG", c.lang);
    environment.Set("LANGUAGE", c.language);
    EXPECT_EQ(GetDefaultLanguage(), c.expected)
        << (c.lcAll ? c.lcAll : "-") << " / " << (c.lcMessages ? c.lcMessages : "-") << " / "
        << (c.lang ? c.lang : "-") << " / " << (c.language ? c.language : "-");
  }
}

}  // namespace
