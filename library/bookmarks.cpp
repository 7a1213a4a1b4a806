// The bookmark command and the Bookmarks dialog (810) with its list's keys.
#include "library/bookmarks.h"

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>

#include "app/accessible.h"
#include "app/app_globals.h"
#include "app/dialog_builder.h"
#include "app/path_text.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "app/virtual_list_box.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/transport.h"
#include "resources/dialog_810_bookmarks.h"

std::vector<Bookmark> g_allBookmarks;
std::vector<size_t> g_shownBookmarks;
std::wstring g_bookmarkFilterPath;

namespace {

// Index of "All bookmarks" in the filter choice: ShowBookmarksDialog appends "Current file" first
// (0) and "All bookmarks" second (1).
constexpr int kAllBookmarksChoice = 1;
constexpr int kJumped = wxID_OK;
constexpr int kClosed = wxID_CANCEL;


// Rebuilds g_shownBookmarks from g_allBookmarks under the filter's choice, keeping their order.
// With "Current file" only bookmarks whose path is exactly g_bookmarkFilterPath are kept. The
// first row is selected when any remain.
void RefreshBookmarkList(wxDialog* dialog) {
  auto* filter = DialogControl<wxChoice>(dialog, IDC_BOOKMARK_FILTER);
  auto* list = DialogControl<VirtualListBox>(dialog, IDC_BOOKMARK_LIST);
  if (filter == nullptr || list == nullptr) return;
  const bool all = filter->GetSelection() == kAllBookmarksChoice;
  g_shownBookmarks.clear();
  // Only the full list's size is known beforehand; a filtered count is not, so nothing is reserved
  // for it.
  g_shownBookmarks.reserve(all ? g_allBookmarks.size() : 0);
  for (size_t i = 0; i < g_allBookmarks.size(); ++i) {
    // Local file names are case-sensitive: the current file is the same text.
    if (!all && g_allBookmarks[i].path != g_bookmarkFilterPath) continue;
    g_shownBookmarks.push_back(i);
  }
  // A row's text is made only when the row is drawn or read.
  list->SetRows(static_cast<unsigned>(g_shownBookmarks.size()), [](unsigned row) {
    // The callback reads the globals when a row is drawn, not when it is set. A row index past the
    // current list gives empty text instead of reading out of range.
    return row < g_shownBookmarks.size()
               ? wxString(BookmarkDisplay(g_allBookmarks[g_shownBookmarks[row]]))
               : wxString();
  });
  if (!g_shownBookmarks.empty()) list->SetSelection(0);
}

// Maps the list selection through g_shownBookmarks. No selection (-1) or a stale row leaves the
// dialog open. Otherwise the dialog closes with kJumped even when JumpToBookmark returns false.
void JumpToSelected(wxDialog* dialog, VirtualListBox* list) {
  const int selected = list->GetSelection();
  if (selected < 0 || selected >= static_cast<int>(g_shownBookmarks.size())) return;
  const Bookmark bookmark = g_allBookmarks[g_shownBookmarks[selected]];
  JumpToBookmark(bookmark);
  dialog->EndModal(kJumped);
}

// Example: shown {0, 2, 5}, row 1 deleted. Entry 2 leaves g_allBookmarks, shown becomes {0, 5},
// then {0, 4}, since every later index moves down one.
void DeleteSelected(VirtualListBox* list) {
  const int selected = list->GetSelection();
  if (selected < 0 || selected >= static_cast<int>(g_shownBookmarks.size())) return;
  const size_t removed = g_shownBookmarks[selected];
  // The id is captured by value before the erase below, which removes the element it came from.
  RunStoreWrite([id = g_allBookmarks[removed].id] { DeleteBookmark(id); });
  g_allBookmarks.erase(g_allBookmarks.begin() + static_cast<std::ptrdiff_t>(removed));
  g_shownBookmarks.erase(g_shownBookmarks.begin() + selected);
  for (size_t& index : g_shownBookmarks) {
    if (index > removed) --index;
  }
  // The globals are already updated here, so rows redrawn after the deletion map correctly. The
  // selection stays on the same row, or the new last row: with 2 rows left and row 2 deleted, row
  // 1.
  list->DeleteRow(static_cast<unsigned>(selected));
  const int remaining = static_cast<int>(list->GetCount());
  if (remaining > 0) list->SetSelection(selected < remaining ? selected : remaining - 1);
  Speak(TrUtf8("Bookmark removed"), true);
}

// The filter keeps a fixed place, the list fills the client size less its margins, and Cancel
// stays at the bottom right.
void LayOutBookmarks(wxWindow* dialog, wxSize client) {
  PlaceControl(dialog, IDC_BOOKMARK_FILTER, 40, 8, 120, 60);
  PlaceControl(dialog, IDC_BOOKMARK_LIST, 7, 26, client.x - 14, client.y - 52);
  PlaceControl(dialog, IDCANCEL, client.x - 57, client.y - 20, 50, 14);
}

// Whether the item that opened is the bookmark's: a failing item may have been skipped.
bool BookmarkItemPlays(int index) { return CurrentIndex() == index && PlayStream() != 0; }

}  // namespace

