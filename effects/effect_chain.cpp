// The effect chain of the play stream.
#include "effects/effect_chain.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#include <wx/app.h>
#include <wx/msgdlg.h>

#include "app/settings.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "effects/center_cancel.h"
#include "effects/convolution.h"
#include "effects/effect_builds.h"
#include "effects/effect_params.h"
#include "effects/played_stream.h"
#include "effects/sample_callbacks.h"
#include "effects/spatial_audio.h"

using namespace tb::audio;

// Handles of the pieces now on the played stream, 0 for a piece that is not there; every add
// checks its handle first, so ApplyEffectChain can run again and again without doubling a piece.
EffectChainHandles g_effectChain;
// Indexed by group, in the order of kGroupNames and RemoveGroupPieces; a group switched on with no
// stream only sets its entry here, and the next stream's ApplyEffectChain adds it.
std::array<bool, kEffectGroupCount> g_dspGroupEnabled{};

namespace {

// Each piece's place in the chain: its engine priority, higher first. Pieces switched on later
// land in their place, not after the ones already running.
enum Piece : int {
  kReverb, kEcho, kEqPreamp, kEqBass, kEqMid, kEqTreble, kCompressor,
  kStereoWidth, kCenterCancel, kConvolution, kSpatial, kPieceCount,
};
// kReverb gets 11 and kSpatial 1, so reverb runs first and 3D audio last of these pieces.
int PriorityOf(Piece piece) { return kPieceCount - piece; }

// At 44100 Hz no band is centred above 19845 Hz.
constexpr float kEqTopFraction = 0.45f;  // of the stream's rate

float P(EffectParamId id) { return GetEffectParamValue(static_cast<int>(id)); }

FreeverbParams FreeverbRecord() {
  FreeverbParams r;
  // Mix 50 gives dry 0.5 and wet 1.5: the wet side is three times the mix fraction.
  r.dryMix = 1.0f - P(EffectParamId::ReverbMix) / 100.0f;
  r.wetMix = P(EffectParamId::ReverbMix) / 100.0f * 3.0f;
  r.roomSize = P(EffectParamId::ReverbRoom) / 100.0f;
  r.damp = P(EffectParamId::ReverbDamp) / 100.0f;
  r.width = 1.0f;
  r.mode = 0;
  return r;
}

ReverbParams DecayReverbRecord() {
  ReverbParams r;
  r.inGain = 0.0f;
  r.reverbMix = P(EffectParamId::DX8ReverbMix);
  r.reverbTime = P(EffectParamId::DX8ReverbTime);
  r.highFreqRtRatio = P(EffectParamId::DX8ReverbHFRatio);
  return r;
}

// Only the room, decay time, diffusion and density follow the settings; the other fields are
// fixed.
I3dl2ReverbParams I3dl2Record() {
  I3dl2ReverbParams r;
  r.room = static_cast<int32_t>(P(EffectParamId::I3DL2Room));
  r.roomHf = 0;
  r.roomRolloffFactor = 0.0f;
  r.decayTime = P(EffectParamId::I3DL2DecayTime);
  r.decayHfRatio = 0.83f;
  r.reflections = -2602;
  r.reflectionsDelay = 0.007f;
  r.reverb = 200;
  r.reverbDelay = 0.011f;
  r.diffusion = P(EffectParamId::I3DL2Diffusion);
  r.density = P(EffectParamId::I3DL2Density);
  r.hfReference = 5000.0f;
  return r;
}

EchoParams EchoRecord() {
  EchoParams r;
  // Mix 30 gives dry 0.7 and wet 0.3; the delay setting is in milliseconds, so 300 becomes 0.3.
  r.dryMix = 1.0f - P(EffectParamId::EchoMix) / 100.0f;
  r.wetMix = P(EffectParamId::EchoMix) / 100.0f;
  r.feedback = P(EffectParamId::EchoFeedback) / 100.0f;
  r.delay = P(EffectParamId::EchoDelay) / 1000.0f;
  r.stereo = 1;
  return r;
}

VolumeParams PreampRecord() {
  VolumeParams r;
  // The preamp setting is in dB: -6 dB gives about 0.501, 0 dB gives 1.
  r.volume = std::pow(10.0f, P(EffectParamId::EQPreamp) / 20.0f);
  return r;
}

PeakEqParams BandRecord(float frequency, int rate, EffectParamId gain) {
  PeakEqParams r;
  r.band = 0;
  r.bandwidth = 2.5f;
  r.q = 0.0f;
  r.center = EqualiserCentre(frequency, rate);
  r.gain = P(gain);
  return r;
}

CompressorParams CompressorRecord() {
  CompressorParams r;
  r.gain = P(EffectParamId::CompGain);
  r.threshold = P(EffectParamId::CompThreshold);
  r.ratio = P(EffectParamId::CompRatio);
  r.attack = P(EffectParamId::CompAttack);
  r.release = P(EffectParamId::CompRelease);
  return r;
}

// Adds an engine effect in its place with its record; 0 when the engine refuses it.
template <class Record>
Handle AddEffect(EffectType type, Piece piece, const Record& record) {
  const Handle stream = PlayedStreamHandle();
  const Handle fx = SetEffect(stream, type, PriorityOf(piece));
  // An effect whose parameters the engine refuses is taken off again rather than left running with
  // others, and 0 leaves its slot free for the next ApplyEffectChain to try.
  if (fx != 0 && !SetEffectParameters(fx, &record, sizeof record)) {
    RemoveEffect(stream, fx);
    return 0;
  }
  return fx;
}

template <class Record>
void Rewrite(Handle fx, const Record& record) {
  // A piece that is off or was refused has handle 0, so changing its setting does nothing.
  if (fx != 0) SetEffectParameters(fx, &record, sizeof record);
}

void RemovePiece(Handle& handle, bool isEffect) {
  if (handle == 0) return;
  // With the stream already gone there is nothing to remove from, but the handle is still cleared
  // so the next stream gets the piece afresh.
  if (const Handle stream = PlayedStreamHandle(); stream != 0) {
    if (isEffect) {
      RemoveEffect(stream, handle);
    } else {
      RemoveSampleCallback(stream, handle);
    }
  }
  handle = 0;
}

void AddReverb() {
  if (g_effectChain.reverbFx != 0) return;
  // Algorithm 0 is off; any other value adds nothing.
  switch (ReverbAlgorithm) {
    case 1: g_effectChain.reverbFx = AddEffect(EffectType::Freeverb, kReverb, FreeverbRecord()); break;
    case 2: g_effectChain.reverbFx = AddEffect(EffectType::Reverb, kReverb, DecayReverbRecord()); break;
    case 3: g_effectChain.reverbFx = AddEffect(EffectType::I3dl2Reverb, kReverb, I3dl2Record()); break;
    default: break;
  }
}

void AddEqualiser(int rate) {
  EffectChainHandles& c = g_effectChain;
  if (c.eqPreampFx == 0) c.eqPreampFx = AddEffect(EffectType::Volume, kEqPreamp, PreampRecord());
  if (c.eqBassFx == 0) {
    c.eqBassFx = AddEffect(EffectType::PeakEq, kEqBass, BandRecord(EQBassFreq, rate, EffectParamId::EQBass));
  }
  if (c.eqMidFx == 0) {
    c.eqMidFx = AddEffect(EffectType::PeakEq, kEqMid, BandRecord(EQMidFreq, rate, EffectParamId::EQMid));
  }
  if (c.eqTrebleFx == 0) {
    c.eqTrebleFx =
        AddEffect(EffectType::PeakEq, kEqTreble, BandRecord(EQTrebleFreq, rate, EffectParamId::EQTreble));
  }
}

void AddCallback(Handle& handle, DspProc proc, Piece piece, int channels) {
  // The stream's channel count goes to the callback as its user data, so a callback can tell
  // stereo from other layouts.
  if (handle == 0) handle = AddSampleCallback(PlayedStreamHandle(), proc, ChannelCountUser(channels), PriorityOf(piece));
}

void AddVolume() {
  // Legacy volume uses the stream's own volume attribute with the square of the setting (0.5 gives
  // 0.25), or 0 when muted, and adds no callback.
  if (LegacyVolume) {
    const float v = PlaybackVolume.load();
    SetAttribute(PlayedStreamHandle(), Attribute::Volume, g_muted ? 0.0f : v * v);
    return;
  }
  if (g_effectChain.volumeDsp == 0) {
    g_effectChain.volumeDsp =
        AddSampleCallback(PlayedStreamHandle(), SoftwareVolumeDsp, nullptr, kSoftwareVolumePriority);
  }
}

const char* const kGroupNames[kEffectGroupCount] = {
    "Reverb", "Echo", "EQ", "Compressor", "Stereo Width", "Center Cancel", "Convolution", "3D Audio"};
const char* const kReverbNames[4] = {"Off", "Freeverb", "Decay-time Reverb", "I3DL2 Reverb"};
const char* const kStreamNames[4] = {"Volume", "Pitch", "Tempo", "Rate"};

// A switch-on of 3D audio with a stream says its state once the HRTF set is known, so that a set
// that cannot be read is never preceded by "enabled".
bool g_spatialStateUnsaid = false;

// 3D audio joins the stream at once and renders when its HRTF set is there for the stream's rate.
// A set that cannot be read switches the group off: the reason is said (and shown, when a window
// is up) with the group's new state, while the rest of the chain plays on.
void SpatialAudioSettled(const std::wstring& failure) {
  // The flag is cleared on every outcome, so the state is said at most once per switch-on.
  const bool unsaid = std::exchange(g_spatialStateUnsaid, false);
  if (failure.empty()) {
    if (unsaid) Speak(std::string(kGroupNames[7]) + " enabled", true);
    return;
  }
  // When the group was switched off or the stream ended before the set was read, the failure is
  // dropped unsaid.
  if (g_effectChain.spatialDsp == 0) return;  // switched off, or the stream ended, meanwhile
  RemovePiece(g_effectChain.spatialDsp, false);
  // The group goes off too, so a later ApplyEffectChain does not add it again.
  g_dspGroupEnabled[7] = false;
  SpeakWide(failure, true);
  Speak(std::string(kGroupNames[7]) + " disabled", false);
  if (wxTheApp != nullptr) {
    wxMessageBox(wxString(failure), wxString(Tr("3D Audio Error")), wxOK | wxICON_ERROR,
                 GetMessageBoxOwner());
  }
}

void AddSpatialAudio(int rate, int channels) {
  // The HRTF set is asked for before the callback joins, so the callback may run before the set is
  // there.
  StartSpatialAudio(rate, SpatialAudioSettled);
  AddCallback(g_effectChain.spatialDsp, SpatialAudioDsp, kSpatial, channels);
}

// A stream opened while the effect worker still makes what the start prepares for the first
// item, started once the worker is done; UI thread.
Handle g_heldStream = 0;
bool g_preparingFirstItem = false;

void StartHeldStream() {
  g_preparingFirstItem = false;
  const Handle held = std::exchange(g_heldStream, 0);
  // A held stream that is no longer the played one is not started.
  if (held != 0 && held == PlayedStreamHandle()) Play(held, false);
}

// The sample rate of the local file `path`, 0 when it cannot be opened as sound. Any thread.
int RateOfFile(const std::string& path) {
  std::error_code error;
  // The error_code form does not throw: a missing file, a directory or an unreadable path gives 0.
  if (!std::filesystem::is_regular_file(std::filesystem::path(path), error)) return 0;
  const Handle stream = CreateFileStream(path, kStreamDecode);
  if (stream == 0) return 0;
  ChannelInfo info;
  const int rate = GetChannelInfo(stream, &info) ? info.frequency : 0;
  // The stream is opened only to read its rate and freed at once.
  FreeStream(stream);
  return rate;
}

void RemoveGroupPieces(int group) {
  EffectChainHandles& c = g_effectChain;
  switch (group) {
    // Case numbers are the group numbers of kGroupNames; the EQ group takes all four of its
    // pieces.
    case 0: RemovePiece(c.reverbFx, true); break;
    case 1: RemovePiece(c.echoFx, true); break;
    case 2:
      RemovePiece(c.eqPreampFx, true);
      RemovePiece(c.eqBassFx, true);
      RemovePiece(c.eqMidFx, true);
      RemovePiece(c.eqTrebleFx, true);
      break;
    case 3: RemovePiece(c.compressorFx, true); break;
    case 4: RemovePiece(c.stereoWidthDsp, false); break;
    case 5: RemovePiece(c.centerCancelDsp, false); break;
    case 6: RemovePiece(c.convolutionDsp, false); break;
    case 7: RemovePiece(c.spatialDsp, false); break;
    default: break;
  }
}

}  // namespace

