#pragma once
// Small helpers shared by the whole program: the owner of message boxes, the spoken and shown form
// of a time, the file-name part of a path and the UTF-8 <-> wide conversions. Stateless; any thread.
#include <string>
#include <string_view>

class wxWindow;

// The active top-level window of the program, else the main window (may be null before it exists).
wxWindow* GetMessageBoxOwner();

// Seconds as "m:ss" below an hour and "h:mm:ss" from an hour on. Negative and NaN give "0:00";
// values past the 32-bit range are held at its end.
std::wstring FormatTime(double seconds);

// The text after the last '/' or '\\'; the whole text without either; empty after a final one.
std::wstring FileNameFromPath(std::wstring_view path);

// UTF-8 to wide text, up to the first NUL; an invalid sequence becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view utf8);

// Wide text to UTF-8, up to the first NUL; a value that is no Unicode scalar becomes U+FFFD.
std::string WideToUtf8(std::wstring_view wide);
