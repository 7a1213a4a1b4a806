// Writes a manual from its hand-written HTML source, filling in what the program's own tables
// say, so the manual can never disagree with the program: the menus with their keys, every key of
// the main window with what it does, and the controls of each dialog, all in the manual's
// language.
//
//   make_manual SOURCE.html.in en|fr OUTPUT.html
//
// The source marks each place with a comment: <!-- menus -->, <!-- keys --> or
// <!-- dialog NNN -->. Rows that name a command carry data-command="ID", which the tests use to
// check that every command of the program is in both manuals.
#include "app/key_description.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "resources/command_ids.h"
#include "resources/dialog_list.h"
#include "resources/key_tables.h"
#include "resources/main_menu.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Words of the manual itself, not of the program.
struct ManualWord {
  const char* english;
  const char* french;
};

enum Word {
  kWordCommand, kWordKeys, kWordKey, kWordAction, kWordTextField, kWordList, kWordDropDown, kWordButton,
  kWordCheckBox, kWordRadioButton, kWordDateField, kWordTimeField, kWordKeyCapture, kWordProgressBar, kWordTabStrip, kWordNote,
  kWordMenuSuffix, kWordRecentFiles,
};

constexpr ManualWord kWords[] = {
    {"Command", "Commande"},
    {"Keys", "Touches"},
    {"Key", "Touche"},
    {"What it does", "Action"},
    {"text field", "zone de texte"},
    {"list", "liste"},
    {"drop-down list", "liste déroulante"},
    {"button", "bouton"},
    {"check box", "case à cocher"},
    {"radio button", "bouton radio"},
    {"date field", "champ de date"},
    {"time field", "champ d'heure"},
    {"key capture field", "champ de saisie de touche"},
    {"progress bar", "barre de progression"},
    {"tab list", "liste d'onglets"},
    {"note", "note"},
    {"The %s menu", "Le menu %s"},
    {"the last ten files opened", "les dix derniers fichiers ouverts"},
};

std::string WordOf(Word word) {
  const ManualWord& w = kWords[word];
  return GetLanguage() == "fr" ? w.french : w.english;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A menu or control text as a reader sees it: without its mnemonic marks (a French mnemonic
// written after the text, as in "(&O)", goes with its parentheses) and without the accelerator.
std::string Shown(const char* key) {
  std::string text = WideToUtf8(Tr(key));
  text = text.substr(0, text.find('\t'));
  text = std::regex_replace(text, std::regex(" \\(&.\\)$"), "");
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') out += text[++i];
      continue;
    }
    out += text[i];
  }
  return out;
}

// Every key of the main window that gives `command`, as the manual writes them.
std::string KeysOf(int command) {
  std::vector<std::string> keys;
  for (const AcceleratorRow& row : kAccelerators) {
    if (row.command == command) keys.push_back(ShortcutText(row.modifiers, row.scanCode));
  }
  for (const SingleKeyRow& row : kSingleKeys) {
    if (row.command == command) keys.push_back(ShortcutText(kModNone, row.scanCode));
  }
  std::string joined;
  for (const std::string& key : keys) joined += (joined.empty() ? "" : ", ") + key;
  return joined;
}

