// MIDI streams over FluidSynth, and the registry of SoundFont handles they share.
//
// The file is read whole (MIDI files are small) and checked by our own bounded reader, which
// also gives the tempo map: FluidSynth does not say how long a file lasts before it has played
// it, and a seek needs the tick of a frame. The player is driven by the synthesizer's sample
// clock, so rendering offline keeps it exactly in step with the frames written.
#include "platform/audio/midi_source.h"

#include <fcntl.h>
#include <fluidsynth.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <climits>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace tb::audio {
namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int64_t kTailFrames = kRate;              // release and reverb after the last event
constexpr int64_t kMaxFileBytes = 64 * 1024 * 1024;  // far above any real MIDI file
constexpr int kRenderBlock = 4096;                   // frames per FluidSynth call
constexpr double kDefaultTempo = 500000.0;           // microseconds per quarter note (120 bpm)

// FluidSynth prints to stderr by default; the reading thread must not log.
void QuietFluidSynth() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
      fluid_set_log_function(level, nullptr, nullptr);
    }
  });
}

// Settings shared by the font keepers and the streams: the sample cache only hands one copy of
// a font's samples to synthesizers whose memory-locking setting matches.
fluid_settings_t* NewSettings(int voices) {
  fluid_settings_t* settings = new_fluid_settings();
  if (!settings) return nullptr;
  fluid_settings_setnum(settings, "synth.sample-rate", kRate);
  fluid_settings_setint(settings, "synth.polyphony", voices);
  fluid_settings_setint(settings, "synth.lock-memory", 0);
  fluid_settings_setstr(settings, "player.timing-source", "sample");
  // Streams reset the synthesizer themselves, so the interpolation they chose survives it.
  fluid_settings_setint(settings, "player.reset-synth", 0);
  return settings;
}

// ---- SoundFont registry ----

// A font file loaded once into a synthesizer of its own, which keeps its samples in
// FluidSynth's cache for the streams that load the same file.
struct LoadedFont {
  std::string path;
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* keeper = nullptr;

  ~LoadedFont() {
    if (keeper) delete_fluid_synth(keeper);
    if (settings) delete_fluid_settings(settings);
  }
};

struct FontRegistry {
  std::mutex lock;
  std::map<SoundFontId, std::shared_ptr<LoadedFont>> fonts;
  SoundFontId next = 1;
  SoundFontId defaultFont = 0;
  std::atomic<int> voices{128};
};

FontRegistry& Registry() {
  static FontRegistry registry;
  return registry;
}

std::shared_ptr<LoadedFont> FindFont(SoundFontId font) {
  FontRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.fonts.find(font);
  return it == r.fonts.end() ? nullptr : it->second;
}

bool IsReadableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

// ---- Reading the file ----

enum class ReadResult { Ok, CannotOpen, TooLarge };

ReadResult ReadFileBytes(const std::string& path, std::string* bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ReadResult::CannotOpen;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return ReadResult::CannotOpen;
  }
  if (st.st_size > kMaxFileBytes) {
    close(fd);
    return ReadResult::TooLarge;
  }
  bytes->resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  bytes->resize(done);
  return ReadResult::Ok;
}

uint32_t Be32(std::string_view d, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3]));
}

uint32_t Be16(std::string_view d, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1]));
}

