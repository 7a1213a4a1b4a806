#pragma once
// Audio CD tracks read through libcdio-paranoia, from a drive or from a disc image.
//
// A track is named by an address:
//   cdda://N           track N of the default CD drive
//   cdda://DEVICE#N    track N of the drive or image at the absolute path DEVICE, e.g.
//                      cdda:///dev/sr0#3 or cdda:///home/me/disc.cue#2
// N is the track number in decimal (1..99). An image is chosen by its extension: ".cue" (or
// ".bin" with a ".cue" of the same name beside it) for BIN/CUE, ".toc" for cdrdao and ".nrg"
// for Nero; any other path is opened as a drive. The scheme is matched without regard to case.
// A CUE image plays only when its sheet names one BINARY file, the BIN named like the sheet
// (that is the file libcdio reads); any other image is refused rather than read wrongly. A CUE
// sheet over audio files (FLAC, WAV, ...: the usual rip), also one that names BINARY files
// beside them, has the same addresses and plays its tracks from those files (cue_source.h).
//
// Tags: a "NAME=value" list (TagKind::Ogg) with TRACKNUMBER, and for a CUE image the sheet's
// TITLE, ARTIST (the track's PERFORMER, else the disc's) and ALBUM (the disc's TITLE).
//
// The source is 44100 Hz stereo: the disc's 16-bit samples (little-endian on the disc and in
// BIN images) as floats. Its length comes from the table of contents; a seek goes to the exact
// frame, through the sector that holds it. Read errors are retried a bounded number of times
// and then skipped over, so a scratched disc never hangs the reader.
#include <string>
#include <vector>

#include "platform/audio/errors.h"
#include "platform/audio/source.h"

namespace tb::audio {

// True for a text that begins with "cdda://" (in any case).
bool IsCdAddress(const std::string& address);

// The audio track numbers of a drive (empty: the default drive) or image, in disc order. Empty
// with *error = FileOpen (no such drive or image), FileFormat (a CUE sheet that can't be played)
// or NotAudio (no audio track).
std::vector<int> ListCdAudioTracks(const std::string& device, Error* error);

// Opens the track an address names. Null on failure, with *error = FileOpen (a malformed
// address, no such drive or image, or no such track) or NotAudio (a data track).
SourcePtr OpenCdSource(const std::string& address, Error* error);

}  // namespace tb::audio
