#pragma once
// The effect chain of the play stream: the engine's effects (reverb, echo, the four equaliser
// stages, compressor) and the sample callbacks of our own (stereo width, centre cancel,
// convolution, 3D audio, software volume) attached to the play stream, the switches of the eight
// effect groups, the reverb algorithm, the toggle commands and the live updates of running
// effects. UI thread only; the pieces themselves run on the mixing thread.
//
// The pieces always run in one order, whatever order they were switched on in: reverb, echo,
// equaliser preamp, bass, mid and treble, compressor, stereo width, centre cancel, convolution,
// 3D audio, and the volume last of all.
#include <array>

#include "platform/audio/engine.h"

inline constexpr int kEffectGroupCount = 8;

// The chain's handles, 0 for a piece that is absent. A piece is added only while its handle is 0,
// so building twice never duplicates one.
struct EffectChainHandles {
  tb::audio::Handle reverbFx = 0;
  tb::audio::Handle echoFx = 0;
  tb::audio::Handle eqPreampFx = 0;
  tb::audio::Handle eqBassFx = 0;
  tb::audio::Handle eqMidFx = 0;
  tb::audio::Handle eqTrebleFx = 0;
  tb::audio::Handle compressorFx = 0;
  tb::audio::Handle stereoWidthDsp = 0;
  tb::audio::Handle centerCancelDsp = 0;
  tb::audio::Handle convolutionDsp = 0;
  tb::audio::Handle spatialDsp = 0;
  tb::audio::Handle volumeDsp = 0;
};
extern EffectChainHandles g_effectChain;

// Indexed by EffectGroup 0-7; all off at start. Whether reverb runs is decided by
// ReverbAlgorithm, though slot 0 is stored and saved like the others.
extern std::array<bool, kEffectGroupCount> g_dspGroupEnabled;

// Adds every missing piece of the enabled groups (and the volume) to the play stream; nothing
// without a stream. A piece the engine refuses stays absent until the next call.
void ApplyEffectChain();

// Takes every piece off the play stream (when there is one) and zeroes every handle.
void RemoveEffectChain();

// Stores the group's switch (a group outside 0-7 is ignored); with a stream, a group turned on
// gets its pieces and a group turned off loses them.
void SetDspEffectEnabled(int group, bool on);

// Group 0: ReverbAlgorithm above 0; groups 1-7: their switch; any other group false.
bool IsDspEffectEnabled(int group);

// 0 off, 1 Freeverb, 2 decay-time reverb, 3 I3DL2 reverb; larger values are ignored. The running
// reverb is replaced by the new one.
void SetReverbAlgorithm(int algorithm);

// The stream parameters in the cycle (StreamParamInCycle: volume, pitch, tempo, rate); a current
// one (CurrentEffect) switched off moves to the first one still in, and stays when none is.
void SetStreamParamsInCycle(const std::array<bool, 4>& on);

// Switches LegacyVolume; with a stream, the volume and mute move at once between the stream's own
// volume attribute (on) and the software volume at the end of the chain (off).
void SetLegacyVolume(bool on);

// Commands: group 0 cycles the reverb algorithm, groups 1-7 switch their group; both speak the
// result. ToggleStreamEffect (0-3) takes volume, pitch, tempo or rate into the adjustable cycle
// or out of it and speaks the result.
void ToggleDspEffect(int group);
void ToggleStreamEffect(int index);

// At start-up, with 3D audio or the convolution on: makes ready on the effect worker what they
// need at the rate of `path`, the local file the session will play first (its rate is read there
// too), so that the first item is rendered from its first block: the HRTF set and the response's
// spectra of that rate are kept for every stream at it. Nothing for an empty path.
void PrepareEffectsForFirstItem(const std::wstring& path);

// Starts the play stream, its chain applied. While the effect worker still makes what the start
// prepares, the stream waits for it (and for what its own chain gave the worker), so its first
// block is rendered with every effect; later streams start at once. UI thread.
void PlayWithEffectsReady();

// Carries the stored value of parameter `id` (4-25) into the running engine effect it belongs
// to; the sample callbacks read their values themselves.
void UpdateLiveEffect(int id);

// The centre of an equaliser band of `frequency` Hz on a stream of `rate` Hz: kept below the
// stream's Nyquist frequency, where a peaking band still acts (a treble band of 12 kHz on a
// 22.05 kHz stream is moved down to 45 % of the rate instead of losing its effect).
float EqualiserCentre(float frequency, int rate);
