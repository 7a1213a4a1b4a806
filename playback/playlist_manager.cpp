// The Playlist Manager dialog (930): its list over the playlist, the list's keys and Save.
//
// The list is virtual: a row's text is made from the playlist when the row is drawn or read, so a
// playlist of any length opens at once. The list shows the playlist as it was at
// PlaylistChanges() == g_shownChanges; when something else changes the playlist (another start,
// a scheduled event), the rows are shown anew at the next turn of the event loop, and a key that
// comes first finds them out of date and is not acted on, so no key ever acts on another item
// than the one its row showed.
#include "playback/playlist_manager.h"

#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <string>
#include <utility>

#include "app/accessible.h"
#include "app/app_globals.h"
#include "app/dialog_builder.h"
#include "app/key_commands.h"
#include "app/path_text.h"
#include "app/settings.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "app/virtual_list_box.h"
#include "playback/open_commands.h"
#include "playback/playlist.h"
#include "playback/playlist_edits.h"
#include "playback/playlist_files.h"
#include "playback/scan_worker.h"
#include "playback/transport.h"
#include "resources/dialog_930_playlist_manager.h"
#include "resources/key_tables.h"

wxDialog* g_playlistManager = nullptr;

namespace {

constexpr int kPlayed = wxID_OK;
constexpr int kClosed = wxID_CANCEL;
constexpr size_t kMaxLineLength = 511;

// The PlaylistChanges() that the list shows.
unsigned long g_shownChanges = 0;

VirtualListBox* ShownList() {
  return DialogControl<VirtualListBox>(g_playlistManager, IDC_PLAYLIST_LIST);
}

void SpeakCount(size_t count, const char* key) {
  Speak(std::to_string(count) + " " + TrUtf8(key), true);
}

// Shows the playlist as it is now, every row anew, and makes `index` (when it names an item) the
// selected and focused row.
void FillPlaylistList(VirtualListBox* list, int index) {
  const ItemList& items = PlaylistItems();
  list->SetRows(static_cast<unsigned>(items.size()), [&items](unsigned row) {
    return row < items.size() ? wxString(PlaylistLine(row, items[row])) : wxString();
  });
  g_shownChanges = PlaylistChanges();
  if (IsPlaylistIndex(index)) list->SetSelection(index);
}

// The playlist changed under the list: it is shown anew, at the current item when the list
// follows playback, else at the row that had the focus, and that is said.
void ShowChangedPlaylist(VirtualListBox* list) {
  int focus = PlaylistFollow && CurrentItem() ? CurrentIndex() : list->GetFocusedRow();
  focus = std::min(std::max(focus, 0), static_cast<int>(PlaylistItems().size()) - 1);
  FillPlaylistList(list, focus);
  Speak(TrUtf8("Playlist changed"), false);
}

// Whether the rows show the playlist as it is; when they do not, they are shown anew and the key
// that asked is not acted on.
bool ListIsCurrent(VirtualListBox* list) {
  if (g_shownChanges == PlaylistChanges() && list->GetCount() == PlaylistItems().size()) {
    return true;
  }
  ShowChangedPlaylist(list);
  return false;
}

// The list's keys on an empty list have nothing to act on.
bool ListHasItems() {
  if (!PlaylistItems().empty()) return true;
  Speak(TrUtf8("Playlist is empty."), true);
  return false;
}

void FollowCurrentItem() {
  VirtualListBox* list = ShownList();
  if (list == nullptr) return;
  if (g_shownChanges != PlaylistChanges()) {
    ShowChangedPlaylist(list);
  } else if (PlaylistFollow && CurrentItem()) {
    list->SetSelection(CurrentIndex());
  }
}

void PlayFocused(wxDialog* dialog, VirtualListBox* list) {
  if (!ListIsCurrent(list) || !ListHasItems()) return;
  const int row = list->GetFocusedRow();
  if (!IsPlaylistIndex(row)) return;
  PlayIndex(row, true);
  dialog->EndModal(kPlayed);
}

void RemoveSelected(VirtualListBox* list) {
  if (!ListIsCurrent(list) || !ListHasItems()) return;
  const Rows rows = list->GetSelectedRows();
  if (rows.empty()) {
    Speak(TrUtf8("No item selected"), true);
    return;
  }
  RemoveFromPlaylist(rows);
  FillPlaylistList(list, std::min(static_cast<int>(rows.front()),
                                  static_cast<int>(PlaylistItems().size()) - 1));
  SpeakCount(rows.size(), "removed");
}

void MoveSelected(VirtualListBox* list, bool up) {
  if (!ListIsCurrent(list) || !ListHasItems()) return;
  const Rows rows = list->GetSelectedRows();
  if (rows.empty()) {
    Speak(TrUtf8("No item selected"), true);
    return;
  }
  const Rows moved = MoveInPlaylist(rows, up);
  if (moved.empty()) {
    Speak(TrUtf8(up ? "Already at the top" : "Already at the bottom"), true);
    return;
  }
  g_shownChanges = PlaylistChanges();
  // Only the rows that exchanged items read differently; the others keep their lines.
  Rows changed = rows;
  changed.insert(changed.end(), moved.begin(), moved.end());
  list->RowsChanged(changed);
  list->SetSelection(static_cast<int>(moved.front()));
  list->AddToSelection(moved);
  Speak(TrUtf8(up ? "Moved up" : "Moved down"), true);
}

void SelectAllRows(VirtualListBox* list) {
  if (!ListIsCurrent(list) || !ListHasItems()) return;
  list->SelectAll();
  SpeakCount(PlaylistItems().size(), "selected");
}

void InsertPasted(ItemList pasted, size_t at) {
  if (pasted.empty()) {
    Speak(TrUtf8("No media in clipboard"), true);
    return;
  }
  const size_t count = pasted.size();
  const size_t first = InsertIntoPlaylist(at, std::move(pasted));
  if (VirtualListBox* list = ShownList()) FillPlaylistList(list, static_cast<int>(first));
  SpeakCount(count, "files pasted");
}

// The pasted items are looked up on the scan worker and go in after the focused item, or at the
// end when there is none, or when the playlist changed meanwhile and that place is no more.
void PasteAfterFocused(VirtualListBox* list) {
  if (!ListIsCurrent(list)) return;
  const int focused = list->GetFocusedRow();
  const size_t at =
      IsPlaylistIndex(focused) ? static_cast<size_t>(focused) + 1 : PlaylistItems().size();
  const unsigned long changes = PlaylistChanges();
  RunScan([copied = ReadClipboard()] { return ScanResult{PastedItems(copied)}; },
          [at, changes](ScanResult pasted) {
            InsertPasted(std::move(pasted.items),
                         changes == PlaylistChanges() ? at : PlaylistItems().size());
          });
}

std::wstring SaveFilter() {
  return Tr("M3U Playlist (*.m3u)") + L"|*.[mM]3[uU]";
}

void SavePlaylistAs(wxDialog* dialog) {
  if (PlaylistItems().empty()) {
    wxMessageBox(wxString(Tr("Playlist is empty.")), wxString(Tr("Save Playlist")),
                 wxOK | wxICON_INFORMATION, dialog);
    return;
  }
  wxFileDialog chooser(dialog, wxString(Tr("Save Playlist")), wxString(), "playlist.m3u",
                       wxString(SaveFilter()), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (chooser.ShowModal() != wxID_OK) return;
  const std::wstring path = WithM3uExtension(PathFromWx(chooser.GetPath()));
  if (!WriteM3u(path, PlaylistItems())) {
    wxMessageBox(wxString(Tr("Failed to save playlist.")), wxString(Tr("Error")),
                 wxOK | wxICON_ERROR, dialog);
    return;
  }
  Speak(TrUtf8("Playlist saved"), true);
}

bool IsKey(const wxKeyEvent& event, int key, int numpadKey) {
  return event.GetKeyCode() == key || event.GetKeyCode() == numpadKey;
}

// The keys the list takes from the toolkit; false for any other key. Ctrl+A and Ctrl+V are
// found by their place on the keyboard, as the main window's shortcuts are.
bool TakeListKey(wxDialog* dialog, VirtualListBox* list, const wxKeyEvent& event) {
  const int modifiers = event.GetModifiers();
  if (modifiers == wxMOD_ALT && (IsKey(event, WXK_UP, WXK_NUMPAD_UP) ||
                                 IsKey(event, WXK_DOWN, WXK_NUMPAD_DOWN))) {
    MoveSelected(list, IsKey(event, WXK_UP, WXK_NUMPAD_UP));
    return true;
  }
  if (modifiers == wxMOD_NONE && IsKey(event, WXK_RETURN, WXK_NUMPAD_ENTER)) {
    PlayFocused(dialog, list);
    return true;
  }
  if (modifiers == wxMOD_NONE && IsKey(event, WXK_DELETE, WXK_NUMPAD_DELETE)) {
    RemoveSelected(list);
    return true;
  }
  if (modifiers == wxMOD_CONTROL) {
    const int scan = ScanCodeFromHardwareKey(event.GetRawKeyFlags());
    if (scan == kScanA) {
      SelectAllRows(list);
      return true;
    }
    if (scan == kScanV) {
      PasteAfterFocused(list);
      return true;
    }
  }
  return false;
}

void LayOutPlaylistManager(wxWindow* dialog, wxSize client) {
  PlaceControl(dialog, IDC_PLAYLIST_LIST, 7, 7, client.x - 14, client.y - 40);
  PlaceControl(dialog, IDC_PLAYLIST_SAVE, 7, client.y - 27, 62, 14);
  // Two lines, where the keys of a longer language wrap.
  PlaceControl(dialog, IDC_PLAYLIST_KEYS, 73, client.y - 26, client.x - 80, 20);
}

// A change of the playlist while the dialog is open: the list follows the current item, or is
// shown anew when something else changed the items (the dialog's own edits show theirs at once).
// At the next turn of the event loop, as the change may come in the middle of the list's key.
void SeePlaylistChange(PlaylistChange change) {
  if (g_playlistManager == nullptr) return;
  if (change == PlaylistChange::kCurrent) {
    g_playlistManager->CallAfter([] { FollowCurrentItem(); });
    return;
  }
  g_playlistManager->CallAfter([] {
    VirtualListBox* list = ShownList();
    if (list != nullptr && g_shownChanges != PlaylistChanges()) ShowChangedPlaylist(list);
  });
}

// g_playlistManager names the dialog, which hears of the playlist's changes, for as long as it is
// shown, however its modal loop ends.
struct OpenDialog {
  explicit OpenDialog(wxDialog* dialog)
      : listening(ListenToPlaylist(SeePlaylistChange)) {
    g_playlistManager = dialog;
  }
  ~OpenDialog() {
    StopListeningToPlaylist(listening);
    g_playlistManager = nullptr;
  }
  const int listening;
  OpenDialog(const OpenDialog&) = delete;
  OpenDialog& operator=(const OpenDialog&) = delete;
};

}  // namespace

std::wstring PlaylistLine(size_t index, const std::wstring& item) {
  std::wstring name = ItemShownName(item);
  if (name.empty()) name = item;
  std::wstring line = std::to_wstring(index + 1) + L". " + ShownText(name);
  for (wchar_t& c : line) {
    if (c < 0x20 || c == 0x7F) c = L' ';
  }
  if (line.size() > kMaxLineLength) line.resize(kMaxLineLength);
  return line;
}

void ShowPlaylistManager() {
  wxDialog dialog;
  if (!BuildDialog(&dialog, g_mainWindow, kPlaylistManagerDialog)) return;
  auto* list = DialogControl<VirtualListBox>(&dialog, IDC_PLAYLIST_LIST);
  if (list == nullptr) return;
  SetAccessibleName(list, dialog.GetTitle());
  const OpenDialog open(&dialog);
  FillPlaylistList(list, CurrentIndex());

  // The list takes its keys before the dialog's own key handling; Escape closes from anywhere.
  dialog.Bind(wxEVT_CHAR_HOOK, [&dialog, list](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE) {
      dialog.EndModal(kClosed);
      return;
    }
    if (wxWindow::FindFocus() != list || !TakeListKey(&dialog, list, event)) event.Skip();
  });
  list->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED,
             [&dialog, list](wxDataViewEvent&) { PlayFocused(&dialog, list); });
  dialog.Bind(
      wxEVT_BUTTON, [&dialog](wxCommandEvent&) { SavePlaylistAs(&dialog); }, IDC_PLAYLIST_SAVE);
  SetDialogLayout(&dialog, LayOutPlaylistManager);
  dialog.SetMinSize(wxSize(350, 200));
  list->SetFocus();
  dialog.ShowModal();
}
