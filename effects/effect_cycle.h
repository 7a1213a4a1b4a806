#pragma once
// The cycle of adjustable parameters: the stream parameters switched into it (StreamParamInCycle)
// and the parameters of every enabled effect group, walked with two keys, changed step by step,
// reset or set to their minimum or maximum, each new value spoken. UI thread only.
#include <string>
#include <vector>

// The id the adjust commands act on; 0 (Volume) at start, never saved.
extern int g_currentEffectParam;

// The ids of the cycle, in id order: stream parameters whose StreamParamInCycle flag is on, the
// reverb parameters of the chosen ReverbAlgorithm (4-6 Freeverb, 7-9 decay-time reverb, 10-13
// I3DL2), and the parameters of groups 1-7 that are enabled.
std::vector<int> BuildEffectParamList();

// Moves to the previous (-1) or next (+1) parameter, stopping at either end, and announces it;
// with an empty cycle speaks "No parameters available".
void SelectEffectParam(int delta);

// One step up (+1) or down (-1): the row's step (VolumeStep for the volume; a semitone for the
// rate with RateStepMode 1); 3D Rotation wraps round, the two 3D switches flip, everything else
// stops at its ends. Then announces the value.
void AdjustCurrentEffectParam(int direction);
void ResetCurrentEffectParam();
void MinimizeCurrentEffectParam();
void MaximizeCurrentEffectParam();

// Speaks the current parameter and its value (nothing with SpeechEffect off).
void AnnounceCurrentEffectParam();

// The spoken text of parameter `id` at `value`, e.g. "Volume 85%", "Pitch +3 semitones",
// "Rate 1.06x", "3D Mode: Binaural". Numbers are written without regard to the locale. The
// fractional parameters Decay HF Ratio, I3DL2 Decay and Comp Attack get the decimals (up to three)
// that their value needs, so neighbouring steps never sound alike. Empty for an unknown id.
std::string EffectParamText(int id, float value);
