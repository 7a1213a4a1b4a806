// Making and freeing streams: a channel around a source (a file's decoder, the caller's own
// source, a stream procedure, the tempo stream over another channel's source), registered under a
// new handle; and the free that takes it out of use, waiting for whatever runs on it elsewhere.
#include "platform/audio/cd_source.h"
#include "platform/audio/engine_internal.h"
#include "platform/audio/file_source.h"
#include "platform/audio/midi_source.h"
#include "platform/audio/tempo_source.h"

namespace tb::audio {
namespace detail {
namespace {

// These limits bound both a source's own format, checked in MakeChannel, and the format a caller
// asks for in CreateProcStream.
constexpr int kMaxRate = 384000;
constexpr int kMaxChannels = 32;

// A source fed by a stream procedure. It has no length and cannot seek; its position counts the
// frames delivered.
class ProcSource final : public Source {
 public:
  ProcSource(int rate, int channels, StreamProc proc, void* user, Handle handle)
      : rate_(rate), channels_(channels), proc_(proc), user_(user), handle_(handle) {}

  int SampleRate() const override { return rate_; }
  int Channels() const override { return channels_; }

  // Once the procedure has flagged the end, later reads return 0 without calling it again.
  int64_t Read(float* out, int64_t frames) override {
    if (ended_ || frames <= 0) return 0;
    const auto frameBytes = static_cast<uint32_t>(channels_ * 4);
    // The request is capped so the byte count fits a uint32_t with room to spare and is a whole
    // number of frames. For stereo, frameBytes is 8, so at most 268435455 frames are asked for at
    // once.
    const auto bytes = static_cast<uint32_t>(std::min<int64_t>(frames, UINT32_MAX / 2 / frameBytes)) *
                       frameBytes;
    // The returned value carries the end flag alongside the byte count. Frames returned with the
    // flag still count as delivered.
    const uint32_t result = proc_(handle_, out, bytes, user_);
    if (result & kStreamProcEnd) ended_ = true;
    // The count is clamped to what was asked, so a procedure reporting more can't overrun the
    // position. Dividing by frameBytes drops a trailing partial frame.
    const int64_t got = std::min(result & ~kStreamProcEnd, bytes) / frameBytes;
    delivered_ += got;
    return got;
  }

  bool Ended() const override { return ended_; }
  int64_t LengthFrames() const override { return -1; }
  int64_t PositionFrames() const override { return delivered_; }
  bool Seek(int64_t) override { return false; }

