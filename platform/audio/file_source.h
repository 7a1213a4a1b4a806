#pragma once
// Decoding of local audio files through FFmpeg into the engine's Source interface: interleaved
// float frames at the file's own sample rate and channel count, an exact length where the file
// allows one, sample-accurate seeking, bitrate and VBR attributes, and the file's tag blocks.
//
// The path is always a file name: it is made absolute and opened through FFmpeg's "file"
// protocol only, so a name such as "http:x.wav" or "concat:a|b.wav" names a file in the folder.
#include <string>

#include "platform/audio/errors.h"
#include "platform/audio/source.h"

namespace tb::audio {

// Opens a local file for decoding. On failure returns nullptr and sets *error (when given):
// FileOpen when the file is missing or unreadable, FileFormat when it is not a media file or
// holds no audio, Codec when no decoder is there for its audio, Memory when memory ran out.
SourcePtr OpenFileSource(const std::string& path, Error* error);

}  // namespace tb::audio
