#pragma once
// A source of float PCM: what every producer of sound offers the engine. File decoders (FFmpeg),
// MIDI (FluidSynth), CD tracks (libcdio-paranoia), URL streams and the tempo stream implement it;
// the engine wraps a source in a handle and reads it from its own threads.
//
// A source is used by one thread at a time: the engine serialises every call on one source.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio/errors.h"
#include "platform/audio/tags.h"

namespace tb::audio {

// Attribute ids, numbered as the player sets and reads them.
enum class Attribute : int {
  Frequency = 1,      // playback rate in Hz (changes speed and pitch together)
  Volume = 2,         // 0..1 (linear gain of the channel)
  Vbr = 6,            // 1 when the bitrate is variable
  Bitrate = 12,       // kbps, 0 or less when unknown
  Buffer = 13,        // how much of the playback buffer is used, 0..1
  NetFailure = 0x100, // read only: the Error code that broke a network source off, 0 when none
  Tempo = 0x10000,    // percent, -95..5000
  TempoPitch = 0x10001,  // semitones, -60..60
  TempoFreq = 0x10002,   // Hz
  TempoUseAaFilter = 0x10010,
  TempoAaFilterLength = 0x10011,
  TempoUseQuickAlgo = 0x10012,
  TempoSequenceMs = 0x10013,
  TempoSeekWindowMs = 0x10014,
  TempoOverlapMs = 0x10015,
  TempoPreventClick = 0x10016,
};

// Events a source reports to the engine, which fires the matching syncs.
enum SourceEvent : uint32_t {
  kSourceEventMeta = 1,        // the Meta tag changed
  kSourceEventDownloaded = 2,  // a network source now holds the whole file
};

class Source {
 public:
  virtual ~Source() = default;

  virtual int SampleRate() const = 0;
  virtual int Channels() const = 0;

  // Reads up to `frames` interleaved float frames into `out` (room for frames * Channels()).
  // Returns the frames read; fewer than asked only when the source has ended or, for a live or
  // network source, when no more data is there yet (then Ended() tells the two apart).
  // Returns -1 on a decoding failure that ends the source.
  virtual int64_t Read(float* out, int64_t frames) = 0;

  // True once every frame has been read.
  virtual bool Ended() const = 0;

  // Length and position in frames of this source's own timeline; -1 when unknown (live).
  virtual int64_t LengthFrames() const = 0;
  virtual int64_t PositionFrames() const = 0;

  // Moves to a frame of this source's timeline, dropping whatever it had buffered.
  virtual bool Seek(int64_t frame) = 0;

  // The tag block of a kind, or nullptr when the source has none.
  virtual const std::string* Tag(TagKind kind) const {
    (void)kind;
    return nullptr;
  }

  // Source-specific attributes (tempo options, bitrate, VBR). False when not supported here.
  virtual bool SetAttribute(Attribute id, float value) {
    (void)id;
    (void)value;
    return false;
  }
  virtual bool GetAttribute(Attribute id, float* value) const {
    (void)id;
    (void)value;
    return false;
  }

  // The events since the last call (SourceEvent bits); asked from the engine's update thread.
  virtual uint32_t TakeEvents() { return 0; }
};

using SourcePtr = std::unique_ptr<Source>;

}  // namespace tb::audio
