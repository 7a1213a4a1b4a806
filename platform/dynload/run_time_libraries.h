#pragma once
// System libraries bound at run time, the first time they are needed, instead of by the loader
// at the start: each brings dozens of libraries of its own, which every start would otherwise
// load and relocate before main(). A binding opens its libraries by soname, in order, and fills
// a table of entry points with the types their own headers declare.
//
// The state is trivially destructible, so a binding may be defined at namespace scope and may
// still be running on a thread of its own while the process ends.
#include <dlfcn.h>

#include <cstddef>
#include <mutex>

// For a Fill over an X-macro list of entry points, `return LIST(TB_DYNLOAD_BIND) true;` binds
// each into the member of the same name of `g_api` from `libraries`, up to the first missing.
#define TB_DYNLOAD_BIND(name) libraries.Bind(#name, g_api.name)&&

namespace tb::dynload {

constexpr size_t kMaxLibraries = 4;

// The dlopen flag that has a library's symbols looked up in its own dependencies before the
// program's: the program already has many libraries loaded, and each of the thousands of
// lookups a large library makes would pass all of them first (FFmpeg loads in 26 ms instead of
// 42). The sanitizers' runtimes refuse such a load, so their builds keep the usual order.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kOwnScopeFirst = 0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr int kOwnScopeFirst = 0;
#else
inline constexpr int kOwnScopeFirst = RTLD_DEEPBIND;
#endif
#else
inline constexpr int kOwnScopeFirst = RTLD_DEEPBIND;
#endif

class RunTimeLibraries {
 public:
  // `fill` takes the entry points out of the opened libraries with Bind(name, slot); false
  // when one is missing.
  using Fill = bool (*)(RunTimeLibraries& libraries);

  // `sonames` holds at most kMaxLibraries names, each needing only those before it.
  template <size_t N>
  constexpr RunTimeLibraries(const char* const (&sonames)[N], Fill fill)
      : sonames_(sonames), count_(N), fill_(fill) {
    static_assert(N <= kMaxLibraries);
  }

  // Opens and fills once, whichever thread asks first; a thread that asks meanwhile waits for
  // it. True when every entry point is there; a failure is kept, with its reason in Error().
  bool Bind();
  const char* Error();

  // For a Fill: `slot` takes the entry point `name` from the first library that has it; false,
  // with the reason kept, when none has.
  template <typename F>
  bool Bind(const char* name, F& slot) {
    void* symbol = Find(name);
    slot = reinterpret_cast<F>(symbol);
    return symbol != nullptr;
  }

 private:
  void Open();
  void* Find(const char* name);

  const char* const* sonames_;
  size_t count_;
  Fill fill_;
  std::once_flag once_;
  void* modules_[kMaxLibraries] = {};
  bool bound_ = false;
  char error_[512] = "";
};

}  // namespace tb::dynload
