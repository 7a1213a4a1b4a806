// CUE tracks over audio files: the FILE line resolved beside the sheet, the file decoded through
// FFmpeg (or read as raw CD-DA when it is a BINARY file), and the track cut out of it as a region.
#include "platform/audio/cue_source.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/audio/file_source.h"
#include "platform/audio/region_source.h"

namespace tb::audio {
namespace {

// Extensions of the files a sheet names or a rip was converted to, the likelier first.
constexpr std::array<std::string_view, 14> kPlayableExtensions = {
    "flac", "wav", "ape", "wv", "mp3", "ogg", "opus", "m4a", "tta", "tak", "aiff", "aif", "wma",
    "mpc"};

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StemOf(const std::string& name) { return name.substr(0, name.rfind('.')); }

std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : LowerAscii(name.substr(dot + 1));
}

// The rank of a playable extension (lower is likelier), or -1.
int PlayableRank(const std::string& name) {
  const std::string ext = ExtensionOf(name);
  for (size_t i = 0; i < kPlayableExtensions.size(); ++i) {
    if (ext == kPlayableExtensions[i]) return static_cast<int>(i);
  }
  return -1;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsRawType(const std::string& type) { return type == "BINARY" || type == "MOTOROLA"; }

// A file named BINARY with an audio file's extension is an audio file wrongly described.
bool IsAudioFile(const CueFile& file) {
  return !IsRawType(file.type) || PlayableRank(file.name) >= 0;
}

constexpr int kCdRate = 44100;
constexpr int kCdChannels = 2;
constexpr int64_t kCdFrameBytes = 2 * kCdChannels;

// A BINARY (little-endian) or MOTOROLA (big-endian) file: the disc's 16-bit stereo samples at
// 44100 Hz with no header, as an image of an audio CD holds them.
class RawCdFileSource final : public Source {
 public:
  RawCdFileSource(FILE* file, int64_t frames, bool bigEndian)
      : file_(file, std::fclose), frames_(frames), bigEndian_(bigEndian) {}

  int SampleRate() const override { return kCdRate; }
  int Channels() const override { return kCdChannels; }

  int64_t Read(float* out, int64_t frames) override {
    int64_t done = 0;
    while (done < frames && position_ < frames_) {
      const int64_t want = std::min({frames - done, frames_ - position_, kBlockFrames});
      const size_t got = std::fread(block_.data(), kCdFrameBytes, static_cast<size_t>(want),
                                    file_.get());
      if (got == 0) return done > 0 ? done : -1;  // the file shrank or can't be read
      const unsigned char* bytes = block_.data();
      for (size_t i = 0; i < got * kCdChannels; ++i, bytes += 2) {
        const int lo = bigEndian_ ? bytes[1] : bytes[0];
        const int hi = bigEndian_ ? bytes[0] : bytes[1];
        out[done * kCdChannels + static_cast<int64_t>(i)] =
            static_cast<int16_t>(lo | hi << 8) / 32768.0f;
      }
      done += static_cast<int64_t>(got);
      position_ += static_cast<int64_t>(got);
    }
    return done;
  }

  bool Ended() const override { return position_ >= frames_; }
  int64_t LengthFrames() const override { return frames_; }
  int64_t PositionFrames() const override { return position_; }

  bool Seek(int64_t frame) override {
    if (frame < 0 || frame > frames_ ||
        fseeko(file_.get(), static_cast<off_t>(frame * kCdFrameBytes), SEEK_SET) != 0) {
      return false;
    }
    position_ = frame;
    return true;
  }

 private:
  static constexpr int64_t kBlockFrames = 4096;
  const std::unique_ptr<FILE, int (*)(FILE*)> file_;
  const int64_t frames_;
  const bool bigEndian_;
  std::array<unsigned char, kBlockFrames * kCdFrameBytes> block_{};
  int64_t position_ = 0;
};

// The path a FILE name stands for: inside the sheet's folder, always. Backslashes are separators;
// a name that would leave the folder (absolute, with a drive letter, through "..") keeps only its
// last part, which is where a moved rip's file is.
std::optional<std::string> PathInFolder(const std::string& sheetFolder, std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.empty() || name.back() == '/') return std::nullopt;
  if (LeavesItsFolder(name)) return sheetFolder + NameOf(name);
  return sheetFolder + name;
}

// A file beside `path` that is what it names by another spelling: the same name in another
// case, else the same base name with the likeliest playable extension.
std::optional<std::string> LookAlike(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string name = LowerAscii(NameOf(path));
  const std::string stem = StemOf(name);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return std::nullopt;
  std::optional<std::string> best;
  int bestRank = static_cast<int>(kPlayableExtensions.size());
  while (const dirent* entry = readdir(dir.get())) {
    const std::string found = entry->d_name;
    const std::string lower = LowerAscii(found);
    int rank = -1;
    if (lower == name) {
      rank = -2;  // the same name: better than any other extension
    } else if (StemOf(lower) == stem) {
      rank = PlayableRank(lower);
      if (rank < 0) continue;
    } else {
      continue;
    }
    if (rank < bestRank && IsRegularFile(folder + found)) {
      best = folder + found;
      bestRank = rank;
    }
  }
  return best;
}

// The track the address names: an audio track with an INDEX 01; -1 for none.
int PlayableTrackIndex(const CueSheet& sheet, int number) {
  for (size_t i = 0; i < sheet.tracks.size(); ++i) {
    const CueTrack& t = sheet.tracks[i];
    if (t.number == number && t.audio && t.start >= 0) return static_cast<int>(i);
  }
  return -1;
}

void SetError(Error* error, Error value) {
  if (error) *error = value;
}

SourcePtr OpenRawCdFile(const std::string& path, bool bigEndian, Error* error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  struct stat st {};
  if (!file || fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (file) std::fclose(file);
    SetError(error, Error::FileOpen);
    return nullptr;
  }
  SetError(error, Error::Ok);
  return std::make_unique<RawCdFileSource>(file, st.st_size / kCdFrameBytes, bigEndian);
}

// The reader of the file found for a FILE line: raw samples for a BINARY or MOTOROLA file, unless
// what was found is an audio file (the image was converted and the sheet left as it was).
SourcePtr OpenTrackFile(const std::string& path, const CueFile& file, Error* error) {
  if (IsRawType(file.type) && PlayableRank(NameOf(path)) < 0) {
    return OpenRawCdFile(path, file.type == "MOTOROLA", error);
  }
  return OpenFileSource(path, error);
}

}  // namespace

