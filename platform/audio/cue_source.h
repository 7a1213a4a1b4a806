#pragma once
// Tracks of a CUE sheet over audio files: the common rip of a disc to one FLAC, WAV, APE, WavPack
// or MP3 file with a sheet beside it, or to one file per track. A track plays from its INDEX 01
// to the next track's INDEX 01 in the same file, or to the end of its file.
//
// Such a sheet may also name BINARY (or MOTOROLA) files, raw CD-DA as in a disc image: their
// tracks are read as headerless 16-bit stereo at 44100 Hz, little-endian (big-endian for
// MOTOROLA), and cut out in the same way.
//
// A FILE name is outside input: it names a file in the sheet's folder or below it, never an
// address, and a name that would lead elsewhere (absolute, with a drive letter, through "..") is
// reduced to its last part; backslashes separate folders as on the system that wrote the sheet.
// When it names nothing, a file beside it of the same name in another case, or of the same base
// name with a playable extension (the sheet says "Album.wav", the rip was converted to
// "Album.flac"), is taken; a BINARY file found so is decoded, not read raw.
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/cue_sheet.h"
#include "platform/audio/errors.h"
#include "platform/audio/source.h"

namespace tb::audio {

// True for a sheet that names audio files, not a raw disc image (every FILE BINARY or MOTOROLA).
// Such a sheet plays through this file, all its tracks, whatever kind of file each lies in.
bool NamesAudioFiles(const CueSheet& sheet);

// The sheet's audio tracks that have an INDEX 01, in sheet order; a track whose file is missing
// is listed (it fails when opened). Empty with *error = NotAudio when none.
std::vector<int> ListSheetAudioTracks(const CueSheet& sheet, Error* error);

// A FILE name that would lead out of the sheet's folder: absolute, with a drive letter, or through
// ".." (backslashes count as separators).
bool LeavesItsFolder(std::string name);

// The path of the file a FILE line names, found as described above; nothing when none is there.
std::optional<std::string> FindSheetFile(const std::string& sheetPath, const CueFile& file);

// Opens track `number` of the sheet at `sheetPath`. Null with *error = FileOpen (no such audio
// track, its file is missing or unreadable, or it starts past the file's end) or
// OpenFileSource's error.
SourcePtr OpenSheetTrack(const std::string& sheetPath, const CueSheet& sheet, int number,
                         Error* error);

}  // namespace tb::audio
