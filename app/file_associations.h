#pragma once
// The player as the current user's handler of its media and playlist files, the way desktops
// find one: a desktop entry $XDG_DATA_HOME/applications/tallowbrook.desktop that names the
// program, its icon (in the user's hicolor theme) and the MIME types it opens, and this entry as
// the default of those types in $XDG_CONFIG_HOME/mimeapps.list. Both files are written whole under a temporary name and
// renamed; the other lines of mimeapps.list (other programs' defaults, other groups, comments)
// stay byte for byte. No administrator rights, no other user touched. Any thread, one at a time.
#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The desktop-entry id the defaults name.
inline constexpr char kDesktopId[] = "tallowbrook.desktop";

// One extension the player opens, with its leading dot, and the MIME types that files of that
// name are given: by the desktop's database (shared-mime-info, by name and by contents, as GIO
// types them) and by `file` (what xdg-open types them with on a desktop without an opener of its
// own). An extension that neither gives a name specific to its format has none, and cannot be
// associated.
struct FileTypeEntry {
  const char* extension;
  std::array<const char*, 6> mimeTypes;  // the first ones; the rest null
};

// The 49 extensions in their fixed order: audio, MIDI and tracker, playlists, video.
std::span<const FileTypeEntry> FileTypeTable();

// Where an association lives and the program it starts.
struct AssociationFiles {
  std::string desktopEntry;  // .../applications/tallowbrook.desktop
  std::string mimeappsList;  // .../mimeapps.list
  std::string program;       // the executable's full path
  std::string icon;          // .../icons/hicolor/32x32/apps/tallowbrook.png
};

// The current user's files (XDG_DATA_HOME, XDG_CONFIG_HOME, else under HOME) and the running
// executable; empty paths when neither the variables nor HOME say where.
AssociationFiles CurrentUserAssociationFiles();

// The Exec value that starts `program` with the chosen files: the path, in quotes when it holds
// a character the desktop-entry rules reserve ('"', '`', '$' and '\' then escaped), '%' doubled,
// through "env" when it holds a '%', then the key file's own escape of '\', then " %F". Nothing
// for a path that is not UTF-8 or holds a control character, which no desktop entry can name.
std::optional<std::string> DesktopExecValue(std::string_view program);

// The whole desktop entry for `program`; nothing as for DesktopExecValue.
std::optional<std::string> DesktopEntryText(std::string_view program);

// mimeapps.list edits, on the file's text. SetDefaultHandler puts `desktopId` first in the
// [Default Applications] value of each type (the group made at the end when there is none, a key
// added at the group's end), keeping the programs already listed after it; RemoveDefaultHandler
// takes it off the front of the types it leads, removing a key left empty. Every other line is
// kept as it is, so removing after setting gives the text back as it was.
std::string SetDefaultHandler(std::string_view list, std::span<const std::string> mimeTypes,
                              std::string_view desktopId);
std::string RemoveDefaultHandler(std::string_view list, std::span<const std::string> mimeTypes,
                                 std::string_view desktopId);
// The first desktop id of the type's default, empty when it has none.
std::string DefaultHandlerOf(std::string_view list, std::string_view mimeType);

// True when the desktop entry exists and the extension (exactly as in the table) has MIME types
// whose defaults all start with it.
bool IsExtensionRegistered(const AssociationFiles& files, std::string_view extension);
bool IsExtensionRegistered(std::string_view extension);

// Writes the desktop entry when it is missing or differs (a moved program's stale Exec is
// rewritten) and the icon it names when missing or differs (an icon that cannot be written is
// only logged: desktops then show their own), then makes it the default of every extension's types that are not yet ours. False,
// with the reason in the log, when a file could not be read or written.
bool RegisterAllFileTypes(const AssociationFiles& files);
bool RegisterAllFileTypes();

// Takes the entry off the front of every default of the table's types that it leads (a type left
// with no program loses its key); other programs' defaults and the desktop entry itself stay. False, with the reason in the log, on a failed write.
bool UnregisterAllFileTypes(const AssociationFiles& files);
bool UnregisterAllFileTypes();

// Registers (true) or unregisters (false) the current user's file types as a job of the task
// runner, one change at a time in the order asked, so the files (mimeapps.list may be megabytes)
// are never read or written on the UI thread; `done`, when given, hears on the UI thread whether
// it held. UI thread.
void ChangeFileTypesInBackground(bool registered, std::function<void(bool held)> done);
