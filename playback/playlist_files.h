#pragma once
// Playlist files and folders turned into lists of playable items: M3U, M3U8 and PLS reading,
// recursive folder scans, and the audio files beside a given file. No state; UI thread.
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

// ".m3u", ".m3u8" or ".pls", in any case.
bool IsPlaylistFile(const std::wstring& path);

// One of the audio extensions (dot included), in any case.
bool IsAudioExtension(const std::wstring& extension);

// The entries of a playlist file: PLS by its extension, anything else read as M3U. Relative
// entries are resolved against the playlist's folder; entries naming a folder are replaced by
// its audio files. Empty when the file can't be read.
ItemList ReadPlaylistFile(const std::wstring& path);
ItemList ReadM3u(const std::wstring& path);
ItemList ReadPls(const std::wstring& path);

// Appends every audio file below `folder` (no trailing separator), each folder's entries in name
// order and a subfolder's files at its place. Symbolic links are not followed. Callers pass 0.
void ScanFolder(const std::wstring& folder, ItemList& out, int depth);

// Replaces `out` with the audio files of the path's own folder, in name order, and returns the
// index of the path among them (0 when it is not there).
int ListFolderOf(const std::wstring& path, ItemList& out);
