#pragma once
// The shape of a dialog template: the dialog's caption, client size and style, and one row per
// control with its id, class, rectangle in dialog units, style and text. Templates are constant
// data, one header per dialog (resources/dialog_<id>_<name>.h); app/dialog_builder.h makes wx
// windows of them. Texts are the English keys that the translation looks up.
#include <span>

// The id of a control that the code never asks for (labels, notes, group boxes).
inline constexpr int kNoControlId = -1;
// The dialog's own OK and Cancel commands; the builder gives their buttons the toolkit's ids.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

enum class ControlClass {
  Static,      // a label or a note
  Edit,        // one-line or multi-line text field
  Button,      // push button, check box, radio button or group box, chosen by the style
  ListBox,
  ComboBox,    // drop-down list (kDropDownList) or drop-down with an edit field
  Tab,         // tab strip; the dialog's controller adds the tabs
  Hotkey,      // key-combination capture; made by the factory its owner registers
  DatePicker,
  TimePicker,
  Progress,
};

// Control styles, combined with |. A control is visible, enabled and in the tab order unless its
// style says otherwise.
enum ControlStyle : unsigned {
  kStyleNone = 0,
  kHidden = 1u << 0,
  kDisabled = 1u << 1,
  kNoTabStop = 1u << 2,
  kGroupStart = 1u << 3,     // first radio button of a group
  // Static
  kAlignCenter = 1u << 4,
  kAlignRight = 1u << 5,
  kNote = 1u << 19,          // a hint on the control after (else before) it: describes, never names
  // Edit
  kMultiLine = 1u << 6,
  kReadOnly = 1u << 7,
  kPassword = 1u << 8,
  kNumber = 1u << 9,         // digits only
  kHScroll = 1u << 10,       // multi-line without word wrap
  // Button
  kDefaultButton = 1u << 11,
  kCheckBox = 1u << 12,
  kThreeState = 1u << 13,    // with kCheckBox
  kRadio = 1u << 14,
  kGroupBox = 1u << 15,
  // ListBox
  kSorted = 1u << 16,
  kMultiSelect = 1u << 17,
  kVirtualList = 1u << 20,   // rows supplied by the owner on demand (app/virtual_list_box.h)
  // ComboBox
  kDropDownList = 1u << 18,
};

constexpr ControlStyle operator|(ControlStyle a, ControlStyle b) {
  return static_cast<ControlStyle>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// Dialog styles.
enum DialogStyle : unsigned {
  kDialogFixed = 0,           // caption, system menu and close box
  kDialogResizable = 1u << 0, // a sizing border as well
};

struct ControlTemplate {
  int id;             // kNoControlId, IDOK, IDCANCEL or the dialog's own number
  ControlClass kind;
  int x, y, width, height;  // dialog units; a combo box's height is that of its open list
  ControlStyle style;
  const char* text;   // English key, or nullptr for none
};

struct DialogTemplate {
  int id;
  const char* caption;      // English key
  int width, height;        // client area, dialog units
  DialogStyle style;
  std::span<const ControlTemplate> controls;  // creation order = tab order
};
