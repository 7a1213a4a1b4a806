#include "app/accessible.h"

#include <gtk/gtk-a11y.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/string.h>
#include <wx/window.h>

#include <cstring>

GtkWidget* FirstGtkDescendant(GtkWidget* widget, bool (*match)(GtkWidget*)) {
  if (match(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* child = children; child && !found; child = child->next) {
    found = FirstGtkDescendant(GTK_WIDGET(child->data), match);
  }
  g_list_free(children);
  return found;
}

GtkWidget* FocusWidgetOf(wxWindow* window) {
  GtkWidget* handle = window ? window->GetHandle() : nullptr;
  if (handle == nullptr) return nullptr;
  if (GTK_IS_SCROLLED_WINDOW(handle)) {
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(handle))) return child;
  }
  if (GTK_IS_WINDOW(handle) || GTK_IS_COMBO_BOX(handle) || gtk_widget_get_can_focus(handle)) {
    return handle;
  }
  GtkWidget* focusable = FirstGtkDescendant(
      handle, [](GtkWidget* w) { return static_cast<bool>(gtk_widget_get_can_focus(w)); });
  return focusable ? focusable : handle;
}

AtkObject* AccessibleOf(wxWindow* window) {
  GtkWidget* widget = FocusWidgetOf(window);
  return widget ? gtk_widget_get_accessible(widget) : nullptr;
}

void SetAccessibleName(wxWindow* window, const wxString& name) {
  AtkObject* accessible = AccessibleOf(window);
  if (accessible == nullptr) return;
  const wxScopedCharBuffer utf8 = name.utf8_str();
  const char* current = atk_object_get_name(accessible);
  if (current && std::strcmp(current, utf8.data()) == 0) return;
  atk_object_set_name(accessible, utf8.data());
}

void SetAccessibleRole(wxWindow* window, AtkRole role) {
  if (AtkObject* accessible = AccessibleOf(window)) atk_object_set_role(accessible, role);
}

void SetMenuAccessibleName(wxMenu& menu, const wxString& name) {
  if (menu.m_menu == nullptr) return;
  atk_object_set_name(gtk_widget_get_accessible(menu.m_menu), name.utf8_str().data());
}

void SelectListRow(wxListBox* list, int row) {
  GtkWidget* view = FocusWidgetOf(list);
  if (row < 0 || static_cast<unsigned>(row) >= list->GetCount() || !GTK_IS_TREE_VIEW(view)) {
    list->SetSelection(row);
    return;
  }
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_view_set_cursor(GTK_TREE_VIEW(view), path, nullptr, FALSE);
  gtk_tree_path_free(path);
  list->SetSelection(row);
}

bool HandlingKeyPress() {
  GdkEvent* event = gtk_get_current_event();
  const bool key = event != nullptr && event->type == GDK_KEY_PRESS;
  if (event != nullptr) gdk_event_free(event);
  return key;
}

namespace {

GPtrArray* (*g_toolkitRowHeaders)(AtkTableCell*) = nullptr;
GPtrArray* (*g_toolkitColumnHeaders)(AtkTableCell*) = nullptr;

GPtrArray* HeadersOrEmpty(GPtrArray* headers) {
  return headers ? headers : g_ptr_array_new_with_free_func(g_object_unref);
}

GPtrArray* RowHeaderCells(AtkTableCell* cell) {
  return HeadersOrEmpty(g_toolkitRowHeaders ? g_toolkitRowHeaders(cell) : nullptr);
}

GPtrArray* ColumnHeaderCells(AtkTableCell* cell) {
  return HeadersOrEmpty(g_toolkitColumnHeaders ? g_toolkitColumnHeaders(cell) : nullptr);
}

}  // namespace

void GiveTableCellsEmptyHeaderLists() {
  // Each cell class holds its own copy of the interface's table, taken from its parent's when the
  // class is first made: the base is mended first, then the copies of the classes made already.
  // The classes stay referenced for the process's life, so their tables do too.
  for (GType type : {GTK_TYPE_CELL_ACCESSIBLE, GTK_TYPE_RENDERER_CELL_ACCESSIBLE,
                     GTK_TYPE_TEXT_CELL_ACCESSIBLE, GTK_TYPE_BOOLEAN_CELL_ACCESSIBLE,
                     GTK_TYPE_IMAGE_CELL_ACCESSIBLE, GTK_TYPE_CONTAINER_CELL_ACCESSIBLE}) {
    auto* cell = static_cast<AtkTableCellIface*>(
        g_type_interface_peek(g_type_class_ref(type), ATK_TYPE_TABLE_CELL));
    if (cell == nullptr || cell->get_row_header_cells == RowHeaderCells) continue;
    if (g_toolkitRowHeaders == nullptr) {
      g_toolkitRowHeaders = cell->get_row_header_cells;
      g_toolkitColumnHeaders = cell->get_column_header_cells;
    }
    cell->get_row_header_cells = RowHeaderCells;
    cell->get_column_header_cells = ColumnHeaderCells;
  }
}
