// The Scheduler dialog (870) with its list's keys, and the Add/Edit Scheduled Event dialog (880).
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>

#include <climits>
#include <ctime>
#include <optional>
#include <vector>

#include "app/accessible.h"
#include "app/app_globals.h"
#include "app/dialog_builder.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "app/virtual_list_box.h"
#include "library/schedule_rules.h"
#include "library/scheduler.h"
#include "library/store/database.h"
#include "playback/open_commands.h"
#include "playback/playlist.h"
#include "resources/dialog_870_scheduler.h"
#include "resources/dialog_880_schedule_event.h"

namespace {

// The events of the Scheduler's list, in list order (by scheduled time).
std::vector<ScheduledEvent> g_scheduledEvents;
// The Scheduler dialog while it is open.
wxDialog* g_schedulerDialog = nullptr;

// Index of "Radio" in the source choice, which FillChoice fills as File then Radio; any other
// selection, -1 included, is read as a file source.
constexpr int kSourceRadio = 1;
// A new event starts one hour from now: Fill adds these 3600 seconds to the current time before
// showing it in the pickers.
constexpr int64_t kNewEventLeadSeconds = 3600;

VirtualListBox* ScheduleList(wxWindow* dialog) {
  return DialogControl<VirtualListBox>(dialog, IDC_SCHEDULE_LIST);
}

// Reads the events from the store again on the UI thread and lets the list draw each row from
// g_scheduledEvents when shown. `select` is clamped into range: with 5 events, 7 selects row 4 and
// -1 selects row 0; an empty list gets no selection.
void RefreshScheduleList(wxWindow* dialog, int select) {
  VirtualListBox* list = ScheduleList(dialog);
  if (list == nullptr) return;
  g_scheduledEvents = GetScheduledEvents();
  list->SetRows(static_cast<unsigned>(g_scheduledEvents.size()), [](unsigned row) {
    return row < g_scheduledEvents.size() ? wxString(g_scheduledEvents[row].display) : wxString();
  });
  const int count = static_cast<int>(g_scheduledEvents.size());
  if (count > 0) list->SetSelection(select < count ? (select < 0 ? 0 : select) : count - 1);
}

// The store's writer answers after the dialog may have closed.
void RefreshOpenScheduler(int select) {
  // Does nothing once the Scheduler has closed, as g_schedulerDialog is null then.
  if (g_schedulerDialog != nullptr) RefreshScheduleList(g_schedulerDialog, select);
}

// --- Add/Edit Scheduled Event ---

void FillChoice(wxChoice* choice, std::initializer_list<const char*> keys) {
  // Labels are appended in the order given, so a choice's index is the key's position; Save casts
  // these indexes straight to the schedule enums, so the order must follow the enum values.
  for (const char* key : keys) choice->Append(wxString(Tr(key)));
  choice->SetSelection(0);
}

// Any out-of-range value becomes the first entry: a stored action of 7 with 3 entries shows as
// Playback.
int Clamped(int value, int count) { return value >= 0 && value < count ? value : 0; }

// The moment a date picker and a time picker show, seconds 0, daylight saving decided by the
// local rules.
int64_t PickedTime(wxDatePickerCtrl* datePicker, wxTimePickerCtrl* timePicker) {
  const wxDateTime date = datePicker->GetValue();
  int hour = 0, minute = 0, second = 0;
  // The picker's seconds are read but not used; tm_sec stays 0 from the zeroed struct.
  timePicker->GetTime(&hour, &minute, &second);
  std::tm local{};
  local.tm_year = date.GetYear() - 1900;
  // wxDateTime months count from 0 for January, as tm_mon does, so no shift is needed.
  local.tm_mon = static_cast<int>(date.GetMonth());
  local.tm_mday = date.GetDay();
  local.tm_hour = hour;
  local.tm_min = minute;
  // -1 lets mktime decide whether daylight saving applies on the picked date.
  local.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&local));
}

