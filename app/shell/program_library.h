#pragma once
// The program proper is a library beside the launcher (main.cpp), which loads it once it has
// begun what needs no toolkit: binding the toolkit's libraries takes the dynamic loader some
// 25 ms of every start. This is what the two agree on.
#include "platform/midi/synth.h"

inline constexpr char kProgramLibraryFile[] = "tallowbrook-program.so";
inline constexpr char kProgramEntryName[] = "TallowbrookRun";

// The program's entry: RunProgram, with the launcher's early SoundFont load to take from.
using ProgramEntry = int (*)(int argc, char** argv, tb::midi::EarlyFontTaker takeEarlyFont);
