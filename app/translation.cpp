// The English and French tables of the UI texts, the current UI language and the passes that
// translate a dialog's controls and the menus. The tables are filled from the compiled-in string
// table before any other thread starts and are only read afterwards, so lookups take no lock;
// only the language changes later, and it is a single atomic value.
#include "app/translation.h"

#include "app/dialog_builder.h"

#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/translation.h>
#include <wx/uilocale.h>
#include <wx/window.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "app/text_utils.h"
#include "resources/string_table.h"

namespace {

enum LanguageIndex { kEnglish = 0, kFrench = 1 };

// Lets the tables be searched with a string_view, so a lookup never copies the key.
struct KeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

using TranslationTable = std::unordered_map<std::string, std::wstring, KeyHash, std::equal_to<>>;

TranslationTable g_tables[2];
std::atomic<int> g_uiLanguage{kEnglish};

// wxGTK drops from a menu item's text an accelerator that GTK cannot take (an arrow key without
// a modifier, such as "Left", or a key name it does not know, such as the French "Gauche"), so
// such an item's text is only the part of its key before the tab. This maps those parts back to
// the whole keys.
std::unordered_map<std::string, std::string, KeyHash, std::equal_to<>> g_menuKeysByName;

const std::wstring* Find(int language, std::string_view key) {
  const TranslationTable& table = g_tables[language];
  auto it = table.find(key);
  return it == table.end() ? nullptr : &it->second;
}

// The language part of a locale name ("fr_CA.UTF-8" -> "fr").
std::string_view LanguageOf(std::string_view locale) {
  return locale.substr(0, locale.find_first_of("_.@-"));
}

const char* NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// The user's message language as the C library and gettext choose it: LC_ALL, else
// LC_MESSAGES, else LANG; gettext's LANGUAGE list (first entry) overrides it unless the locale
// is the plain "C" or "POSIX" one.
std::string_view UserMessageLanguage() {
  const char* locale = NonEmptyEnv("LC_ALL");
  if (locale == nullptr) locale = NonEmptyEnv("LC_MESSAGES");
  if (locale == nullptr) locale = NonEmptyEnv("LANG");
  std::string_view chosen = locale != nullptr ? locale : "";
  const bool plainLocale = chosen.empty() || chosen == "C" || chosen == "POSIX";
  if (const char* list = NonEmptyEnv("LANGUAGE"); list != nullptr && !plainLocale) {
    std::string_view first(list);
    first = first.substr(0, first.find(':'));
    if (!first.empty()) chosen = first;
  }
  return LanguageOf(chosen);
}

bool IsKey(std::string_view key) {
  return Find(kEnglish, key) != nullptr || Find(kFrench, key) != nullptr;
}

// Looks `text` up and returns true, with its translation in `out`, when that differs from it.
bool TranslatedText(const wxString& text, wxString& out) {
  if (text.empty()) return false;
  const std::string key = text.utf8_string();
  out = wxString(Tr(key.c_str()));
  return out != text;
}

// As TranslatedText, and a menu text that lost its accelerator also finds its key; it then
// gets the translation without one, as the toolkit would drop it again.
bool TranslatedMenuText(const wxString& text, wxString& out) {
  if (TranslatedText(text, out)) return true;
  const std::string name = text.utf8_string();
  if (name.empty() || name.find('\t') != std::string::npos || IsKey(name)) return false;
  auto it = g_menuKeysByName.find(std::string_view(name));
  if (it == g_menuKeysByName.end()) return false;
  const std::wstring translated = Tr(it->second.c_str());
  out = wxString(translated.substr(0, translated.find(L'\t')));
  return out != text;
}

void TranslateWindowText(wxWindow* window) {
  wxString translated;
  if (auto* edit = dynamic_cast<wxTextCtrl*>(window)) {
    // An edit control's text is its value; ChangeValue sends no text event.
    if (TranslatedText(edit->GetValue(), translated)) edit->ChangeValue(translated);
  } else if (auto* frame = dynamic_cast<wxTopLevelWindow*>(window)) {
    if (TranslatedText(frame->GetTitle(), translated)) frame->SetTitle(translated);
  } else if (TranslatedText(window->GetLabel(), translated)) {
    window->SetLabel(translated);
  }
}

// The toolkit's date pickers take the order of the day, month and year from its UI locale. Only
// that locale changes: the process keeps its own (and its "C" numbers).
void UseToolkitDateOrder(bool french) {
  const std::string processLocale = std::setlocale(LC_ALL, nullptr);
  bool used = false;
  if (french) {
    for (const char* name : {"fr_FR.UTF-8", "fr_FR", "fr_BE.UTF-8", "fr_CH.UTF-8", "fr_CA.UTF-8"}) {
      if (wxUILocale::UseLocaleName(name)) {
        used = true;
        break;
      }
    }
  }
  if (!used) wxUILocale::UseLocaleName("C");
  std::setlocale(LC_ALL, processLocale.c_str());
}

// GTK's own texts (the file chooser's buttons, columns and places) come from its gettext
// catalog in the language of LC_MESSAGES: a French locale when the interface is French and one is
// installed, "C" (English) otherwise. Numbers keep the C locale either way.
void UseToolkitMessageLanguage(bool french) {
  if (french) {
    for (const char* name : {"fr_FR.UTF-8", "fr_FR.utf8", "fr_BE.UTF-8", "fr_CH.UTF-8",
                             "fr_CA.UTF-8", "fr_FR"}) {
      if (std::setlocale(LC_MESSAGES, name) != nullptr) return;
    }
  }
  std::setlocale(LC_MESSAGES, "C");
}

}  // namespace