// Path and position are taken when the command runs; only the store write happens later. A
// negative id is treated as refused, and nothing is said.
void AddCurrentBookmark() {
  if (!CurrentItem()) return;
  RunStoreWrite(
      TaskToken(),
      [path = *CurrentItem(), position = GetPlaybackPosition()] {
        return AddBookmark(path, position);
      },
      [](int32_t id) {
        if (id >= 0) Speak(TrUtf8("Bookmark added"), true);
      });
}

// The first playlist item with exactly the bookmark's path is used. Without one the playlist
// becomes that path alone, at index 0.
bool JumpToBookmark(const Bookmark& bookmark) {
  int index = -1;
  for (size_t i = 0; i < PlaylistItems().size(); ++i) {
    if (PlaylistItems()[i] == bookmark.path) {
      index = static_cast<int>(i);
      break;
    }
  }
  if (index < 0) {
    ReplacePlaylist({bookmark.path});
    index = 0;
  }
  // A stream that is already current is sought directly below instead.
  if (index != CurrentIndex() && IsUrl(bookmark.path)) {
    // A stream is sought once connected; its failure is spoken by the opener.
    const double position = bookmark.position;
    PlayIndex(index, true, [index, position](bool opened) {
      if (opened && BookmarkItemPlays(index) && !IsLiveStream()) SeekTo(position);
    });
    return true;
  }
  // An item that is already current is not reopened, only sought.
  if (index != CurrentIndex()) PlayIndex(index, true);
  if (!BookmarkItemPlays(index)) {
    // A single item's failure has been shown by the opener; in a longer playlist the opener
    // skips it silently and may have started another item, which must not be sought.
    if (PlaylistItems().size() >= 2) {
      wxMessageBox(wxString(Tr("Cannot play file:") + L"\n" +
                            ShownText(FileNameFromPath(bookmark.path)) + L"\n\n" +
                            Tr("Could not open the file.")),
                   "Tallowbrook", wxOK | wxICON_WARNING, GetMessageBoxOwner());
    }
    return false;
  }
  SeekTo(bookmark.position);
  return true;
}

void ShowBookmarksDialog() {
  wxDialog dialog;
  if (!BuildDialog(&dialog, g_mainWindow, kBookmarksDialog)) return;
  auto* filter = DialogControl<wxChoice>(&dialog, IDC_BOOKMARK_FILTER);
  auto* list = DialogControl<VirtualListBox>(&dialog, IDC_BOOKMARK_LIST);
  if (filter == nullptr || list == nullptr) return;
  SetAccessibleName(list, dialog.GetTitle());

  g_bookmarkFilterPath = CurrentItem() ? *CurrentItem() : L"";
  // The filter path is set before the list is built. With no current item, "Current file" would
  // match nothing, so "All bookmarks" is chosen.
  g_allBookmarks = GetBookmarks();
  filter->Append(wxString(Tr("Current file")));
  filter->Append(wxString(Tr("All bookmarks")));
  filter->SetSelection(g_bookmarkFilterPath.empty() ? kAllBookmarksChoice : 0);
  RefreshBookmarkList(&dialog);

  // The list takes Enter, Delete and Escape before the dialog's own key handling.
  dialog.Bind(wxEVT_CHAR_HOOK, [&dialog, list](wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (key == WXK_ESCAPE) {
      dialog.EndModal(kClosed);
      return;
    }
    // Enter and Delete act only with the list focused and no modifier held; any other key goes on
    // via Skip.
    if (wxWindow::FindFocus() == list && !event.HasAnyModifiers()) {
      if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
        JumpToSelected(&dialog, list);
        return;
      }
      if (key == WXK_DELETE || key == WXK_NUMPAD_DELETE) {
        DeleteSelected(list);
        return;
      }
    }
    event.Skip();
  });
  list->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED,
             [&dialog, list](wxDataViewEvent&) { JumpToSelected(&dialog, list); });
  // Changing the filter rebuilds the rows and returns focus to the list.
  filter->Bind(wxEVT_CHOICE, [&dialog, list](wxCommandEvent&) {
    RefreshBookmarkList(&dialog);
    list->SetFocus();
  });
  dialog.Bind(
      wxEVT_BUTTON, [&dialog](wxCommandEvent&) { dialog.EndModal(kClosed); }, wxID_CANCEL);
  SetDialogLayout(&dialog, LayOutBookmarks);
  dialog.SetMinSize(wxSize(300, 200));
  list->SetFocus();
  dialog.ShowModal();
}
