// MIDI streams over FluidSynth, and the registry of SoundFont handles they share.
//
// The file is read whole (MIDI files are small) by our own bounded reader, which also times
// every event along the tempo map and plays them itself: the synthesizer gets each message at
// its frame as the stream renders, so rendering offline keeps sound and events exactly in
// step, the length is known before playing, and a seek can bring back everything the file set
// up before the target (programs, controllers, the notes still held) rather than only what
// comes after it.
#include "platform/audio/midi_source.h"

#include <fcntl.h>
#include <fluidsynth.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/midi/synth.h"

namespace tb::audio {
namespace {

using midi::NewSynth;
using midi::QuietFluidSynth;
using midi::Synth;
using midi::SynthWithFont;

constexpr int kRate = midi::kSynthRate;
constexpr int kChannels = 2;
constexpr int64_t kMaxFileBytes = 64 * 1024 * 1024;  // far above any real MIDI file
constexpr int kRenderBlock = 4096;                   // frames per FluidSynth call
constexpr double kDefaultTempo = 500000.0;           // microseconds per quarter note (120 bpm)
// The longest a stream's open waits for the synthesizer a worker is making, beyond which it
// makes its own.
constexpr auto kReadyWait = std::chrono::seconds(10);

// ---- SoundFont registry ----

struct LoadedFont;

struct FontRegistry {
  std::mutex lock;
  std::map<SoundFontId, std::shared_ptr<LoadedFont>> fonts;
  SoundFontId next = 1;
  SoundFontId defaultFont = 0;
  std::atomic<int> voices{128};
};

// Never destroyed: a font load that the program gave up may still be running on a worker as the
// process exits, and ends by registering its font here.
FontRegistry& Registry() {
  static FontRegistry* registry = new FontRegistry;
  return *registry;
}

// A font file that loaded, with a synthesizer that has the font read into it and its presets
// chosen, ready for the next stream: its load built the first, and each stream that takes one
// has a worker build the next, so opening a stream never reads the font's headers or its first
// samples (50 to 170 ms of a General MIDI font) on the thread that opens it.
struct LoadedFont {
  std::string path;
  std::mutex lock;
  std::condition_variable built;
  Synth ready;          // until a stream takes it
  int readyId = -1;     // FluidSynth's id of the font in it
  int readyVoices = 0;  // the voice limit it was made with
  bool building = false;  // a worker is reading the font into the next one
  bool readEarly = false;  // its first synthesizer came from the launcher's early load

  ~LoadedFont() { ready.Free(); }

