// The popup menu of the output devices as GTK builds it: one check item per enabled device, the
// one in use checked, and no shortcut on any item (ids among the toolkit's stock ids would each
// bring one, and a screen reader reads it out).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/menu.h>

#include <cstdlib>
#include <string>

#include "app/translation.h"
#include "playback/audio_output.h"
#include "playback/playback_state.h"
#include "platform/audio/engine.h"

namespace {

// The shortcuts GTK put on the item's widget.
guint ShortcutCount(wxMenuItem* item) {
  GtkWidget* widget = item->GetMenuItem();
  if (!widget) return 0;
  GList* shortcuts = gtk_widget_list_accel_closures(widget);
  const guint count = g_list_length(shortcuts);
  g_list_free(shortcuts);
  return count;
}

TEST(DeviceMenu, ListsTheDevicesWithTheOneInUseCheckedAndNoShortcuts) {
  ASSERT_TRUE(tb::audio::InitEngine(-1, 44100));
  g_deviceIndex = -1;
  wxMenu menu;
  BuildDeviceMenu(menu);
  ASSERT_GE(menu.GetMenuItemCount(), 1u);
  int checked = 0;
  for (wxMenuItem* item : menu.GetMenuItems()) {
    SCOPED_TRACE(item->GetItemLabelText().utf8_string());
    EXPECT_TRUE(item->IsCheckable());
    EXPECT_GT(item->GetId(), kDeviceMenuItemFirst);
    EXPECT_EQ(ShortcutCount(item), 0u);
    checked += item->IsChecked() ? 1 : 0;
  }
  EXPECT_EQ(checked, 1) << "the default device is the one in use";
  tb::audio::FreeEngine();
}

// The one device of the test's dummy output carries the sound library's English name, which the
// menu gives in the interface's language; another device keeps its own name.
TEST(DeviceMenu, TheSoundLibrarysDefaultDeviceIsNamedInTheInterfacesLanguage) {
  InitTranslations();
  SetLanguage("fr");
  ASSERT_TRUE(tb::audio::InitEngine(-1, 44100));
  wxMenu menu;
  BuildDeviceMenu(menu);
  int translated = 0;
  for (wxMenuItem* item : menu.GetMenuItems()) {
    tb::audio::DeviceInfo info;
    ASSERT_TRUE(tb::audio::GetDeviceInfo(item->GetId() - kDeviceMenuItemFirst, &info));
    const bool libraryName = info.name == "System audio output device";
    EXPECT_EQ(item->GetItemLabelText().utf8_string(),
              libraryName ? "P\xc3\xa9riph\xc3\xa9rique de sortie audio du syst\xc3\xa8me" : info.name);
    translated += libraryName ? 1 : 0;
  }
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  if (driver != nullptr && std::string(driver) == "dummy") {
    EXPECT_EQ(translated, 1);
  }
  tb::audio::FreeEngine();
  SetLanguage("en");
}

}  // namespace
