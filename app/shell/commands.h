#pragma once
// The one dispatcher of the main window's commands. Menu items, accelerators, single keys,
// hotkeys, the tray menu and the threads that post commands all end here with an IDM_ id.

// Runs the command `id` on the UI thread. `param` is the command's extra value (for IDM_NEXT:
// 0 plays the next item, anything else loads it paused). Ids without an action do nothing.
void HandleCommand(int id, long param);

// Whether `id` has an action; the menus and key tables are checked against it.
bool HasCommand(int id);

// Queues the command for the main window from any thread; dropped when there is no window.
void PostCommand(int id, long param = 0);
