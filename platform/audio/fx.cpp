// CreateEffect and EffectRecordSize: the one place that maps an effect type to its record and
// its implementation.
#include "platform/audio/fx.h"

#include <new>

#include "platform/audio/fx_internal.h"

namespace tb::audio {

// Every enumerator has a case and there is no default, so a number cast to EffectType that matches
// none falls through to the 0 below.
size_t EffectRecordSize(EffectType type) {
  switch (type) {
    case EffectType::I3dl2Reverb: return sizeof(I3dl2ReverbParams);
    case EffectType::Reverb: return sizeof(ReverbParams);
    case EffectType::Volume: return sizeof(VolumeParams);
    case EffectType::PeakEq: return sizeof(PeakEqParams);
    case EffectType::Compressor: return sizeof(CompressorParams);
    case EffectType::Echo: return sizeof(EchoParams);
    case EffectType::Freeverb: return sizeof(FreeverbParams);
  }
  return 0;
}

std::unique_ptr<Effect> CreateEffect(EffectType type, int rate, int channels) {
  // Rate and channel limits are checked before the type, so an out-of-range rate gives null even
  // for a known type.
  if (rate < kMinEffectRate || rate > kMaxEffectRate) return nullptr;
  if (channels < 1 || channels > kMaxEffectChannels) return nullptr;
  // A failed buffer allocation in a factory arrives as std::bad_alloc and becomes nullptr; any
  // other exception passes through to the caller.
  try {
    switch (type) {
      case EffectType::I3dl2Reverb: return fx::MakeI3dl2Reverb(rate, channels);
      case EffectType::Reverb: return fx::MakeReverb(rate, channels);
      case EffectType::Volume: return fx::MakeVolume(rate, channels);
      case EffectType::PeakEq: return fx::MakePeakEq(rate, channels);
      case EffectType::Compressor: return fx::MakeCompressor(rate, channels);
      case EffectType::Echo: return fx::MakeEcho(rate, channels);
      case EffectType::Freeverb: return fx::MakeFreeverb(rate, channels);
    }
  } catch (const std::bad_alloc&) {
  }
  // Reached for an unknown type value or after bad_alloc.
  return nullptr;
}

}  // namespace tb::audio
