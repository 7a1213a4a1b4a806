// The directories' base URLs as the settings file holds them: a base URL is taken, anything else
// leaves the default, and a save writes back what is in use.
#include "online/radio_settings.h"

#include <gtest/gtest.h>

#include "app/settings.h"
#include "online/radio_dialog.h"
#include "platform/ini/ini.h"

namespace {

TEST(RadioSettings, BaseUrlsAreReadCheckedAndWrittenBack) {
  IniFile ini;
  ini.Parse("[Radio]\nRadioBrowserHost=http://127.0.0.1:8080/\nTuneInHost=file:///etc\n"
            "IHeartHost=https://host/with/path\n");
  LoadRadioSettings(ini);
  const tb::online::DirectoryHosts defaults;
  EXPECT_EQ(RadioDirectoryHosts().radioBrowser, "http://127.0.0.1:8080");
  EXPECT_EQ(RadioDirectoryHosts().tuneIn, defaults.tuneIn);
  EXPECT_EQ(RadioDirectoryHosts().iHeart, defaults.iHeart);

  IniFile saved;
  SettingsWriter w;
  WriteRadioSettings(w);
  w.ApplyTo(saved);
  EXPECT_EQ(saved.GetString("Radio", "RadioBrowserHost", ""), "http://127.0.0.1:8080");
  EXPECT_EQ(saved.GetString("Radio", "TuneInHost", ""), defaults.tuneIn);
  EXPECT_EQ(saved.GetString("Radio", "IHeartHost", ""), defaults.iHeart);

  LoadRadioSettings(IniFile());
  EXPECT_EQ(RadioDirectoryHosts().radioBrowser, defaults.radioBrowser);
}

}  // namespace
