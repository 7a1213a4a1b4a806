#pragma once
// The YouTube dialog (750): modeless, beside the main window. Enter in its field searches, or
// opens a pasted video, playlist or channel address; Enter or a double click on a result plays
// it; moving onto the last result loads the next page in the background, as Load More does;
// Download saves the selected video's audio into the downloads folder. Searches, listings and
// downloads run on workers: the dialog keeps answering, everything is spoken, and an answer that
// arrives for an older search, or after the dialog closed, is dropped. A download goes on when
// the dialog closes, and its end is said. UI thread.
class wxDialog;

// IDM_YOUTUBE (Ctrl+Y): opens the dialog, or brings the open one to the front. Without yt-dlp it
// says so in a message box instead.
void ShowYouTubeDialog();

// The open dialog, or null.
wxDialog* OpenYouTubeDialog();

// Closes the dialog, if open; what it started is cancelled, but for the downloads.
void CloseYouTubeDialog();
