#!/usr/bin/python3
"""A list with rows takes the focus without GLib or GTK complaining: the player opens on three
tones, the Playlist Manager's list takes the focus on its playing row, the arrows move along the
rows, and Tab moves away and back, each focused cell asked for its headers as a screen reader
asks; meanwhile the player's standard error gets no critical warning.

usage: list_focus_warnings.py TALLOWBROOK_EXECUTABLE
"""
import re
import subprocess
import sys
import time

import pyatspi

from atspi_lookup import descendants, dialog_named, focused, rows_of
from player_session import (focus_key_area, portable_player, press, stderr_log, wait_for,
                            window_manager)

CRITICAL = re.compile(r"(?:Gtk|Gdk|Atk|GLib|GLib-GObject)-CRITICAL \*\*: [^\n]*")
TITLE = "Playlist Manager"
NAMES = ["a.wav", "b.wav", "c.wav"]


def make_tones(folder):
    paths = []
    for name in NAMES:
        path = "%s/%s" % (folder, name)
        subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", path, "synth", "30", "sine", "440"],
                       check=True, timeout=60)
        paths.append(path)
    return paths


def criticals(player):
    with open(stderr_log(player.program), encoding="utf-8", errors="replace") as log:
        return CRITICAL.findall(log.read())


def table_of(dialog):
    for node in descendants(dialog):
        if node.getRole() == pyatspi.ROLE_TABLE:
            return node
    return None


def ask_headers_of(node):
    """Asks the focused cell what a screen reader asks of it: its column's and its row's headers,
    and where it stands."""
    if node is None or node.getRole() != pyatspi.ROLE_TABLE_CELL:
        return False
    cell = node.queryTableCell()
    cell.get_columnHeaderCells()
    cell.get_rowHeaderCells()
    cell.get_position()
    return True


def main(executable):
    with window_manager(), portable_player(executable, "[General]\nLanguage=en\n",
                                           make_files=make_tones) as player:
        app = focus_key_area(player.process.pid)
        before = criticals(player)
        press("ctrl+p")
        dialog = wait_for(lambda: dialog_named(app, TITLE), 15, "the Playlist Manager")
        table = wait_for(lambda: table_of(dialog), 15, "its list")
        wait_for(lambda: len(rows_of(table)) == len(NAMES), 15, "the list's rows")
        wait_for(lambda: focused(app) is not None and focused(app).getRole() in (
            pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_TABLE), 15, "the focus on the list")
        asked = 0
        for key in ["Down", "Down", "Up", "Tab", "shift+Tab", "Tab", "shift+Tab"]:
            press(key)
            time.sleep(0.3)  # the focus moves; whatever holds it then is asked
            asked += ask_headers_of(focused(app))
        assert asked, "no row of the list had the focus after the keys"
        press("Escape")
        wait_for(lambda: dialog_named(app, TITLE) is None, 15, "the dialog closed")
        found = criticals(player)[len(before):]
        assert not found, "critical warnings while the list had the focus: %r" % found
        print("list focus: no critical warning")


if __name__ == "__main__":
    main(sys.argv[1])
