#pragma once
// Playlist files and folders turned into lists of playable items: M3U, M3U8 and PLS reading,
// M3U writing, recursive folder scans, and the audio files beside a given file. No state but a thread's scan
// check; any thread (the reading of a CUE sheet says its refusal through the speech queue).
//
// Lists hold local paths and URLs, exactly the shape of the playlist. Folder listings are in
// name order, so a folder plays the same way every time.
#include <string>
#include <vector>

using ItemList = std::vector<std::wstring>;

// Deepest folder level a scan enters below its start folder, and the most items it collects.
constexpr int kMaxScanDepth = 32;
constexpr size_t kMaxScanItems = 100000;
constexpr int kMaxPlsEntries = 1000;

// ".m3u", ".m3u8", ".pls" or ".cue" (a CUE sheet, whose tracks are its entries), in any case.
bool IsPlaylistFile(const std::wstring& path);

// A CD track: "cdda://N" (track N of the default drive) or "cdda://DEVICE#N" (of the drive or
// disc image at the absolute path DEVICE, e.g. "cdda:///dev/sr0#3", "cdda:///m/disc.cue#2").
bool IsCdItem(const std::wstring& item);

// One of the audio extensions (dot included), in any case.
bool IsAudioExtension(const std::wstring& extension);

// The entries of a playlist file: PLS and CUE by their extension, anything else read as M3U.
// Relative entries are resolved against the playlist's folder; entries naming a folder are
// replaced by its audio files, entries naming a CUE sheet by its tracks. "file:" URIs name local
// files; entries of any other scheme than http, https, ftp and cdda are left out. Empty when
// the file can't be read. A playlist longer than kMaxScanItems items (a PLS beyond
// kMaxPlsEntries entries) is cut there, and that is said.
ItemList ReadPlaylistFile(const std::wstring& path);
ItemList ReadM3u(const std::wstring& path);
ItemList ReadPls(const std::wstring& path);
// The M3U text of `items`: a UTF-8 byte-order mark, "#EXTM3U", then one line per item in order,
// each line ended by CR LF. An item is written as it stands, a name that is not UTF-8 byte for
// byte, so that ReadM3u gives the same items back. A local path that one line could not hold as
// it stands (a line break or other control character in it, a blank at either end) is written as
// a percent-encoded "file://" URI, which ReadM3u turns back into the same name; in an address
// those characters are percent-encoded. So no item ever makes a second line.
std::string M3uText(const ItemList& items);
// Writes M3uText(items) to `path` through a temporary file renamed over it. False, an old file
// left whole, when the file can't be written.
bool WriteM3u(const std::wstring& path, const ItemList& items);
// A name chosen for an M3U file to save: ".m3u" added when its file name has no extension, as
// the file chooser does not add it.
std::wstring WithM3uExtension(std::wstring path);

// The audio tracks of a CUE sheet as CD items ("cdda://" + path + "#N"), whether it describes a
// BIN image or a rip to audio files (one FLAC, WAV, ... for the disc or one per track); a sheet
// that can't be played is said and gives nothing.
ItemList ReadCueSheetItems(const std::wstring& path);

// A folder scan asks this of the thread it runs on before it reads each folder and at each entry
// it looks at; false ends the scan there. A thread that sets none scans to the end.
void SetScanCheck(bool (*check)());

// Appends every audio file below `folder` (no trailing separator), each folder's entries in name
// order and a subfolder's files at its place. Symbolic links are not followed. Callers pass 0.
void ScanFolder(const std::wstring& folder, ItemList& out, int depth);

// Replaces `out` with the audio files of the path's own folder, in name order, and returns the
// index of the path among them (0 when it is not there).
int ListFolderOf(const std::wstring& path, ItemList& out);
