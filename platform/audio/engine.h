#pragma once
// The audio engine: the player's sound library. It opens an output device, turns sources of float
// PCM (files, MIDI, CD tracks, callbacks, the tempo stream) into channels named by 32-bit handles,
// plays them through one mixer, and answers position, length, attribute, tag and sync requests.
//
// Offers:
//  - configuration (ConfigId values, SetConfig / GetConfig, the user agent text);
//  - InitEngine / FreeEngine on a device number (-1 the system default, 0 "No sound", 1.. the
//    outputs in a stable order), GetEngineDevice and GetDeviceInfo;
//  - streams: CreateFileStream, CreateMidiStream, CreateSourceStream, CreateProcStream,
//    CreateTempoStream, FreeStream; SetMidiStreamFont;
//  - channel operations: Play, Pause, Stop, GetActiveState, GetChannelInfo, GetLength,
//    GetPosition, SetPosition, BytesToSeconds, SecondsToBytes, GetData, SetAttribute,
//    GetAttribute, GetTags;
//  - syncs (AddSync / RemoveSync) and sample callbacks (AddSampleCallback / RemoveSampleCallback);
//  - the built-in effects of fx.h on a channel (SetEffect, RemoveEffect, SetEffectParameters,
//    GetEffectParameters); encoders of what a stream plays are in encoder.h.
//
// Every call sets the calling thread's LastError (errors.h): Ok on success, else the reason.
// Calls are thread-safe. Handles are never reused within a run; a call on a freed or unknown handle
// fails with Error::Handle and changes nothing; freeing twice is harmless. (Tests can run the
// engine on an output that renders only when asked: capture.h.)
//
// Data is always interleaved 32-bit float; a channel's byte counts are frames x channels x 4.
// A decoding channel (kStreamDecode) is never played: its owner pulls it with GetData on its own
// thread. Every other stream plays: the engine's update thread reads its source into the stream's
// buffer and runs the sample callbacks there; the output thread mixes the buffers. Positions of a
// playing stream are what is heard: the audio still buffered or inside the device is not counted.
//
// Callbacks (stream procedures, sample callbacks, syncs) never run on the output thread: those of
// a playing stream run on the engine's update thread, those of a decoding channel on the thread
// calling GetData. A callback may call the engine, also to remove itself or to free its own
// channel. Freeing a channel, or removing a callback, waits for a callback of that channel in
// progress on another thread, so never do so while holding a lock that such a callback takes.
#include <cstdint>
#include <string>

#include "platform/audio/errors.h"
#include "platform/audio/fx.h"
#include "platform/audio/midi_source.h"
#include "platform/audio/source.h"
#include "platform/audio/tags.h"

