#pragma once
// Opening a video file or a video address: the previous item is closed and the item plays in the
// video host. UI thread. Failures are spoken.
#include <functional>
#include <string>

bool PlayVideoFile(const std::wstring& path);
bool PlayVideoUrl(const std::wstring& url);

// The engine could not play what it was given (`engineError`, one of its error codes), on the UI
// thread: "Cannot play file: name.mkv, Unsupported file format." is said and the playlist moves on
// as at the end of a video. The only item, an item on repeat, or one failure too many in a row
// stops the player instead.
void OnVideoLoadFailed(int engineError);

// A layer above that gave the engine an item of its own (a video site's address, see
// InstallItemOpener) may take the engine's failure of it: `take` answers true when it has, and
// then nothing is said and the playlist stays where it is.
using VideoFailureTaker = std::function<bool(const std::wstring& item)>;
void InstallVideoFailureTaker(VideoFailureTaker take);
