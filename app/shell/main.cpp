// The launcher. When the first thing the command line names is a MIDI file, the SoundFont the
// settings choose starts loading on a thread of its own (it needs only FluidSynth); then the
// program library is loaded beside it and run. The two take about as long, so the first MIDI
// sound no longer waits for one after the other. The program's lookups pass its own libraries
// first, not the launcher's, as the program's own start did.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "app/folders/data_folder.h"
#include "app/shell/program_library.h"
#include "platform/dynload/run_time_libraries.h"
#include "platform/ini/ini.h"
#include "platform/midi/synth.h"

namespace {

constexpr int kDefaultVoices = 128;  // the settings' default for [MIDI] MaxVoices

bool IsFile(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// A guess made before the settings are read properly: the program takes the font only when it
// asks for this very file with this voice limit.
void BeginFirstItemsSoundFont(int argc, char** argv) {
  if (argc < 2 || !tb::midi::IsMidiFileName(argv[1]) || !IsFile(argv[1])) return;
  const std::string settings = SettingsFilePath();
  std::string font = IniReadString(settings, "MIDI", "SoundFont", "");
  if (font.empty() && IsFile(tb::midi::kSystemSoundFont)) font = tb::midi::kSystemSoundFont;
  if (font.empty() || !IsFile(font.c_str())) return;
  tb::midi::StartEarlyFontLoad(font, IniReadInt(settings, "MIDI", "MaxVoices", kDefaultVoices));
}

// The library beside the launcher; a copy of the launcher alone, as a test desktop makes of a
// development build, takes the one its build made.
std::string ProgramLibrary() {
  const std::string beside = ExeFolderPath() + "/" + kProgramLibraryFile;
  return IsFile(beside.c_str()) ? beside : TB_BUILT_PROGRAM_LIBRARY;
}

}  // namespace

int main(int argc, char** argv) {
  BeginFirstItemsSoundFont(argc, argv);
  const std::string library = ProgramLibrary();
  void* program = dlopen(library.c_str(), RTLD_NOW | RTLD_GLOBAL | tb::dynload::kOwnScopeFirst);
  const auto entry =
      program ? reinterpret_cast<ProgramEntry>(dlsym(program, kProgramEntryName)) : nullptr;
  if (!entry) {
    std::fprintf(stderr, "Tallowbrook cannot start: %s\n", dlerror());
    return 1;  // the start failed
  }
  return entry(argc, argv, tb::midi::TakeEarlyFont);
}
