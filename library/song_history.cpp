// The song history of live streams and the Song History dialog (991).
#include "library/song_history.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>

#include <ctime>
#include <utility>

#include "app/app_globals.h"
#include "app/dialog_builder.h"
#include "app/speech_queue.h"
#include "app/translation.h"
#include "app/virtual_list_box.h"
#include "resources/dialog_991_song_history.h"

std::vector<SongHistoryEntry> g_songHistory;

namespace {

void FillSongHistoryList(wxDialog* dialog, std::vector<SongHistoryEntry> entries) {
  auto* list = DialogControl<VirtualListBox>(dialog, IDC_SONG_HISTORY_LIST);
  if (list == nullptr) return;
  g_songHistory = std::move(entries);
  // Rows are made from g_songHistory when they are drawn.
  list->SetRows(static_cast<unsigned>(g_songHistory.size()), [](unsigned row) {
    return row < g_songHistory.size() ? wxString(SongHistoryLine(g_songHistory[row])) : wxString();
  });
  if (!g_songHistory.empty()) list->SetSelection(0);
}

void CopySelected(wxDialog* dialog, VirtualListBox* list) {
  const int selected = list->GetSelection();
  if (selected < 0 || selected >= static_cast<int>(g_songHistory.size())) return;
  CopyTextToClipboard(dialog, g_songHistory[selected].title);
}

// The history is cleared, and the list read again, on the store's writer: a database another
// program holds locked keeps the list as it was until the clear went through.
void ClearAfterAsking(wxDialog* dialog, VirtualListBox* list, const TaskToken& open) {
  const int answer = wxMessageBox(wxString(Tr("Clear all song history?")),
                                  wxString(Tr("Song History")), wxYES_NO | wxICON_QUESTION, dialog);
  if (answer != wxYES) return;
  RunStoreWrite(
      open,
      [] {
        ClearSongHistory();
        return GetSongHistory();
      },
      [dialog, list](std::vector<SongHistoryEntry> entries) {
        FillSongHistoryList(dialog, std::move(entries));
        list->SetFocus();
      });
}

void LayOutSongHistory(wxWindow* dialog, wxSize client) {
  PlaceControl(dialog, IDC_SONG_HISTORY_LIST, 7, 22, client.x - 14, client.y - 50);
  PlaceControl(dialog, IDC_SONG_HISTORY_COPY, 7, client.y - 22, 50, 14);
  PlaceControl(dialog, IDC_SONG_HISTORY_CLEAR, 62, client.y - 22, 50, 14);
  PlaceControl(dialog, IDCANCEL, client.x - 57, client.y - 22, 50, 14);
}

}  // namespace

void RecordStreamTitle(const std::wstring& title) {
  if (!title.empty()) RunStoreWrite([title] { AddSongHistory(title); });
}

std::wstring SongHistoryLine(const SongHistoryEntry& entry) {
  const std::time_t time = static_cast<std::time_t>(entry.timestamp);
  std::tm local{};
  wchar_t stamp[64] = L"";
  if (localtime_r(&time, &local))
    std::wcsftime(stamp, std::size(stamp), L"%Y-%m-%d %H:%M:%S", &local);
  return entry.title + L"\t" + stamp;
}

void CopyTextToClipboard(wxWindow*, const std::wstring& text) {
  if (text.empty() || !wxTheClipboard->Open()) return;
  wxTheClipboard->Clear();
  const bool set = wxTheClipboard->SetData(new wxTextDataObject(wxString(text)));
  wxTheClipboard->Close();
  if (set) Speak(TrUtf8("Song copied"), true);
}

void ShowSongHistory() {
  wxDialog dialog;
  if (!BuildDialog(&dialog, g_mainWindow, kSongHistoryDialog)) return;
  auto* list = DialogControl<VirtualListBox>(&dialog, IDC_SONG_HISTORY_LIST);
  if (list == nullptr) return;
  FillSongHistoryList(&dialog, GetSongHistory());
  // Dropped as the dialog goes: a clear answered later touches nothing.
  const TaskToken open;

  dialog.Bind(wxEVT_CHAR_HOOK, [&dialog, list](wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // Escape, and Enter as the default Close button takes it, end the dialog.
    if (key == WXK_ESCAPE ||
        ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !event.HasAnyModifiers())) {
      dialog.EndModal(wxID_CANCEL);
      return;
    }
    // Ctrl+C copies the title only; the list never takes it as a search letter.
    if (wxWindow::FindFocus() == list && event.GetModifiers() == wxMOD_CONTROL &&
        (key == 'C' || key == 'c')) {
      CopySelected(&dialog, list);
      return;
    }
    event.Skip();
  });
  dialog.Bind(
      wxEVT_BUTTON, [&dialog, list](wxCommandEvent&) { CopySelected(&dialog, list); },
      IDC_SONG_HISTORY_COPY);
  dialog.Bind(
      wxEVT_BUTTON,
      [&dialog, list, open](wxCommandEvent&) { ClearAfterAsking(&dialog, list, open); },
      IDC_SONG_HISTORY_CLEAR);
  dialog.Bind(
      wxEVT_BUTTON, [&dialog](wxCommandEvent&) { dialog.EndModal(wxID_CANCEL); }, wxID_CANCEL);
  SetDialogLayout(&dialog, LayOutSongHistory);
  dialog.SetMinSize(wxSize(300, 200));
  list->SetFocus();
  dialog.ShowModal();
  open.Drop();
}
