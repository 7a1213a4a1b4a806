#pragma once
// Facts about an opened file that the decoder itself does not give: the bitrate the player
// shows and whether it varies. Used by the file source when it opens a file.
#include <string>

struct AVFormatContext;
struct AVStream;

namespace tb::audio {

struct FileFacts {
  float kbps = 0;    // average bitrate, 0 when unknown
  bool vbr = false;  // the bitrate varies through the file
};

FileFacts ReadFileFacts(const std::string& path, const AVFormatContext* format,
                        const AVStream* stream);

}  // namespace tb::audio