// The key a menu text writes after its tab, for a command no key table gives (Exit's Alt+F4,
// which the window's closing answers).
std::string AcceleratorOf(const char* key) {
  const std::string text = WideToUtf8(Tr(key));
  const size_t tab = text.find('\t');
  return tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

std::string Row(int command, const std::string& first, const std::string& second) {
  return "<tr data-command=\"" + std::to_string(command) + "\"><td>" + Escaped(first) +
         "</td><td>" + Escaped(second) + "</td></tr>\n";
}

std::string TableHead(Word first, Word second) {
  return "<table>\n<thead><tr><th scope=\"col\">" + WordOf(first) + "</th><th scope=\"col\">" +
         WordOf(second) + "</th></tr></thead>\n<tbody>\n";
}

std::string MenuHeading(const std::string& menu) {
  const std::string pattern = WordOf(kWordMenuSuffix);
  const size_t at = pattern.find("%s");
  return Escaped(pattern.substr(0, at) + menu + pattern.substr(at + 2));
}

std::string Menus() {
  std::string html;
  int depth = 0;
  for (const MenuRow& row : kMainMenu) {
    switch (row.kind) {
      case MenuRowKind::PopupBegin:
        if (depth++ == 0) {
          html += "<h3>" + MenuHeading(Shown(row.text)) + "</h3>\n" +
                  TableHead(kWordCommand, kWordKeys);
        } else {
          html += Row(IDM_RECENT_FIRST, Shown(row.text), WordOf(kWordRecentFiles));
        }
        break;
      case MenuRowKind::PopupEnd:
        if (--depth == 0) html += "</tbody>\n</table>\n";
        break;
      case MenuRowKind::Item:
        if (depth == 1 && row.id != 0) {
          const std::string keys = KeysOf(row.id);
          html += Row(row.id, Shown(row.text), keys.empty() ? AcceleratorOf(row.text) : keys);
        }
        break;
      case MenuRowKind::Separator:
        break;
    }
  }
  return html;
}

// What a key does: its description in key-description mode, else its menu text.
std::string ActionOf(int command) {
  if (const char* key = CommandDescriptionKey(command)) return Shown(key);
  for (const MenuRow& row : kMainMenu) {
    if (row.kind == MenuRowKind::Item && row.id == command) return Shown(row.text);
  }
  return "?";
}

std::string Keys() {
  std::string html = TableHead(kWordKey, kWordAction);
  for (const SingleKeyRow& row : kSingleKeys) {
    html += Row(row.command, ShortcutText(kModNone, row.scanCode), ActionOf(row.command));
  }
  for (const AcceleratorRow& row : kAccelerators) {
    html += Row(row.command, ShortcutText(row.modifiers, row.scanCode), ActionOf(row.command));
  }
  return html + "</tbody>\n</table>\n";
}

std::string KindOf(const ControlTemplate& control) {
  switch (control.kind) {
    case ControlClass::Edit: return WordOf(kWordTextField);
    case ControlClass::ListBox: return WordOf(kWordList);
    case ControlClass::ComboBox: return WordOf(kWordDropDown);
    case ControlClass::Tab: return WordOf(kWordTabStrip);
    case ControlClass::Hotkey: return WordOf(kWordKeyCapture);
    case ControlClass::DatePicker: return WordOf(kWordDateField);
    case ControlClass::TimePicker: return WordOf(kWordTimeField);
    case ControlClass::Progress: return WordOf(kWordProgressBar);
    case ControlClass::Button:
      if (control.style & kCheckBox) return WordOf(kWordCheckBox);
      if (control.style & kRadio) return WordOf(kWordRadioButton);
      return WordOf(kWordButton);
    case ControlClass::Static: return WordOf(kWordNote);
  }
  return "";
}

bool IsLabel(const ControlTemplate& control) {
  return control.kind == ControlClass::Static && !(control.style & kNote) && control.text &&
         std::string(control.text).find('&') != std::string::npos;
}

// A label's name without the colon that ends it ("Name:", "Nom :").
std::string ControlItem(std::string name, const std::string& kind) {
  while (!name.empty() && (name.back() == ':' || name.back() == ' ')) name.pop_back();
  return "<li>" + Escaped(name) + " (" + Escaped(kind) + ")</li>\n";
}

// The dialog's controls in tab order, each under the name a screen reader gives it: a label
// names the control after it; a group box names nothing.
std::string DialogControls(const DialogTemplate& dialog) {
  std::string html;
  const std::span<const ControlTemplate> controls = dialog.controls;
  bool listOpen = false;
  auto openList = [&] {
    if (!listOpen) html += "<ul>\n";
    listOpen = true;
  };
  for (size_t i = 0; i < controls.size(); ++i) {
    const ControlTemplate& control = controls[i];
    if (dialog.id == IDD_OPTIONS) {
      for (int tab = 0; tab < kOptionsTabCount; ++tab) {
        if (control.id != kOptionsTabFirstControl[tab]) continue;
        if (listOpen) html += "</ul>\n";
        listOpen = false;
        html += "<h3>" + Escaped(Shown(kOptionsTabNames[tab])) + "</h3>\n";
      }
    }
    if (control.kind == ControlClass::Tab || (control.style & kGroupBox)) continue;
    if (control.kind == ControlClass::Static && !control.text) continue;
    openList();
    if (IsLabel(control) && i + 1 < controls.size() && !controls[i + 1].text) {
      html += ControlItem(Shown(control.text), KindOf(controls[i + 1]));
      ++i;
    } else if (control.text) {
      html += ControlItem(Shown(control.text), KindOf(control));
    }
  }
  if (listOpen) html += "</ul>\n";
  return html;
}

std::string Dialog(int id) {
  for (const DialogTemplate* dialog : kProgramDialogs) {
    if (dialog->id == id) return DialogControls(*dialog);
  }
  throw std::runtime_error("no dialog " + std::to_string(id));
}

std::string Filled(const std::string& source) {
  static const std::regex mark("<!-- (menus|keys|dialog ([0-9]+)) -->");
  std::string out;
  auto last = source.cbegin();
  for (std::sregex_iterator it(source.begin(), source.end(), mark), end; it != end; ++it) {
    out.append(last, source.cbegin() + it->position());
    const std::string what = (*it)[1];
    out += what == "menus" ? Menus() : what == "keys" ? Keys() : Dialog(std::stoi((*it)[2]));
    last = source.cbegin() + it->position() + it->length();
  }
  out.append(last, source.cend());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: make_manual SOURCE.html.in en|fr OUTPUT.html\n";
    return 2;
  }
  InitTranslations();
  SetLanguage(argv[2]);
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream source;
  source << in.rdbuf();
  if (!in) {
    std::cerr << "make_manual: cannot read " << argv[1] << "\n";
    return 1;
  }
  try {
    const std::string manual = Filled(source.str());
    const std::string temporary = std::string(argv[3]) + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << manual;
    out.close();
    if (!out || std::rename(temporary.c_str(), argv[3]) != 0) {
      std::cerr << "make_manual: cannot write " << argv[3] << "\n";
      std::remove(temporary.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "make_manual: " << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