  // The synthesizer made ready for `voices`, once; one a worker is making is waited for, as
  // reading the font here would take longer. False when there is none. One made for another
  // limit is freed: FluidSynth lowers a synthesizer's limit but raises it only in part.
  bool TakeReady(int voices, Synth* synth, int* id) {
    std::unique_lock<std::mutex> guard(lock);
    built.wait_for(guard, kReadyWait, [this] { return !building; });
    if (ready.synth && readyVoices != voices) ready.Free();
    if (!ready.synth) return false;
    *synth = ready;
    *id = readyId;
    ready = {};
    return true;
  }
};

// Has a worker make the next ready synthesizer of `font`, unless one is there or under way. The
// worker holds the font weakly: a font freed meanwhile is not kept for it.
void PrepareNextSynth(const std::shared_ptr<LoadedFont>& font) {
  {
    std::lock_guard<std::mutex> guard(font->lock);
    if (font->ready.synth || font->building) return;
    font->building = true;
  }
  auto build = [weak = std::weak_ptr<LoadedFont>(font), path = font->path,
                voices = Registry().voices.load()] {
    int id = FLUID_FAILED;
    Synth made = SynthWithFont(path, voices, &id);
    const std::shared_ptr<LoadedFont> font = weak.lock();
    if (!font) {
      made.Free();
      return;
    }
    std::lock_guard<std::mutex> guard(font->lock);
    font->building = false;
    if (id != FLUID_FAILED && !font->ready.synth) {
      font->ready = made;
      font->readyId = id;
      font->readyVoices = voices;
    } else {
      made.Free();
    }
    font->built.notify_all();
  };
  try {
    std::thread(std::move(build)).detach();
  } catch (const std::system_error&) {  // no thread to be had: the next stream reads the font
    std::lock_guard<std::mutex> guard(font->lock);
    font->building = false;
    font->built.notify_all();
  }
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

// A channel message or a SysEx of the file.
struct MidiEvent {
  int64_t tick = 0;
  int64_t frame = 0;       // when it is heard
  uint32_t sysexAt = 0;    // a SysEx: where its bytes are in MidiSong::sysex, and how many
  uint32_t sysexLength = 0;
  uint8_t status = 0;      // 0xF0 for a SysEx
  uint8_t data1 = 0;
  uint8_t data2 = 0;
};

struct MidiSong {
  double ticksPerQuarter = 0;
  std::vector<TempoChange> tempos;  // in tick order
  std::vector<MidiEvent> events;    // in time order; at one tick, in the order of the tracks
  std::string sysex;                // the SysEx bodies, without their F0 and closing F7
  int64_t endTick = 0;              // the last event of the longest track
  int64_t endFrame = 0;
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

void AddSysex(std::string_view body, int64_t tick, MidiSong& song) {
  if (!body.empty() && static_cast<uint8_t>(body.back()) == 0xF7) body.remove_suffix(1);
  if (body.empty()) return;
  MidiEvent e;
  e.tick = tick;
  e.status = 0xF0;
  e.sysexAt = static_cast<uint32_t>(song.sysex.size());
  e.sysexLength = static_cast<uint32_t>(body.size());
  song.sysex += body;
  song.events.push_back(e);
}

// Walks one track: its tempo changes, its channel messages and SysEx, and its last tick.
bool ReadTrack(std::string_view track, MidiSong& song) {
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
        song.tempos.push_back({tick, tempo});
      }
      at += length;
      running = 0;
      if (type == 0x2F) break;  // end of track
    } else if (status == 0xF0 || status == 0xF7) {
      uint32_t length = 0;
      if (!ReadVlq(track, at, length) || length > track.size() - at) return false;
      // An F7 escape carries raw bytes (a SysEx sent in pieces), which the synthesizer has no
      // use for.
      if (status == 0xF0) AddSysex(track.substr(at, length), tick, song);
      at += length;
      running = 0;
    } else if (status >= 0xF0) {
      return false;  // system messages other than SysEx have no place in a file
    } else {
      const size_t dataBytes = (status & 0xE0) == 0xC0 ? 1 : 2;  // program, channel pressure
      if (dataBytes > track.size() - at) return false;
      MidiEvent e;
      e.tick = tick;
      e.status = status;
      e.data1 = static_cast<uint8_t>(track[at]) & 0x7F;
      if (dataBytes == 2) e.data2 = static_cast<uint8_t>(track[at + 1]) & 0x7F;
      song.events.push_back(e);
      at += dataBytes;
      running = status;
    }
  }
  song.endTick = std::max(song.endTick, tick);
  return true;
}

int64_t FrameAtMicros(double micros) { return std::llround(micros * kRate / 1e6); }

// Gives every event, and the end, its frame along the tempo map.
void TimeEvents(MidiSong& song) {
  size_t next = 0;
  double micros = 0;  // at tick `from`
  int64_t from = 0;
  double tempo = kDefaultTempo;
  auto frameAt = [&](int64_t tick) {
    for (; next < song.tempos.size() && song.tempos[next].tick <= tick; ++next) {
      micros += static_cast<double>(song.tempos[next].tick - from) * tempo / song.ticksPerQuarter;
      from = song.tempos[next].tick;
      tempo = song.tempos[next].microsPerQuarter;
    }
    return FrameAtMicros(micros + static_cast<double>(tick - from) * tempo / song.ticksPerQuarter);
  };
  for (MidiEvent& e : song.events) e.frame = frameAt(e.tick);
  song.endFrame = frameAt(song.endTick);
}

std::optional<MidiSong> ReadSong(std::string_view smf) {
  if (smf.size() < 14) return std::nullopt;
  const uint32_t headerLength = Be32(smf, 4);
  if (headerLength < 6 || headerLength > smf.size() - 8) return std::nullopt;
  const uint32_t format = Be16(smf, 8);
  const uint32_t tracks = Be16(smf, 10);
  const uint32_t division = Be16(smf, 12);
  if (format > 2 || tracks == 0 || division == 0 || (division & 0x8000)) return std::nullopt;

  MidiSong song;
  song.ticksPerQuarter = division;
  size_t at = 8 + headerLength;
  uint32_t found = 0;
  while (found < tracks && at + 8 <= smf.size()) {
    const uint32_t length = Be32(smf, at + 4);
    if (length > smf.size() - at - 8) return std::nullopt;
    if (smf.substr(at, 4) == "MTrk") {
      if (!ReadTrack(smf.substr(at + 8, length), song)) return std::nullopt;
      ++found;
    }
    at += 8 + length;
  }
  // Ticks past an int come only from damage: MIDI players count them in an int.
  if (found < tracks || song.endTick > INT_MAX) return std::nullopt;
  auto byTick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
  std::stable_sort(song.tempos.begin(), song.tempos.end(), byTick);
  std::stable_sort(song.events.begin(), song.events.end(), byTick);
  TimeEvents(song);
  return song;
}

// ---- Notes sounding at a seek target ----

struct HeldKey {
  uint8_t velocity = 0;  // 0: silent
  bool pedalled = false;  // released, but held on by the sustain pedal
};

// The notes sounding at a point of the file, from the note events and pedals before it.
struct SoundingNotes {
  std::array<std::array<HeldKey, 128>, 16> keys{};
  std::array<bool, 16> pedal{};

