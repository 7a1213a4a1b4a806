// CD tracks over libcdio's paranoia reader: one drive (or image) handle, one paranoia reader and
// one sector of samples at a time per source.
#include "platform/audio/cd_source.h"

#include "platform/audio/cue_sheet.h"
#include "platform/audio/cue_source.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>

namespace tb::audio {
namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int64_t kFramesPerSector = CDIO_CD_FRAMESIZE_RAW / (2 * kChannels);  // 588
constexpr int kReadRetries = 20;
constexpr std::string_view kScheme = "cdda://";

// libcdio logs to stderr by default; the reading thread must not log.
void QuietCdio() {
  static std::once_flag once;
  std::call_once(once, [] { cdio_log_set_handler([](cdio_log_level_t, const char*) {}); });
}

struct CdAddress {
  std::string device;  // empty: the default drive
  int track = 0;
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<int> ParseTrack(std::string_view text) {
  if (text.empty() || text.size() > 2) return std::nullopt;
  int track = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    track = track * 10 + (c - '0');
  }
  if (track < 1) return std::nullopt;
  return track;
}

std::optional<CdAddress> ParseAddress(const std::string& address) {
  if (!IsCdAddress(address)) return std::nullopt;
  const std::string_view rest = std::string_view(address).substr(kScheme.size());
  CdAddress parsed;
  const size_t hash = rest.rfind('#');
  std::optional<int> track;
  if (hash == std::string_view::npos) {
    track = ParseTrack(rest);
  } else {
    parsed.device = std::string(rest.substr(0, hash));
    if (parsed.device.empty() || parsed.device[0] != '/') return std::nullopt;
    track = ParseTrack(rest.substr(hash + 1));
  }
  if (!track) return std::nullopt;
  parsed.track = *track;
  return parsed;
}

bool EndsWith(const std::string& text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (Lower(text[text.size() - suffix.size() + i]) != suffix[i]) return false;
  }
  return true;
}

driver_id_t DriverFor(const std::string& device) {
  if (EndsWith(device, ".cue") || EndsWith(device, ".bin")) return DRIVER_BINCUE;
  if (EndsWith(device, ".toc")) return DRIVER_CDRDAO;
  if (EndsWith(device, ".nrg")) return DRIVER_NRG;
  return DRIVER_DEVICE;
}

// libcdio reads a CUE image from the BIN file named like the sheet ("disc.cue" -> "disc.bin",
// "DISC.CUE" -> "DISC.BIN"), whatever the sheet's FILE line says.
std::string BinBesideSheet(const std::string& sheet) {
  std::string bin = sheet.substr(0, sheet.size() - 3);
  const bool upper = sheet[sheet.size() - 3] == 'C';
  return bin + (upper ? "BIN" : "bin");
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// A sheet the image reader plays as written: one BINARY file, the one libcdio reads. Any other
// image (several BIN files, a BIN of another name) would be read from the wrong data and gives
// FileFormat; a sheet whose file is missing gives FileOpen. Sheets over audio files never come here.
Error CheckSheet(const std::string& sheetPath, const CueSheet& sheet) {
  const auto pathOf = [&sheetPath](const CueFile& file) {
    return !file.name.empty() && file.name[0] == '/' ? file.name : FolderOf(sheetPath) + file.name;
  };
  for (const CueFile& file : sheet.files) {
    struct stat st {};
    if (stat(pathOf(file).c_str(), &st) != 0) return Error::FileOpen;
  }
  if (sheet.files.size() != 1 || sheet.files[0].type != "BINARY") return Error::FileFormat;
  return SameFile(pathOf(sheet.files[0]), BinBesideSheet(sheetPath)) ? Error::Ok : Error::FileFormat;
}

void NoProgress(long, paranoia_cb_mode_t) {}

class CdSource final : public Source {
 public:
  CdSource(cdrom_drive_t* drive, cdrom_paranoia_t* paranoia, lsn_t first, lsn_t last,
           std::string tags)
      : drive_(drive), paranoia_(paranoia), first_(first), last_(last), tags_(std::move(tags)) {
    Seek(0);
  }

  ~CdSource() override {
    cdio_paranoia_free(paranoia_);
    cdio_cddap_close(drive_);  // closes the drive's handle too
  }

  int SampleRate() const override { return kRate; }
  int Channels() const override { return kChannels; }

  int64_t Read(float* out, int64_t frames) override {
    int64_t done = 0;
    while (done < frames && position_ < LengthFrames()) {
      if (!sector_) {
        sector_ = cdio_paranoia_read_limited(paranoia_, NoProgress, kReadRetries);
        if (!sector_) return -1;
      }
      const int64_t n = std::min(frames - done, kFramesPerSector - inSector_);
      const int16_t* from = sector_ + inSector_ * kChannels;
      for (int64_t i = 0; i < n * kChannels; ++i) out[done * kChannels + i] = from[i] / 32768.0f;
      done += n;
      inSector_ += n;
      position_ += n;
      if (inSector_ == kFramesPerSector) {
        sector_ = nullptr;
        inSector_ = 0;
      }
    }
    return done;
  }

  bool Ended() const override { return position_ >= LengthFrames(); }
  int64_t LengthFrames() const override { return (last_ - first_ + 1) * kFramesPerSector; }
  int64_t PositionFrames() const override { return position_; }

  const std::string* Tag(TagKind kind) const override {
    return kind == TagKind::Ogg ? &tags_ : nullptr;
  }

  bool Seek(int64_t frame) override {
    if (frame < 0 || frame > LengthFrames()) return false;
    const auto sector = static_cast<int32_t>(first_ + frame / kFramesPerSector);
    cdio_paranoia_seek(paranoia_, sector, SEEK_SET);
    sector_ = nullptr;
    position_ = frame;
    // The frames before `frame` in its sector are passed over when the sector is read.
    inSector_ = frame % kFramesPerSector;
    return true;
  }

 private:
  cdrom_drive_t* drive_;
  cdrom_paranoia_t* paranoia_;
  const lsn_t first_;  // the track's sectors, both included
  const lsn_t last_;
  const std::string tags_;
  const int16_t* sector_ = nullptr;  // the sector being read (owned by paranoia), null: read next
  int64_t inSector_ = 0;             // frames of it already given
  int64_t position_ = 0;             // frames from the track's start
};

void SetError(Error* error, Error value) {
  if (error) *error = value;
}

bool IsCueSheet(const std::string& device) { return EndsWith(device, ".cue"); }

// An opened drive or image with its paranoia-level handle; null with *error set on failure.
// A CUE image is refused unless its sheet reads and matches the data libcdio will read.
cdrom_drive_t* OpenDrive(const std::string& device, Error* error) {
  QuietCdio();
  if (IsCueSheet(device)) {
    const std::optional<CueSheet> sheet = ReadCueSheet(device);
    const Error checked = sheet ? CheckSheet(device, *sheet) : Error::FileOpen;
    if (checked != Error::Ok) {
      SetError(error, checked);
      return nullptr;
    }
  }
  CdIo_t* cdio = device.empty() ? cdio_open(nullptr, DRIVER_DEVICE)
                                : cdio_open(device.c_str(), DriverFor(device));
  if (!cdio) {
    SetError(error, Error::FileOpen);
    return nullptr;
  }
  cdrom_drive_t* drive = cdio_cddap_identify_cdio(cdio, CDDA_MESSAGE_FORGETIT, nullptr);
  if (!drive) {
    cdio_destroy(cdio);
    SetError(error, Error::FileOpen);
    return nullptr;
  }
  cdio_cddap_verbose_set(drive, CDDA_MESSAGE_FORGETIT, CDDA_MESSAGE_FORGETIT);
  if (cdio_cddap_open(drive) != 0) {
    cdio_cddap_close(drive);
    SetError(error, Error::FileOpen);
    return nullptr;
  }
  // CD-DA is little-endian, as drives deliver it and images store it; paranoia would otherwise
  // guess the order from the music itself.
  drive->bigendianp = 0;
  return drive;
}

bool HasTrack(cdrom_drive_t* drive, track_t track) {
  const track_t firstTrack = cdio_get_first_track_num(drive->p_cdio);
  const track_t tracks = cdio_cddap_tracks(drive);
  return firstTrack != CDIO_INVALID_TRACK && track >= firstTrack && track < firstTrack + tracks;
}

}  // namespace

