// The virtual list box over wxDataViewCtrl.
#include "app/virtual_list_box.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

namespace {
// Wide enough for a long line, which the horizontal scroll bar then reaches; a column sized to
// its contents would read every row.
constexpr int kColumnWidth = 3000;
}  // namespace

class VirtualListBox::Model : public wxDataViewVirtualListModel {
 public:
  Model() : wxDataViewVirtualListModel(0) {}
  void SetRowText(RowText rowText) { rowText_ = std::move(rowText); }
  wxString Text(unsigned row) const { return rowText_ ? rowText_(row) : wxString(); }

  unsigned GetColumnCount() const override { return 1; }
  wxString GetColumnType(unsigned) const override { return "string"; }
  void GetValueByRow(wxVariant& value, unsigned row, unsigned) const override {
    value = Text(row);
  }
  bool SetValueByRow(const wxVariant&, unsigned, unsigned) override { return false; }

 private:
  RowText rowText_;
};

VirtualListBox::VirtualListBox(wxWindow* parent, wxWindowID id, const wxPoint& position,
                               const wxSize& size, bool multiple)
    : wxDataViewCtrl(parent, id, position, size,
                     (multiple ? wxDV_MULTIPLE : wxDV_SINGLE) | wxDV_NO_HEADER),
      model_(new Model) {
  AssociateModel(model_);
  model_->DecRef();  // the control holds the one reference left
  AppendTextColumn(wxString(), 0, wxDATAVIEW_CELL_INERT, kColumnWidth);
}

VirtualListBox::~VirtualListBox() {
  if (focusChanged_) g_signal_handlers_disconnect_by_data(GtkGetTreeView(), this);
}

void VirtualListBox::SetRows(unsigned count, RowText rowText) {
  UnselectAll();
  model_->SetRowText(std::move(rowText));
  model_->Reset(count);
}

unsigned VirtualListBox::GetCount() const { return model_->GetCount(); }

int VirtualListBox::GetSelection() const {
  const wxDataViewItem item = wxDataViewCtrl::GetSelection();
  return item.IsOk() ? static_cast<int>(model_->GetRow(item)) : wxNOT_FOUND;
}

void VirtualListBox::SetSelection(int row) {
  if (row < 0 || static_cast<unsigned>(row) >= GetCount()) {
    UnselectAll();
    return;
  }
  // The cursor is put on the row's cell, not only on the row (as SetCurrentItem does): the
  // screen reader is told of a focused row only when its cell has the focus. The cell itself
  // takes the focus too, or the next arrow key would only move the focus into it.
  GtkTreeView* view = GTK_TREE_VIEW(GtkGetTreeView());
  GtkTreeViewColumn* column = gtk_tree_view_get_column(view, 0);
  GList* cells = column ? gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column)) : nullptr;
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_view_set_cursor_on_cell(view, path, column,
                                   cells ? GTK_CELL_RENDERER(cells->data) : nullptr, FALSE);
  gtk_tree_path_free(path);
  g_list_free(cells);
  EnsureVisible(model_->GetItem(static_cast<unsigned>(row)));
}

std::vector<unsigned> VirtualListBox::GetSelectedRows() const {
  wxDataViewItemArray items;
  GetSelections(items);
  std::vector<unsigned> rows;
  rows.reserve(items.size());
  for (const wxDataViewItem& item : items) rows.push_back(model_->GetRow(item));
  std::sort(rows.begin(), rows.end());
  return rows;
}

void VirtualListBox::AddToSelection(const std::vector<unsigned>& rows) {
  wxDataViewItemArray items;
  GetSelections(items);
  for (const unsigned row : rows) {
    if (row < GetCount()) items.Add(model_->GetItem(row));
  }
  // One change of the selection, however many rows: the toolkit is told once.
  SetSelections(items);
}

int VirtualListBox::GetFocusedRow() const {
  const wxDataViewItem item = GetCurrentItem();
  return item.IsOk() ? static_cast<int>(model_->GetRow(item)) : wxNOT_FOUND;
}

void VirtualListBox::DeleteRow(unsigned row) {
  if (row < GetCount()) model_->RowDeleted(row);
}

void VirtualListBox::RowsChanged(const std::vector<unsigned>& rows) {
  for (const unsigned row : rows) {
    if (row < GetCount()) model_->RowChanged(row);
  }
}

wxString VirtualListBox::GetString(unsigned row) const {
  return row < GetCount() ? model_->Text(row) : wxString();
}

void VirtualListBox::OnFocusedRowChanged(std::function<void(int row)> changed) {
  const bool first = !focusChanged_;
  focusChanged_ = std::move(changed);
  if (!first) return;
  // The tree view's own signal: the selection events of wx miss a focus that moves alone.
  g_signal_connect_swapped(GtkGetTreeView(), "cursor-changed",
                           G_CALLBACK(+[](VirtualListBox* box) {
                             if (box->focusChanged_) box->focusChanged_(box->GetFocusedRow());
                           }),
                           this);
}
