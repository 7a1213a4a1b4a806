// Playlist playback and transport.
#include "playback/transport.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "app/path_text.h"
#include "app/settings.h"
#include "app/speech_queue.h"
#include "app/text_utils.h"
#include "app/translation.h"
#include "effects/played_stream.h"
#include "playback/media_open.h"
#include "playback/playback_hooks.h"
#include "playback/playback_state.h"
#include "playback/playlist.h"
#include "playback/recording.h"
#include "playback/status_refresh.h"
#include "playback/tempo/tempo_processor.h"
#include "playback/track_info.h"
#include "playback/video/video_playback.h"
#include "playback/video/video_window.h"
#include "platform/audio/engine.h"

namespace audio = tb::audio;

namespace {

// The item asked for counts as the first try, so an item and up to nine after it are tried;
// TryItem gets this as triesLeft and derives the failure count from it.
constexpr int kMaxOpenTries = 10;

// While PlayIndex opens an item (not while a URL connects): the keys that move in the playlist
// wait.
bool g_playIndexBusy = false;
// Raised by PlayIndex and by Stop only; callers compare two readings of it, never its value.
unsigned long g_playbackOrders = 0;
// PreviousTrack past this position restarts the item instead of going back one item.
constexpr double kRestartThresholdSeconds = 3.0;

// The stream is checked first so that a 0 handle is never queried for its state.
bool IsPlaying() {
  return PlayStream() != 0 && audio::GetActiveState(PlayStream()) == audio::ActiveState::Playing;
}

// Null when there is no processor or it is not ready yet; every seek and position read below then
// does nothing or gives 0.
TempoProcessor* ReadyProcessor() {
  TempoProcessor* processor = g_tempoProcessor;
  return processor && processor->IsReady() ? processor : nullptr;
}

// Precondition: size is at least 2, or no other index may exist to draw; NextTrack checks this
// before calling.
int RandomIndexOtherThan(int current, int size) {
  static std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, size - 1);
  int index;
  do {
    index = pick(random);
  } while (index == current);
  return index;
}

// With LegacyVolume the stream's own volume attribute carries volume and mute.
void ApplyLegacyVolume() {
  if (!LegacyVolume || PlayStream() == 0) return;
  const float v = PlaybackVolume.load();
  // The volume is squared, so 0.5 sets the attribute to 0.25; mute sets 0 without touching
  // PlaybackVolume.
  audio::SetAttribute(PlayStream(), audio::Attribute::Volume, g_muted ? 0.0f : v * v);
}

// Volume is applied before the optional pause so that a paused item already has its level when it
// is resumed.
void ItemOpened(const std::wstring& item, bool play) {
  ReportItemOpened(item);
  ApplyLegacyVolume();
  if (!play && PlayStream() != 0) audio::Pause(PlayStream());
  if (!play && IsVideoMode()) VideoPause();
  if (TrackChange) SpeakTrackChange();
}

// A playlist that gives up on items that fail one after the other says so once: the failure of a
// lone local file, else how many failed. A URL's failure has been spoken by its opener.
void SayPlaylistGaveUp(int failed, const std::wstring& lastItem) {
  // Two or more failures are reported as a count, however the last item was opened.
  if (failed >= 2) {
    std::wstring text = Tr("Playback stopped: %d items in a row could not be played.");
    const size_t at = text.find(L"%d");
    if (at != std::wstring::npos) text.replace(at, 2, std::to_wstring(failed));
    SpeakWide(text, !IsUrl(lastItem));
  } else if (!IsUrl(lastItem)) {
    // "Cannot play file:\nNAME\n\nREASON" said as one line: "Cannot play file: NAME, REASON".
    std::wstring text = LastOpenFailure();
    // Blank-line pairs must become ", " before the single line feeds turn into spaces, or each
    // pair would leave two spaces instead.
    for (size_t at = 0; (at = text.find(L"\n\n", at)) != std::wstring::npos;) text.replace(at, 2, L", ");
    std::replace(text.begin(), text.end(), L'\n', L' ');
    SpeakWide(ShownText(text), true);
  }
}

