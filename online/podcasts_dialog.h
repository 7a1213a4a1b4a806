#pragma once
// The Podcasts dialog (950): the subscriptions, the episodes of the one loaded with the focused
// episode's description, playing the selected episodes (the first one's chapters with it),
// downloads, OPML export and import, and the Search page (a directory search, a preview of a
// result, subscribing, adding a feed by its URL through dialog 970). Every request runs on a
// worker of the dialog within its time bound: the dialog answers keys meanwhile, a newer request
// of the same kind or closing the dialog cancels an older one, and every worker is joined before
// the dialog goes. UI thread only.

namespace tb::online {
class DownloadManager;
}

// Runs dialog 950 modally over the main window (IDM_PODCASTS, Ctrl+Shift+P); Download and
// Download All hand their jobs to `downloads`.
void ShowPodcastsDialog(tb::online::DownloadManager& downloads);
