#pragma once
// What a URL stream's response carries besides the audio: the ICY metadata blocks that a server
// interleaves with the audio every "icy-metaint" bytes, and the tag blocks of the response headers.
//
// Offers IcyDemuxer, which splits a byte stream into audio and metadata texts, and
// HeaderTagBlocks, which gives the HTTP header block (status line and every header) and the ICY
// block (the icy-* headers, when there are any), each text in them cleaned as outside text. A header block is one "Name: value" line per
// header, each ended by a line feed, the block ended by a NUL: the player looks a header up by
// walking lines up to the first NUL.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/http/http_client.h"

namespace tb::audio {

class IcyDemuxer {
 public:
  // `metaInt` audio bytes between metadata blocks; 0 when the stream has none (all is audio).
  explicit IcyDemuxer(int64_t metaInt) : metaInt_(metaInt), untilMeta_(metaInt) {}

  // Splits the next piece of the stream: audio runs go to `audio`, each complete non-empty
  // metadata text (without its NUL padding) to `meta`. Pieces may cut anywhere. False when a
  // callback returned false.
  bool Feed(std::string_view bytes, const std::function<bool(std::string_view)>& audio,
            const std::function<void(const std::string&)>& meta);

 private:
  int64_t metaInt_;
  int64_t untilMeta_;      // audio bytes before the next length byte
  int metaLeft_ = -1;      // metadata bytes still to come, -1 while not inside a block
  std::string metaText_;
};

// A metadata text as the stream's tag keeps it, cleaned as outside text (outside_text.h): its
// StreamTitle value (the text between "StreamTitle='" and the first "';", or a closing quote that
// ends the text; without that form, the text between "StreamTitle=\"" and the next double quote)
// bounded as a name. Where metadata enters the player.
std::string CleanIcyMetadata(std::string_view text);

// The "icy-metaint" value of a response: above 0 when the server interleaves metadata.
int64_t IcyMetaInt(const http::Response& head);

struct HeaderBlocks {
  std::string http;  // the status line and every header
  std::string icy;   // the icy-* headers; empty when there are none
};
HeaderBlocks HeaderTagBlocks(const http::Response& head);

}  // namespace tb::audio
