// The current item's state and the news that changes it.
#include "playback/playback_state.h"

#include "effects/effect_chain.h"
#include "effects/played_stream.h"

namespace audio = tb::audio;

namespace {

PlayingItem g_item;

// The source's rate outlives its streams: the effects read it with no stream as well.
void ForgetAudioStreams() {
  const float frequency = g_item.audio.frequency;
  g_item.audio = AudioStreams{};
  g_item.audio.frequency = frequency;
}

// The effects act on the stream that plays from the start: nothing else tells them about it.
PlayedStream StreamForEffects() {
  return {g_item.audio.play, g_item.audio.live, g_item.audio.frequency};
}
const bool g_effectsSourceInstalled = (SetPlayedStreamSource(StreamForEffects), true);

}  // namespace

const PlayingItem& NowPlaying() { return g_item; }

void ItemOpening() { g_item.opening = true; }

void ItemOpenFailed() { g_item.opening = false; }

void AudioStreamsMade(const AudioStreams& streams) { g_item.audio = streams; }

void AudioItemOpened() {
  g_item.mode = MediaMode::kAudio;
  g_item.videoShown = false;
  g_item.opening = false;
}

void VideoItemOpened() {
  g_item.mode = MediaMode::kVideo;
  g_item.videoShown = true;
  g_item.opening = false;
}

void VideoPictureHidden() { g_item.videoShown = false; }

void VideoItemClosed() {
  g_item.mode = MediaMode::kNone;
  g_item.videoShown = false;
}

void CloseAudioStreams() {
  RemoveEffectChain();
  const AudioStreams& streams = g_item.audio;
  if (streams.tags != 0) {
    if (streams.metaSync != 0) audio::RemoveSync(streams.tags, streams.metaSync);
    if (streams.downloadSync != 0) audio::RemoveSync(streams.tags, streams.downloadSync);
  }
  if (streams.play != 0) {
    if (streams.endSync != 0) audio::RemoveSync(streams.play, streams.endSync);
    audio::Stop(streams.play);
    audio::FreeStream(streams.play);
  }
  if (streams.source != 0) audio::FreeStream(streams.source);
  ForgetAudioStreams();
}

void AudioStreamsLost() { ForgetAudioStreams(); }
