#pragma once
// The modal dialogs open at a time, innermost last, as their ShowModal calls nest (the message
// boxes and the file choosers among them), and their orderly end when the session ends.
//
// A modal dialog lives on the stack of the code that shows it, as a child of its owner: the owner
// must not be destroyed while that code waits in ShowModal, nor may an outer dialog be ended
// before the one inside it has returned (the toolkit can only end the innermost loop). So the end
// goes from the inside out, one dialog at a time, each once the one inside it has returned. UI
// thread only.
#include <functional>

// Once the toolkit has started.
void TrackModalDialogs();

// From now on every modal dialog is refused (its ShowModal returns Cancel at once), and the open
// ones are ended from the innermost out, after any popup menu shown (cancelled, as by Escape); `whenNoneIsOpen` runs then, on the UI thread (at once when
// none is open). When some dialog has not ended within `boundMs`, `whenStuck` runs (once), and the
// wait goes on.
void EndModalDialogsThen(std::function<void()> whenNoneIsOpen, int boundMs,
                         std::function<void()> whenStuck);