bool IsCdAddress(const std::string& address) {
  if (address.size() < kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    if (Lower(address[i]) != kScheme[i]) return false;
  }
  return true;
}

std::vector<int> ListCdAudioTracks(const std::string& device, Error* error) {
  if (IsCueSheet(device)) {
    const std::optional<CueSheet> sheet = ReadCueSheet(device);
    if (sheet && NamesAudioFiles(*sheet)) return ListSheetAudioTracks(*sheet, error);
  }
  std::vector<int> numbers;
  cdrom_drive_t* drive = OpenDrive(device, error);
  if (!drive) return numbers;
  const track_t first = cdio_get_first_track_num(drive->p_cdio);
  const track_t tracks = cdio_cddap_tracks(drive);
  for (track_t t = first; first != CDIO_INVALID_TRACK && t < first + tracks; ++t) {
    if (cdio_cddap_track_audiop(drive, t)) numbers.push_back(t);
  }
  cdio_cddap_close(drive);
  SetError(error, numbers.empty() ? Error::NotAudio : Error::Ok);
  return numbers;
}

SourcePtr OpenCdSource(const std::string& address, Error* error) {
  const std::optional<CdAddress> parsed = ParseAddress(address);
  if (!parsed) {
    SetError(error, Error::FileOpen);
    return nullptr;
  }
  std::optional<CueSheet> sheet;
  if (IsCueSheet(parsed->device)) sheet = ReadCueSheet(parsed->device);
  if (sheet && NamesAudioFiles(*sheet)) {
    return OpenSheetTrack(parsed->device, *sheet, parsed->track, error);
  }
  cdrom_drive_t* drive = OpenDrive(parsed->device, error);
  if (!drive) return nullptr;
  const auto track = static_cast<track_t>(parsed->track);
  if (!HasTrack(drive, track)) {
    cdio_cddap_close(drive);
    SetError(error, Error::FileOpen);
    return nullptr;
  }
  if (!cdio_cddap_track_audiop(drive, track)) {
    cdio_cddap_close(drive);
    SetError(error, Error::NotAudio);
    return nullptr;
  }
  const lsn_t first = cdio_cddap_track_firstsector(drive, track);
  const lsn_t last = cdio_cddap_track_lastsector(drive, track);
  cdrom_paranoia_t* paranoia = first >= 0 && last >= first ? cdio_paranoia_init(drive) : nullptr;
  if (!paranoia) {
    cdio_cddap_close(drive);
    SetError(error, Error::FileOpen);
    return nullptr;
  }
  cdio_paranoia_modeset(paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
  SetError(error, Error::Ok);
  return std::make_unique<CdSource>(drive, paranoia, first, last,
                                    CueTrackTags(sheet ? &*sheet : nullptr, parsed->track));
}

}  // namespace tb::audio

