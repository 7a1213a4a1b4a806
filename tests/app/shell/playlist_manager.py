#!/usr/bin/python3
"""The Playlist Manager from the keyboard, as a screen reader user meets it.

Starts the player on five tones and opens the dialog with Ctrl+P, then reads the list through
AT-SPI and what the player spoke through its speech log:
- the list is a table named after the dialog, with the key note as its description; each row
  reads "<n>. <file name>" at its own position, and the playing item has the focus;
- Alt+Up moves the two selected items up, Delete removes them, each saying so;
- Save writes an M3U file through the file chooser;
- another start hands over that file and one more tone while the dialog is open: the playlist
  the player's reader makes of the saved file replaces the list at once, which is said, and a
  Delete then removes the item its row showed;
- the playlist the player saves on closing agrees with what the list showed.

usage: playlist_manager.py TALLOWBROOK_EXECUTABLE
"""
import os
import subprocess
import sys
import tempfile

import pyatspi

from atspi_lookup import application, descendants, rows_of
from player_session import (focus_player_window, portable_player, press, saved_playlist,
                            spoken_lines, start_player, wait_for, wait_spoken, window_manager)

SETTINGS = "[General]\nLanguage=en\n[Playback]\nRememberState=1\n"
NAMES = ["a.wav", "b.wav", "c.wav", "d.wav", "e.wav"]
TITLE = "Playlist Manager"


def tone(path):
    subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", path, "synth", "60", "sine", "440"],
                   check=True, timeout=60)
    return path


def playlist_table(pid):
    app = application(pid)
    for window in app or []:
        if window is not None and window.name == TITLE and window.getRole() == pyatspi.ROLE_DIALOG:
            for node in descendants(window):
                if node.getRole() == pyatspi.ROLE_TABLE and node.name == TITLE:
                    return node
    return None


def texts(table):
    return [text for _, text, _, _ in rows_of(table)]


def focused_text(table):
    return [text for _, text, focused, _ in rows_of(table) if focused]


def numbered(names):
    return ["%d. %s" % (i + 1, name) for i, name in enumerate(names)]


def wait_rows(table, names, what):
    try:
        wait_for(lambda: texts(table) == numbered(names), 20, what)
    except AssertionError:
        raise AssertionError("%s: the list reads %r" % (what, texts(table)))


def wait_focus(table, text, what):
    try:
        wait_for(lambda: focused_text(table) == [text], 20, what)
    except AssertionError:
        raise AssertionError("%s: the rows read %r" % (what, rows_of(table)))


def main():
    executable = sys.argv[1]
    tones = []

    def make_files(folder):
        tones.extend(tone(os.path.join(folder, name)) for name in NAMES + ["f.wav"])
        return tones[:5]
    # The chooser's path is typed from the player's home, a folder of the test's own: typed from /,
    # it would have the chooser list /tmp on the way, and GTK's chooser never frees what it worked
    # out for a file that other tests remove from a folder it lists.
    with tempfile.TemporaryDirectory(prefix="tb-playlist-home-") as home, window_manager(), \
            portable_player(executable, SETTINGS, make_files=make_files,
                            env={"HOME": home}) as player:
        pid = player.process.pid
        wait_for(lambda: application(pid), 30, "the player on AT-SPI")
        focus_player_window(pid)
        press("ctrl+p")
        table = wait_for(lambda: playlist_table(pid), 30, "the Playlist Manager's list")
        wait_focus(table, "1. a.wav", "the playing item focused")
        rows = rows_of(table)
        assert [(position, text) for position, text, _, _ in rows] == \
            list(enumerate(numbered(NAMES))), rows
        assert table.description.startswith("Alt+Up/Down: Move  |  Delete: Remove"), \
            table.description

        # c and d selected, moved up above b, then removed.
        press("Down", "Down", "shift+Down")
        wait_focus(table, "4. d.wav", "the focus on d")
        press("alt+Up")
        wait_spoken(player, "! Moved up", 20)
        wait_rows(table, ["a.wav", "c.wav", "d.wav", "b.wav", "e.wav"], "the move")
        selected = [text for _, text, _, chosen in rows_of(table) if chosen]
        assert selected == ["2. c.wav", "3. d.wav"], selected
        press("Delete")
        wait_spoken(player, "! 2 removed", 20)
        wait_rows(table, ["a.wav", "b.wav", "e.wav"], "the removal")
        assert focused_text(table) == ["2. b.wav"], rows_of(table)

        # Save, typing the whole path into the chooser's name field.
        saved = os.path.join(home, "kept list.m3u")
        press("alt+s")
        wait_for(lambda: any(w is not None and w.name == "Save Playlist"
                             for w in application(pid)), 20, "the save chooser")
        press("ctrl+a")
        subprocess.run(["xdotool", "type", "--delay", "30", "~/kept list.m3u"], check=True,
                       timeout=60)
        press("Return")
        wait_spoken(player, "! Playlist saved", 20)
        with open(saved, "rb") as m3u:
            assert m3u.read() == b"\xef\xbb\xbf#EXTM3U\r\n" + b"".join(
                os.fsencode(tones[i]) + b"\r\n" for i in (0, 1, 4))

        # A second start hands the saved playlist and one more tone over.
        wait_for(lambda: playlist_table(pid), 20, "the list after the save")
        second = start_player(player.program, [saved, tones[5]], player.env)
        assert second.wait(timeout=30) == 0, "the second start did not hand over"
        wait_spoken(player, "+ Playlist changed", 20)
        table = wait_for(lambda: playlist_table(pid), 20, "the list after the hand-over")
        wait_rows(table, ["a.wav", "b.wav", "e.wav", "f.wav"], "the hand-over")
        wait_focus(table, "1. a.wav", "the new playlist's first item")
        press("End")
        wait_focus(table, "4. f.wav", "the focus on f")
        press("Delete")
        wait_spoken(player, "! 1 removed", 20)
        wait_rows(table, ["a.wav", "b.wav", "e.wav"], "the removal after the hand-over")

        press("Escape")
        wait_for(lambda: playlist_table(pid) is None, 20, "the dialog to close")
        focus_player_window(pid)
        press("alt+F4")
        player.process.wait(timeout=20)
        playlist = saved_playlist(os.path.join(player.folder, "Tallowbrook.ini"))
        assert playlist == [tones[0], tones[1], tones[4]], playlist
    print("playlist manager: the list read, moved, removed, saved and handed over: ok")


if __name__ == "__main__":
    main()
