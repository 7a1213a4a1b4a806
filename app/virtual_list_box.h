#pragma once
// A list box whose rows its owner supplies on demand: the toolkit asks for the text of the rows it
// shows, so a list of any length is shown at once and costs no memory per row. It is the native
// tree view (a wxDataViewCtrl over a virtual list model) that a wxListBox is too, so a screen
// reader reads it the same way: a list of rows, each with its text and its position. One column,
// no header, a single selection that is also the focused row. The dialog builder makes it for a
// list box template with kVirtualList. UI thread only.
#include <wx/dataview.h>

#include <functional>

class VirtualListBox : public wxDataViewCtrl {
 public:
  using RowText = std::function<wxString(unsigned row)>;

  VirtualListBox(wxWindow* parent, wxWindowID id, const wxPoint& position, const wxSize& size);

  // Shows `count` rows, row i reading rowText(i) whenever it is drawn or read; nothing selected.
  void SetRows(unsigned count, RowText rowText);
  unsigned GetCount() const;
  // The selected row, wxNOT_FOUND when none.
  int GetSelection() const;
  // Selects the row, makes it the focused row and scrolls to it; wxNOT_FOUND clears the selection.
  void SetSelection(int row);
  // Removes the row: those after it move up one (rowText must already answer for that).
  void DeleteRow(unsigned row);
  // The text of the row as shown.
  wxString GetString(unsigned row) const;

 private:
  class Model;
  Model* model_;  // owned by the control
};
