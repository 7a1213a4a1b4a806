// Diagnostic log. Each line opens the file for appending, writes the whole line with one write()
// and closes it, all under g_logLock, so lines never interleave (within this process, and O_APPEND
// keeps other writers from overwriting them) and another program may read the file between lines.
#include "app/log.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <type_traits>

#include "app/text_utils.h"
#include "platform/text/one_line.h"

// A constant-initialised mutex with nothing to tear down: it is usable from the first instruction
// of the program to its last.
static_assert(std::is_trivially_destructible_v<std::mutex>);
constinit std::mutex g_logLock;

std::wstring g_logPath;
bool g_logEnabled = false;

namespace {

constexpr off_t kRollOverAbove = 0xFFFFF;
constexpr size_t kPrintfBufferBytes = 2048;

std::string g_logPathBytes;  // g_logPath as the file system wants it; under g_logLock

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

// Creates each missing folder of an absolute path with mode 0700.
void CreateFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return;
    if (slash == std::string::npos) return;
  }
}

std::string StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return state;
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.local/state";
}

void RotateLogIfNeeded(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return;
  if (st.st_size > kRollOverAbove) rename(path.c_str(), (path + ".old").c_str());
}

std::string BuildLine(const char* tag, std::string_view message) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d] ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string line = stamp;
  line += '[';
  line += tag ? tag : "";
  line += "] ";
  tb::text::AppendOnOneLine(line, message);
  line += "\r\n";
  return line;
}

// Drops the bytes of a UTF-8 sequence that the cut at the end of `text` left incomplete.
size_t WholeCharacterLength(const char* text, size_t length) {
  size_t lead = length;
  int continuations = 0;
  while (lead > 0 && continuations < 3 &&
         (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
    --lead;
    ++continuations;
  }
  if (lead == 0) return length;
  --lead;
  const unsigned char c = static_cast<unsigned char>(text[lead]);
  const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  return c >= 0xC0 && need > length - lead ? lead : length;
}

// Caller holds g_logLock.
void WriteLineLocked(const char* tag, std::string_view message) {
  if (!g_logEnabled || g_logPathBytes.empty()) return;
  RotateLogIfNeeded(g_logPathBytes);
  const int fd = open(g_logPathBytes.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = BuildLine(tag, message);
  // A short or failed write loses (part of) the line; nothing is retried.
  [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
  close(fd);
}

}  // namespace

std::wstring GetLogFilePath() {
  const std::string state = StateFolder();
  if (state.empty()) return {};
  const std::string folder = state + "/Tallowbrook";
  CreateFolders(folder);
  return PathToWide(folder + "/tallowbrook.log");
}

void LogInit() {
  const std::wstring path = GetLogFilePath();
  std::lock_guard<std::mutex> guard(g_logLock);
  g_logPath = path;
  g_logPathBytes = WideToPath(path);
  g_logEnabled = true;
  WriteLineLocked("INIT", "Tallowbrook logger started");
}

void LogShutdown() {
  std::lock_guard<std::mutex> guard(g_logLock);
  if (!g_logEnabled) return;
  WriteLineLocked("EXIT", "Tallowbrook logger stopped");
  g_logEnabled = false;
}

void LogWrite(const char* tag, std::string_view message) {
  std::lock_guard<std::mutex> guard(g_logLock);
  WriteLineLocked(tag, message);
}

void LogWide(const char* tag, std::wstring_view message) { LogWrite(tag, WideToUtf8(message)); }

void LogPrintf(const char* tag, const char* format, ...) {
  if (format == nullptr) {
    LogWrite(tag, std::string_view());
    return;
  }
  char buffer[kPrintfBufferBytes];
  va_list args;
  va_start(args, format);
  const int wanted = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (wanted < 0) {  // a conversion that can't be done: the line keeps its time stamp and tag
    LogWrite(tag, std::string_view());
    return;
  }
  size_t length = static_cast<size_t>(wanted);
  if (length >= sizeof buffer) length = WholeCharacterLength(buffer, sizeof buffer - 1);
  LogWrite(tag, std::string_view(buffer, length));
}