  void Release(int channel, int key) {
    HeldKey& k = keys[channel][key];
    if (pedal[channel]) {
      k.pedalled = k.velocity != 0;
    } else {
      k = {};
    }
  }

  void LiftPedal(int channel) {
    pedal[channel] = false;
    for (HeldKey& k : keys[channel]) {
      if (k.pedalled) k = {};
    }
  }

  // Takes in what an event does to the sounding notes; false when the event is no note, so it
  // must still reach the synthesizer.
  bool Take(const MidiEvent& e) {
    const int channel = e.status & 0x0F;
    switch (e.status & 0xF0) {
      case 0x90:
        if (e.data2 != 0) {
          keys[channel][e.data1] = {e.data2, false};
          return true;
        }
        Release(channel, e.data1);
        return true;
      case 0x80:
        Release(channel, e.data1);
        return true;
      case 0xB0:
        if (e.data1 == 64 && e.data2 >= 64) pedal[channel] = true;
        // 121 resets the controllers, the pedal among them.
        if ((e.data1 == 64 && e.data2 < 64) || e.data1 == 121) LiftPedal(channel);
        if (e.data1 == 120) keys[channel] = {};  // all sound off
        if (e.data1 == 123) {                    // all notes off
          for (int key = 0; key < 128; ++key) Release(channel, key);
        }
        return false;
      default:
        return false;
    }
  }

  // Strikes the sounding notes again; the pedalled ones are released at once, so the pedal
  // (already down in the synthesizer) holds them.
  void Strike(fluid_synth_t* synth) const {
    for (int channel = 0; channel < 16; ++channel) {
      for (int key = 0; key < 128; ++key) {
        const HeldKey& k = keys[channel][key];
        if (k.velocity == 0) continue;
        fluid_synth_noteon(synth, channel, key, k.velocity);
        if (k.pedalled) fluid_synth_noteoff(synth, channel, key);
      }
    }
  }
};

// ---- Level ----

// The limiter's ceiling (-0.3 dBFS) and release: it acts only on what would go above the
// ceiling, at once, and lets go within about 100 ms.
constexpr float kCeiling = 0.966f;
const float kLimiterRelease = static_cast<float>(1.0 - std::exp(-1.0 / (0.1 * kRate)));

// After the file's last event the notes still held are let go, and the stream plays on while
// they die away (their release, then the reverb's tail): it ends with the first block rendered
// below -70 dBFS once no voice sounds, and at the latest kMaxTailFrames after the last event,
// where a voice that never dies away (a looped sample with no release) fades out over 10 ms.
constexpr int64_t kMaxTailFrames = 10 * kRate;
constexpr int kTailBlock = 512;  // frames: how closely the end follows the sound
constexpr float kSilence = 3.16e-4f;
constexpr int64_t kEndFadeFrames = kRate / 100;

// ---- The stream ----

class FluidMidiSource final : public MidiSource {
 public:
  explicit FluidMidiSource(MidiSong song) : song_(std::move(song)) {}

  ~FluidMidiSource() override { own_.Free(); }

