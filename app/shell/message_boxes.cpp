// A hook on every widget's "map" that, for a GTK message dialog, renames it and relabels its
// buttons just before it appears; the dialogs come from wxMessageBox and wxMessageDialog all
// over the program, so no call site has to remember anything.
#include "app/shell/message_boxes.h"

#include <gtk/gtk.h>
#include <wx/defs.h>
#include <wx/stockitem.h>

#include <string>

#include "app/translation.h"

namespace {

// The string table's text of a response, its first letter the mnemonic ("_Oui"); the toolkit's
// stock text (from its translation catalog) for Help, which the table does not hold.
std::string LabelOfResponse(int response) {
  const char* key = nullptr;
  switch (response) {
    case GTK_RESPONSE_YES: key = "BTN_YES"; break;
    case GTK_RESPONSE_NO: key = "BTN_NO"; break;
    case GTK_RESPONSE_OK: key = "BTN_OK"; break;
    case GTK_RESPONSE_CANCEL: key = "BTN_CANCEL"; break;
    case GTK_RESPONSE_HELP: break;
    default: return {};  // not a response a message box has
  }
  if (key) {
    wxString label(Tr(key));
    label.Replace("_", "__");
    return ("_" + label).utf8_string();
  }
  wxString label = wxGetStockLabel(wxID_HELP, wxSTOCK_WITH_MNEMONIC);
  label.Replace("_", "__");
  label.Replace("&", "_");
  return label.utf8_string();
}

void RelabelButtons(GtkDialog* dialog) {
  for (const int response : {GTK_RESPONSE_YES, GTK_RESPONSE_NO, GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL,
                             GTK_RESPONSE_HELP}) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
    if (!GTK_IS_BUTTON(button)) continue;
    gtk_button_set_use_underline(GTK_BUTTON(button), TRUE);
    gtk_button_set_label(GTK_BUTTON(button), LabelOfResponse(response).c_str());
  }
}

gboolean OnMap(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count < 1) return TRUE;
  GObject* object = static_cast<GObject*>(g_value_get_object(&values[0]));
  if (!GTK_IS_MESSAGE_DIALOG(object)) return TRUE;
  GtkWidget* widget = GTK_WIDGET(object);
  const char* caption = gtk_window_get_title(GTK_WINDOW(widget));
  if (caption && *caption) atk_object_set_name(gtk_widget_get_accessible(widget), caption);
  RelabelButtons(GTK_DIALOG(widget));
  return TRUE;  // stay installed
}

}  // namespace

void InstallMessageBoxAccess() {
  static const gulong hook =
      g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, OnMap, nullptr, nullptr);
  (void)hook;
}
