#pragma once
// Facts about an opened file that the decoder itself does not give: the bitrate the player
// shows, whether it varies, and the exact length where the header states one that FFmpeg
// does not use. Used by the file source when it opens a file.
#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVStream;

namespace tb::audio {

struct FileFacts {
  float kbps = 0;    // average bitrate, 0 when unknown
  bool vbr = false;  // the bitrate varies through the file
  int64_t frames = -1;  // decoded frames the header promises, -1 when FFmpeg's own count holds
};

FileFacts ReadFileFacts(const std::string& path, const AVFormatContext* format,
                        const AVStream* stream);

}  // namespace tb::audio