float EqualiserCentre(float frequency, int rate) {
  const float top = kEqTopFraction * static_cast<float>(rate);
  // A frequency of 0, below 0 or NaN falls to 1000 Hz, still capped: at 2000 Hz the cap is 900, so
  // 900.
  if (!(frequency > 0.0f)) return std::min(1000.0f, top);  // also NaN
  return std::min(frequency, top);
}

void ApplyEffectChain() {
  const Handle stream = PlayedStreamHandle();
  // No stream, or no channel info for it, and nothing is added.
  if (stream == 0) return;
  ChannelInfo info;
  if (!GetChannelInfo(stream, &info)) return;
  EffectChainHandles& c = g_effectChain;
  // Reverb follows ReverbAlgorithm, not g_dspGroupEnabled[0].
  if (ReverbAlgorithm > 0) AddReverb();
  if (g_dspGroupEnabled[1] && c.echoFx == 0) c.echoFx = AddEffect(EffectType::Echo, kEcho, EchoRecord());
  if (g_dspGroupEnabled[2]) AddEqualiser(info.frequency);
  if (g_dspGroupEnabled[3] && c.compressorFx == 0) {
    c.compressorFx = AddEffect(EffectType::Compressor, kCompressor, CompressorRecord());
  }
  if (g_dspGroupEnabled[4]) AddCallback(c.stereoWidthDsp, StereoWidthDsp, kStereoWidth, info.channels);
  if (g_dspGroupEnabled[5] && c.centerCancelDsp == 0) {
    // Cleared before it joins the stream, so nothing of an earlier item comes out of it.
    CreateCenterCancelProcessor()->Reset();
    AddCallback(c.centerCancelDsp, CenterCancelDsp, kCenterCancel, info.channels);
  }
  // A kernel of this stream's rate with empty tails, made before the callback joins the stream.
  if (g_dspGroupEnabled[6] && c.convolutionDsp == 0 && PrepareConvolutionForStream(info.frequency)) {
    AddCallback(c.convolutionDsp, ConvolutionDsp, kConvolution, info.channels);
  }
  if (g_dspGroupEnabled[7] && c.spatialDsp == 0) AddSpatialAudio(info.frequency, info.channels);
  // Volume is applied on every run, since AddVolume sets the legacy attribute each time or adds
  // the callback once.
  AddVolume();
}

