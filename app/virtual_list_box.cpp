// The virtual list box over wxDataViewCtrl.
#include "app/virtual_list_box.h"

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
                               const wxSize& size)
    : wxDataViewCtrl(parent, id, position, size, wxDV_SINGLE | wxDV_NO_HEADER),
      model_(new Model) {
  AssociateModel(model_);
  model_->DecRef();  // the control holds the one reference left
  AppendTextColumn(wxString(), 0, wxDATAVIEW_CELL_INERT, kColumnWidth);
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
  const wxDataViewItem item = model_->GetItem(static_cast<unsigned>(row));
  SetCurrentItem(item);
  Select(item);
  EnsureVisible(item);
}

void VirtualListBox::DeleteRow(unsigned row) {
  if (row < GetCount()) model_->RowDeleted(row);
}

wxString VirtualListBox::GetString(unsigned row) const {
  return row < GetCount() ? model_->Text(row) : wxString();
}
