#pragma once
// Encoders: a file written from what a channel plays, through FFmpeg.
//
// Offers EncoderFormat (WAV, MP3, Ogg Vorbis, FLAC), EncoderSettings, StartEncoder, StopEncoder,
// RequestEncoderStop and EncoderDroppedFrames; and, for tests, SetEncoderCodecForTesting.
//
// An encoder taps the channel's chain below every effect and sample callback but above the
// player's software volume (priority -2000000000), so it records what is heard before the final
// volume: a muted stream still records. It gets the frames as the chain processes them, at the
// channel's own rate and channel count; a paused stream records nothing meanwhile. On a playing
// channel the file holds what the listener hears from the start to the stop: a start takes in
// what the channel had buffered but not yet let be heard (as it will be heard, after the final
// volume), and a stop leaves out what is buffered beyond what was heard; the channel freed under
// the encoder ends the file with all it had processed. The Frequency
// attribute of a playing stream, which the mixer applies after the chain, is applied to the file
// too: the writer resamples what it gets by Frequency / the channel's rate, with the mixer's own
// interpolation, so a stream played faster is recorded as heard (shorter, higher) in a file at
// the channel's rate. A change of Frequency reaches the file with the block the chain processes
// next, a buffer's length before it is heard. The Volume attribute does not reach it.
//
// The tap only copies each block into a ring made when the encoder starts; a writer thread of its
// own encodes and writes, so the engine's threads never wait for the disk. When the writer falls
// so far behind that the ring is full, blocks are dropped rather than waited for.
//
// The file is written under a temporary name beside the path and renamed to the path once it is
// whole: when the encoder is stopped, or when its channel is freed (the encoder ends with it).
// Until then the path holds what it held before; a file that cannot be finished (a full disk) is
// removed and leaves the path untouched. A write that fails midway ends the encoder at once: its
// tap ignores further blocks and the unfinished file is removed.
//
// FreeEngine returns once the file of every encoder is closed.
#include <string>

#include "platform/audio/engine.h"

namespace tb::audio {

// The numbers are those of the player's recording format setting.
enum class EncoderFormat : int {
  Wav = 0,   // PCM 16-bit; RF64 once the data passes 4 GiB
  Mp3 = 1,   // LAME, constant bit rate
  Ogg = 2,   // Vorbis in Ogg
  Flac = 3,  // FLAC, 16-bit
};

struct EncoderSettings {
  EncoderFormat format = EncoderFormat::Wav;
  // kbps. MP3: the constant bit rate, 8..320. Ogg Vorbis: the average bit rate, 32..500, or 0 to
  // encode by `quality` instead. Unused by WAV and FLAC.
  int bitrate = 192;
  float quality = 4.0f;  // Ogg Vorbis quality -1..10 when `bitrate` is 0
  // Called once on the encoder's writer thread when its file is closed, whatever ended it (a
  // stop, its channel freed, a write that failed): Ok when the file is whole under its path,
  // Create when it could not be written and was removed; before StopEncoder returns. The
  // encoder's handle may already be unknown by then. Not called for an encoder that did not
  // start. It must not wait for the thread that stops the encoder.
  void (*onEnd)(uint32_t encoder, Error result, void* user) = nullptr;
  void* user = nullptr;
};

// Priority of an encoder's tap in the chain: after everything but the software volume.
constexpr int kEncoderPriority = -1999999999;

// Starts an encoder on a channel (playing or decoding), writing `path` (UTF-8). Returns its handle,
// or 0 with the reason: Handle for an unknown channel; IllegalParam for a format out of range, an
// empty path or a bit rate out of range; Codec when FFmpeg lacks the format's encoder or muxer;
// Format when the encoder cannot take the channel's rate or channel count (MP3 takes at most two
// channels and its own rates); Create when the file cannot be created; Memory.
Handle StartEncoder(Handle channel, const std::string& path, const EncoderSettings& settings);

// Stops an encoder: what it has received is encoded, the file finished and renamed to its path
// before this returns (when called from inside a callback on the engine's update thread, the
// writer finishes on its own shortly after). Handle for an unknown encoder, also one already
// stopped or ended with its channel; Create when the file could not be written whole (it is then
// removed).
bool StopEncoder(Handle encoder);

// Stops an encoder without waiting for its file: the tap ignores further blocks at once and the
// writer finishes the file meanwhile; onEnd reports how it went. Handle as StopEncoder.
bool RequestEncoderStop(Handle encoder);

// Frames the encoder's tap had to drop because its writer had fallen behind by the whole ring
// (several seconds); -1 for an unknown encoder (Error::Handle).
int64_t EncoderDroppedFrames(Handle encoder);

// Test aid: the FFmpeg encoder name used for a format from now on (nullptr: the usual one), so a
// test can ask for an encoder that does not exist.
void SetEncoderCodecForTesting(EncoderFormat format, const char* codecName);

}  // namespace tb::audio
