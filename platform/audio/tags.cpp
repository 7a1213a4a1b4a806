// Tag reading entry point; the parsers of each tag kind land beside it.
#include "platform/audio/tags.h"

namespace tb::audio {

TagBlocks ReadFileTags(const std::string& path) {
  (void)path;
  return {};
}

}  // namespace tb::audio
