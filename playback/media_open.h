#pragma once
// The road from one playlist item to sound: PlayFile opens a local file (or hands a video to the
// video engine), PlayUrl a network stream; each puts the tempo processor behind it, arms the
// end-of-track sync and starts playing. UI thread.
//
// A URL is opened on a worker (url_connect.h): the user hears "Connecting...", the window keeps
// answering, and the rest of the opening follows on the UI thread once the server has answered.
// A MIDI item whose SoundFont is not loaded yet waits the same way for the font, loaded on a
// worker (soundfont_load.h); "Loading SoundFont" is said when that takes more than a moment.
// With resume positions kept, a local item waits the same way for what is kept of where it was
// left (found on a worker, playback_hooks.h), so that its first sound is from there; that takes
// a moment, unless another program holds the database locked.
// Any later open, Stop, or shut-down gives a pending connection or wait up.
#include <cstdint>
#include <functional>
#include <string>

#include "playback/playback_hooks.h"
#include "playback/tempo/tempo_processor.h"
#include "playback/url_connect.h"

// What follows an open, on the UI thread: true when the item now plays. It never runs for a
// connection that was given up.
using OpenDone = std::function<void(bool opened)>;

// Items that a layer above plays itself (a video site's watch address): OpenItem asks `open`
// first, which answers true when it took the item and then calls `done` as OpenItem would.
using ItemOpener = std::function<bool(const std::wstring& item, const OpenDone& done)>;
void InstallItemOpener(ItemOpener open);

// A local file (a URL goes to PlayUrl with no follow-up and counts as opened), a MIDI file with
// the SoundFont loaded so far. True when something now plays. A failure shows no box when
// `quiet` (a caller that has another way to play the item). It starts where `kept` says it was
// left, when the resume rule takes that position for it (playback_hooks.h).
bool PlayFile(const std::wstring& path, bool quiet = false, const KeptPosition& kept = {});
// Plays local file `file` as PlayFile does, from where the item `item` (`file`, or the item it
// is a copy of) was left: once what is kept for `item` has been found, or at once when nothing
// is kept. What played before stops as the look-up starts. `played` follows, unless another
// open, Stop or the shut-down came first.
void PlayFileWhereLeft(const std::wstring& file, const std::wstring& item, bool quiet,
                       OpenDone played);
// A playlist item: a local file once what is kept of where it was left is known (at once when
// nothing is kept), a URL once its connection is made or has failed, a MIDI file once its
// SoundFont has been tried.
void OpenItem(const std::wstring& path, OpenDone done);
// For the item the start will open first: a MIDI file's SoundFont starts loading on its worker
// now, while the rest of the start goes on, and the item opens as soon as it is there (before
// the window is made, when the load was quicker than the start).
void PrepareToOpen(const std::wstring& path);
// Opens a network stream as above. A failure is spoken ("Cannot play URL: Connection timed
// out."), unless `quiet`.
void PlayUrl(const std::wstring& url, bool quiet, OpenDone done = nullptr);
// The text of the last local file that failed to open ("Cannot play file:\nNAME\n\nREASON").
const std::wstring& LastOpenFailure();
// An open that waits for its item to be made ready (a MIDI item's SoundFont, a video's audio that
// the layer above downloads): BeginOpenWait marks it and gives its number. It counts as a
// connection (Play waits for it, Stop gives it up and says so) until EndOpenWait, or until
// another open, Stop or the shut-down gives it up; the waiter asks OpenWaitStands before it
// opens the item.
uint64_t BeginOpenWait();
bool OpenWaitStands(uint64_t wait);
void EndOpenWait(uint64_t wait);
// A connection, or an open's wait, is under way.
bool IsConnecting();
// Gives up the pending connection or wait, if any.
void CancelConnecting();
// Gives every connection and wait up and waits (bounded) for the connections' workers: at
// shut-down.
void ShutdownConnections();
// Where a connection's or a SoundFont load's result is handed to the UI thread: the
// application's event loop, or the caller's (a test's) own.
void SetConnectionPoster(UrlConnector::Poster poster);

// A playing network stream broke off (its download stalled past the time-out or was cut short):
// the error code, 0 when it did not.
int CurrentStreamFailure();

bool IsVideoExtension(const std::wstring& path);
bool IsMidiExtension(const std::wstring& path);

// Frees the current item's streams, syncs and tempo processor (device switch, shut-down).
void CloseCurrentAudio();

// The tempo processors' options as the settings have them now.
TempoOptions TempoOptionsFromSettings();

// The text a failed open shows for an engine error code, for files and for URLs.
const char* FileErrorText(int code);
const char* UrlErrorText(int code);
