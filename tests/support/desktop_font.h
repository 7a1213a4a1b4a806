#pragma once
// The desktop's interface font, as the desktop's settings change it, for a test's length: the
// toolkit and the dialogs built meanwhile take it.
#include <gtk/gtk.h>

namespace tb::test {

class DesktopFont {
 public:
  explicit DesktopFont(const char* font) {
    g_object_get(gtk_settings_get_default(), "gtk-font-name", &old_, nullptr);
    g_object_set(gtk_settings_get_default(), "gtk-font-name", font, nullptr);
  }
  ~DesktopFont() {
    g_object_set(gtk_settings_get_default(), "gtk-font-name", old_, nullptr);
    g_free(old_);
  }
  DesktopFont(const DesktopFont&) = delete;
  DesktopFont& operator=(const DesktopFont&) = delete;

 private:
  gchar* old_ = nullptr;
};

}  // namespace tb::test
