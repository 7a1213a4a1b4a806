#pragma once
// The user's ways of putting something new into the playlist and of jumping to a time: Open,
// Add Folder, Open URL, Paste and Jump to Time. Each command replaces the whole playlist and
// plays from its first item (Open may start at the chosen file), except Jump to Time, which
// seeks. The dialogs are owned by the main window. UI thread, but for the readers marked otherwise,
// which the scan worker runs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playback/playlist_files.h"

class wxWindow;

// The Open dialog's filter: "All Supported", "Audio Files", "Video Files", "Playlists" and
// "All Files (*.*)", in wx form, each extension matched in either case.
std::wstring OpenDialogFilter();

// A file chooser's ';'-separated patterns as GTK, which matches them case-sensitively, must have
// them: "*.mp3" becomes "*.[mM][pP]3", and "*.*" (every file on Windows) becomes "*", since a
// Linux file name need not have a dot.
std::wstring PatternsInEitherCase(std::string_view patterns);

// The Open dialog, then OpenChosenFiles with what was chosen. Cancel changes nothing.
void OpenFiles();
// A playlist of the chosen paths in their order, playlist files replaced by their entries. One
// chosen audio file with LoadFolder on brings its folder's audio files and starts at it. Read on
// the scan worker; plays when the result is not empty; nothing is said.
void OpenChosenFiles(const std::vector<std::wstring>& paths);

// The folder picker, then PlayFolder with the folder chosen. Cancel changes nothing.
void AddFolder();
// The folder's audio files, subfolders included, sorted by code point (scanned on the scan
// worker), replace the playlist and play from the first; says how many ("12 files loaded") or
// "No audio files found".
void PlayFolder(const std::wstring& folder);
// The playlist becomes `items` and item `start` plays (nothing plays when `items` is empty).
void ReplacePlaylistAndPlay(ItemList items, int start);
// The folder's audio files as PlayFolder lists them. Any thread.
ItemList FolderItems(const std::wstring& folder);

// A path given to the program (command line, another start's hand-over) as playlist items: a
// playlist file's entries, a folder's audio files as FolderItems lists them, else the path. A
// folder without any is said by its name. Any thread.
void AppendGivenPath(const std::wstring& path, ItemList& out);

// Dialog 650, then the address entered becomes the playlist and plays.
void OpenUrl();
// Dialog 650 owned by `owner`: offers the clipboard's text (trimmed) when it is an http or https
// address. OK with an address of another scheme is refused with a message and the dialog stays
// open. Returns the address (trimmed), or nothing on Cancel or an empty field.
std::optional<std::wstring> AskForStreamUrl(wxWindow* owner);

// What the clipboard holds: copied files and folders, and text. Empty when it can't be read.
struct Copied {
  std::vector<std::wstring> files;
  std::wstring text;
};
Copied ReadClipboard();
// The items of what was copied: the copied files and folders first (audio and video files,
// folders scanned), else the text's lines (http, https, mms and rtsp addresses as they stand,
// audio files and folders that exist). Relative paths are taken from the working folder. Empty
// when nothing is usable. Any thread.
ItemList PastedItems(const Copied& copied);
// The two readers PastedItems uses.
ItemList ItemsFromCopiedFiles(const std::vector<std::wstring>& paths);
ItemList ItemsFromText(std::wstring_view text);
// Ctrl+V: the pasted items, looked up on the scan worker, replace the playlist and play, and the
// count is said ("Pasted 1 item", "3 items pasted"); "No media in clipboard" leaves the playlist
// alone.
void PasteAndPlay();

// Dialog 660 showing the current position, then a seek to the time entered.
void ShowJumpToTime();
// Dialog 660 owned by `owner` showing `position`. A text that is no time is refused with a
// message and the dialog stays open. Returns the seconds entered, or nothing on Cancel.
std::optional<double> AskForJumpTime(wxWindow* owner, double position);

// "h:m:s", "m:s" or seconds with an optional fraction ("1:02:03", "2:30", "90.5"), blanks allowed
// around each part, read without locale. The parts have no range (1:75 is 135 s). Nothing for
// any other text, a negative time, or a number too large to hold.
std::optional<double> ParseTimeText(std::wstring_view text);
