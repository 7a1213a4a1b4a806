#pragma once
// The program's one episode download manager. It is made when the main window is, after the
// NAME.part files that a killed run left are removed (the journal of that run's manager, in the
// data folder, names them), and the shut-down steps cancel every download and wait for the workers within
// kDownloadsEndBoundMs, so no download writes after the program has ended. The summary of a
// batch is spoken, interrupting. UI thread.
#include "online/download_manager.h"

inline constexpr int kDownloadsEndBoundMs = 3000;

// Where the journals of the downloads running are kept: beside the settings file.
std::string PodcastDownloadsJournalFolder();

void StartPodcastDownloads();

// The manager the Podcasts dialog hands its planned downloads to.
tb::online::DownloadManager& PodcastDownloads();

// Cancels what runs and what waits; after it no worker writes anything.
void StopPodcastDownloads();