  // Takes the synthesizer made ready with `font`, or builds one when there is none; the error
  // when it cannot.
  Error Start(std::shared_ptr<LoadedFont> font, bool highQuality) {
    interpolation_ = highQuality ? FLUID_INTERP_HIGHEST : FLUID_INTERP_DEFAULT;
    const int voices = Registry().voices.load();
    int id = -1;
    if (font->TakeReady(voices, &own_, &id)) {
      synth_ = own_.synth;
      fontId_ = id;
      font_ = std::move(font);
    } else {
      own_ = NewSynth(voices);
      synth_ = own_.synth;
      if (!synth_) return Error::Memory;
      if (!LoadFont(std::move(font))) return Error::NotAvailable;
    }
    RestartAt(0);
    return Error::Ok;
  }

  int SampleRate() const override { return kRate; }
  int Channels() const override { return kChannels; }

  // Renders up to each event's frame, then gives it to the synthesizer; past the last event,
  // the tail.
  int64_t Read(float* out, int64_t frames) override {
    int64_t done = 0;
    while (done < frames && !Ended()) {
      for (; next_ < song_.events.size() && song_.events[next_].frame <= position_; ++next_) {
        Send(song_.events[next_]);
      }
      const bool inTail = position_ >= song_.endFrame;
      if (inTail && !notesLetGo_) LetNotesGo();
      if (inTail && fluid_synth_get_active_voice_count(synth_) == 0 && lastBlockSilent_) {
        tailOver_ = true;
        break;
      }
      const int64_t until = inTail ? TailEnd()
                            : next_ < song_.events.size() ? song_.events[next_].frame
                                                          : song_.endFrame;
      const int64_t block = inTail ? kTailBlock : kRenderBlock;
      const int n = static_cast<int>(std::min({frames - done, until - position_, block}));
      float* at = out + done * kChannels;
      if (fluid_synth_write_float(synth_, n, at, 0, kChannels, at, 1, kChannels) != FLUID_OK) {
        return -1;
      }
      Limit(at, n);
      FadeAtTailEnd(at, n);
      lastBlockSilent_ = Peak(at, n) < kSilence;
      position_ += n;
      done += n;
    }
    return done;
  }

  bool Ended() const override { return tailOver_ || position_ >= TailEnd(); }
  int64_t LengthFrames() const override { return song_.endFrame; }
  int64_t PositionFrames() const override { return std::min(position_, song_.endFrame); }

  bool Seek(int64_t frame) override {
    if (frame < 0 || frame > song_.endFrame) return false;
    RestartAt(frame);
    return true;
  }

