#pragma once
// libmpv bound at run time: the program starts and plays audio on a machine without it. The few
// types and constants of mpv's client API that the video engine uses are declared here, with
// mpv's own values, so no header of mpv is needed to build or to run.
#include <cstdint>
#include <functional>
#include <string>

namespace tb::mpv {

struct Handle;  // mpv_handle

enum Format : int {
  kFormatNone = 0,
  kFormatString = 1,
  kFormatFlag = 3,
  kFormatInt64 = 4,
  kFormatDouble = 5,
};

enum EventId : int {
  kEventNone = 0,
  kEventShutdown = 1,
  kEventCommandReply = 5,
  kEventStartFile = 6,
  kEventEndFile = 7,
  kEventPropertyChange = 22,
};

constexpr int kEndFileReasonEof = 0;
constexpr int kEndFileReasonError = 4;

// The errors a file that cannot be played ends with.
constexpr int kErrorNoMemory = -2;
constexpr int kErrorLoadingFailed = -13;
constexpr int kErrorNothingToPlay = -16;
constexpr int kErrorUnknownFormat = -17;

struct Event {
  EventId eventId;
  int error;
  uint64_t replyUserdata;
  void* data;
};

struct EventProperty {
  const char* name;
  Format format;
  void* data;
};

// Only the first two members are read: they have the same place in every version of the API.
struct EventEndFile {
  int reason;
  int error;
};

// The bound entry points, all required.
struct Api {
  Handle* (*create)();
  int (*initialize)(Handle*);
  void (*destroy)(Handle*);
  void (*terminateDestroy)(Handle*);
  int (*setOption)(Handle*, const char*, Format, void*);
  int (*setOptionString)(Handle*, const char*, const char*);
  int (*command)(Handle*, const char**);
  int (*commandAsync)(Handle*, uint64_t, const char**);
  int (*commandString)(Handle*, const char*);
  int (*setProperty)(Handle*, const char*, Format, void*);
  int (*setPropertyString)(Handle*, const char*, const char*);
  int (*getProperty)(Handle*, const char*, Format, void*);
  char* (*getPropertyString)(Handle*, const char*);
  int (*observeProperty)(Handle*, uint64_t, const char*, Format);
  Event* (*waitEvent)(Handle*, double);
  void (*free)(void*);
  void (*freeNodeContents)(void*);
  const char* (*errorString)(int);
  void (*wakeup)(Handle*);
};

// Where the library is looked for: the `lib` folder beside the executable, then the system's
// search path. A test names its own folder instead of the system's through
// TALLOWBROOK_MPV_LIBRARY_DIR, so a run can be made as on a machine without libmpv.
struct LibrarySearch {
  std::string exeFolder;     // without the trailing '/'; empty: no lib-folder tries
  std::string systemFolder;  // empty: the system's search path; otherwise tries in this folder
};
LibrarySearch DefaultLibrarySearch();

// Binds the library once; true at once when bound. Each failing call tries again. `log` gets one
// line for each step; `error` the reason of a failure.
bool LoadMpvLibrary(const LibrarySearch& where, const std::function<void(const std::string&)>& log,
                    std::string& error);
// The entry points; valid only after LoadMpvLibrary succeeded.
const Api& MpvApi();

}  // namespace tb::mpv
