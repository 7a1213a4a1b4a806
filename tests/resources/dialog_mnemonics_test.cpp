// A letter that Alt presses belongs to one control of what a dialog shows at once, in English
// and in French: two controls that share a letter make Alt move between them instead of pressing.
#include <gtest/gtest.h>

#include <cwctype>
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

}  // namespace
