#pragma once
// The on/off switches of the eight effect groups (reverb, echo, equaliser, compressor, stereo
// width, centre cancel, convolution, 3D audio). UI thread only.
#include <array>

inline constexpr int kEffectGroupCount = 8;

// Indexed by EffectGroup 0-7; all off at start. Whether reverb runs is decided by
// ReverbAlgorithm, though slot 0 is stored and saved like the others.
extern std::array<bool, kEffectGroupCount> g_dspGroupEnabled;

// Stores the group's switch; a group outside 0-7 is ignored.
void SetDspEffectEnabled(int group, bool on);

// Group 0: ReverbAlgorithm above 0; groups 1-7: their switch; any other group false.
bool IsDspEffectEnabled(int group);
