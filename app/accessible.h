#pragma once
// What a screen reader is told about a wx window, set through the window's GTK widget and its ATK
// object (GTK builds of wx have no wxAccessible). UI thread only.
#include <atk/atk.h>
#include <gtk/gtk.h>

class wxListBox;
class wxMenu;
class wxString;
class wxWindow;

// The first widget at or below `widget` (depth first) that `match` accepts, or null.
GtkWidget* FirstGtkDescendant(GtkWidget* widget, bool (*match)(GtkWidget*));

// The widget that takes the keyboard focus for `window`, which is what the screen reader
// announces: the text or tree view inside a scrolled window, a combo box itself (it passes the
// focus to its button or entry), else the window's widget when it can hold the focus, else its
// first focusable descendant, else its own widget. Null before the window has a widget.
GtkWidget* FocusWidgetOf(wxWindow* window);

// The accessible of FocusWidgetOf(window), or null.
AtkObject* AccessibleOf(wxWindow* window);

// Gives the accessible of `window` a name; nothing happens (no change event) when it already has
// that name.
void SetAccessibleName(wxWindow* window, const wxString& name);

// Gives the accessible of `window` a role.
void SetAccessibleRole(wxWindow* window, AtkRole role);

// Selects `row` of a list box with the keyboard's cursor on it: the screen reader reads that row
// when the list has the focus, and the next arrow key moves on from it (a list whose selection was
// set alone keeps its cursor on the first row, so the first Down would skip the second).
void SelectListRow(wxListBox* list, int row);

// Whether the toolkit's event being handled is a key press: a GTK list answers Enter with the
// activation a double click gives, and only this tells the two apart.
bool HandlingKeyPress();

// Names a popup menu for the screen reader, which otherwise announces it as a bare "menu". Before
// the menu is shown.
void SetMenuAccessibleName(wxMenu& menu, const wxString& name);

// A table cell of the toolkit's lists answers a screen reader's question for its row headers with
// no list at all, which the accessibility bridge then frees (a GLib critical warning each time a
// list's row takes the focus): from this call on, such a cell answers with an empty list. Once,
// after the toolkit has started.
void GiveTableCellsEmptyHeaderLists();

// A file chooser's list moves its cursor to the first file as the folder's files arrive, which can
// be before the window manager has made the chooser the active window: the screen reader then
// takes that row for the new focus, and the chooser's activation, coming after, for a window it
// already has, so the chooser's title is never read. From this call on, the list of a file chooser
// shown while not yet active is filled once the window manager has activated it (within 2 s).
// Once, after the toolkit has started.
void FillFileChooserListsOnceActive();
