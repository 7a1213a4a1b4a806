// The flags live on the session bus, on the accessibility bus launcher's org.a11y.Status
// interface. A GDBus proxy made without waiting keeps their values and applies the launcher's
// PropertiesChanged signals to them.
#include "platform/speech/screen_reader.h"

#include <gio/gio.h>

namespace {

GDBusProxy* g_status = nullptr;  // UI thread only; kept for the life of the process

void OnProxyReady(GObject*, GAsyncResult* result, gpointer) {
  g_status = g_dbus_proxy_new_for_bus_finish(result, nullptr);  // null: no bus, stays false
}

bool Flag(const char* name) {
  GVariant* value = g_dbus_proxy_get_cached_property(g_status, name);
  if (!value) return false;
  const bool on = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  return on;
}

}  // namespace

void WatchScreenReader() {
  static bool started = false;
  if (started) return;
  started = true;
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr,
                           "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", nullptr, OnProxyReady,
                           nullptr);
}

bool ScreenReaderRuns() {
  return g_status && (Flag("IsEnabled") || Flag("ScreenReaderEnabled"));
}