void AddTranslation(const char* language, const char* key, const wchar_t* text) {
  if (language == nullptr || key == nullptr || text == nullptr) return;
  int index;
  if (std::strcmp(language, "en") == 0) {
    index = kEnglish;
  } else if (std::strcmp(language, "fr") == 0) {
    index = kFrench;
  } else {
    return;
  }
  g_tables[index].insert_or_assign(std::string(key), std::wstring(text));
  const std::string_view keyView(key);
  if (const size_t tab = keyView.find('\t'); tab != std::string_view::npos && tab > 0) {
    g_menuKeysByName.insert_or_assign(std::string(keyView.substr(0, tab)), std::string(keyView));
  }
}

void InitTranslations() {
  // The file lists the symbolic rows first, then the texts by where they are used; a key added
  // again keeps its last text. A row without French shows its English text in French too.
  for (const StringTableRow& row : StringTableRows()) {
    AddTranslation("en", row.key, row.english);
    AddTranslation("fr", row.key, *row.french != L'\0' ? row.french : row.english);
  }
}

std::string GetDefaultLanguage() { return UserMessageLanguage() == "fr" ? "fr" : "en"; }

void SetLanguage(const char* code) {
  if (code == nullptr) return;
  g_uiLanguage.store(std::strcmp(code, "fr") == 0 ? kFrench : kEnglish);
}

std::string GetLanguage() { return g_uiLanguage.load() == kFrench ? "fr" : "en"; }

void LoadToolkitTranslations() {
  // Debian's wx3.2-i18n installs the catalogs there, wherever the program itself lies.
  static const bool pathAdded = [] {
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix("/usr/share/locale");
    return true;
  }();
  (void)pathAdded;
  auto* translations = new wxTranslations();
  translations->SetLanguage(g_uiLanguage.load() == kFrench ? wxLANGUAGE_FRENCH : wxLANGUAGE_ENGLISH);
  translations->AddStdCatalog();
  wxTranslations::Set(translations);  // takes it over and frees the one it replaces
  UseToolkitDateOrder(g_uiLanguage.load() == kFrench);
  UseToolkitMessageLanguage(g_uiLanguage.load() == kFrench);
}

std::wstring Tr(const char* key) {
  if (key == nullptr) return {};
  const int current = g_uiLanguage.load();
  if (const std::wstring* text = Find(current, key)) return *text;
  if (const std::wstring* text = Find(1 - current, key)) return *text;
  // Returned whole, however long: the key is the English text the caller meant to show.
  return Utf8ToWide(key);
}

std::string TrUtf8(const char* key) { return WideToUtf8(Tr(key)); }

void TranslateDialog(wxWindow* dialog) {
  if (dialog == nullptr) return;
  for (wxWindow* child : dialog->GetChildren()) {
    // Windows the dialog owns, such as a message box it opened, are no controls of its own.
    if (child->IsTopLevel()) continue;
    // A dialog too large for the screen holds its controls in an area that scrolls.
    if (child->GetName() == kScrollAreaName) TranslateDialog(child);
    else TranslateWindowText(child);
  }
  TranslateWindowText(dialog);
}

void TranslateMenu(wxMenu* menu) {
  if (menu == nullptr) return;
  const size_t count = menu->GetMenuItemCount();
  for (size_t position = 0; position < count; ++position) {
    wxMenuItem* item = menu->FindItemByPosition(position);
    if (item == nullptr) continue;
    // The label keeps its mnemonic and the tab with the accelerator text, as the keys do.
    wxString translated;
    if (!item->IsSeparator() && TranslatedMenuText(item->GetItemLabel(), translated)) {
      item->SetItemLabel(translated);
    }
    TranslateMenu(item->GetSubMenu());
  }
}

void TranslateMenuBar(wxMenuBar* menuBar) {
  if (menuBar == nullptr) return;
  for (size_t index = 0; index < menuBar->GetMenuCount(); ++index) {
    wxString translated;
    if (TranslatedText(menuBar->GetMenuLabel(index), translated)) {
      menuBar->SetMenuLabel(index, translated);
    }
    TranslateMenu(menuBar->GetMenu(index));
  }
}