  bool SetFont(SoundFontId font) override {
    std::shared_ptr<LoadedFont> loaded = FindFont(font);
    if (loaded && loaded == font_) return true;  // read into it already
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

  // Silences every voice and brings the synthesizer to the state the file gives it at `frame`:
  // programs, controllers, pitch bends and SysEx before it are replayed, and the notes that
  // sound there are struck again.
  void RestartAt(int64_t frame) {
    fluid_synth_system_reset(synth_);
    SoundingNotes sounding;
    for (next_ = 0; next_ < song_.events.size() && song_.events[next_].frame < frame; ++next_) {
      const MidiEvent& e = song_.events[next_];
      if (!sounding.Take(e)) Send(e);
    }
    // The voices are cut only now: a reset after the cut, the first one or a reset SysEx of
    // the file, would let them sound on in release.
    fluid_synth_all_sounds_off(synth_, -1);
    fluid_synth_set_interp_method(synth_, -1, interpolation_);
    position_ = frame;
    limiterGain_ = 1.0f;
    lastBlockSilent_ = true;
    // At the end itself nothing sounds on: the stream has ended.
    notesLetGo_ = frame >= song_.endFrame;
    tailOver_ = notesLetGo_;
    if (!notesLetGo_) sounding.Strike(synth_);
  }

  // The file is over: every key and pedal is let go, so each voice ends in its own release.
  void LetNotesGo() {
    for (int channel = 0; channel < 16; ++channel) {
      fluid_synth_cc(synth_, channel, 64, 0);  // sustain
      fluid_synth_cc(synth_, channel, 66, 0);  // sostenuto
    }
    fluid_synth_all_notes_off(synth_, -1);
    notesLetGo_ = true;
  }

  int64_t TailEnd() const { return song_.endFrame + kMaxTailFrames; }

  // A refused message (a key or channel the font has nothing for) is no failure of the stream.
  void Send(const MidiEvent& e) {
    const int channel = e.status & 0x0F;
    switch (e.status & 0xF0) {
      case 0x80: fluid_synth_noteoff(synth_, channel, e.data1); break;
      case 0x90: fluid_synth_noteon(synth_, channel, e.data1, e.data2); break;
      case 0xA0: fluid_synth_key_pressure(synth_, channel, e.data1, e.data2); break;
      case 0xB0: fluid_synth_cc(synth_, channel, e.data1, e.data2); break;
      case 0xC0: fluid_synth_program_change(synth_, channel, e.data1); break;
      case 0xD0: fluid_synth_channel_pressure(synth_, channel, e.data1); break;
      case 0xE0: fluid_synth_pitch_bend(synth_, channel, e.data1 | e.data2 << 7); break;
      default:
        fluid_synth_sysex(synth_, song_.sysex.data() + e.sysexAt,
                          static_cast<int>(e.sysexLength), nullptr, nullptr, nullptr, 0);
        break;
    }
  }

  // One gain for both channels, so the stereo image stays where it is.
  void Limit(float* frames, int count) {
    for (int i = 0; i < count; ++i) {
      float* frame = frames + i * kChannels;
      const float peak = std::max(std::fabs(frame[0]), std::fabs(frame[1]));
      const float allowed = peak > kCeiling ? kCeiling / peak : 1.0f;
      limiterGain_ = allowed < limiterGain_
                         ? allowed
                         : limiterGain_ + (allowed - limiterGain_) * kLimiterRelease;
      if (limiterGain_ < 1.0f) {
        frame[0] *= limiterGain_;
        frame[1] *= limiterGain_;
      }
    }
  }

  // `frames` start at position_.
  void FadeAtTailEnd(float* frames, int count) const {
    const int64_t fadeFrom = TailEnd() - kEndFadeFrames;
    const auto first = static_cast<int>(std::clamp<int64_t>(fadeFrom - position_, 0, count));
    for (int i = first; i < count; ++i) {
      const float left = static_cast<float>(TailEnd() - position_ - i) / kEndFadeFrames;
      frames[i * kChannels] *= left;
      frames[i * kChannels + 1] *= left;
    }
  }

  static float Peak(const float* frames, int count) {
    float peak = 0;
    for (int i = 0; i < count * kChannels; ++i) peak = std::max(peak, std::fabs(frames[i]));
    return peak;
  }

  const MidiSong song_;
  size_t next_ = 0;       // the first event not yet given to the synthesizer
  int64_t position_ = 0;  // frames
  float limiterGain_ = 1.0f;
  bool lastBlockSilent_ = true;  // the block rendered last stayed below kSilence
  bool notesLetGo_ = false;      // the end of the file was reached and its notes let go
  bool tailOver_ = false;        // the sound after the end has died away
  Synth own_;
  fluid_synth_t* synth_ = nullptr;    // own_.synth
  std::shared_ptr<LoadedFont> font_;  // the font it plays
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
  font->readyVoices = Registry().voices.load();
  font->readEarly =
      midi::TakeInstalledEarlyFont(path, font->readyVoices, &font->ready, &font->readyId);
  if (!font->readEarly) font->ready = SynthWithFont(path, font->readyVoices, &font->readyId);
  if (!font->ready.synth) {
    SetError(error, Error::Memory);
    return 0;
  }
  if (font->readyId == FLUID_FAILED) {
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

bool SoundFontReadEarly(SoundFontId font) {
  const std::shared_ptr<LoadedFont> loaded = FindFont(font);
  return loaded && loaded->readEarly;
}

bool SoundFontReady(SoundFontId font) {
  const std::shared_ptr<LoadedFont> loaded = FindFont(font);
  if (!loaded) return false;
  std::lock_guard<std::mutex> guard(loaded->lock);
  return loaded->ready.synth != nullptr;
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
  std::optional<MidiSong> song = smf ? ReadSong(*smf) : std::nullopt;
  if (!song) {
    SetError(error, Error::FileFormat);
    return nullptr;
  }
  std::shared_ptr<LoadedFont> font = FindFont(DefaultSoundFont());
  if (!font) {
    SetError(error, Error::NotAvailable);
    return nullptr;
  }
  auto source = std::make_unique<FluidMidiSource>(std::move(*song));
  const Error started = source->Start(font, highQuality);
  SetError(error, started);
  if (started != Error::Ok) return nullptr;
  PrepareNextSynth(font);
  return source;
}

}  // namespace tb::audio
