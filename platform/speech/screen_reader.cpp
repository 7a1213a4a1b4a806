// The accessibility bus is found through the session bus (org.a11y.Bus.GetAddress); its registry
// lists the events each assistive technology listens for and signals when that list changes.
// Everything is asynchronous on the toolkit's main loop: the cached answer is all a caller reads.
#include "platform/speech/screen_reader.h"

#include <gio/gio.h>

#include <cstring>
#include <initializer_list>

namespace {

constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRegistryPath = "/org/a11y/atspi/registry";

GDBusConnection* g_accessibilityBus = nullptr;  // UI thread only; kept for the life of the process
bool g_nameChangesPresented = false;

// An event name as the registry keeps it ("Object:PropertyChange:AccessibleName"); a listener for
// a shorter prefix ("Object:PropertyChange:", "Object:", "") hears the name changes too.
bool CoversNameChanges(const char* event) {
  static const char kNameChange[] = "Object:PropertyChange:AccessibleName";
  const size_t length = std::strlen(event);
  return length <= std::strlen(kNameChange) && std::strncmp(event, kNameChange, length) == 0 &&
         (length == 0 || event[length - 1] == ':' || length == std::strlen(kNameChange));
}

void OnRegisteredEvents(GObject* source, GAsyncResult* result, gpointer) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (!reply) return;
  bool presented = false;
  GVariantIter* listeners = nullptr;
  g_variant_get(reply, "(a(ss))", &listeners);
  const char* bus = nullptr;
  const char* event = nullptr;
  while (g_variant_iter_loop(listeners, "(&s&s)", &bus, &event)) {
    if (CoversNameChanges(event)) presented = true;
  }
  g_variant_iter_free(listeners);
  g_variant_unref(reply);
  g_nameChangesPresented = presented;
}

void AskRegisteredEvents() {
  g_dbus_connection_call(g_accessibilityBus, kRegistry, kRegistryPath, kRegistry,
                         "GetRegisteredEvents", nullptr, G_VARIANT_TYPE("(a(ss))"),
                         G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, OnRegisteredEvents, nullptr);
}

void OnListenersChanged(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant*, gpointer) {
  AskRegisteredEvents();
}

void OnAccessibilityBus(GObject*, GAsyncResult* result, gpointer) {
  g_accessibilityBus = g_dbus_connection_new_for_address_finish(result, nullptr);
  if (!g_accessibilityBus) return;  // no accessibility bus: nobody presents anything
  for (const char* signal : {"EventListenerRegistered", "EventListenerDeregistered"}) {
    g_dbus_connection_signal_subscribe(g_accessibilityBus, kRegistry, kRegistry, signal,
                                       kRegistryPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                       OnListenersChanged, nullptr, nullptr);
  }
  AskRegisteredEvents();
}

void OnBusAddress(GObject* source, GAsyncResult* result, gpointer) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  g_object_unref(source);
  if (!reply) return;
  const char* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  g_dbus_connection_new_for_address(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, OnAccessibilityBus, nullptr);
  g_variant_unref(reply);
}

void OnSessionBus(GObject*, GAsyncResult* result, gpointer) {
  GDBusConnection* session = g_bus_get_finish(result, nullptr);
  if (!session) return;
  g_dbus_connection_call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                         nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000,
                         nullptr, OnBusAddress, nullptr);
}

}  // namespace

void WatchScreenReader() {
  static bool started = false;
  if (started) return;
  started = true;
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, OnSessionBus, nullptr);
}

bool ScreenReaderRuns() { return g_nameChangesPresented; }