// Opens the item at `index`; one that fails gives way to the next while tries are left. A URL's
// outcome comes later, so the keys stay free meanwhile: only the opening itself is busy.
void TryItem(int index, bool play, int triesLeft, const OpenDone& after) {
  // The index is set before opening so that the callback can tell whether the playlist still
  // stands at this item.
  SetCurrentIndex(index);
  const std::wstring item = PlaylistItems()[index];
  // A callback that runs within OpenItem sees the flag set; it is cleared only once OpenItem
  // returns.
  g_playIndexBusy = true;
  OpenItem(item, [index, item, play, triesLeft, after](bool opened) {
    if (opened) {
      ItemOpened(item, play);
      if (after) after(true);
      return;
    }
    // The list may have changed while a URL connected: go on only from where it still stands.
    const ItemList& items = PlaylistItems();
    // If the user moved on or the list changed, this item is no longer the current one and the
    // chain stops silently.
    const bool stillThere = CurrentIndex() == index && *CurrentItem() == item;
    // The chain ends when tries run out, the list has fewer than two items, or the failed item is
    // the last one; it does not wrap to the start.
    if (!stillThere || triesLeft <= 1 || items.size() < 2 ||
        index + 1 >= static_cast<int>(items.size())) {
      // Failures counted from the tries left: started with 10, failing at triesLeft 8 means 10 - 8
      // + 1 = 3 items failed in a row.
      if (stillThere && items.size() >= 2) SayPlaylistGaveUp(kMaxOpenTries - triesLeft + 1, item);
      if (after) after(false);
      return;
    }
    // The nested TryItem clears the flag when it returns; restoring the saved value keeps it set
    // for the rest of an enclosing OpenItem call still on the stack.
    const bool busy = g_playIndexBusy;
    TryItem(index + 1, play, triesLeft - 1, after);
    g_playIndexBusy = busy;
  });
  g_playIndexBusy = false;
}

}  // namespace

void PlayIndex(int index, bool play, OpenDone after) {
  // Ignored while an item is opening, or for an index outside the playlist.
  if (g_playIndexBusy || !IsPlaylistIndex(index)) return;
  ++g_playbackOrders;
  if (PlayStream() != 0 && CurrentItem()) {
    // The position of the item being left is stored before another replaces it.
    KeepResumePosition(*CurrentItem());
  }
  TryItem(index, play, kMaxOpenTries, after);
}

void NextTrack(bool play) {
  if (PlaylistItems().empty() || g_playIndexBusy) return;
  const int size = static_cast<int>(PlaylistItems().size());
  // RepeatMode 1 is "Repeat track" and 2 is "Repeat all", as CycleRepeat names them.
  if (RepeatMode == 1 && CurrentItem()) {
    PlayIndex(CurrentIndex(), play);
  } else if (Shuffle && size >= 2) {
    PlayIndex(RandomIndexOtherThan(CurrentIndex(), size), play);
  } else {
    const int next = CurrentIndex() + 1;
    // Past the last item, only repeat-all wraps to the first; otherwise playback stops.
    if (next >= size) {
      if (RepeatMode == 2) {
        PlayIndex(0, play);
      } else {
        Stop();
      }
    } else {
      PlayIndex(next, play);
    }
  }
}

void PreviousTrack() {
  if (PlaylistItems().empty() || g_playIndexBusy) return;
  TempoProcessor* processor = PlayStream() != 0 ? ReadyProcessor() : nullptr;
  // At 5 s the item restarts; at 2 s the previous item plays, and at index 0 the first item opens
  // again.
  if (processor && processor->GetPosition() > kRestartThresholdSeconds) {
    processor->Seek(0);
    UpdateStatusBar();
    return;
  }
  PlayIndex(CurrentIndex() - 1 < 0 ? 0 : CurrentIndex() - 1, true);
}

