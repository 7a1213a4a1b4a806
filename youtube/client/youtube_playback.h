#pragma once
// Playing one YouTube video chosen in the YouTube dialog. The video's watch address joins the
// user's playlist right after the current item and becomes the current one, so the items around
// it stay for the next and previous keys and the saved playlist; every open of that item (Play
// after Stop, the playlist, the last playlist at the next start) plays it this way. In video mode
// the video engine plays it as video. Otherwise its audio plays as a local file through the audio
// engine (tempo, effects, chapters, resume positions): from the cache when it is there (a cached
// file that does not open is removed, without a word, and the video goes on as if uncached);
// else streamed at once by the video engine with sound only while the cache downloads it, after
// which the cached file goes on at the stream's position and pause state (the hand-over); a
// stream the engine loses first is followed by "Downloading audio", and the cached file goes on
// from where the stream was once it comes; else, with no video engine, once the download is
// done. Every step is spoken. UI thread.
#include <string>

namespace tb::youtube {

// Has OpenItem hand watch addresses to this player; once at start.
void InstallYouTubeItems();

// `videoId` must be a video id; anything else is said to fail. `title` (the search's, UTF-8;
// empty for a pasted address) names the item in the playlist and the window title. When the
// current item is this video already, it plays again in its place.
void PlayYouTubeVideo(const std::string& videoId, const std::string& title);

// The stream of this video waits for its cached copy (tests).
bool WaitingForCache(const std::string& videoId);

// The cache download of the streaming video `videoId` is done: the cached file takes over, but
// only while that stream still plays (no other item opened, not stopped, not ended).
void OnCacheReady(const std::string& videoId, const std::string& cachedPath);

}  // namespace tb::youtube
