// The capture output (capture.h): no thread and no clock of its own; CaptureRender pulls from
// the mixer on the caller's thread, and what it rendered is what has been heard.
#include <mutex>

#include "platform/audio/capture.h"
#include "platform/audio/engine_internal.h"
#include "platform/audio/output.h"

namespace tb::audio {
namespace detail {
namespace {

std::mutex g_renderMutex;  // one render at a time, and none while the output closes
bool g_open = false;

bool Open(const std::string&, int, void** priv, Error*) {
  std::lock_guard lock(g_renderMutex);
  g_open = true;
  *priv = nullptr;
  return true;
}

void Close(void*) {
  std::lock_guard lock(g_renderMutex);
  g_open = false;
}

int64_t PlayedFrames(void*) { return MixerRenderedFrames(); }

// It only renders when asked: there is nothing to stop.
void Suspend(void*) {}
bool Resume(void*, Error*) { return true; }

}  // namespace

const OutputBackend kCaptureOutput = {"capture", Open, Close, PlayedFrames, Suspend, Resume};

}  // namespace detail

using namespace detail;

bool InitCaptureEngine(int frequency) { return InitEngineOn(kCaptureOutput, 0, frequency); }

int CaptureRender(float* out, int frames) {
  std::lock_guard lock(g_renderMutex);
  if (!g_open || frames <= 0) return 0;
  MixerRender(out, frames);
  // Time passes here only when a test renders: the update thread looks at the buffers again
  // after each render, as it would once a device had played that much.
  WakeUpdateThread();
  return frames;
}

int64_t BufferedFrames(Handle stream) {
  const ChannelPtr c = FindChannel(stream);
  if (c == nullptr || c->play == nullptr) return -1;
  ClaimGuard guard(*c->slot->claim);
  const PlayState& p = *c->play;
  const uint64_t consumer = std::max(p.readPos.load(), p.discardTo.load());
  return static_cast<int64_t>(p.writePos.load() - consumer);
}

}  // namespace tb::audio
