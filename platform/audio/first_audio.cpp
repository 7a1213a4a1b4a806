// The first-audio log, for measuring how soon the player is heard: when the environment variable
// TALLOWBROOK_FIRST_AUDIO_LOG names a file, the CLOCK_MONOTONIC time (in nanoseconds) at which
// the mixer first handed a block with sound in it to the output is written there, once. The
// render thread only notes the time; the update thread writes the file.
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/audio/engine_internal.h"
#include "platform/audio/output.h"

namespace tb::audio::detail {
namespace {

std::atomic<bool> g_watching{false};
std::atomic<int64_t> g_firstAudioNs{0};
bool g_written = false;  // update thread only

const char* LogPath() { return std::getenv("TALLOWBROOK_FIRST_AUDIO_LOG"); }

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

void WatchFirstAudio() {
  const char* path = LogPath();
  g_watching.store(path != nullptr && *path != '\0' && !g_written);
}

void NoteRenderedBlock(const float* out, int frames) {
  if (!g_watching.load(std::memory_order_relaxed) ||
      g_firstAudioNs.load(std::memory_order_relaxed) != 0) {
    return;
  }
  const int samples = frames * kOutputChannels;
  for (int i = 0; i < samples; ++i) {
    if (out[i] != 0.0f) {
      g_firstAudioNs.store(MonotonicNs(), std::memory_order_release);
      return;
    }
  }
}

void WriteFirstAudioLog() {
  if (g_written || !g_watching.load(std::memory_order_relaxed)) return;
  const int64_t ns = g_firstAudioNs.load(std::memory_order_acquire);
  if (ns == 0) return;
  g_written = true;
  g_watching.store(false);
  const std::string path = LogPath();
  const std::string temp = path + ".tmp";
  FILE* file = std::fopen(temp.c_str(), "w");
  if (file == nullptr) return;
  const bool ok = std::fprintf(file, "%lld\n", static_cast<long long>(ns)) > 0;
  if (std::fclose(file) == 0 && ok) {
    std::rename(temp.c_str(), path.c_str());
  } else {
    std::remove(temp.c_str());
  }
}

}  // namespace tb::audio::detail