 private:
  const int rate_;
  const int channels_;
  const StreamProc proc_;
  void* const user_;
  const Handle handle_;
  bool ended_ = false;
  int64_t delivered_ = 0;
};

bool EngineReady() {
  EngineState& e = Engine();
  std::lock_guard lock(e.mutex);
  if (!e.initialised) {
    SetLastError(Error::Init);
    return false;
  }
  return true;
}

int OutputRate() {
  EngineState& e = Engine();
  std::lock_guard lock(e.mutex);
  return e.outputRate;
}

// A channel for a source already in its slot; the caller holds no claim on it yet.
ChannelPtr MakeChannel(Handle handle, std::shared_ptr<SourceSlot> slot, uint32_t flags) {
  Source& source = *slot->source;
  const int rate = source.SampleRate();
  const int channels = source.Channels();
  if (rate <= 0 || rate > kMaxRate || channels <= 0 || channels > kMaxChannels) {
    SetLastError(Error::Format);
    return nullptr;
  }
  auto c = std::make_shared<Channel>();
  c->handle = handle;
  c->decode = (flags & kStreamDecode) != 0;
  c->rate = rate;
  c->channels = channels;
  c->frequency = static_cast<float>(rate);
  c->slot = std::move(slot);
  c->syncs.reserve(4);
  if (!c->decode) {
    c->play = CreatePlayState(rate, channels);
    const int64_t position = source.PositionFrames();
    FlushPlayback(*c, position > 0 ? static_cast<double>(position) : 0.0);
    // The resampling step is source rate over output rate, e.g. 44100 / 48000 = 0.91875 source
    // frames per output frame.
    c->play->step.store(static_cast<double>(rate) / OutputRate());
  }
  return c;
}

// Returns 0 with MakeChannel's error when the channel is null. Last error becomes Ok only once the
// channel is registered.
Handle Register(const ChannelPtr& c) {
  if (c == nullptr || !RegisterChannel(c)) return 0;
  SetLastError(Error::Ok);
  return c->handle;
}

Handle CreateFromSource(std::shared_ptr<Source> source, uint32_t flags) {
  auto slot = std::make_shared<SourceSlot>();
  slot->source = std::move(source);
  return Register(MakeChannel(NewHandle(), std::move(slot), flags));
}

}  // namespace

// Taking the claim makes this wait for any block running on the channel on another thread. If the
// chain is running on this thread, RunSampleCallbacks sees `dead` and detaches the chain itself.
void RetireChannel(const ChannelPtr& c) {
  ClaimGuard guard(*c->slot->claim);
  c->dead.store(true);
  if (c->play != nullptr) {
    c->play->state.store(static_cast<int>(ActiveState::Stopped));
    RemoveFromMixer(*c->play);
  }
  if (!c->chainRunning) DetachChain(*c);  // else when the running block settles the chain
}

}  // namespace detail

using namespace detail;

Handle CreateFileStream(const std::string& path, uint32_t flags) {
  // Each creating or freeing call starts by reaping the graveyard that FreeStream fills.
  ReapGraveyard();
  if (!EngineReady()) return 0;
  Error error = Error::Ok;
  SourcePtr source = IsCdAddress(path) ? OpenCdSource(path, &error) : OpenFileSource(path, &error);
  if (source == nullptr) {
    // An opener that fails without setting an error is reported as FileOpen.
    SetLastError(error == Error::Ok ? Error::FileOpen : error);
    return 0;
  }
  return CreateFromSource(std::move(source), flags);
}

Handle CreateMidiStream(const std::string& path, uint32_t flags) {
  ReapGraveyard();
  if (!EngineReady()) return 0;
  SetMidiVoices(ConfigValue(ConfigId::MidiVoices));
  Error error = Error::Ok;
  std::unique_ptr<MidiSource> source =
      OpenMidiSource(path, (flags & kMidiSincInterpolation) != 0, &error);
  if (source == nullptr) {
    SetLastError(error == Error::Ok ? Error::FileOpen : error);
    return 0;
  }
  return CreateFromSource(std::move(source), flags);
}

bool SetMidiStreamFont(Handle stream, SoundFontId font) {
  // Handle 0 sets the default font instead of one stream's font.
  if (stream == 0) {
    const bool ok = SetDefaultSoundFont(font);
    SetLastError(ok ? Error::Ok : Error::Handle);
    return ok;
  }
  const ChannelPtr c = FindChannel(stream);
  if (c == nullptr) return false;
  ClaimGuard guard(*c->slot->claim);
  auto* midi = dynamic_cast<MidiSource*>(c->slot->source.get());
  if (c->dead.load() || midi == nullptr) {
    // A freed stream reports Handle; a live stream that isn't MIDI reports NotAvailable.
    SetLastError(c->dead.load() ? Error::Handle : Error::NotAvailable);
    return false;
  }
  const bool ok = midi->SetFont(font);
  SetLastError(ok ? Error::Ok : Error::Handle);
  return ok;
}

Handle CreateSourceStream(SourcePtr source, uint32_t flags) {
  ReapGraveyard();
  if (source == nullptr) {
    SetLastError(Error::IllegalParam);
    return 0;
  }
  if (!EngineReady()) return 0;
  return CreateFromSource(std::move(source), flags);
}

Handle CreateProcStream(int frequency, int channels, uint32_t flags, StreamProc proc, void* user) {
  ReapGraveyard();
  if (proc == nullptr || frequency <= 0 || frequency > kMaxRate || channels <= 0 ||
      channels > kMaxChannels) {
    SetLastError(Error::IllegalParam);
    return 0;
  }
  if (!EngineReady()) return 0;
  const Handle handle = NewHandle();
  auto slot = std::make_shared<SourceSlot>();
  slot->source = std::make_shared<ProcSource>(frequency, channels, proc, user, handle);
  ChannelPtr c = MakeChannel(handle, std::move(slot), flags);
  if (c != nullptr) c->procStream = true;
  return Register(c);
}

Handle CreateTempoStream(Handle source, uint32_t flags) {
  ReapGraveyard();
  const ChannelPtr from = FindChannel(source);
  if (from == nullptr) return 0;
  ClaimGuard guard(*from->slot->claim);
  if (from->dead.load()) {
    SetLastError(Error::Handle);
    return 0;
  }
  if (!from->decode) {
    SetLastError(Error::Decode);
    return 0;
  }
  // Only one tempo stream may read a source channel at a time.
  if (from->readBy != 0) {
    SetLastError(Error::Already);
    return 0;
  }
  auto slot = std::make_shared<SourceSlot>();
  slot->claim = from->slot->claim;  // the two handles take turns on the one source
  // The tempo source shares the source channel's source and claim, so reads through either handle
  // are serialised.
  slot->source = CreateTempoSource(from->slot->source);
  if (slot->source == nullptr) {
    SetLastError(Error::Format);
    return 0;
  }
  ChannelPtr c = MakeChannel(NewHandle(), std::move(slot), flags);
  if (c == nullptr) return 0;
  c->reads = source;
  // Freeing this tempo stream then also frees the source channel.
  if (flags & kFreeSource) c->freeWithMe = source;
  // `readBy` is set only after registration succeeds, so a failed creation leaves the source
  // channel free for another tempo stream.
  if (Register(c) == 0) return 0;
  from->readBy = c->handle;
  return c->handle;
}

bool FreeStream(Handle stream) {
  ReapGraveyard();
  EngineState& e = Engine();
  std::vector<ChannelPtr> freed;
  {
    // Handles leave the map under the engine mutex, so they can no longer be found. Retiring
    // happens afterwards outside the mutex, since taking a claim may wait for a running block.
    std::lock_guard lock(e.mutex);
    auto it = e.channels.find(stream);
    if (it == e.channels.end()) {
      SetLastError(Error::Handle);
      return false;
    }
    freed.push_back(it->second);
    e.channels.erase(it);
    if (const Handle owned = freed.front()->freeWithMe; owned != 0) {
      if (auto o = e.channels.find(owned); o != e.channels.end()) {
        freed.push_back(o->second);
        e.channels.erase(o);
      }
    }
  }
  for (const auto& c : freed) RetireChannel(c);
  // A tempo stream freed without its source gives the source back to its own handle.
  if (const Handle reads = freed.front()->reads; reads != 0 && freed.size() == 1) {
    if (const ChannelPtr from = FindChannel(reads)) {
      ClaimGuard guard(*from->slot->claim);
      if (from->readBy == stream) from->readBy = 0;
    }
  }
  {
    // Freed from inside one of its own callbacks: destroyed once that callback has returned.
    std::lock_guard lock(e.mutex);
    for (auto& c : freed) {
      // A claim held by this thread means the free came from one of the channel's callbacks. The
      // channel is parked so it outlives that callback; otherwise `freed` drops its reference on
      // return.
      if (c->slot->claim->HeldByThisThread()) e.graveyard.push_back(std::move(c));
    }
  }
  SetLastError(Error::Ok);
  return true;
}

}  // namespace tb::audio
