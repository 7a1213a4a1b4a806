// The cycle of adjustable effect parameters and its commands.
#include "effects/effect_cycle.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/settings.h"
#include "app/speech_queue.h"
#include "app/translation.h"
#include "effects/effect_chain.h"
#include "effects/effect_params.h"
#include "effects/played_stream.h"

// Starts at 0 (Volume); CurrentParam and SelectEffectParam send it to the cycle's first id
// whenever it has dropped out of the cycle.
int g_currentEffectParam = 0;

namespace {

// One equal-tempered semitone as a rate factor: a rate of 1.00 becomes about 1.0595 one step up
// and about 0.9439 one step down.
constexpr double kSemitone = 1.0594631;

// Stream rows follow StreamParamInCycle by id; reverb rows follow the id range of the chosen
// algorithm, so slot 0 of g_dspGroupEnabled never matters; rows of groups 1-7 follow their switch.
bool InCycle(const EffectParam& row) {
  const int group = static_cast<int>(row.group);
  if (row.group == EffectGroup::Stream) return StreamParamInCycle[row.id];
  if (row.group == EffectGroup::Reverb) {
    switch (ReverbAlgorithm) {
      case 1: return row.id >= 4 && row.id <= 6;
      case 2: return row.id >= 7 && row.id <= 9;
      case 3: return row.id >= 10 && row.id <= 13;
      default: return false;
    }
  }
  return group >= 1 && group < kEffectGroupCount && g_dspGroupEnabled[group];
}

// The parameter the adjust commands act on: the current one while it is in the cycle, else the
// cycle's first; null when the cycle is empty.
const EffectParam* CurrentParam() {
  // Rebuilt on each command, so a group switched off since the last command has already left the
  // cycle.
  const std::vector<int> list = BuildEffectParamList();
  if (list.empty()) return nullptr;
  if (std::find(list.begin(), list.end(), g_currentEffectParam) == list.end()) {
    g_currentEffectParam = list.front();
  }
  return FindEffectParam(g_currentEffectParam);
}

// Tempo and rate cannot change on a live stream: says so and answers true.
bool RefusedOnLiveStream(const EffectParam& row) {
  // Only ids 2 (tempo) and 3 (rate) are refused; volume and pitch still change on a live stream.
  if (!CurrentPlayedStream().live || (row.id != 2 && row.id != 3)) return false;
  Speak(TrUtf8("Not available for live streams"), true);
  return true;
}

// Fixed-point text of `value` with `decimals` decimals, whatever the locale.
std::string Fixed(double value, int decimals) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, result.ptr);
}

std::string Signed(double value) {
  // 3 gives "+3", 0 gives "+0", -2 stays "-2".
  std::string text = Fixed(value, 0);
  return text[0] == '-' ? text : "+" + text;
}

// The fewest decimals, up to three, that write `value` as it stands (to a thousandth).
std::string Exact(double value) {
  // Tries 0, 1 and 2 decimals and keeps 3 if none fits: 1.49 fails at 0 (1) and 1 (1.5), fits at
  // 2, giving "1.49"; 0.001 gets "0.001".
  int decimals = 0;
  for (double scale = 1; decimals < 3; ++decimals, scale *= 10) {
    if (std::fabs(std::round(value * scale) / scale - value) < 0.0005) break;
  }
  return Fixed(value, decimals);
}

// Decay HF Ratio, I3DL2 Decay and Comp Attack, whose values need decimals.
bool IsFractional(int id) { return id == 8 || id == 11 || id == 23; }

// SetEffectParam clamps and applies; the announcement reads the current id, which CurrentParam has
// already set to this one.
void StoreAndAnnounce(int id, float value) {
  SetEffectParam(id, value);
  AnnounceCurrentEffectParam();
}

}  // namespace

std::vector<int> BuildEffectParamList() {
  std::vector<int> list;
  // Ids are walked in ascending order, so the list is sorted and walking it follows the table.
  for (int id = 0; id < kEffectParamCount; ++id) {
    if (InCycle(*FindEffectParam(id))) list.push_back(id);
  }
  return list;
}

