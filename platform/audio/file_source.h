#pragma once
// Decoding of local audio files through FFmpeg into the engine's Source interface: interleaved
// float frames at the file's own sample rate and channel count, an exact length where the file
// allows one, sample-accurate seeking, bitrate and VBR attributes, and the file's tag blocks.
//
// The path is always a file name: it is made absolute and opened through FFmpeg's "file"
// protocol only, so a name such as "http:x.wav" or "concat:a|b.wav" names a file in the folder.
#include <functional>
#include <memory>
#include <string>

#include "platform/audio/errors.h"
#include "platform/audio/source.h"

struct AVDictionary;
struct AVFormatContext;

namespace tb::audio {

// Opens a local file for decoding. On failure returns nullptr and sets *error (when given):
// FileOpen when the file is missing or unreadable, FileFormat when it is not a media file or
// holds no audio, Codec when no decoder is there for its audio, Memory when memory ran out.
SourcePtr OpenFileSource(const std::string& path, Error* error);

// True when a local file holds moving pictures: a video stream that is not an attached picture
// (cover art). False for a file of sound alone, also in a video container (".mka", ".webm" with
// Opus or Vorbis only), and for a file that does not open as media.
bool FileHasVideo(const std::string& path);

// An input that is not a local file: a network stream's bytes behind custom I/O, or a URL that
// FFmpeg fetches itself (HLS). `prepare` readies each new demuxer context before
// avformat_open_input (its pb with AVFMT_FLAG_CUSTOM_IO, interrupt callback, io_open, options such
// as the protocol whitelist) and returns what must live as long as that demuxer (released after
// it is closed), or nullptr when no demuxer can be opened now. The source may call it again for
// a second demuxer on the same input (seeking in Ogg). The end of such an input is not decoded at
// open, so its length is the container's until the end is reached.
struct StreamInput {
  std::string url;         // given to avformat_open_input (empty with custom I/O)
  std::string formatName;  // FFmpeg demuxer to use, empty to probe
  std::function<std::shared_ptr<void>(AVFormatContext* format, AVDictionary** options)> prepare;
};

// Decoding of a stream input, with the errors of OpenFileSource, and Timeout when FFmpeg's
// network I/O timed out. The source has no tags of its own.
SourcePtr OpenStreamSource(const StreamInput& input, Error* error);

}  // namespace tb::audio
