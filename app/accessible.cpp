/*
 * Finds the GTK widget behind a wx window that takes the keyboard focus, then adjusts its ATK
 * object or list cursor so the screen reader hears the right thing. AccessibleOf,
 * SetAccessibleName, SetAccessibleRole and SelectListRow all start from FocusWidgetOf. Two
 * install-once calls change toolkit behaviour for the whole process. One rewrites the header
 * callbacks in the table-cell interface tables. The other hooks every widget's "show" and holds
 * back a file chooser list's model until activation or a timeout.
 */
#include "app/accessible.h"

#include <gtk/gtk-a11y.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/string.h>
#include <wx/window.h>

#include <cstring>

GtkWidget* FirstGtkDescendant(GtkWidget* widget, bool (*match)(GtkWidget*)) {
  // The widget itself is tested before its children, so the search is pre-order and the loop stops
  // at the first hit.
  if (match(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* child = children; child && !found; child = child->next) {
    found = FirstGtkDescendant(GTK_WIDGET(child->data), match);
  }
  // Only the list is freed, since the caller owns the list but not the widgets in it.
  g_list_free(children);
  return found;
}

GtkWidget* FocusWidgetOf(wxWindow* window) {
  GtkWidget* handle = window ? window->GetHandle() : nullptr;
  if (handle == nullptr) return nullptr;
  if (GTK_IS_SCROLLED_WINDOW(handle)) {
    // An empty scrolled window falls through to the checks below.
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(handle))) return child;
  }
  if (GTK_IS_WINDOW(handle) || GTK_IS_COMBO_BOX(handle) || gtk_widget_get_can_focus(handle)) {
    return handle;
  }
  GtkWidget* focusable = FirstGtkDescendant(
      handle, [](GtkWidget* w) { return static_cast<bool>(gtk_widget_get_can_focus(w)); });
  // Falls back to the handle so callers still get a widget when nothing inside can focus.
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
  // Both names are compared as UTF-8 bytes; utf8 is held by value so its buffer outlives both
  // calls.
  if (current && std::strcmp(current, utf8.data()) == 0) return;
  atk_object_set_name(accessible, utf8.data());
}

void SetAccessibleRole(wxWindow* window, AtkRole role) {
  if (AtkObject* accessible = AccessibleOf(window)) atk_object_set_role(accessible, role);
}

void SetMenuAccessibleName(wxMenu& menu, const wxString& name) {
  // Without its GTK widget there is no accessible to name.
  if (menu.m_menu == nullptr) return;
  // The temporary UTF-8 buffer lasts to the end of the full expression, long enough for the call.
  atk_object_set_name(gtk_widget_get_accessible(menu.m_menu), name.utf8_str().data());
}

void SelectListRow(wxListBox* list, int row) {
  GtkWidget* view = FocusWidgetOf(list);
  // Rows out of range, -1 included, and lists not shown as a tree view only get the wx selection,
  // with no cursor move.
  if (row < 0 || static_cast<unsigned>(row) >= list->GetCount() || !GTK_IS_TREE_VIEW(view)) {
    list->SetSelection(row);
    return;
  }
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  // FALSE: no cell is put into editing.
  gtk_tree_view_set_cursor(GTK_TREE_VIEW(view), path, nullptr, FALSE);
  gtk_tree_path_free(path);
  list->SetSelection(row);
}

bool HandlingKeyPress() {
  GdkEvent* event = gtk_get_current_event();
  // The current event is a copy, or null outside event handling, so each non-null one is freed.
  const bool key = event != nullptr && event->type == GDK_KEY_PRESS;
  if (event != nullptr) gdk_event_free(event);
  return key;
}

namespace {

// The toolkit's own header callbacks, saved from the first table patched; null until then.
GPtrArray* (*g_toolkitRowHeaders)(AtkTableCell*) = nullptr;
GPtrArray* (*g_toolkitColumnHeaders)(AtkTableCell*) = nullptr;

GPtrArray* HeadersOrEmpty(GPtrArray* headers) {
  // Given g_object_unref as its free function, so the caller frees it as it would a filled array.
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
    // g_type_class_ref creates a class not made yet, and the reference is never dropped.
    auto* cell = static_cast<AtkTableCellIface*>(
        g_type_interface_peek(g_type_class_ref(type), ATK_TYPE_TABLE_CELL));
    // Skips classes without the interface and tables already patched, so a repeated call changes
    // nothing.
    if (cell == nullptr || cell->get_row_header_cells == RowHeaderCells) continue;
    // The base class comes first in the list, so its originals are the ones saved and used for
    // all.
    if (g_toolkitRowHeaders == nullptr) {
      g_toolkitRowHeaders = cell->get_row_header_cells;
      g_toolkitColumnHeaders = cell->get_column_header_cells;
    }
    cell->get_row_header_cells = RowHeaderCells;
    cell->get_column_header_cells = ColumnHeaderCells;
  }
}

