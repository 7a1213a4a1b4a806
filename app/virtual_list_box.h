#pragma once
// A list box whose rows its owner supplies on demand: the toolkit asks for the text of the rows it
// shows, so a list of any length is shown at once and costs no memory per row. It is the native
// tree view (a wxDataViewCtrl over a virtual list model) that a wxListBox is too, so a screen
// reader reads it the same way: a list of rows, each with its text and its position. One column,
// no header; a single selection that is also the focused row, or (with `multiple`) any number of
// selected rows besides the focused one. The dialog builder makes it for a list box template with
// kVirtualList (and kMultiSelect). UI thread only.
#include <wx/dataview.h>

#include <functional>
#include <vector>

class VirtualListBox : public wxDataViewCtrl {
 public:
  using RowText = std::function<wxString(unsigned row)>;

  VirtualListBox(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size,
                 bool multiple = false);
  ~VirtualListBox() override;

  // Shows `count` rows, row i reading rowText(i) whenever it is drawn or read; nothing selected.
  void SetRows(unsigned count, RowText rowText);
  unsigned GetCount() const;
  // The selected row, wxNOT_FOUND when none.
  int GetSelection() const;
  // Makes the row the only selected row and the focused row and scrolls to it; wxNOT_FOUND
  // clears the selection.
  void SetSelection(int row);
  // The selected rows in ascending order.
  std::vector<unsigned> GetSelectedRows() const;
  // Adds rows (each below GetCount()) to the selection; the focused row stays.
  void AddToSelection(const std::vector<unsigned>& rows);
  // The row that has the keyboard focus, wxNOT_FOUND when none.
  int GetFocusedRow() const;
  // Removes the row: those after it move up one (rowText must already answer for that).
  void DeleteRow(unsigned row);
  // The rows' texts changed: they are drawn and read anew.
  void RowsChanged(const std::vector<unsigned>& rows);
  // The text of the row as shown.
  wxString GetString(unsigned row) const;
  // Calls `changed` with the focused row each time the focus moves to another row (by a key, a
  // click or SetSelection), also when the selection stays as it was (Ctrl with an arrow key).
  void OnFocusedRowChanged(std::function<void(int row)> changed);

 private:
  class Model;
  Model* model_;  // owned by the control
  std::function<void(int row)> focusChanged_;
};
