// The seek units: which ones are offered, the comma and period keys that step through them, and
// the arrow keys that apply the current one.
#include "playback/seek_units.h"

#include "app/settings.h"
#include "app/speech_queue.h"
#include "app/translation.h"
#include "playback/chapters.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/transport.h"

namespace {

constexpr const char* kChapterLabel = "1 chapter";
constexpr int kFallbackUnit = 1;  // 5 seconds

// Only the twelve table rows count; kChapterSeekUnit (12) has no row, so it fails here and is
// handled apart wherever this is used.
bool IsRow(int unit) { return unit >= 0 && unit < kSeekUnitRows; }

// Yields null for a unit that is neither a row nor the chapter unit, so Announce then says
// nothing.
const char* LabelOf(int unit) {
  if (unit == kChapterSeekUnit) return kChapterLabel;
  return IsRow(unit) ? kSeekUnits[unit].label : nullptr;
}

void Announce(int unit) {
  if (const char* label = LabelOf(unit)) Speak(TrUtf8(label), true);
}

bool HasChapters() { return !g_chapters.empty(); }

// The first row switched on that counts seconds, or -1.
int FirstTimeUnit() {
  for (int unit = 0; unit < kSeekUnitRows; ++unit) {
    if (SeekUnitEnabled[unit] && !kSeekUnits[unit].isTracks) return unit;
  }
  return -1;
}

}  // namespace

bool IsSeekUnitAvailable(int unit) {
  if (unit == kChapterSeekUnit) return ChapterSeek && HasChapters();
  if (!IsRow(unit) || !SeekUnitEnabled[unit]) return false;
  return !kSeekUnits[unit].isTracks || PlaylistItems().size() >= 2;
}

// The chapter unit is not a row, so while it is current this returns 5.
double GetSeekSeconds() { return IsRow(CurrentSeek) ? kSeekUnits[CurrentSeek].amount : 5.0; }

void CycleSeekUnit(int direction) {
  const int step = direction < 0 ? -1 : 1;
  int available = 0;
  int first = -1;
  // The bound includes kChapterSeekUnit, so the chapter unit is counted and stepped to after the
  // last row.
  for (int unit = 0; unit <= kChapterSeekUnit; ++unit) {
    if (!IsSeekUnitAvailable(unit)) continue;
    ++available;
    if (first < 0) first = unit;
  }
  if (available == 0) {
    CurrentSeek = kFallbackUnit;
    Announce(CurrentSeek);
    return;
  }
  // A current unit that is no longer offered first moves to the first offered one, and the step is
  // taken from there.
  if (!IsSeekUnitAvailable(CurrentSeek)) CurrentSeek = first;
  if (available > 1) {
    int unit = CurrentSeek + step;
    while (unit >= 0 && unit <= kChapterSeekUnit && !IsSeekUnitAvailable(unit)) unit += step;
    if (unit >= 0 && unit <= kChapterSeekUnit) CurrentSeek = unit;
  }
  Announce(CurrentSeek);
}

void SpeakSeekUnit() { Announce(CurrentSeek); }

void SeekByCurrentUnit(int direction) {
  const double sign = direction < 0 ? -1.0 : 1.0;
  if (CurrentSeek == kChapterSeekUnit) {
    if (direction < 0) {
      PreviousChapter();
    } else {
      NextChapter();
    }
    return;
  }
  if (IsRow(CurrentSeek) && kSeekUnits[CurrentSeek].isTracks) {
    if (PlaylistItems().size() >= 2) {
      MoveTracks(static_cast<int>(sign * kSeekUnits[CurrentSeek].amount));
    } else if (const int unit = FirstTimeUnit(); unit >= 0) {
      SeekRelative(sign * kSeekUnits[unit].amount);
    }
    return;
  }
  SeekRelative(sign * GetSeekSeconds());
}

bool NextChapter() {
  if (g_chapters.empty() || PlayStream() == 0) return false;
  const double position = GetPlaybackPosition();
  for (size_t i = 0; i < g_chapters.size(); ++i) {
    // The half-second margin keeps a position sitting on a chapter's start from choosing that same
    // chapter again.
    if (g_chapters[i].start > position + 0.5) {
      SeekTo(g_chapters[i].start);
      SpeakChapter(i);
      return true;
    }
  }
  return false;
}

bool PreviousChapter() {
  if (g_chapters.empty() || PlayStream() == 0) return false;
  const double position = GetPlaybackPosition();
  size_t passed = 0;  // chapters whose start lies at or before the position
  while (passed < g_chapters.size() && position >= g_chapters[passed].start) ++passed;
  if (passed == 0) {
    SeekTo(0);
    return true;
  }
  const size_t current = passed - 1;
  // For example, a chapter starting at 60 s: at 65 s the jump is back to 60, at 61 s it is to the
  // chapter before.
  if (position - g_chapters[current].start > 3.0) {
    SeekTo(g_chapters[current].start);
    SpeakChapter(current);
  } else if (current > 0) {
    SeekTo(g_chapters[current - 1].start);
    SpeakChapter(current - 1);
  } else {
    SeekTo(0);
    Speak(TrUtf8("Beginning"), true);
  }
  return true;
}

void SetSeekUnitsEnabled(const std::array<bool, kSeekUnitRows>& on) {
  SeekUnitEnabled = on;
  CurrentSeek = ChoiceStillOn(CurrentSeek, SeekUnitEnabled);
}
