#pragma once
// The 38 adjustable effect parameters: their constant table (name, unit, range, step, default,
// group), their current values, and the one place where a new value is clamped and stored.
// Ids 0-3 are the stream parameters, whose values are the playback settings PlaybackVolume,
// PlaybackPitch, PlaybackTempo and PlaybackRate; ids 4-37 live in g_effectParamValues.
// Written on the UI thread; the sample callbacks read the values on the mixing thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

enum class EffectGroup : int32_t {
  Stream = -1,
  Reverb = 0,
  Echo = 1,
  EQ = 2,
  Compressor = 3,
  StereoWidth = 4,
  CenterCancel = 5,
  Convolution = 6,
  SpatialAudio = 7,
};

// Each enumerator bears the settings key of its parameter.
enum class EffectParamId : int32_t {
  Volume, Pitch, Tempo, Rate,
  ReverbMix, ReverbRoom, ReverbDamp,
  DX8ReverbTime, DX8ReverbHFRatio, DX8ReverbMix,
  I3DL2Room, I3DL2DecayTime, I3DL2Diffusion, I3DL2Density,
  EchoDelay, EchoFeedback, EchoMix,
  EQPreamp, EQBass, EQMid, EQTreble,
  CompThreshold, CompRatio, CompAttack, CompRelease, CompGain,
  StereoWidth, CenterCancel, ConvolutionMix, ConvolutionGain,
  SpatialBlend, SpatialWidth, SpatialRotation, SpatialMode, SpatialRearCenter,
  SpatialX, SpatialY, SpatialZ,
};

inline constexpr int kEffectParamCount = 38;
inline constexpr int kFirstDspParam = 4;  // ids 4-37 are saved in [DSPParams]

struct EffectParam {
  int32_t id;
  const char* name;  // spoken, never translated
  const char* unit;  // written right after the number, with its own leading blank if any
  float minValue;
  float maxValue;
  float step;
  float defaultValue;
  EffectGroup group;
};

// Current values by id; slots 0-3 mirror the stream parameters. Relaxed loads and stores.
extern std::array<std::atomic<float>, kEffectParamCount> g_effectParamValues;

// The table row of `id`, or null.
const EffectParam* FindEffectParam(int id);

// The settings key of `id` ("ReverbMix" ... "SpatialZ"), or null.
const char* EffectParamKey(int id);

// Ids 0-3 from the playback settings, 4-37 from g_effectParamValues, anything else 0.
float GetEffectParamValue(int id);

// The largest value of `id`: the row's maximum, but 1 for the volume without AllowAmplify.
float EffectParamMaximum(int id);

// The value that a settings file or a preset holds for an effect parameter: the decimal number
// at the start of `text` (blanks and a sign before it), whatever the locale. Nothing when the
// text does not start with a number or the number is not finite; a number beyond the float range
// is the largest float of its sign. Out of a parameter's range, SetEffectParam clamps it.
std::optional<float> StoredEffectValue(std::string_view text);

// Clamps `value` to the range of `id` and stores it, then carries it into what plays: ids 0-3
// set their playback setting and reach the stream (the volume attribute with LegacyVolume, the
// tempo processor's pitch and tempo, the stream's rate; tempo and rate not on a live stream),
// ids 4-25 update their running effect. An id without a row, and a value that is not finite,
// change nothing. No text is spoken.
void SetEffectParam(int id, float value);

// Every slot of g_effectParamValues back to its table default.
void ResetEffectParams();
