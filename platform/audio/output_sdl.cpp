// The SDL2 output: one SDL audio device in stereo float at the engine's rate, pulled by SDL's
// callback thread. SDL converts to whatever the device takes.
//
// SDL tells nothing of the device's latency, so the heard position is estimated: the frames of a
// callback start being heard when the previous buffer has played out (at once on SDL's dummy
// driver, which plays a buffer the moment it gets it) and take a buffer's time to play.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/audio/engine_internal.h"
#include "platform/audio/output.h"

namespace tb::audio::detail {
namespace {

using Clock = std::chrono::steady_clock;
// 46 ms at 44.1 kHz: the thread wakes some twenty times a second, and a pause is heard within
// two buffers.
constexpr int kBufferFrames = 2048;
constexpr int kProbeFrames = 64;

struct SdlOutput {
  std::string name;  // as opened: empty for the system default
  int rate = 0;
  SDL_AudioDeviceID device = 0;  // 0 while suspended
  std::atomic<int> bufferFrames{0};      // frames per callback
  std::atomic<int> queuedFrames{0};      // frames held by the device ahead of the callback's buffer
  std::atomic<int64_t> callbackStart{0};  // rendered frames before the last callback
  std::atomic<int64_t> callbackTimeNs{0};  // 0: no callback since the device (re)started
  std::atomic<int64_t> played{0};  // never goes back
};

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

bool EnsureSdlAudio() {
  // SDL would otherwise take SIGINT and SIGTERM for itself, and the player could no longer be
  // ended by them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  return SDL_WasInit(SDL_INIT_AUDIO) != 0 || SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void Callback(void* user, Uint8* stream, int len) {
  auto* out = static_cast<SdlOutput*>(user);
  const int frames = len / static_cast<int>(sizeof(float) * kOutputChannels);
  out->callbackStart.store(MixerRenderedFrames());
  out->callbackTimeNs.store(NowNs());
  MixerRender(reinterpret_cast<float*>(stream), frames);
}

// Opens the device named in `out` and starts its callbacks.
bool StartDevice(SdlOutput* out) {
  SDL_AudioSpec want{};
  want.freq = out->rate;
  want.format = AUDIO_F32SYS;
  want.channels = kOutputChannels;
  want.samples = kBufferFrames;
  want.callback = Callback;
  want.userdata = out;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(out->name.empty() ? nullptr : out->name.c_str(), 0, &want, &have, 0);
  if (device == 0) return false;
  const char* driver = SDL_GetCurrentAudioDriver();
  const bool immediate = driver != nullptr && (std::strcmp(driver, "dummy") == 0 ||
                                               std::strcmp(driver, "disk") == 0);
  out->bufferFrames.store(have.samples);
  out->queuedFrames.store(immediate ? 0 : have.samples);
  out->device = device;
  SDL_PauseAudioDevice(device, 0);
  return true;
}

// Whether the device opens at all. With a short buffer, closing it again waits only for a
// short callback cycle.
bool DeviceOpens(const std::string& name, int rate) {
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_F32SYS;
  want.channels = kOutputChannels;
  want.samples = kProbeFrames;
  want.callback = [](void*, Uint8* stream, int len) { std::memset(stream, 0, len); };
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
  if (device == 0) return false;
  SDL_CloseAudioDevice(device);
  return true;
}

bool Open(const std::string& device, int rate, void** priv, Error* error) {
  if (!EnsureSdlAudio() || !DeviceOpens(device, rate)) {
    *error = Error::Driver;
    return false;
  }
  auto* out = new SdlOutput;
  out->name = device;
  out->rate = rate;
  *priv = out;
  return true;
}

void Close(void* priv) {
  auto* out = static_cast<SdlOutput*>(priv);
  if (out->device != 0) SDL_CloseAudioDevice(out->device);  // waits for the callback thread
  delete out;
}

// Closing waits for SDL's thread to end, which sleeps a buffer's length between callbacks (a
// tenth of a second on a busy machine); pausing takes only the lock the callback runs under.
void Leave(void* priv) {
  auto* out = static_cast<SdlOutput*>(priv);
  if (out->device != 0) SDL_PauseAudioDevice(out->device, 1);
}

// A paused SDL device still runs its thread, feeding silence a buffer at a time: only a closed
// one lets the program sleep.
void Suspend(void* priv) {
  auto* out = static_cast<SdlOutput*>(priv);
  if (out->device == 0) return;
  SDL_CloseAudioDevice(out->device);
  out->device = 0;
  int64_t played = out->played.load();
  const int64_t rendered = MixerRenderedFrames();
  while (played < rendered && !out->played.compare_exchange_weak(played, rendered)) {
  }
  out->callbackTimeNs.store(0);
}

bool Resume(void* priv, Error* error) {
  auto* out = static_cast<SdlOutput*>(priv);
  if (out->device != 0) return true;
  if (StartDevice(out)) return true;
  *error = Error::Driver;
  return false;
}

int64_t PlayedFrames(void* priv) {
  auto* out = static_cast<SdlOutput*>(priv);
  const int64_t start = out->callbackStart.load();
  const int64_t timeNs = out->callbackTimeNs.load();
  int64_t estimate = 0;
  if (timeNs != 0) {
    const int64_t sinceNs = std::max<int64_t>(0, NowNs() - timeNs);
    const int64_t queued = out->queuedFrames.load();
    const int64_t intoBuffer = sinceNs * out->rate / 1000000000 - queued;
    estimate = start + std::clamp<int64_t>(intoBuffer, -queued, out->bufferFrames.load() - queued);
  }
  estimate = std::clamp<int64_t>(estimate, 0, MixerRenderedFrames());
  int64_t played = out->played.load();
  while (estimate > played && !out->played.compare_exchange_weak(played, estimate)) {
  }
  return std::max(played, estimate);
}

}  // namespace

const OutputBackend kSdlOutput = {"sdl", Open, Close, PlayedFrames, Suspend, Resume, Leave};

bool ListSdlOutputs(std::vector<std::string>* names, std::string* defaultName) {
  names->clear();
  defaultName->clear();
  if (!EnsureSdlAudio()) return false;
  const int count = SDL_GetNumAudioDevices(0);
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 0);
    if (name != nullptr) names->emplace_back(name);
  }
  char* name = nullptr;
  SDL_AudioSpec spec{};
  if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name != nullptr) {
    *defaultName = name;
    SDL_free(name);
  }
  return true;
}

}  // namespace tb::audio::detail
