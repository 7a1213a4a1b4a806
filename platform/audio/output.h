#pragma once
// Output backends of the audio engine: each is a small table of functions over its own private
// state, pulling stereo float frames from the mixer on a thread of its own.
//  - output_null.cpp: device 0, "No sound"; an ideal device with a real-time clock.
//  - output_sdl.cpp: SDL2's audio devices (PipeWire, PulseAudio, ALSA, or SDL's dummy driver).
//  - output_capture.cpp: renders only when a test asks (capture.h).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/errors.h"

namespace tb::audio::detail {

constexpr int kOutputChannels = 2;

struct OutputBackend {
  const char* name;
  // Opens the device (an SDL device name; empty for the system default) to see that it works,
  // and leaves it stopped: the engine starts it (resume) once the first stream's buffers are
  // filled, so that the first sound is in the device's first buffer instead of waiting behind
  // one of silence. Sets *error when the device would not open.
  bool (*open)(const std::string& device, int rate, void** priv, Error* error);
  // Stops pulling (returns once no render call runs) and frees the state.
  void (*close)(void* priv);
  // Output frames heard so far: rendered frames minus those still inside the device.
  int64_t (*played_frames)(void* priv);
  // While nothing plays the engine stops the device, so that no thread of the output wakes up,
  // and starts it again before the next sound. Frames rendered before a stop count as heard.
  // Suspend returns once no render call runs; resume sets *error when the device would not
  // start again.
  void (*suspend)(void* priv);
  bool (*resume)(void* priv, Error* error);
  // For a process about to end: stops pulling (returns once no render call runs) and leaves the
  // device open with its state, to be closed by the end of the process, when closing it would
  // wait on the device's own thread. Null where close is as quick.
  void (*leave)(void* priv) = nullptr;
};

extern const OutputBackend kNullOutput;
extern const OutputBackend kSdlOutput;
extern const OutputBackend kCaptureOutput;  // capture.h

// The SDL output devices now present, in SDL's order, and the name of the default one (empty
// when SDL does not say). False when SDL's audio cannot start at all.
bool ListSdlOutputs(std::vector<std::string>* names, std::string* defaultName);

// Initialises the engine on a backend; `device` is what GetEngineDevice reports.
bool InitEngineOn(const OutputBackend& backend, int device, int frequency,
                  const std::string& deviceName = {});

}  // namespace tb::audio::detail