uint32_t Le32(std::string_view d, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(d[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(d[at + 3])) << 24;
}

// The standard MIDI file itself: the whole file, or the "data" chunk of a RIFF RMID file.
std::optional<std::string_view> SmfBytes(std::string_view file) {
  if (file.substr(0, 4) == "MThd") return file;
  if (file.size() < 12 || file.substr(0, 4) != "RIFF" || file.substr(8, 4) != "RMID") {
    return std::nullopt;
  }
  size_t at = 12;
  while (at + 8 <= file.size()) {
    const uint32_t size = Le32(file, at + 4);
    if (size > file.size() - at - 8) return std::nullopt;
    if (file.substr(at, 4) == "data") return file.substr(at + 8, size);
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

struct TempoChange {
  int64_t tick;
  double microsPerQuarter;
};

struct MidiTiming {
  double ticksPerQuarter = 0;
  std::vector<TempoChange> tempos;  // in tick order
  int64_t endTick = 0;              // the last event of the longest track
};

// A variable-length quantity of at most four bytes.
bool ReadVlq(std::string_view d, size_t& at, uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at >= d.size()) return false;
    const auto byte = static_cast<uint8_t>(d[at++]);
    value = (value << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) return true;
  }
  return false;
}

// Walks one track's events for its tempo changes and its last tick.
bool ReadTrack(std::string_view track, MidiTiming& timing) {
  int64_t tick = 0;
  uint8_t running = 0;
  size_t at = 0;
  while (at < track.size()) {
    uint32_t delta = 0;
    if (!ReadVlq(track, at, delta) || at >= track.size()) return false;
    tick += delta;
    uint8_t status = static_cast<uint8_t>(track[at]);
    if (status & 0x80) {
      ++at;
    } else if (running) {
      status = running;
    } else {
      return false;  // data byte with no status to run on
    }
    if (status == 0xFF) {
      if (at >= track.size()) return false;
      const auto type = static_cast<uint8_t>(track[at++]);
      uint32_t length = 0;
      if (!ReadVlq(track, at, length) || length > track.size() - at) return false;
      if (type == 0x51) {
        if (length < 3) return false;
        const double tempo = static_cast<double>(Be16(track, at) << 8 |
                                                 static_cast<uint8_t>(track[at + 2]));
        if (tempo <= 0) return false;  // a tempo of zero would stop the clock
        timing.tempos.push_back({tick, tempo});
      }
      at += length;
      running = 0;
      if (type == 0x2F) break;  // end of track
    } else if (status == 0xF0 || status == 0xF7) {
      uint32_t length = 0;
      if (!ReadVlq(track, at, length) || length > track.size() - at) return false;
      at += length;
      running = 0;
    } else if (status >= 0xF0) {
      return false;  // system messages other than SysEx have no place in a file
    } else {
      const size_t dataBytes = (status & 0xE0) == 0xC0 ? 1 : 2;  // program, channel pressure
      if (dataBytes > track.size() - at) return false;
      at += dataBytes;
      running = status;
    }
  }
  timing.endTick = std::max(timing.endTick, tick);
  return true;
}

std::optional<MidiTiming> ReadTiming(std::string_view smf) {
  if (smf.size() < 14) return std::nullopt;
  const uint32_t headerLength = Be32(smf, 4);
  if (headerLength < 6 || headerLength > smf.size() - 8) return std::nullopt;
  const uint32_t format = Be16(smf, 8);
  const uint32_t tracks = Be16(smf, 10);
  const uint32_t division = Be16(smf, 12);
  if (format > 2 || tracks == 0 || division == 0 || (division & 0x8000)) return std::nullopt;

  MidiTiming timing;
  timing.ticksPerQuarter = division;
  size_t at = 8 + headerLength;
  uint32_t found = 0;
  while (found < tracks && at + 8 <= smf.size()) {
    const uint32_t length = Be32(smf, at + 4);
    if (length > smf.size() - at - 8) return std::nullopt;
    if (smf.substr(at, 4) == "MTrk") {
      if (!ReadTrack(smf.substr(at + 8, length), timing)) return std::nullopt;
      ++found;
    }
    at += 8 + length;
  }
  // The player counts ticks in an int; a file past that cannot be played.
  if (found < tracks || timing.endTick > INT_MAX) return std::nullopt;
  std::stable_sort(timing.tempos.begin(), timing.tempos.end(),
                   [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  return timing;
}

double MicrosAtTick(const MidiTiming& t, int64_t tick) {
  double micros = 0;
  int64_t from = 0;
  double tempo = kDefaultTempo;
  for (const TempoChange& c : t.tempos) {
    if (c.tick >= tick) break;
    micros += static_cast<double>(c.tick - from) * tempo / t.ticksPerQuarter;
    from = c.tick;
    tempo = c.microsPerQuarter;
  }
  return micros + static_cast<double>(tick - from) * tempo / t.ticksPerQuarter;
}

int64_t TickAtMicros(const MidiTiming& t, double micros) {
  double at = 0;
  int64_t from = 0;
  double tempo = kDefaultTempo;
  for (const TempoChange& c : t.tempos) {
    const double next = at + static_cast<double>(c.tick - from) * tempo / t.ticksPerQuarter;
    if (next > micros) break;
    at = next;
    from = c.tick;
    tempo = c.microsPerQuarter;
  }
  return from + static_cast<int64_t>(std::floor((micros - at) * t.ticksPerQuarter / tempo));
}

int64_t FramesAtTick(const MidiTiming& t, int64_t tick) {
  return std::llround(MicrosAtTick(t, tick) * kRate / 1e6);
}

// ---- The stream ----

class FluidMidiSource final : public MidiSource {
 public:
  FluidMidiSource(std::string smf, MidiTiming timing)
      : smf_(std::move(smf)),
        timing_(std::move(timing)),
        length_(FramesAtTick(timing_, timing_.endTick) + kTailFrames) {}

  ~FluidMidiSource() override {
    if (player_) delete_fluid_player(player_);
    if (synth_) delete_fluid_synth(synth_);
    if (settings_) delete_fluid_settings(settings_);
  }

  // Builds the synthesizer with `font` and starts the player; the error when it cannot.
  Error Start(std::shared_ptr<LoadedFont> font, bool highQuality) {
    settings_ = NewSettings(Registry().voices.load());
    if (!settings_) return Error::Memory;
    synth_ = new_fluid_synth(settings_);
    if (!synth_) return Error::Memory;
    interpolation_ = highQuality ? FLUID_INTERP_HIGHEST : FLUID_INTERP_DEFAULT;
    if (!LoadFont(std::move(font))) return Error::NotAvailable;
    return RestartAt(0) ? Error::Ok : Error::FileFormat;
  }

  int SampleRate() const override { return kRate; }
  int Channels() const override { return kChannels; }

  int64_t Read(float* out, int64_t frames) override {
    const int64_t wanted = std::clamp<int64_t>(frames, 0, length_ - position_);
    int64_t done = 0;
    while (done < wanted) {
      const int n = static_cast<int>(std::min<int64_t>(wanted - done, kRenderBlock));
      float* at = out + done * kChannels;
      if (fluid_synth_write_float(synth_, n, at, 0, kChannels, at, 1, kChannels) != FLUID_OK) {
        return -1;
      }
      done += n;
    }
    position_ += done;
    return done;
  }

  bool Ended() const override { return position_ >= length_; }
  int64_t LengthFrames() const override { return length_; }
  int64_t PositionFrames() const override { return position_; }

  bool Seek(int64_t frame) override {
    if (frame < 0 || frame > length_) return false;
    if (!RestartAt(frame)) return false;
    position_ = frame;
    return true;
  }

  bool SetFont(SoundFontId font) override {
    std::shared_ptr<LoadedFont> loaded = FindFont(font);
    return loaded && LoadFont(std::move(loaded));
  }

 private:
  // Loads the font into this synthesizer in place of the one it had.
  bool LoadFont(std::shared_ptr<LoadedFont> font) {
    const int id = fluid_synth_sfload(synth_, font->path.c_str(), 0);
    if (id == FLUID_FAILED) return false;
    if (fontId_ >= 0) fluid_synth_sfunload(synth_, fontId_, 0);
    fontId_ = id;
    font_ = std::move(font);
    fluid_synth_program_reset(synth_);
    return true;
  }

  // A fresh player from `frame` on: every voice is silenced, and the player replays the
  // programs and controllers before that point without sounding their notes.
  bool RestartAt(int64_t frame) {
    if (player_) delete_fluid_player(player_);
    // In this order: a reset after the voices are cut would let them sound on in release.
    fluid_synth_system_reset(synth_);
    fluid_synth_all_sounds_off(synth_, -1);
    fluid_synth_set_interp_method(synth_, -1, interpolation_);
    player_ = new_fluid_player(synth_);
    if (!player_) return false;
    if (fluid_player_add_mem(player_, smf_.data(), smf_.size()) != FLUID_OK) return false;
    // The seek is taken before play: a playing player refuses it until its file is loaded.
    const int64_t tick = std::min(TickAtMicros(timing_, frame * 1e6 / kRate), timing_.endTick);
    if (tick > 0 && fluid_player_seek(player_, static_cast<int>(tick)) != FLUID_OK) return false;
    return fluid_player_play(player_) == FLUID_OK;
  }

  std::string smf_;  // the standard MIDI file, for each new player
  MidiTiming timing_;
  const int64_t length_;  // frames, tail included
  int64_t position_ = 0;  // frames
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  fluid_player_t* player_ = nullptr;
  std::shared_ptr<LoadedFont> font_;  // keeps the font's samples cached while it plays
  int fontId_ = -1;                   // FluidSynth's id of it in synth_
  int interpolation_ = FLUID_INTERP_DEFAULT;
};

void SetError(Error* error, Error value) {
  if (error) *error = value;
}

}  // namespace

SoundFontId LoadSoundFont(const std::string& path, Error* error) {
  QuietFluidSynth();
  if (!IsReadableFile(path)) {
    SetError(error, Error::FileOpen);
    return 0;
  }
  if (!fluid_is_soundfont(path.c_str())) {
    SetError(error, Error::FileFormat);
    return 0;
  }
  auto font = std::make_shared<LoadedFont>();
  font->path = path;
  font->settings = NewSettings(1);
  font->keeper = font->settings ? new_fluid_synth(font->settings) : nullptr;
  if (!font->keeper) {
    SetError(error, Error::Memory);
    return 0;
  }
  if (fluid_synth_sfload(font->keeper, path.c_str(), 0) == FLUID_FAILED) {
    SetError(error, Error::FileFormat);
    return 0;
  }
  FontRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  const SoundFontId id = r.next++;
  r.fonts[id] = std::move(font);
  SetError(error, Error::Ok);
  return id;
}

bool FreeSoundFont(SoundFontId font) {
  std::shared_ptr<LoadedFont> freed;  // released after the lock
  FontRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.fonts.find(font);
  if (it == r.fonts.end()) return false;
  freed = std::move(it->second);
  r.fonts.erase(it);
  if (r.defaultFont == font) r.defaultFont = 0;
  return true;
}

bool SetDefaultSoundFont(SoundFontId font) {
  FontRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  if (font != 0 && !r.fonts.count(font)) return false;
  r.defaultFont = font;
  return true;
}

SoundFontId DefaultSoundFont() {
  FontRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.defaultFont;
}

bool SetMidiVoices(int voices) {
  if (voices < 1 || voices > 65535) return false;
  Registry().voices.store(voices);
  return true;
}

int MidiVoices() { return Registry().voices.load(); }

std::unique_ptr<MidiSource> OpenMidiSource(const std::string& path, bool highQuality,
                                           Error* error) {
  QuietFluidSynth();
  std::string file;
  switch (ReadFileBytes(path, &file)) {
    case ReadResult::CannotOpen: SetError(error, Error::FileOpen); return nullptr;
    case ReadResult::TooLarge: SetError(error, Error::FileFormat); return nullptr;
    case ReadResult::Ok: break;
  }
  const std::optional<std::string_view> smf = SmfBytes(file);
  std::optional<MidiTiming> timing = smf ? ReadTiming(*smf) : std::nullopt;
  if (!timing) {
    SetError(error, Error::FileFormat);
    return nullptr;
  }
  std::shared_ptr<LoadedFont> font = FindFont(DefaultSoundFont());
  if (!font) {
    SetError(error, Error::NotAvailable);
    return nullptr;
  }
  auto source = std::make_unique<FluidMidiSource>(std::string(*smf), std::move(*timing));
  const Error started = source->Start(std::move(font), highQuality);
  SetError(error, started);
  if (started != Error::Ok) return nullptr;
  return source;
}

}  // namespace tb::audio