// The date field takes the arrows as the time field does: Up and Down move the date by a day,
// Page Up and Page Down by a month; the field then shows, and a screen reader reads, the new date.
void StepDateByKeys(wxDatePickerCtrl* datePicker) {
  // Without the picker's text field there is nothing to bind, and the picker keeps its own key
  // handling.
  wxTextCtrl* field = TextFieldOf(datePicker);
  if (field == nullptr) return;
  field->Bind(wxEVT_KEY_DOWN, [datePicker](wxKeyEvent& event) {
    wxDateTime date = datePicker->GetValue();
    // An unreadable date, or any key with a modifier, goes on to the field's usual handling.
    if (!date.IsValid() || event.HasAnyModifiers()) {
      event.Skip();
      return;
    }
    switch (event.GetKeyCode()) {
      case WXK_UP: date += wxDateSpan::Day(); break;
      case WXK_DOWN: date -= wxDateSpan::Day(); break;
      case WXK_PAGEUP: date += wxDateSpan::Month(); break;
      case WXK_PAGEDOWN: date -= wxDateSpan::Month(); break;
      // Other keys are skipped so typing and navigation still work.
      default:
        event.Skip();
        return;
    }
    // The event is not skipped, so the field does not also act on the arrow or page key.
    datePicker->SetValue(date);
  });
}

void ShowTime(wxDatePickerCtrl* datePicker, wxTimePickerCtrl* timePicker, int64_t seconds) {
  // Seconds and milliseconds are cleared so the pickers show a whole minute, the same moment
  // PickedTime reads back.
  wxDateTime shown(static_cast<time_t>(seconds));
  shown.SetSecond(0);
  shown.SetMillisecond(0);
  datePicker->SetValue(shown);
  timePicker->SetValue(shown);
}

