#pragma once
// Opening a video file or a video address: the previous item is closed and the item plays in the
// video host. UI thread. Failures are spoken.
#include <string>

bool PlayVideoFile(const std::wstring& path);
bool PlayVideoUrl(const std::wstring& url);
