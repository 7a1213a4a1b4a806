/*
 * Keeps one flag and one queue. While g_holding is set, ShowMessageBoxOrHold stores each box's
 * text, caption and style in g_held. ShowHeldMessageBoxes clears the flag and replays the queue in
 * order.
 */
#include "app/held_message_boxes.h"

#include <wx/msgdlg.h>
#include <wx/string.h>

#include <utility>
#include <vector>

#include "app/text_utils.h"

namespace {

struct HeldBox {
  wxString text;
  wxString caption;
  long style = 0;
};

bool g_holding = false;
std::vector<HeldBox> g_held;

}  // namespace

void HoldMessageBoxes() { g_holding = true; }

void ShowHeldMessageBoxes() {
  g_holding = false;
  // g_held is swapped for an empty vector first, so the loop walks its own copy while showing
  // boxes.
  for (const HeldBox& box : std::exchange(g_held, {})) {
    ShowMessageBoxOrHold(box.text, box.caption, box.style);
  }
}

void ShowMessageBoxOrHold(const wxString& text, const wxString& caption, long style) {
  if (g_holding) {
    g_held.push_back({text, caption, style});
    return;
  }
  wxMessageBox(text, caption, wxOK | style, GetMessageBoxOwner());
}
