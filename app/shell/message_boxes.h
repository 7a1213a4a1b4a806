#pragma once
// Message boxes as a screen reader meets them. The toolkit's message box is GTK's own: its
// accessible name is the kind of box ("Question"), not the caption the program gave it, and its
// buttons carry GTK's stock texts in the language of the locale rather than of the interface.
// Once installed, every message box is named by its caption and its buttons take the string
// table's texts in the interface language.

// UI thread, once the toolkit runs.
void InstallMessageBoxAccess();