namespace {

// Object-data key under which a held-back model is kept on its tree view.
constexpr char kHeldModel[] = "tallowbrook-held-model";
// A window manager may not activate the chooser at all: the list is filled by then.
constexpr guint kHeldListBoundMs = 2000;

void OnHeldListModelChanged(GObject* view, GParamSpec*, gpointer) {
  GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  if (model == nullptr) return;
  // Unsetting the model drops the view's reference, so one is taken first and owned by the data
  // entry.
  g_object_set_data_full(view, kHeldModel, g_object_ref(model), g_object_unref);
  // This emits notify::model again, which comes back here with a null model and stops.
  gtk_tree_view_set_model(GTK_TREE_VIEW(view), nullptr);
}

void FillHeldList(GtkTreeView* view) {
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(OnHeldListModelChanged),
                                       nullptr);
  // Stealing skips the free function, so the unref below releases it. A second fill, after
  // focus-in and then the timeout, finds nothing.
  auto* model = static_cast<GtkTreeModel*>(g_object_steal_data(G_OBJECT(view), kHeldModel));
  if (model == nullptr) return;
  // A view unmapped or given another model meanwhile keeps what it has.
  if (gtk_widget_get_mapped(GTK_WIDGET(view)) && gtk_tree_view_get_model(view) == nullptr) {
    gtk_tree_view_set_model(view, model);
  }
  g_object_unref(model);
}

// Connected after the toolkit's own handler, which tells the screen reader of the activation: the
// list's rows and cursor come after it.
gboolean OnChooserFocusIn(GtkWidget* window, GdkEvent*, gpointer view) {
  // Disconnects itself so only the first focus-in fills the list.
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(OnChooserFocusIn), view);
  FillHeldList(GTK_TREE_VIEW(view));
  return FALSE;
}

gboolean FillHeldListInTime(gpointer view) {
  FillHeldList(GTK_TREE_VIEW(view));
  // Drops the reference taken when the timeout was added.
  g_object_unref(view);
  return G_SOURCE_REMOVE;
}

// Without one there is no activation to wait for, nor to tell the screen reader of.
bool WindowManagerRuns(GtkWidget* widget) {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_widget_get_screen(widget);
  if (GDK_IS_X11_SCREEN(screen)) {
    // GDK reports "unknown" when it found no window manager.
    return g_strcmp0(gdk_x11_screen_get_window_manager_name(screen), "unknown") != 0;
  }
#endif
  return true;
}

// Runs once a widget's "show" has been handled, the window's choice of its focus included.
gboolean HoldChooserList(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  GObject* shown = G_OBJECT(g_value_get_object(&values[0]));
  // TRUE keeps the hook installed; widgets other than file choosers pass at once.
  if (!GTK_IS_FILE_CHOOSER_DIALOG(shown)) return TRUE;
  GtkWindow* window = GTK_WINDOW(shown);
  GtkWidget* focus = gtk_window_get_focus(window);
  if (focus == nullptr || !GTK_IS_TREE_VIEW(focus) || gtk_window_is_active(window) ||
      !WindowManagerRuns(focus)) {
    return TRUE;
  }
  // Holds back the model the list already has; the notify handler then catches those set later.
  OnHeldListModelChanged(G_OBJECT(focus), nullptr, nullptr);
  g_signal_connect(focus, "notify::model", G_CALLBACK(OnHeldListModelChanged), nullptr);
  // g_signal_connect_object ends the connection when the view is destroyed.
  g_signal_connect_object(window, "focus-in-event", G_CALLBACK(OnChooserFocusIn), focus,
                          GConnectFlags(0));
  // Fills anyway if activation never comes, holding its own reference on the view.
  g_timeout_add(kHeldListBoundMs, FillHeldListInTime, g_object_ref(focus));
  return TRUE;  // stays installed
}

}  // namespace

void FillFileChooserListsOnceActive() {
  // No detail and no data, so every widget's show passes through the hook from now on.
  g_signal_add_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), 0, HoldChooserList,
                             nullptr, nullptr);
}