void RemoveEffectChain() {
  EffectChainHandles& c = g_effectChain;
  RemovePiece(c.reverbFx, true);
  RemovePiece(c.echoFx, true);
  RemovePiece(c.eqPreampFx, true);
  RemovePiece(c.eqBassFx, true);
  RemovePiece(c.eqMidFx, true);
  RemovePiece(c.eqTrebleFx, true);
  RemovePiece(c.compressorFx, true);
  RemovePiece(c.stereoWidthDsp, false);
  RemovePiece(c.centerCancelDsp, false);
  RemovePiece(c.convolutionDsp, false);
  RemovePiece(c.spatialDsp, false);
  // The volume callback goes too; the legacy volume attribute is left as it is.
  RemovePiece(c.volumeDsp, false);
}

void SetDspEffectEnabled(int group, bool on) {
  if (group < 0 || group >= kEffectGroupCount) return;
  const bool was = g_dspGroupEnabled[group];
  g_dspGroupEnabled[group] = on;
  // The flag is stored first so a stream opened later sees it; with no stream, or no change,
  // nothing else happens.
  if (PlayedStreamHandle() == 0 || was == on) return;
  if (on) {
    // The whole chain is applied, and pieces already present are skipped by their handle checks.
    ApplyEffectChain();
  } else {
    RemoveGroupPieces(group);
  }
}