void MoveTracks(int count) {
  if (PlaylistItems().empty() || g_playIndexBusy) return;
  const int size = static_cast<int>(PlaylistItems().size());
  // Clamped into the list: with 4 items, current 2 and count -5 gives 0, and count +10 gives 3.
  int target = CurrentIndex() + count;
  if (target < 0) target = 0;
  if (target > size - 1) target = size - 1;
  if (target != CurrentIndex()) PlayIndex(target, true);
}

void Play() {
  if (IsVideoMode()) {
    VideoResume();
  } else if (PlayStream() != 0) {
    TempoProcessor* processor = ReadyProcessor();
    // Play while already playing restarts the item from 0.
    if (IsPlaying() && processor) processor->Seek(0);  // Play while playing restarts the item
    audio::Play(PlayStream(), false);
    UpdateWindowTitle();
  } else if (IsConnecting()) {
    return;  // it plays once connected
  } else if (!CurrentItem()) {
    if (!PlaylistItems().empty()) PlayIndex(0, true);
    return;
  } else {
    // The current item is reopened directly, so unlike PlayIndex there is no skipping of failures
    // and no track announcement.
    OpenItem(*CurrentItem(), [](bool opened) {
      if (!opened) return;
      audio::Play(PlayStream(), false);
      UpdateWindowTitle();
    });
  }
  UpdateStatusBar();
}

void Pause() {
  if (IsVideoMode()) {
    VideoPause();
    UpdateStatusBar();
    return;
  }
  if (PlayStream() == 0) return;
  if (IsLiveStream()) {
    Speak(TrUtf8("Cannot pause live stream"), true);
    return;
  }
  audio::Pause(PlayStream());
  // The rewind is in milliseconds (2000 gives -2.0 s) and comes before the resume position is
  // stored, so the stored position includes it.
  if (RewindOnPauseMs > 0) SeekRelative(-RewindOnPauseMs / 1000.0);
  if (CurrentItem()) KeepResumePosition(*CurrentItem());
  UpdateWindowTitle();
  UpdateStatusBar();
}

void PlayPause() {
  if (IsVideoMode()) {
    VideoTogglePause();
    UpdateStatusBar();
  } else if (PlayStream() == 0) {
    Play();
  } else if (IsPlaying()) {
    // A live stream cannot be paused, so toggling it stops it.
    if (IsLiveStream()) {
      Stop();
    } else {
      Pause();
    }
  } else {
    audio::Play(PlayStream(), false);
    UpdateWindowTitle();
    UpdateStatusBar();
  }
}

void Stop() {
  // Counted even when nothing plays, so a pending station look-up sees that it was overridden.
  ++g_playbackOrders;
  // A recording is of what plays: it ends whole when nothing does.
  StopRecording();
  if (IsConnecting()) {
    CancelConnecting();
    Speak(TrUtf8("Stopped"), true);
  }
  if (IsVideoMode()) {
    // Nothing stays open: Play opens the item again.
    VideoStop();
    HideVideoHost();
    VideoItemClosed();
  } else if (PlayStream() != 0 && IsLiveStream()) {
    // A live stream is closed altogether rather than stopped.
    CloseCurrentAudio();
  } else if (PlayStream() != 0) {
    audio::Stop(PlayStream());
    // Rewinding to 0 before storing makes the next start of this item begin at the beginning.
    if (TempoProcessor* processor = ReadyProcessor()) processor->Seek(0);
    // Stored as the exit would store it after a stop: from the beginning next time.
    if (CurrentItem()) KeepResumePosition(*CurrentItem());
  }
  UpdateWindowTitle();
  UpdateStatusBar();
}

