#pragma once
// The diagnostic log: one line per event (start, stop, what the video-engine loader found),
// appended to $XDG_STATE_HOME/Tallowbrook/tallowbrook.log and rolled over to "<log>.old" once it
// grows past 0xFFFFF bytes. Lines are UTF-8 without byte-order mark, ended by CR LF:
//   [YYYY-MM-DD hh:mm:ss] [TAG] message
// A CR or LF inside a message is written as the two characters "\r" or "\n", so a message always
// stays on its own line (a backslash is left as it is). Any thread may log; a failure loses the
// line silently.
#include <mutex>
#include <string>
#include <string_view>

// The log file's full path, set by LogInit.
extern std::wstring g_logPath;
// Lines are written only while true (LogInit to LogShutdown); read and changed only under g_logLock.
extern bool g_logEnabled;
// Serialises every line and guards the two values above. It exists before any code runs and is
// never destroyed, so a thread that logs while the process exits still finds it.
extern std::mutex g_logLock;

// $XDG_STATE_HOME/Tallowbrook/tallowbrook.log ($HOME/.local/state when XDG_STATE_HOME is unset or
// not absolute). Creates the missing folders 0700. Independent of where the settings live.
std::wstring GetLogFilePath();

// Finds the path anew, enables the log and writes "Tallowbrook logger started" with tag "INIT".
void LogInit();
// When enabled: writes "Tallowbrook logger stopped" with tag "EXIT" and disables the log.
void LogShutdown();

// Appends one line; `message` is UTF-8.
void LogWrite(const char* tag, std::string_view message);
// Appends one line of a wide message, converted to UTF-8.
void LogWide(const char* tag, std::wstring_view message);
// Formats into 2048 bytes; a longer message is cut to 2047 bytes (and back to the last whole
// UTF-8 character), never failing.
void LogPrintf(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
