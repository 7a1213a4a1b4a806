// Run-time binding of FFmpeg (see ffmpeg_binding.h).
//
// Everything here is trivially destructible: a binding started in the background may still be
// running while the process ends, and must find its state in place.
#include "platform/audio/ffmpeg_binding.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

namespace tb::audio {

namespace {

// The sonames of the headers this was built with, in the order each needs the ones before it.
#define TB_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)
constexpr const char* kLibraries[] = {
    TB_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR),
    TB_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR),
    TB_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
    TB_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR),
};
#undef TB_SONAME
constexpr size_t kLibraryCount = sizeof kLibraries / sizeof kLibraries[0];

std::once_flag g_once;
bool g_bound = false;
char g_error[512] = "";
FfmpegApi g_api{};
std::atomic<bool> g_backgroundStarted{false};

void Fail(const char* what, const char* name) {
  const char* reason = dlerror();
  std::snprintf(g_error, sizeof g_error, "%s %s: %s", what, name, reason ? reason : "not found");
}

void* FindSymbol(void* const (&modules)[kLibraryCount], const char* name) {
  for (void* module : modules) {
    if (void* symbol = dlsym(module, name)) return symbol;
  }
  return nullptr;
}

template <typename F>
bool BindSlot(void* const (&modules)[kLibraryCount], const char* name, F& slot) {
  void* symbol = FindSymbol(modules, name);
  if (symbol == nullptr) {
    Fail("FFmpeg has no", name);
    return false;
  }
  slot = reinterpret_cast<F>(symbol);
  return true;
}

// The libraries stay loaded for the life of the process, bound or not: an entry point a
// library lacks is as fatal as the library missing.
void BindOnce() {
  void* modules[kLibraryCount] = {};
  for (size_t i = 0; i < kLibraryCount; ++i) {
    modules[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
    if (modules[i] == nullptr) {
      Fail("Cannot load", kLibraries[i]);
      return;
    }
  }
  FfmpegApi api{};
  bool complete = true;
#define TB_FFMPEG_BIND(name) complete = complete && BindSlot(modules, #name, api.name);
  TB_FFMPEG_ENTRY_POINTS(TB_FFMPEG_BIND)
#undef TB_FFMPEG_BIND
  if (!complete) return;
  g_api = api;
  g_bound = true;
}

}  // namespace

bool BindFfmpeg() {
  std::call_once(g_once, BindOnce);
  return g_bound;
}

const char* FfmpegBindError() {
  BindFfmpeg();
  return g_error;
}

void BindFfmpegInBackground() {
  if (g_backgroundStarted.exchange(true)) return;
  try {
    std::thread([] { BindFfmpeg(); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the first open binds instead.
  }
}

const FfmpegApi& Av() { return g_api; }

}  // namespace tb::audio
