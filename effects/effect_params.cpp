// The effect parameter table and the values it describes.
#include "effects/effect_params.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "app/settings.h"
#include "effects/effect_chain.h"
#include "effects/played_stream.h"
#include "playback/tempo/tempo_processor.h"

namespace {

using G = EffectGroup;

// Fields are id, name, unit, minimum, maximum, step, default and group; each row must sit at the
// index of its id, since FindEffectParam indexes the table directly.
constexpr EffectParam kEffectParamTable[kEffectParamCount] = {
    {0, "Volume", "%", 0, 4, 0.02f, 1, G::Stream},
    {1, "Pitch", " semitones", -12, 12, 1, 0, G::Stream},
    {2, "Tempo", "%", -75, 200, 5, 0, G::Stream},
    {3, "Rate", "x", 0.25f, 4, 0.01f, 1, G::Stream},
    {4, "Reverb Mix", "%", 0, 100, 5, 30, G::Reverb},
    {5, "Reverb Room", "%", 0, 100, 5, 50, G::Reverb},
    {6, "Reverb Damp", "%", 0, 100, 5, 50, G::Reverb},
    {7, "Decay Reverb Time", "ms", 1, 3000, 100, 1000, G::Reverb},
    {8, "Decay HF Ratio", "", 0.001f, 0.999f, 0.1f, 0.5f, G::Reverb},
    {9, "Decay Reverb Mix", "dB", -96, 0, 3, -10, G::Reverb},
    {10, "I3DL2 Room", "mB", -10000, 0, 500, -1000, G::Reverb},
    {11, "I3DL2 Decay", "s", 0.1f, 20, 0.5f, 1.49f, G::Reverb},
    {12, "I3DL2 Diffusion", "%", 0, 100, 5, 100, G::Reverb},
    {13, "I3DL2 Density", "%", 0, 100, 5, 100, G::Reverb},
    {14, "Echo Delay", "ms", 10, 2000, 50, 300, G::Echo},
    {15, "Echo Feedback", "%", 0, 90, 5, 40, G::Echo},
    {16, "Echo Mix", "%", 0, 100, 5, 30, G::Echo},
    {17, "EQ Preamp", "dB", -15, 0, 1, 0, G::EQ},
    {18, "EQ Bass", "dB", -15, 15, 1, 0, G::EQ},
    {19, "EQ Mid", "dB", -15, 15, 1, 0, G::EQ},
    {20, "EQ Treble", "dB", -15, 15, 1, 0, G::EQ},
    {21, "Comp Threshold", "dB", -60, 0, 3, -20, G::Compressor},
    {22, "Comp Ratio", ":1", 1, 20, 1, 4, G::Compressor},
    {23, "Comp Attack", "ms", 0.01f, 500, 10, 20, G::Compressor},
    {24, "Comp Release", "ms", 10, 2000, 50, 200, G::Compressor},
    {25, "Comp Gain", "dB", -20, 20, 1, 0, G::Compressor},
    {26, "Stereo Width", "%", 0, 200, 10, 100, G::StereoWidth},
    {27, "Center Cancel", "%", -100, 100, 10, 0, G::CenterCancel},
    {28, "Conv Mix", "%", 0, 100, 5, 50, G::Convolution},
    {29, "Conv Gain", "dB", -20, 20, 1, 0, G::Convolution},
    {30, "3D Blend", "%", 0, 100, 5, 100, G::SpatialAudio},
    {31, "3D Width", " deg", 15, 90, 5, 45, G::SpatialAudio},
    {32, "3D Rotation", " deg", -180, 180, 5, 0, G::SpatialAudio},
    {33, "3D Mode", "", 0, 1, 1, 0, G::SpatialAudio},
    {34, "3D Rear Speaker", "", 0, 1, 1, 1, G::SpatialAudio},
    {35, "3D Listener X", "", -50, 50, 1, 0, G::SpatialAudio},
    {36, "3D Listener Y", "", -50, 50, 1, 0, G::SpatialAudio},
    {37, "3D Listener Z", "", -50, 50, 1, 0, G::SpatialAudio},
};

// Settings keys in id order, one per row and spelled like the EffectParamId enumerators.
constexpr const char* kEffectParamKeys[kEffectParamCount] = {
    "Volume", "Pitch", "Tempo", "Rate",
    "ReverbMix", "ReverbRoom", "ReverbDamp",
    "DX8ReverbTime", "DX8ReverbHFRatio", "DX8ReverbMix",
    "I3DL2Room", "I3DL2DecayTime", "I3DL2Diffusion", "I3DL2Density",
    "EchoDelay", "EchoFeedback", "EchoMix",
    "EQPreamp", "EQBass", "EQMid", "EQTreble",
    "CompThreshold", "CompRatio", "CompAttack", "CompRelease", "CompGain",
    "StereoWidth", "CenterCancel", "ConvolutionMix", "ConvolutionGain",
    "SpatialBlend", "SpatialWidth", "SpatialRotation", "SpatialMode", "SpatialRearCenter",
    "SpatialX", "SpatialY", "SpatialZ",
};

// Checked at compile time, so a row inserted or moved out of id order stops the build.
constexpr bool RowsAreInIdOrder() {
  for (int i = 0; i < kEffectParamCount; ++i) {
    if (kEffectParamTable[i].id != i) return false;
  }
  return true;
}
static_assert(RowsAreInIdOrder());

// std::atomic can be neither copied nor moved, so the array is built in place from a brace list of
// each row's default; returning it relies on C++17 guaranteed copy elision.
template <size_t... I>
std::array<std::atomic<float>, sizeof...(I)> TableDefaults(std::index_sequence<I...>) {
  return {{kEffectParamTable[I].defaultValue...}};
}

bool InRange(int id) { return id >= 0 && id < kEffectParamCount; }

}  // namespace

