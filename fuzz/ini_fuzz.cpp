// The settings file (and PLS playlists) as read: any text parses, the values read back, and what
// would be saved reads back as the same content.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/ini/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IniFile ini;
  ini.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string saved = ini.Text();
  for (const char* section : {"", "playlist", "Settings", "State"}) {
    for (const char* key : {"File1", "NumberOfEntries", "Volume", "LastPosition"}) {
      ini.GetString(section, key, "", 64);
      ini.GetInt(section, key, 0);
    }
  }
  IniFile again;
  again.Parse(saved);
  if (again.Text() != saved) {
    std::fprintf(stderr, "saved text does not read back as itself\n");
    std::abort();
  }
  return 0;
}
