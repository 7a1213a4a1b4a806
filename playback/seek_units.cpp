// The seek units: which ones are offered, the comma and period keys that step through them, and
// the arrow keys that apply the current one.
#include "playback/seek_units.h"

#include "app/settings.h"
#include "app/speech_queue.h"
#include "app/translation.h"
#include "playback/playlist.h"
#include "playback/transport.h"

namespace {

constexpr const char* kChapterLabel = "1 chapter";
constexpr int kFallbackUnit = 1;  // 5 seconds

bool IsRow(int unit) { return unit >= 0 && unit < kSeekUnitRows; }

const char* LabelOf(int unit) {
  if (unit == kChapterSeekUnit) return kChapterLabel;
  return IsRow(unit) ? kSeekUnits[unit].label : nullptr;
}

void Announce(int unit) {
  if (const char* label = LabelOf(unit)) Speak(TrUtf8(label), true);
}

bool HasChapters() { return false; }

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
  return !kSeekUnits[unit].isTracks || g_playlist.size() >= 2;
}

double GetSeekSeconds() { return IsRow(CurrentSeek) ? kSeekUnits[CurrentSeek].amount : 5.0; }

void CycleSeekUnit(int direction) {
  const int step = direction < 0 ? -1 : 1;
  int available = 0;
  int first = -1;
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
  if (CurrentSeek == kChapterSeekUnit) return;
  if (IsRow(CurrentSeek) && kSeekUnits[CurrentSeek].isTracks) {
    if (g_playlist.size() >= 2) {
      MoveTracks(static_cast<int>(sign * kSeekUnits[CurrentSeek].amount));
    } else if (const int unit = FirstTimeUnit(); unit >= 0) {
      SeekRelative(sign * kSeekUnits[unit].amount);
    }
    return;
  }
  SeekRelative(sign * GetSeekSeconds());
}
