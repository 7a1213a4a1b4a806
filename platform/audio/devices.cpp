// The device list: 0 is "No sound", 1.. the SDL outputs. SDL numbers its devices afresh at
// every change, so the engine keeps its own list for the run: a name gets the next number the
// first time it is seen and keeps it; a device that goes away stays, without the enabled flag.
#include <algorithm>

#include "platform/audio/engine_internal.h"
#include "platform/audio/output.h"

namespace tb::audio {
namespace detail {
namespace {

struct KnownDevice {
  std::string name;
  bool present = false;
  bool isDefault = false;
};

std::mutex g_devicesMutex;
std::vector<KnownDevice> g_devices;  // index + 1 = device number

// Refreshes the list from SDL (under g_devicesMutex). False when SDL's audio is unavailable.
bool Refresh() {
  std::vector<std::string> names;
  std::string defaultName;
  const bool available = ListSdlOutputs(&names, &defaultName);
  for (auto& d : g_devices) d.present = d.isDefault = false;
  for (const auto& name : names) {
    auto it = std::find_if(g_devices.begin(), g_devices.end(),
                           [&](const KnownDevice& d) { return d.name == name && !d.present; });
    if (it == g_devices.end()) it = g_devices.insert(g_devices.end(), KnownDevice{name});
    it->present = true;
  }
  // The default is the device SDL names, else the first present one.
  auto def = std::find_if(g_devices.begin(), g_devices.end(), [&](const KnownDevice& d) {
    return d.present && !defaultName.empty() && d.name == defaultName;
  });
  if (def == g_devices.end()) {
    def = std::find_if(g_devices.begin(), g_devices.end(),
                       [](const KnownDevice& d) { return d.present; });
  }
  if (def != g_devices.end()) def->isDefault = true;
  return available;
}

}  // namespace

bool SdlDeviceName(int device, std::string* name, Error* error) {
  std::lock_guard lock(g_devicesMutex);
  Refresh();
  if (device < 1 || device > static_cast<int>(g_devices.size()) || !g_devices[device - 1].present) {
    *error = Error::Device;
    return false;
  }
  *name = g_devices[device - 1].name;
  return true;
}

}  // namespace detail

bool GetDeviceInfo(int device, DeviceInfo* info) {
  using namespace detail;
  if (info == nullptr) {
    SetLastError(Error::IllegalParam);
    return false;
  }
  if (device == 0) {
    info->name = "No sound";
    info->flags = kDeviceEnabled;
    SetLastError(Error::Ok);
    return true;
  }
  std::lock_guard lock(g_devicesMutex);
  if (device == 1 || g_devices.empty()) Refresh();
  if (device < 1 || device > static_cast<int>(g_devices.size())) {
    SetLastError(Error::Device);
    return false;
  }
  const KnownDevice& d = g_devices[device - 1];
  info->name = d.name;
  info->flags = (d.present ? kDeviceEnabled : 0) | (d.isDefault ? kDeviceDefault : 0);
  SetLastError(Error::Ok);
  return true;
}

}  // namespace tb::audio
