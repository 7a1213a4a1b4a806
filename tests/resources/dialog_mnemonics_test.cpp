// A letter that Alt presses belongs to one control of what a dialog shows at once, in English
// and in French: two controls that share a letter make Alt move between them instead of pressing.
#include <gtest/gtest.h>

#include <cwctype>
#include <map>
#include <string>
#include <vector>

#include "resources/dialog_list.h"
#include "resources/string_table.h"

namespace {

// The letter after the one '&' of `text` that is not doubled, folded to lower case; 0 for none.
wchar_t MnemonicOf(const std::wstring& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != L'&') continue;
    if (text[i + 1] == L'&') {
      ++i;
      continue;
    }
    return static_cast<wchar_t>(std::towlower(text[i + 1]));
  }
  return 0;
}

std::wstring TextIn(const char* key, bool french) {
  for (const StringTableRow& row : StringTableRows()) {
    if (std::string(row.key) != key) continue;
    return french && *row.french != L'\0' ? row.french : row.english;
  }
  return std::wstring(key, key + std::char_traits<char>::length(key));
}

// How many controls of `dialog` on its first page (the controls it shows as it opens) have the
// letter of `key`.
int ControlsWithLetterOf(const DialogTemplate& dialog, const char* key, bool french) {
  const wchar_t letter = MnemonicOf(TextIn(key, french));
  int count = 0;
  for (const ControlTemplate& control : dialog.controls) {
    if (control.text == nullptr || (control.style & kHidden) != 0) continue;
    count += MnemonicOf(TextIn(control.text, french)) == letter ? 1 : 0;
  }
  return letter == 0 ? 0 : count;
}

TEST(DialogMnemonicsTest, PodcastsDownloadButtonsHaveLettersOfTheirOwn) {
  for (const bool french : {false, true}) {
    for (const char* key : {"&Download", "Download &All"}) {
      EXPECT_EQ(ControlsWithLetterOf(kPodcastsDialog, key, french), 1)
          << key << (french ? " in French" : " in English");
    }
  }
}

// Whether the letter after the '&' of `text` is one of its words' letters, not one put after the
// words in brackets ("10 pistes (&K)"), which a screen reader reads out as a letter of its own.
bool LetterStandsInWords(const std::wstring& text) {
  const size_t marker = text.find(L'&');
  if (marker == std::wstring::npos || marker + 1 >= text.size()) return true;
  const bool bracketed = marker > 0 && text[marker - 1] == L'(' && marker + 2 < text.size() &&
                         text[marker + 2] == L')';
  const wchar_t letter = text[marker + 1];
  const bool wordLetter = letter > 0x7f || std::iswalnum(letter);  // accented letters included
  return wordLetter && !bracketed;
}

// The rows of `dialog` that show together, keyed by page: the Options dialog shows one tab's rows
// (and its strip, OK and Cancel) at a time, every other dialog all its rows that are not hidden.
std::map<int, std::vector<const ControlTemplate*>> PagesOf(const DialogTemplate& dialog) {
  std::map<int, std::vector<const ControlTemplate*>> pages;
  std::vector<const ControlTemplate*> everyPage;
  int tab = &dialog == &kOptionsDialog ? -1 : 0;
  for (const ControlTemplate& control : dialog.controls) {
    if (&dialog == &kOptionsDialog) {
      if (tab + 1 < kOptionsTabCount && control.id == kOptionsTabFirstControl[tab + 1]) ++tab;
      if (control.id == IDC_OPTIONS_TABS || control.id == IDOK || control.id == IDCANCEL) {
        everyPage.push_back(&control);
        continue;
      }
    } else if ((control.style & kHidden) != 0) {
      continue;
    }
    pages[tab].push_back(&control);
  }
  for (auto& [page, controls] : pages) controls.insert(controls.end(), everyPage.begin(), everyPage.end());
  return pages;
}

// In French every Alt letter is a letter of its label's words, and each belongs to one control of
// what the dialog shows at once (one tab of the Options dialog).
TEST(DialogMnemonicsTest, FrenchLettersStandInTheirWordsAndEachLeadsToOneControl) {
  for (const DialogTemplate* dialog : kProgramDialogs) {
    for (const auto& [page, controls] : PagesOf(*dialog)) {
      std::map<wchar_t, std::vector<std::string>> byLetter;
      for (const ControlTemplate* control : controls) {
        if (control->text == nullptr) continue;
        const std::wstring text = TextIn(control->text, true);
        EXPECT_TRUE(LetterStandsInWords(text))
            << "dialog " << dialog->id << ": " << control->text;
        if (const wchar_t letter = MnemonicOf(text)) byLetter[letter].push_back(control->text);
      }
      for (const auto& [letter, keys] : byLetter) {
        EXPECT_EQ(keys.size(), 1u) << "dialog " << dialog->id << ", page " << page
                                   << ": one letter for " << ::testing::PrintToString(keys);
      }
    }
  }
}

}  // namespace
