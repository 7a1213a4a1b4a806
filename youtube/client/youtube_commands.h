#pragma once
// The Help menu's YouTube commands: the self-test of yt-dlp and the clearing of the audio cache
// (also the Options dialog's "Clear cache now..."). yt-dlp runs and file deletes happen on yt-dlp
// workers; their answers are shown from the UI thread. UI thread.
class wxWindow;

namespace tb::youtube {

// IDM_TEST_YOUTUBE: runs "yt-dlp --version" (10 s at most) and shows whether yt-dlp works, its
// version, whether the video engine is there and where the diagnostic log is.
void TestYouTubePlayback();

// IDM_CLEAR_YOUTUBE_CACHE: asks, owned by `owner`, with the cache's size, then clears the cache
// and tells how many files went, and how many could not be removed.
void ConfirmAndClearYouTubeCache(wxWindow* owner);

}  // namespace tb::youtube