// Minutes typed into the duration field; what does not read as a whole number of 0 or more is 0,
// and a number too large is held at the largest.
int32_t DurationOf(const wxString& text) {
  // Spaces around the number are ignored: " 90 " gives 90, while "1.5" and "-5" give 0.
  const wxString trimmed = wxString(text).Trim(true).Trim(false);
  if (trimmed.empty()) return 0;
  int64_t minutes = 0;
  for (const wxUniChar c : trimmed) {
    if (c < '0' || c > '9') return 0;
    minutes = minutes * 10 + (c - '0');
    // The check after each digit keeps the running value at most INT32_MAX before the next
    // multiply, so the int64 never overflows; "99999999999" gives INT32_MAX.
    if (minutes > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(minutes);
}

// The event's last run as the database holds it now: a firing under the open dialogs moved it.
int64_t StoredLastRun(int32_t id) {
  // A fresh read of the store rather than the list copy; an event deleted meanwhile gives 0, the
  // value for never run.
  for (const ScheduledEvent& event : GetScheduledEvents()) {
    if (event.id == id) return event.lastRun;
  }
  return 0;
}

class EventEditor {
 public:
  EventEditor(wxWindow* owner, const ScheduledEvent* editing) : editing_(editing) {
    // built_ is false when the dialog cannot be built or any one control is missing; Run then
    // cancels without showing anything.
    built_ = BuildDialog(&dialog_, owner, kScheduleEventDialog) && FindControls();
  }

  // The id of the event added, -1 when none was.
  int32_t AddedId() const { return addedId_; }

  // OK when the event was saved.
  int Run() {
    if (!built_) return wxID_CANCEL;
    // editing_ set means an edit of that event, null means a new one; the titles and warning
    // captions follow it.
    dialog_.SetTitle(wxString(Tr(editing_ ? "Edit Scheduled Event" : "Add Scheduled Event")));
    SetAccessibleName(browse_, wxString(Tr("Select Audio File")));
    Fill();
    UpdateSourceControls();
    StepDateByKeys(date_);
    source_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { UpdateSourceControls(); });
    browse_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { BrowseFile(); });
    browseFolder_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { BrowseFolder(); });
    // This handler does not skip the event, so OK does not close the dialog itself; only a stored
    // write ends it, through Write.
    dialog_.Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Save(); }, wxID_OK);
    name_->SetFocus();
    // Focus is set a second time once the modal loop runs, in case showing the dialog moved it.
    dialog_.CallAfter([this] { name_->SetFocus(); });
    const int answer = dialog_.ShowModal();
    // From here on, a write still answering sees the token unwanted and only refreshes the
    // Scheduler list.
    open_.Drop();
    return answer;
  }

 private:
  bool FindControls() {
    name_ = DialogControl<wxTextCtrl>(&dialog_, IDC_EVENT_NAME);
    action_ = DialogControl<wxChoice>(&dialog_, IDC_EVENT_ACTION);
    source_ = DialogControl<wxChoice>(&dialog_, IDC_EVENT_SOURCE);
    file_ = DialogControl<wxTextCtrl>(&dialog_, IDC_EVENT_FILE);
    browse_ = DialogControl<wxButton>(&dialog_, IDC_EVENT_BROWSE);
    browseFolder_ = DialogControl<wxButton>(&dialog_, IDC_EVENT_BROWSE_FOLDER);
    fileLabel_ = DialogControl<wxStaticText>(&dialog_, IDC_EVENT_FILE_LABEL);
    radioLabel_ = DialogControl<wxStaticText>(&dialog_, IDC_EVENT_RADIO_LABEL);
    radio_ = DialogControl<wxChoice>(&dialog_, IDC_EVENT_RADIO);
    date_ = DialogControl<wxDatePickerCtrl>(&dialog_, IDC_EVENT_DATE);
    time_ = DialogControl<wxTimePickerCtrl>(&dialog_, IDC_EVENT_TIME);
    repeat_ = DialogControl<wxChoice>(&dialog_, IDC_EVENT_REPEAT);
    duration_ = DialogControl<wxTextCtrl>(&dialog_, IDC_EVENT_DURATION);
    stop_ = DialogControl<wxChoice>(&dialog_, IDC_EVENT_STOP);
    enabled_ = DialogControl<wxCheckBox>(&dialog_, IDC_EVENT_ENABLED);
    return name_ && action_ && source_ && file_ && browse_ && browseFolder_ && fileLabel_ &&
           radioLabel_ && radio_ && date_ && time_ && repeat_ && duration_ && stop_ && enabled_;
  }

  void Fill() {
    // Names are limited to 255 characters.
    name_->SetMaxLength(255);
    FillChoice(action_, {"Playback", "Recording", "Both"});
    FillChoice(source_, {"File", "Radio"});
    FillChoice(repeat_, {"Once", "Daily", "Weekly", "Weekdays", "Weekends", "Monthly"});
    FillChoice(stop_, {"Both", "Playback only", "Recording only"});
    // favorites_ is a snapshot; radio_ row i is favorites_[i], so Save indexes it by the
    // selection.
    favorites_ = GetRadioFavorites();
    for (const RadioFavorite& favorite : favorites_) radio_->Append(wxString(favorite.name));
    // With no favourites the radio choice has no selection, and Save warns instead of storing a
    // radio event.
    if (!favorites_.empty()) radio_->SetSelection(0);
    enabled_->SetValue(true);
    duration_->ChangeValue("0");
    if (editing_ == nullptr) {
      ShowTime(date_, time_, static_cast<int64_t>(std::time(nullptr)) + kNewEventLeadSeconds);
      // A new event starts with the current item's path when there is one.
      if (CurrentItem()) {
        file_->ChangeValue(WxFromPath(*CurrentItem()));
      }
      return;
    }
    const ScheduledEvent& e = *editing_;
    name_->ChangeValue(wxString(e.name));
    // The counts match the number of entries each choice was filled with: 3 actions, 2 sources, 6
    // repeats, 3 stop actions.
    action_->SetSelection(Clamped(static_cast<int>(e.action), 3));
    source_->SetSelection(Clamped(static_cast<int>(e.sourceType), 2));
    // Only a file event fills the path field; a radio event's stored address is not shown.
    if (e.sourceType == ScheduleSourceType::File) file_->ChangeValue(WxFromPath(e.sourcePath));
    // A station no longer among the favourites leaves the first favourite selected.
    for (size_t i = 0; i < favorites_.size(); ++i) {
      if (favorites_[i].id == e.radioStationId) radio_->SetSelection(static_cast<int>(i));
    }
    ShowTime(date_, time_, e.scheduledTime);
    repeat_->SetSelection(Clamped(static_cast<int>(e.repeatType), 6));
    enabled_->SetValue(e.enabled);
    duration_->ChangeValue(wxString::Format("%u", static_cast<unsigned>(e.duration)));
    stop_->SetSelection(Clamped(static_cast<int>(e.stopAction), 3));
  }

  void UpdateSourceControls() {
    // Shows either the four file controls or the radio label and choice, never both sets.
    const bool file = source_->GetSelection() != kSourceRadio;
    for (wxWindow* control : {static_cast<wxWindow*>(fileLabel_), static_cast<wxWindow*>(file_),
                              static_cast<wxWindow*>(browse_),
                              static_cast<wxWindow*>(browseFolder_)}) {
      control->Show(file);
    }
    radioLabel_->Show(!file);
    radio_->Show(!file);
  }

  void BrowseFile() {
    const std::wstring current = PathFromWx(file_->GetValue());
    wxFileDialog chooser(&dialog_, wxString(Tr("Select Audio File")),
                         current.empty() ? wxString() : WxFromPath(current), wxEmptyString,
                         wxString(OpenDialogFilter()), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    // SetPath makes the chooser start on the file already entered.
    if (!current.empty()) chooser.SetPath(WxFromPath(current));
    if (chooser.ShowModal() == wxID_OK) file_->ChangeValue(chooser.GetPath());
    file_->SetFocus();
  }

  void BrowseFolder() {
    // A folder chosen here goes into the same path field as a file.
    wxDirDialog chooser(&dialog_, wxString(Tr("Select Folder")), file_->GetValue(),
                        wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (chooser.ShowModal() == wxID_OK) file_->ChangeValue(chooser.GetPath());
    file_->SetFocus();
  }

  void Warn(const char* key, wxWindow* focus) {
    wxMessageBox(wxString(Tr(key)), wxString(Tr(editing_ ? "Edit Schedule" : "Add Schedule")),
                 wxOK | wxICON_WARNING, &dialog_);
    // After the message, focus moves to the field that needs fixing.
    focus->SetFocus();
  }

  void Save() {
    // A second OK while a write is still unanswered is ignored.
    if (saving_) return;
    const std::wstring name = name_->GetValue().ToStdWstring();
    if (name.empty()) {
      Warn("Please enter a name.", name_);
      return;
    }
    std::wstring sourcePath;
    int32_t stationId = 0;
    const auto sourceType = source_->GetSelection() == kSourceRadio ? ScheduleSourceType::Radio
                                                                     : ScheduleSourceType::File;
    if (sourceType == ScheduleSourceType::Radio) {
      const int chosen = radio_->GetSelection();
      if (chosen < 0 || chosen >= static_cast<int>(favorites_.size())) {
        Warn("Please select a radio station.", radio_);
        return;
      }
      // The station's address as it is now; later changes to the favourite do not reach the event.
      stationId = favorites_[chosen].id;
      for (const RadioFavorite& favorite : GetRadioFavorites()) {
        if (favorite.id == stationId) sourcePath = favorite.url;
      }
      if (sourcePath.empty()) sourcePath = favorites_[chosen].url;
    } else {
      sourcePath = PathFromWx(file_->GetValue());
      if (sourcePath.empty()) {
        Warn("Please select a file.", file_);
        return;
      }
    }
    // Indexes become enum values directly, relying on the label order in Fill.
    const auto repeat = static_cast<ScheduleRepeat>(repeat_->GetSelection());
    const auto action = static_cast<ScheduleAction>(action_->GetSelection());
    const auto stop = static_cast<ScheduleStopAction>(stop_->GetSelection());
    const int32_t duration = DurationOf(duration_->GetValue());
    const int64_t chosenTime = PickedTime(date_, time_);
    const bool enabled = enabled_->GetValue();
    if (editing_) {
      // An edit stores the picked time as ArmedTime gives it for the repeat and the last run read
      // fresh from the store; a new event stores the picked time unchanged.
      const int64_t time = ArmedTime(chosenTime, repeat, StoredLastRun(editing_->id));
      // Every value is read from the controls here and captured by value, since the lambda runs on
      // the writer thread, which must not touch the dialog.
      Write(
          [id = editing_->id, name, action, sourceType, sourcePath, stationId, time, repeat,
           enabled, duration, stop] {
            // Turns the update's bool into the edited id, or -1, so both writes answer as
            // AddScheduledEvent does: a negative id means failure.
            return UpdateScheduledEvent(id, name, action, sourceType, sourcePath, stationId, time,
                                        repeat, enabled, duration, stop)
                       ? id
                       : -1;
          },
          "Failed to update scheduled event.");
      return;
    }
    Write(
        [name, action, sourceType, sourcePath, stationId, chosenTime, repeat, enabled, duration,
         stop] {
          return AddScheduledEvent(name, action, sourceType, sourcePath, stationId, chosenTime,
                                   repeat, enabled, duration, stop);
        },
        "Failed to add scheduled event.");
  }

  // Hands the event's write to the store's writer: a database another instance holds never
  // holds up the dialog. The editor closes once the event is stored and stays open, saying so,
  // when it could not be; OK waits for that answer. A write still under way when the editor is
  // cancelled is kept, and the Scheduler's list shows it.
  template <class Store>
  void Write(Store store, const char* failedKey) {
    saving_ = true;
    // The answer runs on the UI thread; it checks the copied token before touching `this`, since
    // the editor may already be gone.
    RunStoreWrite(TaskToken(), std::move(store), [this, open = open_, failedKey](int32_t id) {
      if (!open.Wanted()) return RefreshOpenSchedulerDialog();
      // Cleared so OK can be tried again after a failure.
      saving_ = false;
      if (id >= 0) {
        addedId_ = id;
        // For an edit, addedId_ gets the edited event's id.
        dialog_.EndModal(wxID_OK);
        return;
      }
      // On failure the editor stays open with its fields as entered.
      wxMessageBox(wxString(Tr(failedKey)),
                   wxString(Tr(editing_ ? "Edit Schedule" : "Add Schedule")), wxOK | wxICON_ERROR,
                   &dialog_);
    });
  }

  wxDialog dialog_;
  // Points to the caller's copy of the event for the whole Run; null for a new event.
  const ScheduledEvent* editing_;
  // Set only by a successful write's answer.
  int32_t addedId_ = -1;
  // Wanted while the editor is up.
  TaskToken open_;
  // A write handed over and not yet answered: OK is not taken again meanwhile.
  bool saving_ = false;
  // Checked by Run before anything is shown.
  bool built_ = false;
  // In the same order as the rows of radio_.
  std::vector<RadioFavorite> favorites_;
  wxTextCtrl* name_ = nullptr;
  wxChoice* action_ = nullptr;
  wxChoice* source_ = nullptr;
  wxTextCtrl* file_ = nullptr;
  wxButton* browse_ = nullptr;
  wxButton* browseFolder_ = nullptr;
  wxStaticText* fileLabel_ = nullptr;
  wxStaticText* radioLabel_ = nullptr;
  wxChoice* radio_ = nullptr;
  wxDatePickerCtrl* date_ = nullptr;
  wxTimePickerCtrl* time_ = nullptr;
  wxChoice* repeat_ = nullptr;
  wxTextCtrl* duration_ = nullptr;
  wxChoice* stop_ = nullptr;
  wxCheckBox* enabled_ = nullptr;
};

// --- Scheduler ---

// The list takes the focus back after the event dialog, on the event just saved.
void AddEvent(wxDialog* dialog) {
  EventEditor editor(dialog, nullptr);
  if (editor.Run() != wxID_OK) return;
  // The new event may land anywhere in the time order, so its row is then found by id; if no row
  // matches, the first row stays selected.
  RefreshScheduleList(dialog, 0);
  for (size_t row = 0; row < g_scheduledEvents.size(); ++row) {
    if (g_scheduledEvents[row].id == editor.AddedId()) {
      ScheduleList(dialog)->SetSelection(static_cast<int>(row));
    }
  }
  ScheduleList(dialog)->SetFocus();
  Speak(TrUtf8("Schedule added"), true);
}

void EditSelected(wxDialog* dialog) {
  const int row = ScheduleList(dialog)->GetSelection();
  if (!ValidRow(row, g_scheduledEvents.size())) {
    Speak(TrUtf8("No schedule selected"), true);
    return;
  }
  // A copy, because a late write answer can refresh the list and replace g_scheduledEvents while
  // the editor is open, and editing_ points at this event.
  const ScheduledEvent editing = g_scheduledEvents[row];
  if (EventEditor(dialog, &editing).Run() != wxID_OK) return;
  // Reselects the same row position; after a change of time the event may now sit on another row.
  RefreshScheduleList(dialog, row);
  ScheduleList(dialog)->SetFocus();
  Speak(TrUtf8("Schedule updated"), true);
}

void ToggleSelected(wxDialog* dialog) {
  const int row = ScheduleList(dialog)->GetSelection();
  if (!ValidRow(row, g_scheduledEvents.size())) return;
  // The new state is the opposite of the one in the list copy.
  const bool enabled = !g_scheduledEvents[row].enabled;
  RunStoreWrite(
      TaskToken(),
      [id = g_scheduledEvents[row].id, enabled] { return SetScheduledEventEnabled(id, enabled); },
      [enabled, row](bool changed) {
        if (!changed) return;
        Speak(TrUtf8(enabled ? "Enabled" : "Disabled"), true);
        RefreshOpenScheduler(row);
      });
}

void DeleteSelected(wxDialog* dialog) {
  const int row = ScheduleList(dialog)->GetSelection();
  if (!ValidRow(row, g_scheduledEvents.size())) return;
  // Deletes at once without asking.
  RunStoreWrite(
      TaskToken(), [id = g_scheduledEvents[row].id] { return DeleteScheduledEvent(id); },
      [row](bool deleted) {
        if (!deleted) return;
        Speak(TrUtf8("Schedule removed"), true);
        // Reselecting the same position lands on the next event, or on the new last one: deleting
        // row 2 of 3 selects row 1.
        RefreshOpenScheduler(row);
      });
}

void LayOutScheduler(wxWindow* dialog, wxSize client) {
  // The list fills the width less 7 on each side; Add and Edit sit side by side along the bottom,
  // Edit at 64 = 7 + 50 + 7.
  PlaceControl(dialog, IDC_SCHEDULE_LIST, 7, 20, client.x - 14, client.y - 60);
  PlaceControl(dialog, IDC_SCHEDULE_ADD, 7, client.y - 32, 50, 14);
  PlaceControl(dialog, IDC_SCHEDULE_EDIT, 64, client.y - 32, 50, 14);
  PlaceControl(dialog, IDCANCEL, client.x - 64, client.y - 22, 50, 14);
}

}  // namespace