void SeekRelative(double seconds) {
  if (IsVideoMode()) {
    VideoSeekRelative(seconds);
    UpdateStatusBar();
    return;
  }
  // Relative seeks are refused while an item is being opened, since the processor may belong to
  // the item being replaced.
  if (PlayStream() == 0 || g_playIndexBusy || NowPlaying().opening) return;
  // A stopped stream whose last engine error is a bad handle means the audio streams were lost;
  // recovery takes over instead of seeking.
  if (audio::GetActiveState(PlayStream()) == audio::ActiveState::Stopped &&
      audio::LastError() == audio::Error::Handle) {
    AudioStreamsLost();
    return;
  }
  TempoProcessor* processor = ReadyProcessor();
  if (!processor) return;
  const double length = processor->GetLength();
  if (length <= 0) return;  // a live stream is not seeked
  double target = processor->GetPosition() + seconds;
  if (target < 0) target = 0;
  // Clamped to the item: at 170 s of 180, +30 seeks to 180.
  if (target > length) target = length;
  processor->Seek(target);
  UpdateStatusBar();
}

void SeekTo(double seconds) {
  if (IsVideoMode()) {
    VideoSeekAbsolute(seconds);
    UpdateStatusBar();
    return;
  }
  if (PlayStream() == 0) return;
  TempoProcessor* processor = ReadyProcessor();
  if (!processor) return;
  double target = seconds < 0 ? 0 : seconds;
  const double length = processor->GetLength();
  if (target > length) target = length;
  processor->Seek(target);
  UpdateStatusBar();
}

void SetAllowAmplify(bool on) {
  AllowAmplify = on;
  // Turning amplification off pulls a volume above 1.0 down through SetVolume, which also
  // announces it.
  if (!on && PlaybackVolume.load() > 1.0f) SetVolume(1.0f);
}

void SetVolume(float volume) {
  const float ceiling = AllowAmplify ? 4.0f : 1.0f;
  // A NaN fails the comparison and so becomes 0.
  if (!(volume >= 0.0f)) volume = 0.0f;  // also NaN
  if (volume > ceiling) volume = ceiling;
  PlaybackVolume = volume;
  if (IsVideoMode()) VideoSetVolume(volume);
  ApplyLegacyVolume();
  if (SpeechVolume) {
    char text[64];
    // Rounded to the nearest percent: 0.755 gives 75.5 + 0.5, shown as 76%.
    std::snprintf(text, sizeof text, TrUtf8("Volume %d%%").c_str(),
                  static_cast<int>(volume * 100 + 0.5f));
    Speak(text, true);
  }
  UpdateStatusBar();
}

void ToggleMute() {
  SetMuted(!g_muted);
  Speak(TrUtf8(g_muted ? "Muted" : "Unmuted"), true);
}

void SetMuted(bool muted) {
  g_muted = muted;
  if (IsVideoMode()) VideoSetMute(g_muted);
  ApplyLegacyVolume();
  UpdateStatusBar();
}

void CycleRepeat() {
  // Cycles 0, 1, 2 and back to 0, and the choice is saved at once.
  RepeatMode = (RepeatMode + 1) % 3;
  static const char* const kTexts[] = {"Repeat off", "Repeat track", "Repeat all"};
  Speak(TrUtf8(kTexts[RepeatMode]), true);
  SaveSettings();
}

double GetPlaybackPosition() {
  if (IsVideoMode()) return VideoGetPosition();
  if (PlayStream() == 0) return 0;
  TempoProcessor* processor = ReadyProcessor();
  return processor ? processor->GetPosition() : 0;
}

int GetBitrate() {
  float bitrate = 0;
  const audio::Handle tags = TagStream();
  // The tag stream's own bit-rate attribute wins when it reports a positive value; otherwise the
  // opened item's figure is used, with negatives given as 0.
  if (tags != 0 && audio::GetAttribute(tags, audio::Attribute::Bitrate, &bitrate) && bitrate > 0) {
    return static_cast<int>(bitrate);
  }
  return std::max(NowPlaying().audio.bitrate, 0);
}

bool PlayIndexBusy() { return g_playIndexBusy; }

unsigned long PlaybackOrders() { return g_playbackOrders; }