bool IsDspEffectEnabled(int group) {
  // Reverb counts as on from its algorithm alone.
  if (group == 0) return ReverbAlgorithm > 0;
  return group > 0 && group < kEffectGroupCount && g_dspGroupEnabled[group];
}

void SetReverbAlgorithm(int algorithm) {
  if (algorithm < 0 || algorithm > 3) return;
  // The old reverb is removed first, because AddReverb adds nothing while reverbFx is set.
  RemovePiece(g_effectChain.reverbFx, true);
  ReverbAlgorithm = algorithm;
  if (algorithm > 0) ApplyEffectChain();
}

void SetStreamParamsInCycle(const std::array<bool, 4>& on) {
  StreamParamInCycle = on;
  CurrentEffect = ChoiceStillOn(CurrentEffect, StreamParamInCycle);
}

void SetLegacyVolume(bool on) {
  if (LegacyVolume == on) return;
  LegacyVolume = on;
  if (PlayedStreamHandle() == 0) return;
  if (on) {
    // Switching to legacy drops the callback; AddVolume then sets the attribute instead.
    RemovePiece(g_effectChain.volumeDsp, false);
  } else {
    // Switching legacy off sets the attribute back to 1, so volume is not applied twice once the
    // callback is added.
    SetAttribute(PlayedStreamHandle(), Attribute::Volume, 1.0f);
  }
  AddVolume();
}

