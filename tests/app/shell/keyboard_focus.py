#!/usr/bin/python3
"""The main window and the dialogs from the keyboard, as a screen reader sees them.

Starts the player (a portable copy in a temporary folder), presses real keys with xdotool and
reads the accessible tree through AT-SPI and what the player spoke through its speech log:
- the focus is the key area, named after the program, and the status bar is a status bar that
  carries its texts;
- Tab, Shift+Tab and the other keys GTK moves the focus with leave the focus on the key area,
  where a single key still works;
- F10 opens the menu bar, the arrows then move in it (and neither seek nor change the volume),
  and the items without a GTK accelerator still show their key;
- Up and Down change the volume;
- each dialog is a dialog with its title, its fields are named, Enter on a focused button
  presses it, and the focus comes back to the key area afterwards.

usage: keyboard_focus.py TALLOWBROOK_EXECUTABLE
"""
import sys
import time

import pyatspi

from atspi_lookup import application, descendants, wait_focus, wait_key_area, with_state
from player_session import (focus_player_window, portable_player, press, spoken_lines, wait_for,
                            window_manager)


def window(app, name):
    for child in app:
        if child is not None and child.name == name:
            return child
    return None


def new_lines(player, before, count, what):
    return wait_for(lambda: spoken_lines(player.speech_log)[before:]
                    if len(spoken_lines(player.speech_log)) >= before + count else None, 10, what)


def check_key_area_and_status_bar(app):
    wait_key_area(app, "the key area at start-up")
    bar = wait_for(lambda: next(iter(with_state(app, pyatspi.STATE_SHOWING,
                                                pyatspi.ROLE_STATUS_BAR)), None),
                   10, "the status bar")
    wait_for(lambda: bar.name == "--:-- / --:--, Vol: 100%", 10,
             "the status bar's texts, not %r" % bar.name)


def check_focus_stays(app, player):
    """Each key that moves the focus in GTK, then the Shuffle key, which must still speak."""
    shuffle = True
    for key in ["Tab", "shift+Tab", "Tab", "ctrl+Tab", "ctrl+Left", "ctrl+Right"]:
        before = len(spoken_lines(player.speech_log))
        press(key)
        wait_key_area(app, "the key area after " + key)
        press("h")
        lines = new_lines(player, before, 1, "Shuffle after " + key)
        expected = "! Shuffle on" if shuffle else "! Shuffle off"
        assert lines == [expected], "after %s, spoken %r" % (key, lines)
        shuffle = not shuffle


def selected_menu_item(app):
    items = [node for node in with_state(app, pyatspi.STATE_SELECTED)
             if node.getRole() in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM)]
    return items[-1].name if items else None


def wait_selected(app, name):
    try:
        wait_for(lambda: selected_menu_item(app) == name, 10, name)
    except AssertionError:
        raise AssertionError("%s not selected in the menu but %r" % (name, selected_menu_item(app)))


def key_of_menu_item(app, name):
    for node in descendants(app):
        if node.getRole() == pyatspi.ROLE_MENU_ITEM and node.name == name:
            action = node.queryAction()
            return action.getKeyBinding(0).split(";")[-1]
    return None


def check_menus(app, player):
    for item, key in [("Volume Up", "Up"), ("Volume Down", "Down"), ("Seek Backward", "Left"),
                      ("Seek Forward", "Right"), ("Open...", "<Primary>o")]:
        assert key_of_menu_item(app, item) == key, "%s shows %r" % (item, key_of_menu_item(app, item))
    before = len(spoken_lines(player.speech_log))
    press("F10", "Down")
    wait_selected(app, "Open...")
    press("Down")
    wait_selected(app, "Add Folder...")
    press("Right")  # the next menu, at its first item
    wait_selected(app, "Play")
    press("Down")
    wait_selected(app, "Pause")
    press("Escape", "Escape")
    wait_key_area(app, "the key area after the menu")
    press("Down")
    lines = new_lines(player, before, 1, "the volume after the menu")
    # Nothing spoke while the menu was open: the arrows were the menu's.
    assert lines == ["! Volume 98%"], "spoken %r" % lines
    press("Up")
    assert new_lines(player, before, 2, "Volume Up")[1:] == ["! Volume 100%"]


def wait_dialog(app, title):
    dialog = wait_for(lambda: window(app, title), 10, "the %s dialog" % title)
    assert dialog.getRole() == pyatspi.ROLE_DIALOG, "%s is a %s" % (title, dialog.getRoleName())
    return dialog


def check_dialogs(app, player):
    # The text viewer: the text is named by the caption.
    press("shift+1")
    wait_dialog(app, "Title")
    wait_focus(app, pyatspi.ROLE_TEXT, "Title", "the viewer's text")
    press("Escape")
    wait_key_area(app, "the key area after the text viewer")

    # Bookmarks: the list is named after the dialog; its key hint describes it.
    press("ctrl+m")
    wait_dialog(app, "Bookmarks")
    bookmarks = wait_focus(app, pyatspi.ROLE_TABLE, "Bookmarks", "the bookmark list")
    assert bookmarks.description == "Enter = jump, Delete = remove, Escape = close", \
        bookmarks.description
    press("Escape")
    wait_key_area(app, "the key area after Bookmarks")

    # Song History: Enter on Copy copies (nothing here) and keeps the dialog; Enter on Clear asks.
    press("ctrl+shift+h")
    wait_dialog(app, "Song History")
    wait_focus(app, pyatspi.ROLE_TABLE, "Recent songs captured from stream metadata (Ctrl+C to copy):",
               "the song list")
    press("Tab")
    wait_focus(app, pyatspi.ROLE_PUSH_BUTTON, "Copy", "the Copy button")
    press("Return")
    wait_focus(app, pyatspi.ROLE_PUSH_BUTTON, "Copy", "the Copy button, in the dialog still open")
    press("Tab")
    wait_focus(app, pyatspi.ROLE_PUSH_BUTTON, "Clear", "the Clear button, in the dialog still open")
    press("Return")
    wait_for(lambda: with_state(app, pyatspi.STATE_SHOWING, pyatspi.ROLE_ALERT), 10,
             "the question of Clear")
    press("Escape")  # No: nothing is cleared and the focus is back on Clear
    wait_focus(app, pyatspi.ROLE_PUSH_BUTTON, "Clear", "the Clear button after the question")
    press("Escape")
    wait_key_area(app, "the key area after Song History")

    before = len(spoken_lines(player.speech_log))
    press("u")
    assert new_lines(player, before, 1, "Mute after the dialogs") == ["! Muted"]


def main():
    executable = sys.argv[1]
    with window_manager(), portable_player(executable, "[General]\nLanguage=en\n") as player:
        app = wait_for(lambda: application(player.process.pid), 30, "the player on AT-SPI")
        focus_player_window(player.process.pid)
        started = time.monotonic()
        check_key_area_and_status_bar(app)
        check_focus_stays(app, player)
        check_menus(app, player)
        check_dialogs(app, player)
        print("keyboard and focus: ok (%.1f s)" % (time.monotonic() - started))


if __name__ == "__main__":
    main()
