#pragma once
// What the Left and Right arrows move by: the table of seek units (seconds or playlist tracks),
// the chapter unit after them, stepping through the units the user switched on, saying the
// current one, and applying it. The units offered come from the [Movement] settings; the current
// one is CurrentSeek. UI thread.
#include <array>

struct SeekUnit {
  double amount;    // seconds, or tracks when isTracks
  const char* label;  // the English announcement, translated when spoken
  int checkboxId;   // its check box on the Options dialog
  bool isTracks;
};

inline constexpr int kSeekUnitRows = 12;
// The unit after the rows: one chapter. It has no row.
inline constexpr int kChapterSeekUnit = 12;

inline constexpr std::array<SeekUnit, kSeekUnitRows> kSeekUnits = {{
    {1, "1 second", 510, false},
    {5, "5 seconds", 511, false},
    {10, "10 seconds", 512, false},
    {30, "30 seconds", 513, false},
    {60, "1 minute", 514, false},
    {300, "5 minutes", 515, false},
    {600, "10 minutes", 516, false},
    {1800, "30 minutes", 545, false},
    {3600, "1 hour", 546, false},
    {1, "1 track", 517, true},
    {5, "5 tracks", 518, true},
    {10, "10 tracks", 519, true},
}};

// A row is offered when its setting is on (a track unit also needs two playlist items); the
// chapter unit when ChapterSeek is on and the current item has chapters.
bool IsSeekUnitAvailable(int unit);

// The seconds of the current unit when it is a row, else 5.
double GetSeekSeconds();

// Steps CurrentSeek to the next (+1) or previous (-1) offered unit, without wrapping, and says
// the unit it ends on. With nothing offered the unit becomes "5 seconds".
void CycleSeekUnit(int direction);

// Says the current unit.
void SpeakSeekUnit();

// The units switched on (SeekUnitEnabled); a current unit switched off moves to the first one
// still on, and stays when none is.
void SetSeekUnitsEnabled(const std::array<bool, kSeekUnitRows>& on);

// Jumps to the first chapter more than half a second ahead and says it. False when there is none,
// no chapters, or no audio item playing (a video).
bool NextChapter();
// Jumps to the start of the current chapter when more than 3 s into it, else to the chapter
// before (the item's start, saying "Beginning", from the first chapter), and says where it went;
// before the first chapter it goes to the start silently. False without chapters or audio item.
bool PreviousChapter();

// Moves by the current unit: backward for a negative `direction`, else forward. A track unit on
// a playlist of fewer than two items seeks by the first time unit switched on instead.
void SeekByCurrentUnit(int direction);