void ToggleDspEffect(int group) {
  if (group < 0 || group >= kEffectGroupCount) return;
  if (group == 0) {
    // Each toggle moves to the next algorithm: 0, 1, 2, 3, then 0 again.
    const int next = (ReverbAlgorithm + 1) % 4;
    SetReverbAlgorithm(next);
    Speak(std::string("Reverb: ") + kReverbNames[ReverbAlgorithm], true);
    return;
  }
  const bool on = !g_dspGroupEnabled[group];
  // The flag is set before the switch-on, so SpatialAudioSettled can say the state whenever the
  // set's outcome is known.
  if (group == 7) g_spatialStateUnsaid = on;
  SetDspEffectEnabled(group, on);
  if (group == 7 && on) {
    // Said as the set was found kept, or to be said once the worker has read it.
    if (!g_spatialStateUnsaid || g_effectChain.spatialDsp != 0) return;
    g_spatialStateUnsaid = false;  // no stream: nothing to read yet
  }
  Speak(std::string(kGroupNames[group]) + (g_dspGroupEnabled[group] ? " enabled" : " disabled"), true);
}

void PrepareEffectsForFirstItem(const std::wstring& path) {
  const bool spatial = g_dspGroupEnabled[7];
  std::function<void(int)> convolution = g_dspGroupEnabled[6] ? ConvolutionPreparer() : nullptr;
  // With no file or nothing to prepare no build is given, and the first stream plays at once.
  if (path.empty() || (!spatial && !convolution)) return;
  g_preparingFirstItem = true;
  // The idle function runs once no build is pending and starts a stream held meanwhile.
  SetEffectBuildsIdle(StartHeldStream);
  RunEffectBuild(EffectBuildKind::FirstItem,
                 [file = WideToPath(path), spatial, convolution]() -> EffectBuildFinish {
                   const int rate = RateOfFile(file);
                   // Nothing follows the build: what it makes is kept where each stream's own
                   // preparation finds it.
                   if (rate <= 0) return nullptr;
                   // Kept where each stream's own preparation looks first.
                   if (convolution) convolution(rate);
                   if (spatial) tb::spatial::BuildSpatialFilter(rate, tb::spatial::DefaultHrtfSetPath());
                   return nullptr;
                 });
}

void PlayWithEffectsReady() {
  const Handle stream = PlayedStreamHandle();
  if (stream == 0) return;
  // The stream is held only while builds are still pending; StartHeldStream plays it later.
  if (g_preparingFirstItem && EffectBuildsPending()) {
    g_heldStream = stream;
    return;
  }
  g_preparingFirstItem = false;
  Play(stream, false);
}

void ToggleStreamEffect(int index) {
  if (index < 0 || index > 3) return;
  StreamParamInCycle[index] = !StreamParamInCycle[index];
  Speak(std::string(kStreamNames[index]) + (StreamParamInCycle[index] ? " enabled" : " disabled"), true);
}

void UpdateLiveEffect(int id) {
  const EffectChainHandles& c = g_effectChain;
  // A reverb setting rewrites the reverb only when it belongs to the running algorithm.
  if (id >= 4 && id <= 6 && ReverbAlgorithm == 1) Rewrite(c.reverbFx, FreeverbRecord());
  if (id >= 7 && id <= 9 && ReverbAlgorithm == 2) Rewrite(c.reverbFx, DecayReverbRecord());
  if (id >= 10 && id <= 13 && ReverbAlgorithm == 3) Rewrite(c.reverbFx, I3dl2Record());
  if (id >= 14 && id <= 16) Rewrite(c.echoFx, EchoRecord());
  if (id == 17) Rewrite(c.eqPreampFx, PreampRecord());
  if (id >= 18 && id <= 20) {
    // Only the gain: a running band keeps the centre it was made with.
    const Handle band = id == 18 ? c.eqBassFx : id == 19 ? c.eqMidFx : c.eqTrebleFx;
    PeakEqParams r;
    // The running record is read back so that only the gain changes and the band keeps its centre.
    if (band != 0 && GetEffectParameters(band, &r, sizeof r)) {
      r.gain = GetEffectParamValue(id);
      Rewrite(band, r);
    }
  }
  if (id >= 21 && id <= 25) Rewrite(c.compressorFx, CompressorRecord());
}
