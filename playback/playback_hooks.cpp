// The installed hooks and the calls that go through them.
#include "playback/playback_hooks.h"

#include <utility>

#include "playback/status_refresh.h"

namespace {
// Starts with every function empty, so until InstallPlaybackHooks each report does nothing,
// FindResumePosition answers false and ResumePositionOf answers 0.
PlaybackHooks g_hooks;
}

// The whole set is replaced at once: a hook left empty in `hooks` does nothing afterwards, even if
// an earlier install had set it.
void InstallPlaybackHooks(PlaybackHooks hooks) { g_hooks = std::move(hooks); }

void ReportItemEnded(long param) {
  if (g_hooks.itemEnded) g_hooks.itemEnded(param);
}

void ReportItemFailed() {
  if (g_hooks.itemFailed) g_hooks.itemFailed();
}

bool FindResumePosition(const std::wstring& path, std::function<void(KeptPosition)> answer) {
  // With no hook installed, false tells the opener to start at once, and `answer` is never called.
  return g_hooks.findResumePosition && g_hooks.findResumePosition(path, std::move(answer));
}

double ResumePositionOf(const KeptPosition& kept) {
  // 0 means the item's start.
  return g_hooks.resumePosition ? g_hooks.resumePosition(kept) : 0.0;
}

void KeepResumePosition(const std::wstring& path) {
  if (g_hooks.keepResumePosition) g_hooks.keepResumePosition(path);
}

void ReportItemOpened(const std::wstring& path) {
  if (g_hooks.itemOpened) g_hooks.itemOpened(path);
}

void ReportStreamTitle(const std::wstring& title) {
  if (g_hooks.streamTitleHeard) g_hooks.streamTitleHeard(title);
}

void UpdateStatusBar() {
  if (g_hooks.refreshStatusBar) g_hooks.refreshStatusBar();
}

void UpdateWindowTitle() {
  if (g_hooks.refreshWindowTitle) g_hooks.refreshWindowTitle();
}
