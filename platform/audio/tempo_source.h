#pragma once
// The tempo stream: a source that plays another source through SoundTouch, so its tempo, pitch
// and rate can change while it plays.
//
// Offers CreateTempoSource. The tempo source owns the source it wraps (shared so the engine may
// go on answering tag queries on the source's own handle) and answers in the source's timeline:
// LengthFrames is the source's length, PositionFrames the source frame being heard, Seek takes a
// source frame and drops whatever SoundTouch still holds. Tag() is forwarded to the source.
//
// Attributes (SetAttribute / GetAttribute):
//   Tempo               tempo change in percent, -95..5000 (0 = unchanged)
//   TempoPitch          pitch change in semitones, -60..60
//   TempoFreq           the source's rate as played, in Hz, 5 %..5000 % of its own rate
//                       (changes speed and pitch together, like a resampling)
//   TempoUseAaFilter    0 or 1: anti-alias filter of the rate transposer
//   TempoAaFilterLength taps, 8..128; SoundTouch takes multiples of 8 only, so the value is
//                       rounded to the nearest one
//   TempoUseQuickAlgo   0 or 1: the quick seek of the overlap search
//   TempoSequenceMs     0..200 (0 = automatic)
//   TempoSeekWindowMs   0..100 (0 = automatic)
//   TempoOverlapMs      0..50
//   TempoPreventClick   0 or 1: with every change neutral (tempo 0, pitch 0, rate as the source)
//                       the source is passed through untouched, without SoundTouch's latency;
//                       moving into or out of that pass-through skips the few milliseconds
//                       SoundTouch holds, which can click. With 1 the source always goes through
//                       SoundTouch, so a change to or from neutral never clicks.
// A value outside its range is refused (false) and changes nothing. Any other attribute is
// asked of the wrapped source (Get only).
#include <memory>

#include "platform/audio/source.h"

namespace tb::audio {

// The highest source rate the tempo stream takes (SoundTouch's limit). File sources deliver no
// more than this.
constexpr int kMaxTempoRate = 192000;

// Null when `source` is null or reports no usable rate (1..kMaxTempoRate) or channel count.
SourcePtr CreateTempoSource(std::shared_ptr<Source> source);

}  // namespace tb::audio
