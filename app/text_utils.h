#pragma once
// Small helpers shared by the whole program: the owner of message boxes, the spoken and shown form
// of a time and of a move in a list, whether a list's selection is one of its rows, the file-name
// part of a path and the UTF-8 <-> wide conversions. Stateless; any thread.
#include <filesystem>
#include <string>
#include <string_view>

class wxString;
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

// File names are bytes. PathToWide decodes them as UTF-8 and keeps each byte that is not part of
// valid UTF-8 as U+DC80..U+DCFF; WideToPath gives the same bytes back. Every path that comes from
// or goes to the system passes through this pair.
std::wstring PathToWide(std::string_view bytes);
std::string WideToPath(std::wstring_view wide);

// A std::filesystem::path from a wide path, built from its bytes (never from the wide text, which
// libstdc++ converts by the locale and may refuse with an exception), and back.
std::filesystem::path FsPath(std::wstring_view wide);
std::wstring WideFromFsPath(const std::filesystem::path& path);

// The text as it is shown or spoken: the kept bytes of a name that is not UTF-8 become U+FFFD.
std::wstring ShownText(std::wstring_view wide);

// What is said of an item just moved within a list: its name and " moved below " the name of the
// item now above it, or " moved to top" when `above` is null; both names as ShownText gives them.
std::wstring MovedItemText(std::wstring_view name, const std::wstring* above);

// True when `row`, a list's selection (negative when there is none), is one of `rowCount` rows.
bool ValidRow(int row, size_t rowCount);

// A file name the toolkit gives (file dialogs, copied files), which keeps bytes that are not
// UTF-8 in a form of its own, as a wide path; and a wide path in the toolkit's form, for a
// toolkit call that hands it to the system. Never wxString(path) or ToStdWstring() for a path.
std::wstring PathFromWx(const wxString& name);
wxString WxFromPath(std::wstring_view path);
