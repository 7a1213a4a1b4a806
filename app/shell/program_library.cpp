// The entry of the program library (program_library.h).
#include "app/shell/program_library.h"

#include <type_traits>

#include "app/shell/program_entry.h"

// Exported under the name the launcher looks up; the launcher's early SoundFont taker is installed
// before RunProgram starts.
extern "C" __attribute__((visibility("default"))) int TallowbrookRun(
    int argc, char** argv, tb::midi::EarlyFontTaker takeEarlyFont) {
  tb::midi::InstallEarlyFontTaker(takeEarlyFont);
  return RunProgram(argc, argv);
}

// Fails the build if this entry's signature drifts from ProgramEntry.
static_assert(std::is_same_v<decltype(&TallowbrookRun), ProgramEntry>);
