/*
 * Reads the three directory base URLs from [Radio] into the shared host set and writes them back
 * on each save. One key-to-member table drives both directions, so the keys read and the keys
 * written stay in step.
 */
#include "online/radio_settings.h"

#include <string>

#include "app/settings.h"
#include "online/radio_dialog.h"
#include "platform/ini/ini.h"

namespace {

struct HostKey {
  const char* key;
  std::string tb::online::DirectoryHosts::*host;
};
constexpr HostKey kHostKeys[] = {
    {"RadioBrowserHost", &tb::online::DirectoryHosts::radioBrowser},
    {"TuneInHost", &tb::online::DirectoryHosts::tuneIn},
    {"IHeartHost", &tb::online::DirectoryHosts::iHeart},
};

}  // namespace

void WriteRadioSettings(SettingsWriter& w) {
  const tb::online::DirectoryHosts& hosts = RadioDirectoryHosts();
  for (const HostKey& k : kHostKeys) w.Utf8("Radio", k.key, hosts.*k.host);
}

void LoadRadioSettings(const IniFile& ini) {
  tb::online::DirectoryHosts& hosts = RadioDirectoryHosts();
  // Reset first, so a key that is missing or invalid falls back to its default instead of keeping
  // an earlier value.
  hosts = tb::online::DirectoryHosts();
  for (const HostKey& k : kHostKeys) {
    const std::string base = tb::online::DirectoryBase(ini.GetString("Radio", k.key, ""));
    if (!base.empty()) hosts.*k.host = base;
  }
  InstallSettingsPart(SettingsPart::kRadioDirectories, WriteRadioSettings);
}
