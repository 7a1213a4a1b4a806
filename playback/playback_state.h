#pragma once
// What plays now: the current item's streams in the audio engine, or the video engine playing it,
// and whether an open is under way. This file is their one owner: everyone reads them through
// NowPlaying(), and the openers and the transport change them only by telling what happened
// through the functions below. UI thread only. The effects read the play stream through the source
// installed here (effects/played_stream.h).
#include "platform/audio/engine.h"

enum class MediaMode { kNone, kAudio, kVideo };

// An audio item's streams, as its opener made them.
struct AudioStreams {
  tb::audio::Handle source = 0;        // the decoding source; 0 when none or owned by `play`
  tb::audio::Handle play = 0;          // the tempo processor's output, the channel that plays
  tb::audio::Handle tags = 0;          // the source kept for tags, chapters and bitrate
  tb::audio::Handle endSync = 0;       // on `play`: the item's end
  tb::audio::Handle metaSync = 0;      // on `tags`: a stream's new title
  tb::audio::Handle downloadSync = 0;  // on `tags`: the whole file has arrived
  float frequency = 44100.0f;          // Hz of the source
  int bitrate = 0;                     // kbps read at open, 0 when none
  bool live = false;                   // a network stream without a length
};

struct PlayingItem {
  AudioStreams audio;                // all 0 when no audio item is open
  MediaMode mode = MediaMode::kNone;  // what was opened last; stays audio once its streams close
  bool videoShown = false;            // the video host shows the item's picture
  bool opening = false;               // between the start of an open and its end
};

const PlayingItem& NowPlaying();

inline tb::audio::Handle PlayStream() { return NowPlaying().audio.play; }
inline tb::audio::Handle TagStream() { return NowPlaying().audio.tags; }
inline bool IsLiveStream() { return NowPlaying().audio.live; }
inline bool IsVideoMode() { return NowPlaying().mode == MediaMode::kVideo; }
inline bool IsVideoShown() { return NowPlaying().videoShown; }

// An open has begun: the status bar waits for its end.
void ItemOpening();
// The open ended with nothing new playing.
void ItemOpenFailed();
// The new audio item's streams are made: the effects, the chapters and the transport act on them
// from now on. The open itself ends with AudioItemOpened.
void AudioStreamsMade(const AudioStreams& streams);
// The audio item plays (or is ready to): it has no picture.
void AudioItemOpened();
// The item plays in the video engine, its picture in the video host.
void VideoItemOpened();
// The video's picture is put away while its sound plays on.
void VideoPictureHidden();
// The video engine was stopped: nothing stays open.
void VideoItemClosed();
// Takes the effects off the play stream, removes the syncs and frees the streams.
void CloseAudioStreams();
// The engine no longer knows the streams (freed under the player): they are forgotten, not freed.
void AudioStreamsLost();
