#pragma once
// Playing items of the playlist and the transport commands: play, pause, stop, previous, next
// (with repeat and shuffle), moving by tracks, seeking, volume, mute and the repeat cycle.
// UI thread.

#include "playback/media_open.h"

// Plays item `index`, skipping items that fail to open (ten tries at most). With play false the
// item is loaded paused. `after` runs once the item that opened is in place (at once for a file,
// once connected for a URL), with false when none opened; not when the open was given up.
void PlayIndex(int index, bool play, OpenDone after = nullptr);
void NextTrack(bool play);
void PreviousTrack();
void MoveTracks(int count);

void Play();
void Pause();
void PlayPause();
// Stops what plays, and the recording of it (said).
void Stop();

void SeekRelative(double seconds);
void SeekTo(double seconds);

// 1.0 = 100 %; held to 0..1, or 0..4 when AllowAmplify is on.
void SetVolume(float volume);
// Switches AllowAmplify; switched off, a volume above 100 % comes down to it.
void SetAllowAmplify(bool on);
void ToggleMute();
// Mutes or unmutes the output without a word (a scheduled record-only event).
void SetMuted(bool muted);
void CycleRepeat();

// Seconds into the current item, 0 when nothing plays.
double GetPlaybackPosition();
// kbps of the current item, 0 when unknown.
int GetBitrate();
// PlayIndex is opening an item: what it shows is about to change.
bool PlayIndexBusy();
// Counts what was last asked of playback: every item PlayIndex starts and every Stop. A caller
// that finds another count than when it began (a station whose stream is still being looked up)
// knows that something newer was asked for meanwhile.
unsigned long PlaybackOrders();