// Slots 0-3 get defaults too, but GetEffectParamValue reads the playback settings for those ids
// instead.
std::array<std::atomic<float>, kEffectParamCount> g_effectParamValues =
    TableDefaults(std::make_index_sequence<kEffectParamCount>{});

const EffectParam* FindEffectParam(int id) {
  return InRange(id) ? &kEffectParamTable[id] : nullptr;
}

const char* EffectParamKey(int id) { return InRange(id) ? kEffectParamKeys[id] : nullptr; }

float GetEffectParamValue(int id) {
  switch (id) {
    case 0: return PlaybackVolume.load(std::memory_order_relaxed);
    case 1: return PlaybackPitch;
    case 2: return PlaybackTempo;
    case 3: return PlaybackRate;
    default:
      return InRange(id) ? g_effectParamValues[id].load(std::memory_order_relaxed) : 0.0f;
  }
}

float EffectParamMaximum(int id) {
  const EffectParam* row = FindEffectParam(id);
  if (!row) return 0.0f;
  // Without AllowAmplify the volume tops out at 1 (100 %) instead of the table's 4.
  return id == static_cast<int>(EffectParamId::Volume) && !AllowAmplify ? 1.0f : row->maxValue;
}

std::optional<float> StoredEffectValue(std::string_view text) {
  // Leading blanks and tabs are skipped; from_chars does not accept a '+', so one is stepped over:
  // " +3.5dB" gives 3.5, while "++3" or "dB" give nothing.
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  if (text[start] == '+') ++start;
  double value = 0;
  const auto result = std::from_chars(text.data() + start, text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone: the sign tells which end it lies beyond.
    const bool negative = text.substr(start, 1) == "-";
    return negative ? std::numeric_limits<float>::lowest() : std::numeric_limits<float>::max();
  }
  // from_chars also parses "inf" and "nan", which the finiteness test turns away.
  if (result.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  // A double within its own range but beyond float's, such as 1e300, becomes the largest float
  // instead of overflowing in the cast.
  return static_cast<float>(std::clamp<double>(value, std::numeric_limits<float>::lowest(),
                                               std::numeric_limits<float>::max()));
}

namespace {

// The new value of a stream parameter reaches the playing stream.
void ApplyStreamParam(int id, float value) {
  // A snapshot of the playing stream; a handle of 0 means no stream.
  const PlayedStream played = CurrentPlayedStream();
  switch (id) {
    case 0:
      PlaybackVolume.store(value, std::memory_order_relaxed);
      // With LegacyVolume and a stream, the attribute gets the square of the value (0.5 becomes
      // 0.25), or 0 while muted; otherwise only the stored value changes here.
      if (LegacyVolume && played.handle != 0) {
        tb::audio::SetAttribute(played.handle, tb::audio::Attribute::Volume,
                                g_muted ? 0.0f : value * value);
      }
      return;
    case 1: PlaybackPitch = value; break;
    case 2: PlaybackTempo = value; break;
    case 3: PlaybackRate = value; break;
    default: return;
  }
  // Without a stream the new pitch, tempo or rate is only stored.
  if (played.handle == 0) return;
  if (id == 3) {
    // Rate scales the stream's frequency: 1.5 on a 44100 Hz stream sets 66150 Hz; live streams
    // keep their frequency.
    if (!played.live) {
      tb::audio::SetAttribute(played.handle, tb::audio::Attribute::Frequency,
                              value * played.frequency);
    }
    return;
  }
  TempoProcessor* processor = GetTempoProcessor();
  // Pitch and tempo reach only a tempo processor that exists and reports ready; tempo skips live
  // streams, pitch does not.
  if (processor == nullptr || !processor->IsReady()) return;
  if (id == 1) processor->SetPitch(PlaybackPitch);
  if (id == 2 && !played.live) processor->SetTempo(PlaybackTempo);
}

}  // namespace

void SetEffectParam(int id, float value) {
  const EffectParam* row = FindEffectParam(id);
  // NaN and infinities are rejected here, before the comparisons below, where NaN would slip
  // through.
  if (!row || !std::isfinite(value)) return;
  // Below the minimum takes the minimum, otherwise the maximum caps it: a volume of 1.3 without
  // AllowAmplify is stored as 1.0.
  value = value < row->minValue ? row->minValue : std::fmin(value, EffectParamMaximum(id));
  // Stored for ids 0-3 as well, so their slots mirror the playback settings.
  g_effectParamValues[id].store(value, std::memory_order_relaxed);
  // Ids 0-3 go to the stream; all higher ids go to UpdateLiveEffect, which handles 4-25 and leaves
  // the rest to the sample callbacks.
  if (id < kFirstDspParam) {
    ApplyStreamParam(id, value);
  } else {
    UpdateLiveEffect(id);
  }
}

void ResetEffectParams() {
  // Only the stored values change: no playback setting is written and no running effect is
  // updated.
  for (int i = 0; i < kEffectParamCount; ++i) {
    g_effectParamValues[i].store(kEffectParamTable[i].defaultValue, std::memory_order_relaxed);
  }
}
