#!/usr/bin/python3
"""The Open chooser as a screen reader reads it, in the interface language.

Starts the player in English and in French (the process itself in the C locale, as a test
machine's is), opens the Open chooser (Ctrl+O) and reads it over AT-SPI: its title, the toolkit's
own buttons and column names, and the program's filter names, all in the interface language.

usage: file_chooser_language.py TALLOWBROOK_EXECUTABLE
"""
import os
import subprocess
import sys

import pyatspi

from atspi_lookup import application, descendants
from player_session import focus_player_window, portable_player, wait_for

EXPECTED = {
    "en": {"title": "Select a file", "buttons": {"Cancel", "Open"}, "column": "Name",
           "filters": {"All Supported", "Audio Files", "Playlists"}},
    "fr": {"title": "Sélectionner un fichier", "buttons": {"Annuler", "Ouvrir"}, "column": "Nom",
           "filters": {"Tous les formats pris en charge", "Fichiers audio", "Listes de lecture"}},
}
ENGLISH_BUTTONS = EXPECTED["en"]["buttons"]


def chooser(pid, title):
    app = application(pid)
    if app is None:
        return None
    return next((w for w in app if w is not None and w.name == title), None)


def names(window, roles):
    found = set()
    for node in descendants(window):
        try:
            if node.getRole() in roles and node.name:
                found.add(node.name)
        except Exception:
            continue
    return found


def run(executable, language):
    expected = EXPECTED[language]
    env = {"LANG": "C", "LC_ALL": "", "LC_MESSAGES": "", "LANGUAGE": ""}
    with portable_player(executable, "[General]\nLanguage=%s\n" % language, env=env) as player:
        pid = player.process.pid
        focus_player_window(pid)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+o"], check=True, timeout=10)
        window = wait_for(lambda: chooser(pid, expected["title"]), 30,
                          "the chooser titled %r" % expected["title"])

        def read():
            buttons = names(window, (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON))
            headers = names(window, (pyatspi.ROLE_TABLE_COLUMN_HEADER,))
            items = names(window, (pyatspi.ROLE_MENU_ITEM,))
            ready = (expected["buttons"] <= buttons and expected["column"] in headers
                     and expected["filters"] <= items)
            return (buttons, headers, items) if ready else None
        try:
            buttons, _, _ = wait_for(read, 20, "the chooser's texts in %s" % language)
        except AssertionError:
            raise AssertionError("%s chooser: buttons %r, columns %r, menu items %r" % (
                language, names(window, (pyatspi.ROLE_PUSH_BUTTON,)),
                names(window, (pyatspi.ROLE_TABLE_COLUMN_HEADER,)),
                names(window, (pyatspi.ROLE_MENU_ITEM,))))
        if language != "en":
            left = buttons & ENGLISH_BUTTONS
            assert not left, "English buttons in the %s chooser: %r" % (language, left)
        subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=10)


def main():
    executable = sys.argv[1]
    for language in ("en", "fr"):
        run(executable, language)
        print("file chooser in %s: ok" % language)


if __name__ == "__main__":
    main()
