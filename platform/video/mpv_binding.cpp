// Run-time binding of libmpv.
#include "platform/video/mpv_binding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace tb::mpv {

namespace {

// Tried in this order in each folder: the versioned names first, the unversioned one last.
constexpr const char* kLibraryNames[] = {"libmpv.so.2", "libmpv.so.1", "libmpv.so"};

// Set together with g_api, and only once every entry point is bound.
void* g_module = nullptr;
Api g_api{};

std::string DlError() {
  const char* text = dlerror();
  return text ? text : "unknown error";
}

// The entry points in their documented order, each with the slot it fills.
template <typename F>
bool Bind(void* module, const char* name, F& slot, std::string& missing) {
  // After the first missing symbol, later calls bind nothing, so `missing` keeps the first name
  // that failed and the error names it.
  if (!missing.empty()) return false;
  // Clears any earlier dlerror, so DlError afterwards reports this lookup's reason.
  dlerror();
  void* symbol = dlsym(module, name);
  if (symbol == nullptr) {
    missing = name;
    return false;
  }
  slot = reinterpret_cast<F>(symbol);
  return true;
}

bool BindAll(void* module, Api& api, std::string& missing) {
  Bind(module, "mpv_create", api.create, missing);
  Bind(module, "mpv_initialize", api.initialize, missing);
  Bind(module, "mpv_destroy", api.destroy, missing);
  Bind(module, "mpv_terminate_destroy", api.terminateDestroy, missing);
  Bind(module, "mpv_set_option", api.setOption, missing);
  Bind(module, "mpv_set_option_string", api.setOptionString, missing);
  Bind(module, "mpv_command", api.command, missing);
  Bind(module, "mpv_command_async", api.commandAsync, missing);
  Bind(module, "mpv_command_string", api.commandString, missing);
  Bind(module, "mpv_set_property", api.setProperty, missing);
  Bind(module, "mpv_set_property_string", api.setPropertyString, missing);
  Bind(module, "mpv_get_property", api.getProperty, missing);
  Bind(module, "mpv_get_property_string", api.getPropertyString, missing);
  Bind(module, "mpv_observe_property", api.observeProperty, missing);
  Bind(module, "mpv_wait_event", api.waitEvent, missing);
  Bind(module, "mpv_free", api.free, missing);
  Bind(module, "mpv_free_node_contents", api.freeNodeContents, missing);
  Bind(module, "mpv_error_string", api.errorString, missing);
  Bind(module, "mpv_wakeup", api.wakeup, missing);
  return missing.empty();
}

// One try: a path with a folder must exist; a bare name goes to the system's search.
void* TryOpen(const std::string& path, bool bare, const std::function<void(const std::string&)>& log,
              std::string& error) {
  log(std::string(bare ? "Trying dlopen (bare): " : "Trying dlopen: ") + path);
  // Checking for the file first lets the log tell a path with no file apart from a file that fails
  // to load.
  if (!bare) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) {
      log("  -> file not present at this path");
      error = "File not found: " + path;
      return nullptr;
    }
  }
  // RTLD_NOW resolves every symbol of the library at once, so a missing dependency fails here
  // rather than at a first call; RTLD_LOCAL keeps its symbols out of the global namespace.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module) {
    log("  -> loaded OK");
    return module;
  }
  const std::string reason = DlError();
  log("  -> failed: " + reason);
  error = "dlopen(\"" + path + "\") failed: " + reason;
  return nullptr;
}

}  // namespace

LibrarySearch DefaultLibrarySearch() {
  LibrarySearch where;
  char buffer[4096];
  // readlink writes no terminating NUL; a length equal to the buffer size may be truncated, so
  // that path is dropped and exeFolder stays empty, which skips the lib-folder tries.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length > 0 && static_cast<size_t>(length) < sizeof buffer) {
    where.exeFolder.assign(buffer, static_cast<size_t>(length));
    const size_t slash = where.exeFolder.rfind('/');
    // Drops the file name: "/opt/tb/tallowbrook" becomes "/opt/tb".
    if (slash != std::string::npos) where.exeFolder.erase(slash);
  }
  // A set but empty variable still turns off the bare system search, pointing the tries at
  // "/nonexistent" instead.
  if (const char* folder = std::getenv("TALLOWBROOK_MPV_LIBRARY_DIR")) {
    where.systemFolder = *folder ? folder : "/nonexistent";
  }
  return where;
}

bool LoadMpvLibrary(const LibrarySearch& where, const std::function<void(const std::string&)>& log,
                    std::string& error) {
  if (g_module) return true;
  error.clear();
  std::string lastError;
  void* module = nullptr;
  if (!where.exeFolder.empty()) {
    for (const char* name : kLibraryNames) {
      // The first name that opens wins, e.g. exeFolder + "/lib/libmpv.so.2" before ".so.1".
      module = TryOpen(where.exeFolder + "/lib/" + name, false, log, lastError);
      if (module) break;
    }
  }
  // The check on `module` comes first, so a lib-folder success skips every system try.
  for (const char* name : kLibraryNames) {
    if (module) break;
    const bool bare = where.systemFolder.empty();
    module = TryOpen(bare ? std::string(name) : where.systemFolder + "/" + name, bare, log, lastError);
  }
  // lastError holds only the last try's reason.
  if (!module) {
    error = lastError;
    log("All load attempts failed. Last error: " + error);
    return false;
  }
  log("Library loaded, resolving exports...");
  // The entry points go into a local Api, so g_api stays all null when a symbol is missing.
  Api api{};
  std::string missing;
  if (!BindAll(module, api, missing)) {
    error = "dlsym(\"" + missing + "\") failed: " + DlError();
    log(error);
    // The module is closed and g_module stays null, so the next call starts the search again.
    dlclose(module);
    return false;
  }
  g_api = api;
  g_module = module;
  return true;
}

// Before a successful load, every pointer here is null.
const Api& MpvApi() { return g_api; }

}  // namespace tb::mpv