void SelectEffectParam(int delta) {
  const std::vector<int> list = BuildEffectParamList();
  if (list.empty()) {
    Speak(TrUtf8("No parameters available"), true);
    return;
  }
  const auto at = std::find(list.begin(), list.end(), g_currentEffectParam);
  size_t index = 0;
  // A current id in the list moves by delta, clamped to the ends: with list {0, 14, 15, 16},
  // current 16 and +1, index 4 clamps to 3 and stays on 16. A current id not in the list starts
  // over at index 0.
  if (at != list.end()) {
    const auto moved = static_cast<long>(at - list.begin()) + delta;
    index = static_cast<size_t>(std::clamp<long>(moved, 0, static_cast<long>(list.size()) - 1));
  }
  g_currentEffectParam = list[index];
  AnnounceCurrentEffectParam();
}

void AdjustCurrentEffectParam(int direction) {
  const EffectParam* row = CurrentParam();
  if (!row || RefusedOnLiveStream(*row)) return;
  const float minimum = row->minValue;
  const float maximum = EffectParamMaximum(row->id);
  // The volume takes its step from the VolumeStep setting, every other row from its table step.
  const float step = row->id == 0 ? VolumeStep : row->step;
  const float v = GetEffectParamValue(row->id);
  float next;
  // Rate in semitone mode multiplies rather than adds: 1.00 rises to 1.0595, spoken "Rate 1.06x",
  // always within 0.25-4.
  if (row->id == 3 && RateStepMode == 1) {
    next = static_cast<float>(direction > 0 ? v * kSemitone : v / kSemitone);
    next = std::clamp(next, minimum, maximum);
  } else {
    next = v + static_cast<float>(direction) * step;
    // Rotation wraps by the full 360-degree span: 180 + 5 = 185 becomes -175, and -180 - 5 becomes
    // 175; both ends stay reachable.
    if (row->id == static_cast<int>(EffectParamId::SpatialRotation)) {
      while (next > maximum) next -= maximum - minimum;
      while (next < minimum) next += maximum - minimum;
    } else if (row->id == static_cast<int>(EffectParamId::SpatialMode) ||
               row->id == static_cast<int>(EffectParamId::SpatialRearCenter)) {
      // The span plus one step makes the two-valued switches flip: for 0-1 with step 1 the period
      // is 2, so 1 + 1 becomes 0 and 0 - 1 becomes 1.
      const float period = maximum - minimum + step;
      while (next > maximum) next -= period;
      while (next < minimum) next += period;
    } else {
      // For the volume the upper end is 1 or 4, depending on AllowAmplify.
      next = std::clamp(next, minimum, maximum);
    }
  }
  StoreAndAnnounce(row->id, next);
}

void ResetCurrentEffectParam() {
  const EffectParam* row = CurrentParam();
  // Reset, minimum and maximum still pass through SetEffectParam, which clamps again.
  if (row && !RefusedOnLiveStream(*row)) StoreAndAnnounce(row->id, row->defaultValue);
}

void MinimizeCurrentEffectParam() {
  const EffectParam* row = CurrentParam();
  if (row && !RefusedOnLiveStream(*row)) StoreAndAnnounce(row->id, row->minValue);
}

void MaximizeCurrentEffectParam() {
  const EffectParam* row = CurrentParam();
  if (row && !RefusedOnLiveStream(*row)) StoreAndAnnounce(row->id, EffectParamMaximum(row->id));
}

std::string EffectParamText(int id, float value) {
  const EffectParam* row = FindEffectParam(id);
  if (!row) return {};
  const std::string name = row->name;
  const std::string unit = row->unit;
  switch (id) {
    // Volume is stored as a fraction and spoken as a rounded percent: 0.855 gives "Volume 86%".
    case 0: return name + " " + std::to_string(static_cast<int>(value * 100 + 0.5f)) + unit;
    case 1:
    case 18:
    case 19:
    case 20: return name + " " + Signed(value) + unit;
    case 3: return name + " " + Fixed(value, 2) + unit;
    // The two 3D switches are spoken as words, split at 0.5, not as numbers.
    case 33: return std::string("3D Mode: ") + (value >= 0.5f ? "5.1 Surround" : "Binaural");
    case 34: return std::string("3D Rear Speaker: ") + (value >= 0.5f ? "On" : "Off");
    // Every other row gets whole numbers, e.g. "Reverb Mix 30%"; Tempo lands here too, with no
    // plus sign.
    default: return name + " " + (IsFractional(id) ? Exact(value) : Fixed(value, 0)) + unit;
  }
}

void AnnounceCurrentEffectParam() {
  // Silent with SpeechEffect off or when the current id has no table row.
  if (!SpeechEffect || !FindEffectParam(g_currentEffectParam)) return;
  Speak(EffectParamText(g_currentEffectParam, GetEffectParamValue(g_currentEffectParam)), true);
}