namespace tb::audio {

using Handle = uint32_t;  // a channel, sync or sample callback; 0 = none, and the failure result

// Flags of the stream constructors and of ChannelInfo::flags.
constexpr uint32_t kSample8Bits = 0x1;              // never set: data is float
constexpr uint32_t kSampleFloat = 0x100;            // always set in ChannelInfo::flags
constexpr uint32_t kFreeSource = 0x10000;           // a tempo stream frees its source with itself
constexpr uint32_t kStreamDecode = 0x200000;        // a decoding channel, pulled with GetData
constexpr uint32_t kMidiSincInterpolation = 0x800000;  // MIDI voices with sinc interpolation
constexpr uint32_t kUnicode = 0x80000000;           // accepted and ignored: a path is its bytes

// A stream procedure's result: bytes written, with this bit once the stream has ended.
constexpr uint32_t kStreamProcEnd = 0x80000000;

// Position modes of SetPosition: byte positions, optionally flushing a decoding channel's buffers
// (a playing stream always drops what it had buffered).
constexpr uint32_t kPosByte = 0;
constexpr uint32_t kPosFlush = 0x1000000;

enum class ConfigId : int {
  BufferMs = 0,          // playback buffer length, 10..5000 ms (default 500)
  UpdatePeriodMs = 1,    // refill granularity of playing buffers, 5..500 ms (default 100)
  VolumeCurve = 7,       // 0 linear, 1 logarithmic volume attribute (default 0)
  NetTimeoutMs = 11,     // network time-out (default 5000)
  NetBufferMs = 12,      // network buffer length (default 5000)
  NetPrebufPercent = 15, // how much of the network buffer fills before playing (default 75)
  MidiVoices = 0x10401,  // voice limit of new MIDI streams, 1..1000 (default 128)
};
enum class ConfigTextId : int {
  NetAgent = 16,  // user agent of URL streams
};

bool SetConfig(ConfigId id, int value);  // IllegalType for an unknown id, IllegalParam out of range
int GetConfig(ConfigId id);              // -1 for an unknown id
bool SetConfigText(ConfigTextId id, const std::string& value);
std::string GetConfigText(ConfigTextId id);

// Devices. Device 0 is "No sound": a null output that consumes audio at real-time rate, so
// positions, ends and syncs behave as on a sound card; it needs no audio system at all. Devices 1..
// are the SDL outputs, numbered in the order first seen and kept for the run (a device that goes
// away stays listed without the enabled flag).
constexpr uint32_t kDeviceEnabled = 1;
constexpr uint32_t kDeviceDefault = 2;
struct DeviceInfo {
  std::string name;  // UTF-8
  uint32_t flags = 0;
};
// False past the last device (Error::Device).
bool GetDeviceInfo(int device, DeviceInfo* info);

// Opens the output (mixing at `frequency` Hz, stereo). Already when initialised (free first);
// Device for a number that is not there or not enabled; Driver when the device cannot be opened.
bool InitEngine(int device, int frequency);
// Frees every channel and closes the output. Init when not initialised.
bool FreeEngine();
// The same for a process that ends right after (by a signal, with no destructors to run): the
// output device is only stopped, and left for the end of the process to close, as closing it
// waits on the device's own thread. No sound is heard after it returns; the engine is not
// started again.
bool FreeEngineAtProcessEnd();
// The device InitEngine opened (-1 default, 0 no sound, n), or -2 when not initialised.
int GetEngineDevice();

// Streams; 0 on failure. Every stream needs an initialised engine (Error::Init).
// kStreamDecode makes a decoding channel; without it the stream is playable. Data is always float.
//
// A local file, decoded by FFmpeg (Error::FileOpen, FileFormat, Codec, Memory, NotAudio), or a CD
// track named by a "cdda://" address (cd_source.h).
Handle CreateFileStream(const std::string& path, uint32_t flags);
// A MIDI file (midi_source.h) with the default SoundFont and the MidiVoices limit;
// kMidiSincInterpolation selects FluidSynth's best interpolation. NotAvailable without a font.
Handle CreateMidiStream(const std::string& path, uint32_t flags);
// Gives a MIDI stream another SoundFont; stream 0 sets the default font of every MIDI stream
// opened from now on. NotAvailable for a stream that is not MIDI, Handle for an unknown font.
bool SetMidiStreamFont(Handle stream, SoundFontId font);
// Any source of the caller's (null: IllegalParam).
Handle CreateSourceStream(SourcePtr source, uint32_t flags);
// A stream fed by `proc` (frequency 1..384000 Hz, channels 1..32). proc fills up to `bytes` bytes
// and returns how many it wrote, | kStreamProcEnd at the end; fewer bytes than asked is fine (the
// rest is asked for later; a playing stream with nothing buffered meanwhile reports Stalled).
using StreamProc = uint32_t (*)(Handle stream, float* buffer, uint32_t bytes, void* user);
Handle CreateProcStream(int frequency, int channels, uint32_t flags, StreamProc proc, void* user);
// A stream that plays the decoding channel `source` through the tempo processor (tempo_source.h):
// the Tempo* attributes, length and position in the source's timeline, tags of the source. With
// kFreeSource the source is freed with it; the source's handle keeps answering tag, attribute
// and sync requests meanwhile, but GetData and SetPosition on it fail (Error::NotAvailable).
Handle CreateTempoStream(Handle source, uint32_t flags);
// Frees a stream (and its syncs and callbacks). Freeing a freed handle fails with Error::Handle.
bool FreeStream(Handle stream);

// Channel operations.
enum class ActiveState : int { Stopped = 0, Playing = 1, Stalled = 2, Paused = 3 };
// Starts or resumes a playable stream (Error::Decode on a decoding channel); restart plays from the
// start. A stream that has played to its end starts again from the start.
bool Play(Handle channel, bool restart);
bool Pause(Handle channel);  // NoPlay when not playing, Already when paused
bool Stop(Handle channel);   // stops; the position stays, Play resumes there
// Stopped (also for a bad handle, with Error::Handle), Playing, Stalled (playing, waiting for its
// source's data) or Paused. A decoding channel is Playing until its end is read.
ActiveState GetActiveState(Handle channel);

struct ChannelInfo {
  int frequency = 0;  // the source's sample rate, Hz
  int channels = 0;
  uint32_t flags = 0; // kSampleFloat, kStreamDecode
};
bool GetChannelInfo(Handle channel, ChannelInfo* info);

// Length and position in bytes; -1 when unknown (Error::NotAvailable) or on error.
int64_t GetLength(Handle channel);
int64_t GetPosition(Handle channel);
// Seeks to a byte position (rounded down to a frame): Position past the end, NotFile when the
// source cannot seek, IllegalType for a mode other than kPosByte | kPosFlush.
bool SetPosition(Handle channel, int64_t bytes, uint32_t mode);
double BytesToSeconds(Handle channel, int64_t bytes);   // -1 on error
int64_t SecondsToBytes(Handle channel, double seconds); // -1 on error

// Decoding channels only (else Error::NotAvailable): reads up to `bytes` bytes of float samples
// (whole frames) and runs the sample callbacks on them. Returns the bytes read (fewer only at the
// end, or when a live source has nothing more yet), -1 with Error::Ended once everything was read.
int64_t GetData(Handle channel, float* buffer, uint32_t bytes);

// Attributes (source.h). Frequency: playback rate in Hz, 0 = the source's own rate (a playable
// stream is resampled, changing speed and pitch; 100 Hz .. 32 x the output rate). Volume: 0 or
// more, applied by the mixer after the sample callbacks, through the volume curve (logarithmic:
// 0..1 spans 40 dB; above 1 it amplifies linearly). Buffer: 0..1, how much of the playback buffer
// a playing stream keeps filled. A decoding channel stores Frequency and Volume only. Every other id goes to the source (tempo settings, bitrate, VBR); IllegalType when the
// source has no such attribute, IllegalParam when it refuses the value.
bool SetAttribute(Handle channel, Attribute id, float value);
bool GetAttribute(Handle channel, Attribute id, float* value);

// The source's tag block of a kind, or nullptr (Error::Empty). The text stays valid until the
// channel is freed (a block that changes, such as a stream title, gets a new text; the last few
// earlier ones are kept).
const std::string* GetTags(Handle channel, TagKind kind);

// Syncs. End fires when the end of a playing stream has been heard (for a decoding channel: when
// GetData reads its end), each time the end is reached; Meta when the source's metadata changes;
// Download when a network source has it all (both from Source::TakeEvents, on the update thread).
// With kSyncOneTime the sync is removed after firing once. `param` is unused (0).
enum class SyncKind : uint32_t { End = 2, Meta = 4, Download = 7 };
constexpr uint32_t kSyncOneTime = 0x80000000;
using SyncProc = void (*)(Handle sync, Handle channel, uint32_t data, void* user);
Handle AddSync(Handle channel, uint32_t kind, uint64_t param, SyncProc proc, void* user);
bool RemoveSync(Handle channel, Handle sync);

// Sample callbacks: change each block of float frames in place (`bytes` = frames x channels x 4,
// at the stream's own rate and channel count), before the stream's volume. Higher priority runs first; equal priorities
// in the order added. A callback added or removed inside a callback counts from the next block.
using DspProc = void (*)(Handle dsp, Handle channel, float* buffer, uint32_t bytes, void* user);
Handle AddSampleCallback(Handle channel, DspProc proc, void* user, int priority);
bool RemoveSampleCallback(Handle channel, Handle dsp);

// Effects (fx.h). SetEffect makes an effect of `type` for the channel's rate and channel count,
// holding the type's default record, and runs it in the channel's chain with the sample callbacks
// by `priority` (higher first, equal priorities in the order added). IllegalType for an unknown
// type, Format for a rate or channel count the effects do not take, Memory. An effect lives until
// it is removed or its channel is freed; its handle then fails with Error::Handle.
Handle SetEffect(Handle channel, EffectType type, int priority);
bool RemoveEffect(Handle channel, Handle fx);  // Handle also when fx is not on that channel
// The effect's record in or out (`size` its bytes). IllegalParam, and nothing changes, when the
// size is not the type's record size or a field is out of range. A change waits for the block in
// progress and applies from the next one.
bool SetEffectParameters(Handle fx, const void* record, size_t size);
bool GetEffectParameters(Handle fx, void* record, size_t size);

}  // namespace tb::audio
