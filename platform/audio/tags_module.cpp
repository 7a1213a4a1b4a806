// The song title of a tracker module, read from the header bytes, since the module decoder that
// FFmpeg may be built with is not always present:
//  - MOD: 20 bytes at 0, told by its channel signature at offset 1080 ("M.K.", "8CHN", ...);
//  - XM: "Extended Module: " then 20 bytes at 17;
//  - S3M: 28 bytes at 0, with 0x1A at 28 and "SCRM" at 44;
//  - IT: "IMPM" then 26 bytes at 4.
// The title is kept as stored, up to its first NUL and without trailing spaces; old trackers
// wrote it in the machine's own code page, so its reading is left to the player.
#include "platform/audio/tags_formats.h"

#include <algorithm>
#include <array>

namespace tb::audio::tags {

namespace {

constexpr uint64_t kModSignatureAt = 1080;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The signatures that follow the sample and pattern tables of a 31-sample MOD.
bool IsModSignature(std::string_view sig) {
  static constexpr std::array<std::string_view, 9> kFixed = {
      "M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "FLT8", "CD81", "OKTA", "OCTA"};
  for (const std::string_view known : kFixed) {
    if (sig == known) return true;
  }
  // "xCHN" and "xxCH" / "xxCN" for the channel counts of later trackers.
  if (IsDigit(sig[0]) && sig.substr(1) == "CHN") return true;
  return IsDigit(sig[0]) && IsDigit(sig[1]) && (sig.substr(2) == "CH" || sig.substr(2) == "CN");
}

struct TitleField {
  uint64_t at;
  uint64_t size;
};

// Where the title of the module whose first bytes are `head` stands; nothing for other files.
std::optional<TitleField> TitleOf(const TagFile& file, std::string_view head) {
  if (head.starts_with("Extended Module: ") && head.size() >= 38 && head[37] == '\x1A') {
    return TitleField{17, 20};
  }
  if (head.starts_with("IMPM")) return TitleField{4, 26};
  if (head.size() >= 48 && head[28] == '\x1A' && head.substr(44, 4) == "SCRM") {
    return TitleField{0, 28};
  }
  const std::optional<std::string> sig = file.Read(kModSignatureAt, 4);
  if (sig && IsModSignature(*sig)) return TitleField{0, 20};
  return std::nullopt;
}

}  // namespace

void ReadModuleTitle(const TagFile& file, TagBlocks& blocks) {
  const std::optional<std::string> head = file.Read(0, std::min<uint64_t>(48, file.Size()));
  if (!head) return;
  const std::optional<TitleField> field = TitleOf(file, *head);
  if (!field || field->at + field->size > head->size()) return;
  std::string_view title = UpToNul(std::string_view(*head).substr(field->at, field->size));
  while (!title.empty() && title.back() == ' ') title.remove_suffix(1);
  if (!title.empty()) blocks[TagKind::MusicName] = std::string(title) + '\0';
}

}  // namespace tb::audio::tags
