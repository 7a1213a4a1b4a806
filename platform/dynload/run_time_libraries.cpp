// Run-time binding of system libraries (see run_time_libraries.h).
#include "platform/dynload/run_time_libraries.h"

#include <dlfcn.h>

#include <cstdio>

namespace tb::dynload {

bool RunTimeLibraries::Bind() {
  std::call_once(once_, [this] { Open(); });
  return bound_;
}

const char* RunTimeLibraries::Error() {
  Bind();
  return error_;
}

// The libraries stay loaded for the life of the process, bound or not.
void RunTimeLibraries::Open() {
  for (size_t i = 0; i < count_; ++i) {
    modules_[i] = dlopen(sonames_[i], RTLD_NOW | RTLD_LOCAL | kOwnScopeFirst);
    if (modules_[i] == nullptr) {
      const char* reason = dlerror();
      std::snprintf(error_, sizeof error_, "Cannot load %s: %s", sonames_[i],
                    reason ? reason : "not found");
      return;
    }
  }
  bound_ = fill_(*this);
}

void* RunTimeLibraries::Find(const char* name) {
  for (size_t i = 0; i < count_ && modules_[i] != nullptr; ++i) {
    if (void* symbol = dlsym(modules_[i], name)) return symbol;
  }
  std::snprintf(error_, sizeof error_, "%s has no %s", sonames_[count_ - 1], name);
  return nullptr;
}

}  // namespace tb::dynload