bool LeavesItsFolder(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.empty() || name[0] == '/') return !name.empty();
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
    return true;
  }
  for (size_t start = 0; start <= name.size();) {
    const size_t end = std::min(name.find('/', start), name.size());
    if (name.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

bool NamesAudioFiles(const CueSheet& sheet) {
  return std::any_of(sheet.files.begin(), sheet.files.end(), IsAudioFile);
}

std::vector<int> ListSheetAudioTracks(const CueSheet& sheet, Error* error) {
  std::vector<int> numbers;
  for (const CueTrack& t : sheet.tracks) {
    const bool listed = std::find(numbers.begin(), numbers.end(), t.number) != numbers.end();
    if (!listed && PlayableTrackIndex(sheet, t.number) >= 0) numbers.push_back(t.number);
  }
  SetError(error, numbers.empty() ? Error::NotAudio : Error::Ok);
  return numbers;
}

std::optional<std::string> FindSheetFile(const std::string& sheetPath, const CueFile& file) {
  std::vector<std::string> paths;
  for (const std::string* name : {&file.name, &file.latin1Name}) {
    if (std::optional<std::string> path = PathInFolder(FolderOf(sheetPath), *name)) {
      paths.push_back(std::move(*path));
    }
  }
  for (const std::string& path : paths) {
    if (IsRegularFile(path)) return path;
  }
  for (const std::string& path : paths) {
    if (std::optional<std::string> found = LookAlike(path)) return found;
  }
  return std::nullopt;
}

SourcePtr OpenSheetTrack(const std::string& sheetPath, const CueSheet& sheet, int number,
                         Error* error) {
  const int index = PlayableTrackIndex(sheet, number);
  const std::optional<std::string> path =
      index < 0 ? std::nullopt : FindSheetFile(sheetPath, sheet.files[sheet.tracks[index].file]);
  if (!path) {
    SetError(error, Error::FileOpen);
    return nullptr;
  }
  const CueTrack& track = sheet.tracks[index];
  SourcePtr file = OpenTrackFile(*path, sheet.files[track.file], error);
  if (!file) return nullptr;
  const int64_t rate = file->SampleRate();
  const auto frameOf = [rate](int64_t cueTime) { return cueTime * rate / kCueFramesPerSecond; };
  // The next track that starts in the same file ends this one; else the file's end does.
  int64_t end = -1;
  const auto next = std::find_if(sheet.tracks.begin() + index + 1, sheet.tracks.end(),
                                 [](const CueTrack& t) { return t.start >= 0; });
  if (next != sheet.tracks.end() && next->file == track.file) end = frameOf(next->start);
  SourcePtr region =
      MakeRegionSource(std::move(file), frameOf(track.start), end, CueTrackTags(&sheet, number));
  SetError(error, region ? Error::Ok : Error::FileOpen);
  return region;
}

}  // namespace tb::audio
