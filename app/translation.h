#pragma once
// The English and French display texts of the program's UI texts. Every text shown or spoken is
// written in English in the code and the resources; that UTF-8 text is the key of its
// translation. The tables are filled once at start-up and only read afterwards, from any thread.
#include <string>

class wxWindow;
class wxMenu;
class wxMenuBar;

// Fills both tables from the string table in resources/. Called once, before LoadSettings.
void InitTranslations();

// Stores `text` under `key` for "en" or "fr"; anything else (or a null argument) stores nothing.
void AddTranslation(const char* language, const char* key, const wchar_t* text);

// "fr" when the user's message language is French (LC_ALL, else LC_MESSAGES, else LANG, with
// gettext's LANGUAGE list first unless the locale is "C"), else "en".
std::string GetDefaultLanguage();

// Exactly "fr" chooses French; any other text English; null keeps the current language.
void SetLanguage(const char* code);

// The current UI language, "en" or "fr".
std::string GetLanguage();

// Puts the toolkit's own texts (message box captions such as "Warning", stock buttons such as
// "&Yes" and "Cancel") into the current UI language, from wxWidgets' "wxstd" catalog, and makes
// its date pickers write dates in that language's order (day first in French, when the system
// has a French locale), and GTK's own texts (the file choosers) in that language where its
// catalog and a French locale are installed. UI thread, once the toolkit runs; again after the
// language changes.
void LoadToolkitTranslations();

// The display text of `key` in the current language, else in the other one, else the key itself
// (converted from UTF-8, whole). A null key gives the empty text.
std::wstring Tr(const char* key);

// Tr as UTF-8, for speech.
std::string TrUtf8(const char* key);

// Replace the texts of a dialog's direct children and caption, of a menu's items (depth first,
// submenus included) and of a menu bar's titles and menus, where those texts are keys of the
// tables; every other text stays as it is.
void TranslateDialog(wxWindow* dialog);
void TranslateMenu(wxMenu* menu);
void TranslateMenuBar(wxMenuBar* menuBar);
