// Run-time binding of FFmpeg (see ffmpeg_binding.h).
#include "platform/audio/ffmpeg_binding.h"

#include <atomic>
#include <system_error>
#include <thread>

#include "platform/dynload/run_time_libraries.h"

namespace tb::audio {

namespace {

// The sonames of the headers this was built with.
#define TB_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)
constexpr const char* kLibraries[] = {
    TB_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR),
    TB_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR),
    TB_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
    TB_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR),
};
#undef TB_SONAME

FfmpegApi g_api{};  // read only once bound: a failed binding may leave it partly filled

bool FillApi(dynload::RunTimeLibraries& libraries) {
  return TB_FFMPEG_ENTRY_POINTS(TB_DYNLOAD_BIND) true;
}

dynload::RunTimeLibraries g_ffmpeg(kLibraries, FillApi);
std::atomic<bool> g_backgroundStarted{false};

}  // namespace

bool BindFfmpeg() { return g_ffmpeg.Bind(); }

const char* FfmpegBindError() { return g_ffmpeg.Error(); }

void BindFfmpegInBackground() {
  if (g_backgroundStarted.exchange(true)) return;
  try {
    // Detached: what it touches is trivially destructible, so it may outlive an early exit.
    std::thread([] { BindFfmpeg(); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the first open binds instead.
  }
}

const FfmpegApi& Av() { return g_api; }

}  // namespace tb::audio