void RefreshOpenSchedulerDialog() {
  if (g_schedulerDialog == nullptr) return;
  // Keeps the current selection; with none (-1) the first row is selected.
  RefreshScheduleList(g_schedulerDialog, ScheduleList(g_schedulerDialog)->GetSelection());
}

void ShowSchedulerDialog() {
  // The dialog lives on this stack frame; g_schedulerDialog points to it only while it is shown.
  wxDialog dialog;
  if (!BuildDialog(&dialog, g_mainWindow, kSchedulerDialog)) return;
  VirtualListBox* list = ScheduleList(&dialog);
  if (list == nullptr) return;
  RefreshScheduleList(&dialog, 0);

  // The list takes Enter, Delete and Escape before the dialog's own key handling.
  dialog.Bind(wxEVT_CHAR_HOOK, [&dialog, list](wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // Escape closes the Scheduler wherever the focus is.
    if (key == WXK_ESCAPE) {
      dialog.EndModal(wxID_CANCEL);
      return;
    }
    // Enter and Delete act only with the focus on the list and no modifier; elsewhere they go on
    // to the dialog and its controls.
    if (wxWindow::FindFocus() == list && !event.HasAnyModifiers()) {
      if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
        ToggleSelected(&dialog);
        return;
      }
      if (key == WXK_DELETE || key == WXK_NUMPAD_DELETE) {
        DeleteSelected(&dialog);
        return;
      }
    }
    event.Skip();
  });
  // Activating a row, as by a double-click, toggles it as Enter does.
  list->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [&dialog](wxDataViewEvent&) { ToggleSelected(&dialog); });
  dialog.Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent&) { AddEvent(&dialog); }, IDC_SCHEDULE_ADD);
  dialog.Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent&) { EditSelected(&dialog); },
              IDC_SCHEDULE_EDIT);
  dialog.Bind(
      wxEVT_BUTTON, [&dialog](wxCommandEvent&) { dialog.EndModal(wxID_CANCEL); }, wxID_CANCEL);
  SetDialogLayout(&dialog, LayOutScheduler);
  dialog.SetMinSize(wxSize(300, 200));
  list->SetFocus();
  // Set just before the modal loop so writes answered while it runs refresh this list.
  g_schedulerDialog = &dialog;
  dialog.ShowModal();
  // Cleared as the dialog goes, so answers arriving later refresh nothing.
  g_schedulerDialog = nullptr;
}
