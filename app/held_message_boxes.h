#pragma once
// Message boxes asked for before the toolkit runs. A start that plays a file named on the command
// line starts the sound engine and opens the file before the toolkit does, when no box can be
// shown yet: a box they ask for then (the engine that would not start, the lone file that cannot
// be played) waits, and the held boxes come in order once the toolkit runs, before the main
// window. At any other time a box shows at once. UI thread.
class wxString;

// From now until ShowHeldMessageBoxes, message boxes are held.
void HoldMessageBoxes();

// The toolkit runs: the boxes held are shown, one after the other, and later ones show at once.
void ShowHeldMessageBoxes();

// A message box with an OK button, owned by GetMessageBoxOwner() when it shows.
void ShowMessageBoxOrHold(const wxString& text, const wxString& caption, long style);
