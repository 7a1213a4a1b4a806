// Every tag family read from a file of fuzzed bytes: each reader on its own (so that a reader the
// container detection would pass over still sees every input), then the whole-file reading, then
// the text lookups the player makes in what they found.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "platform/audio/tags.h"
#include "platform/audio/tags_formats.h"
#include "playback/id3_tag.h"
#include "playback/track_info.h"

namespace {

using tb::audio::TagBlocks;
using tb::audio::TagKind;
namespace tags = tb::audio::tags;

void ReadEachFamily(const std::string& path) {
  const tags::TagFile file(path);
  if (!file.IsOpen()) return;
  TagBlocks blocks;
  tags::ReadId3v2(file, 0, file.Size());
  tags::ReadId3v1(file);
  tags::ReadFlacTags(file, 0, blocks);
  tags::ReadOggTags(file, 0, blocks);
  tags::ReadApeTags(file, blocks);
  tags::ReadMp4Tags(file, blocks);
  tags::ReadRiffTags(file, blocks);
  tags::ReadAiffTags(file, blocks);
  tags::ReadDsfTags(file, blocks);
  tags::ReadAsfTags(file, blocks);
  tags::ReadMatroskaTags(file, blocks);
  tags::ReadModuleTitle(file, blocks);
}

void LookUpTexts(const TagBlocks& blocks) {
  for (const auto& [kind, block] : blocks) {
    if (kind == TagKind::Id3v2) {
      for (const char* id : {"TIT2", "TPE1", "TALB", "TRCK", "TCON", "COMM", "TDRC"}) {
        FindId3Frame(block, id);
      }
      if (const std::optional<Id3Tag> tag = ParseId3Tag(block)) {
        for (const Id3Frame& frame : tag->frames) {
          if (frame.id == "CHAP" || frame.id == "CTOC") {
            ParseId3SubFrames(frame.body, tag->version);
          }
        }
      }
    } else if (kind != TagKind::Id3v1) {
      for (const char* name : {"TITLE", "ARTIST", "ALBUM", "GENRE"}) FindTagInList(block, name);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tb::fuzz::InputFile input;
  const std::string& path = input.Write(data, size);
  ReadEachFamily(path);
  LookUpTexts(tb::audio::ReadFileTags(path));
  return 0;
}
