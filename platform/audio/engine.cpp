// The engine's life cycle and configuration: the values callers set, InitEngine and FreeEngine
// on a device (starting and stopping the output backend and the update thread), and the table
// of channels behind the handles.
#include <algorithm>
#include <limits>

#include "platform/audio/engine_internal.h"
#include "platform/audio/output.h"

namespace tb::audio {
namespace detail {
namespace {

// A configuration id's limits and default; SetConfig rejects values outside minimum..maximum, so
// BufferMs 5 fails with IllegalParam while 10 is stored.
struct ConfigRow {
  ConfigId id;
  int minimum;
  int maximum;
  int initial;
};
constexpr ConfigRow kConfigRows[] = {
    {ConfigId::BufferMs, 10, 5000, 500},
    {ConfigId::UpdatePeriodMs, 5, 500, 100},
    {ConfigId::VolumeCurve, 0, 1, 0},
    {ConfigId::NetTimeoutMs, 0, std::numeric_limits<int>::max(), 5000},
    {ConfigId::NetBufferMs, 1000, 5000000, 5000},
    {ConfigId::NetPrebufPercent, 0, 100, 75},
    {ConfigId::MidiVoices, 1, 1000, 128},
};
constexpr size_t kConfigCount = std::size(kConfigRows);

// Holds the current values in the same order as kConfigRows, indexed by ConfigIndex, so a row
// added or moved there needs its default moved here too.
std::atomic<int> g_config[kConfigCount] = {500, 100, 0, 5000, 5000, 75, 128};
std::mutex g_textMutex;
std::string g_netAgent;

// Linear search of the table; -1 for an id that has no row. Every row's minimum is 0 or more, so
// -1 never collides with a stored value.
int ConfigIndex(ConfigId id) {
  for (size_t i = 0; i < kConfigCount; ++i) {
    if (kConfigRows[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

std::atomic<Handle> g_nextHandle{1};

struct Output {
  const OutputBackend* backend = nullptr;
  void* priv = nullptr;
};
Output g_output;  // set and cleared under the engine mutex, with the update thread stopped

}  // namespace

EngineState& Engine() {
  static EngineState state;
  return state;
}

int ConfigValue(ConfigId id) {
  const int i = ConfigIndex(id);
  return i < 0 ? -1 : g_config[i].load(std::memory_order_relaxed);
}

// Wraps after 2^32 calls; the loop skips 0, which callers take as failure.
Handle NewHandle() {
  Handle h = g_nextHandle.fetch_add(1);
  while (h == 0) h = g_nextHandle.fetch_add(1);  // 0 means none, even after 2^32 handles
  return h;
}

ChannelPtr FindChannel(Handle handle) {
  EngineState& e = Engine();
  std::lock_guard lock(e.mutex);
  const auto it = e.channels.find(handle);
  if (it == e.channels.end()) {
    SetLastError(Error::Handle);
    return nullptr;
  }
  return it->second;
}

// Refuses once FreeEngine has cleared `initialised`, so no channel joins a table already swapped
// out for freeing.
bool RegisterChannel(const ChannelPtr& channel) {
  EngineState& e = Engine();
  std::lock_guard lock(e.mutex);
  if (!e.initialised) {
    SetLastError(Error::Init);
    return false;
  }
  e.channels.emplace(channel->handle, channel);
  return true;
}

// Channels whose slot claim is no longer held are moved into `done`; the moved-from entries become
// null and are erased. `done` outlives the lock, so the last references drop after the engine
// mutex is released.
void ReapGraveyard() {
  std::vector<ChannelPtr> done;
  {
    EngineState& e = Engine();
    std::lock_guard lock(e.mutex);
    auto idle = [](const ChannelPtr& c) { return !c->slot->claim->Held(); };
    for (auto& c : e.graveyard) {
      if (idle(c)) done.push_back(std::move(c));
    }
    std::erase(e.graveyard, nullptr);
  }
}

// The backend is opened before the update thread starts; if the thread fails, the backend is
// closed and g_output cleared, so a failed call leaves nothing open.
bool InitEngineOn(const OutputBackend& backend, int device, int frequency,
                  const std::string& deviceName) {
  EngineState& e = Engine();
  std::lock_guard lock(e.mutex);
  if (e.initialised) {
    SetLastError(Error::Already);
    return false;
  }
  if (frequency < 8000 || frequency > 384000) {
    SetLastError(Error::IllegalParam);
    return false;
  }
  ResetMixer();
  e.outputRate = frequency;
  Error error = Error::Ok;
  void* priv = nullptr;
  if (!backend.open(deviceName, frequency, &priv, &error)) {
    SetLastError(error);
    return false;
  }
  g_output = {&backend, priv};
  if (!StartUpdateThread()) {
    backend.close(priv);
    g_output = {};
    SetLastError(Error::Start);
    return false;
  }
  e.initialised = true;
  e.device = device;
  SetLastError(Error::Ok);
  return true;
}

// Returns 0 while no output is open, as before InitEngine or after FreeEngine.
int64_t OutputPlayedFrames() {
  const Output output = g_output;
  return output.backend == nullptr ? 0 : output.backend->played_frames(output.priv);
}

// Both need an open output: they call through g_output.backend.
void SuspendOutput() { g_output.backend->suspend(g_output.priv); }

// The backend's error is not passed on; only success or failure is returned.
bool ResumeOutput() {
  Error error = Error::Ok;
  return g_output.backend->resume(g_output.priv, &error);
}

}  // namespace detail

using namespace detail;

bool SetConfig(ConfigId id, int value) {
  const int i = ConfigIndex(id);
  if (i < 0) {
    SetLastError(Error::IllegalType);
    return false;
  }
  // Applies the row's inclusive range.
  if (value < kConfigRows[i].minimum || value > kConfigRows[i].maximum) {
    SetLastError(Error::IllegalParam);
    return false;
  }
  g_config[i].store(value);
  SetLastError(Error::Ok);
  return true;
}

int GetConfig(ConfigId id) {
  const int value = ConfigValue(id);
  SetLastError(value < 0 ? Error::IllegalType : Error::Ok);
  return value;
}

bool SetConfigText(ConfigTextId id, const std::string& value) {
  if (id != ConfigTextId::NetAgent) {
    SetLastError(Error::IllegalType);
    return false;
  }
  std::lock_guard lock(g_textMutex);
  g_netAgent = value;
  SetLastError(Error::Ok);
  return true;
}

std::string GetConfigText(ConfigTextId id) {
  if (id != ConfigTextId::NetAgent) {
    SetLastError(Error::IllegalType);
    return {};
  }
  std::lock_guard lock(g_textMutex);
  SetLastError(Error::Ok);
  return g_netAgent;
}

// Device 0 opens the null output; -1 passes an empty name for the system default; devices 1 and up
// are resolved to an SDL name first, and anything below -1 fails with Device.
bool InitEngine(int device, int frequency) {
  if (device == 0) return InitEngineOn(kNullOutput, 0, frequency);
  if (device < -1) {
    SetLastError(Error::Device);
    return false;
  }
  std::string name;
  if (device > 0) {
    Error error = Error::Ok;
    if (!SdlDeviceName(device, &name, &error)) {
      SetLastError(error);
      return false;
    }
  }
  return InitEngineOn(kSdlOutput, device, frequency, name);
}

namespace {

// Order matters: `initialised` drops under the lock first, so new streams fail; channels are
// retired and encoder files closed while the update thread still runs; only then is the thread
// stopped and the backend closed or left.
bool FreeEngineWithOutput(bool leaveDevice) {
  EngineState& e = Engine();
  if (OnUpdateThread()) {  // a callback cannot stop the thread it runs on
    SetLastError(Error::Busy);
    return false;
  }
  std::map<Handle, ChannelPtr> channels;
  {
    std::lock_guard lock(e.mutex);
    if (!e.initialised) {
      SetLastError(Error::Init);
      return false;
    }
    e.initialised = false;
    channels.swap(e.channels);
  }
  for (auto& [handle, channel] : channels) RetireChannel(channel);
  WaitForEncoderWriters();  // every tap is detached now: their files are being closed
  StopUpdateThread();
  const Output output = g_output;
  if (leaveDevice && output.backend->leave != nullptr) {
    output.backend->leave(output.priv);
  } else {
    output.backend->close(output.priv);
  }
  {
    std::lock_guard lock(e.mutex);
    g_output = {};
    e.device = -2;
  }
  // The swapped-out channels are released only after the output and mixer are down, then idle
  // graveyard entries are reaped.
  ResetMixer();
  channels.clear();
  ReapGraveyard();
  SetLastError(Error::Ok);
  return true;
}

}  // namespace

bool FreeEngine() { return FreeEngineWithOutput(false); }

bool FreeEngineAtProcessEnd() { return FreeEngineWithOutput(true); }

// Reports the device even when not initialised, which FreeEngine leaves at -2.
int GetEngineDevice() {
  EngineState& e = Engine();
  std::lock_guard lock(e.mutex);
  SetLastError(e.initialised ? Error::Ok : Error::Init);
  return e.device;
}

}  // namespace tb::audio
