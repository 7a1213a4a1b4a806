#pragma once
// The audio engine's built-in effects: three reverbs, an echo, a peaking equaliser band, a
// compressor and a volume stage, each an `Effect` that changes blocks of interleaved float frames
// in place.
//
// Offers:
//  - EffectType, with the type numbers the player asks for;
//  - one parameter record per type (plain structs of 32-bit fields, copied whole in and out), with
//    the units and accepted ranges of every field;
//  - the Effect interface: SetParameters / GetParameters of the record, Process, Reset;
//  - CreateEffect (type, rate, channels) and EffectRecordSize (type).
//
// Hooking an effect into a stream: create it when it is attached (CreateEffect allocates every
// buffer it will ever use, for that rate and channel count), give it the caller's record with
// SetParameters, and call Process on each block. Process allocates nothing, takes no lock, does no
// I/O and may run on the mixing thread. SetParameters, GetParameters and Reset must not run at the
// same time as Process on the same effect: the caller serialises them, and a change takes effect
// from the next block. A stream whose rate or channel count changes gets a new effect (carry the
// record over with GetParameters / SetParameters).
//
// A record is refused as a whole (false, nothing changes) when its size is not the type's, when a
// field is NaN or outside its range, or when a "channel" field is not -1 (all channels, the only
// selection these effects make).
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tb::audio {

enum class EffectType : uint32_t {
  I3dl2Reverb = 6,      // I3DL2 environmental reverb (I3dl2ReverbParams)
  Reverb = 8,           // decay-time reverb (ReverbParams)
  Volume = 0x10003,     // gain stage (VolumeParams)
  PeakEq = 0x10004,     // one peaking equaliser band (PeakEqParams)
  Compressor = 0x10011, // feed-forward compressor (CompressorParams)
  Echo = 0x10014,       // echo with feedback (EchoParams)
  Freeverb = 0x10016,   // Schroeder-Moorer reverb of parallel combs and allpasses (FreeverbParams)
};

// All channels; the only value a "channel" field accepts.
constexpr int32_t kAllChannels = -1;

struct FreeverbParams {
  float dryMix = 1.0f;    // gain of the input, 0..1
  float wetMix = 1.0f;    // gain of the reverb, 0..3
  float roomSize = 0.5f;  // 0..1, longer decay as it grows
  float damp = 0.5f;      // 0..1, faster decay of high frequencies as it grows
  float width = 1.0f;     // stereo width of the reverb, 0 (mono) .. 1
  uint32_t mode = 0;      // 0, the only mode
  int32_t channel = kAllChannels;
};

struct ReverbParams {
  float inGain = 0.0f;              // dB, -96..0, applied to the input (dry and reverb)
  float reverbMix = 0.0f;           // dB, -96..0, level of the reverb beside the dry sound
  float reverbTime = 1000.0f;       // ms, 0.001..3000: time the reverb takes to fall by 60 dB
  float highFreqRtRatio = 0.5f;     // 0.001..0.999: decay time at 5 kHz over the decay time
};

struct I3dl2ReverbParams {
  int32_t room = -1000;            // mB, -10000..0: level of the whole room effect
  int32_t roomHf = -100;           // mB, -10000..0: room effect level at hfReference
  float roomRolloffFactor = 0.0f;  // 0..10; sources here have no distance, so it changes nothing
  float decayTime = 1.49f;         // s, 0.1..20: late reverb decay by 60 dB at low frequencies
  float decayHfRatio = 0.83f;      // 0.1..2: decay time at hfReference over decayTime (above 1
                                   // it decays like 1: high frequencies never ring longer)
  int32_t reflections = -2602;     // mB, -10000..1000: early reflections, relative to room
  float reflectionsDelay = 0.007f; // s, 0..0.3: first reflection after the direct sound
  int32_t reverb = 200;            // mB, -10000..2000: late reverb, relative to room
  float reverbDelay = 0.011f;      // s, 0..0.1: late reverb after the first reflection
  float diffusion = 100.0f;        // %, 0..100: echo density of the late reverb
  float density = 100.0f;          // %, 0..100: modal density of the late reverb
  float hfReference = 5000.0f;     // Hz, 20..20000
};

struct EchoParams {
  float dryMix = 1.0f;    // gain of the input, 0..1
  float wetMix = 0.5f;    // gain of the echoes, 0..1
  float feedback = 0.5f;  // 0..0.99: each echo is the one before it times this
  float delay = 0.5f;     // s, 0.001..2: time between echoes
  int32_t stereo = 0;     // 0, or 1: echoes of each channel pair cross to the other side
  int32_t channel = kAllChannels;
};

struct PeakEqParams {
  int32_t band = 0;          // 0, the only band of the effect
  float bandwidth = 1.0f;    // octaves of the analogue band, 0..10; 0: the width is given by q
  float q = 0.0f;            // 0..100, used (and then above 0) when bandwidth is 0
  float center = 1000.0f;    // Hz, above 0; a centre at or above 0.49 x rate acts there
  float gain = 0.0f;         // dB, -15..15, the band's gain at its centre
  int32_t channel = kAllChannels;
};

struct CompressorParams {
  float gain = 0.0f;         // dB, -60..60, make-up gain after compression
  float threshold = -15.0f;  // dB (peak level, 0 = full scale), -60..0
  float ratio = 3.0f;        // 1..100: above the threshold, input dB per output dB
  float attack = 10.0f;      // ms, 0.01..1000: time constant of a rise in level
  float release = 200.0f;    // ms, 0.01..5000: time constant of a fall in level
  int32_t channel = kAllChannels;
};

struct VolumeParams {
  int32_t channel = kAllChannels;
  float volume = 1.0f;  // linear gain, 0..16
};

class Effect {
 public:
  virtual ~Effect() = default;
  Effect() = default;
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  virtual EffectType Type() const = 0;

  // `record` points to `size` bytes holding the type's record. False, and nothing changes, when
  // the size is wrong or a field is out of range.
  virtual bool SetParameters(const void* record, size_t size) = 0;
  // Copies the current record into `record`; false when `size` is not the record's size.
  virtual bool GetParameters(void* record, size_t size) const = 0;

  // Changes `frames` interleaved frames in place, of the channel count and rate the effect was
  // made for.
  virtual void Process(float* interleaved, int frames) = 0;

  // Forgets all sound held (reverb tails, echoes, filter and level state); keeps the parameters.
  virtual void Reset() = 0;

  // The same with a record of the effect's type.
  template <class Record>
  bool Set(const Record& r) {
    return SetParameters(&r, sizeof r);
  }
  template <class Record>
  bool Get(Record& r) const {
    return GetParameters(&r, sizeof r);
  }
};

// Rates and channel counts the effects accept.
constexpr int kMinEffectRate = 1000;
constexpr int kMaxEffectRate = 384000;
constexpr int kMaxEffectChannels = 32;

// A new effect of `type` for streams of `rate` Hz and `channels` interleaved channels, holding the
// type's default record (the field initialisers above). Null for an unknown type, a rate or a
// channel count out of range, or when its buffers cannot be allocated.
std::unique_ptr<Effect> CreateEffect(EffectType type, int rate, int channels);

// The size of the type's record; 0 for an unknown type.
size_t EffectRecordSize(EffectType type);

}  // namespace tb::audio
