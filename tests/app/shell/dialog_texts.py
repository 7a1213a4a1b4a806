#!/usr/bin/python3
"""The dialogs' texts as a screen reader reads them through AT-SPI, and the window title.

- buttons: every dialog the keys open (Open URL, Jump to Time, the Scheduler and Add Scheduled
  Event, Song History, the Playlist Manager), in English and in French, has its buttons named in
  the interface's language (OK and Cancel included, whatever the process locale), the date field
  writes the date in the language's order, and GLib prints no critical warning meanwhile;
- failed_url: after an address that cannot be opened, the window title names nothing.

usage: dialog_texts.py TALLOWBROOK_EXECUTABLE CASE
"""
import datetime
import re
import socket
import subprocess
import sys
import time

import pyatspi

from atspi_lookup import descendants, wait_focus_in, wait_key_area
from player_session import (focus_key_area, portable_player, spoken_lines, stderr_log, wait_for,
                            window_manager)

# Caption and push buttons of each dialog, opened by its key from the main window (the Add
# Scheduled Event dialog from the Scheduler).
DIALOGS = {
    "en": [
        ("ctrl+u", "Open URL", ["OK", "Cancel"]),
        ("j", "Jump to Time", ["OK", "Cancel"]),
        ("ctrl+shift+h", "Song History", ["Copy", "Clear", "Close"]),
        ("ctrl+p", "Playlist Manager", ["Save..."]),
        ("ctrl+s", "Scheduler", ["Add...", "Edit...", "Close"]),
        ("alt+a", "Add Scheduled Event", ["Select Audio File", "Folder...", "OK", "Cancel"]),
    ],
    "fr": [
        ("ctrl+u", "Ouvrir une URL", ["OK", "Annuler"]),
        ("j", "Aller à la position", ["OK", "Annuler"]),
        ("ctrl+shift+h", "Historique des morceaux", ["Copier", "Effacer", "Fermer"]),
        ("ctrl+p", "Gestionnaire de liste de lecture", ["Enregistrer..."]),
        ("ctrl+s", "Planificateur", ["Ajouter...", "Modifier...", "Fermer"]),
        ("alt+a", "Ajouter un événement planifié",
         ["Choisir un fichier audio", "Dossier...", "OK", "Annuler"]),
    ],
}
DATE_ORDER = {"en": "%m/%d/%Y", "fr": "%d/%m/%Y"}
CRITICAL = re.compile(r"GLib(-GObject)?-CRITICAL \*\*: [^\n]*")


def press(*keys):
    for key in keys:
        subprocess.run(["xdotool", "key", key], check=True, timeout=10)


def dialog_named(app, title):
    for child in app:
        if child is not None and child.name == title and child.getRole() == pyatspi.ROLE_DIALOG:
            return child
    return None


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def push_buttons(dialog):
    return [n.name for n in descendants(dialog)
            if n.getRole() == pyatspi.ROLE_PUSH_BUTTON and showing(n)]


def field_text(dialog, name):
    for node in descendants(dialog):
        if node.getRole() == pyatspi.ROLE_TEXT and node.name == name:
            text = node.queryText()
            return text.getText(0, text.characterCount)
    return None


def criticals(player):
    with open(stderr_log(player.program), encoding="utf-8", errors="replace") as log:
        return CRITICAL.findall(log.read())


def buttons_in(executable, language):
    with window_manager(), portable_player(
            executable, "[General]\nLanguage=%s\n" % language) as player:
        # Whatever the toolkit says while the window is made is not the dialogs' doing.
        app = focus_key_area(player.process.pid)
        before = criticals(player)
        for key, caption, buttons in DIALOGS[language]:
            press(key)
            dialog = wait_for(lambda: dialog_named(app, caption), 15, "the dialog " + caption)
            wait_for(lambda: push_buttons(dialog) == buttons, 10,
                     "the buttons %r of %s, not %r" % (buttons, caption, push_buttons(dialog)))
            wait_focus_in(app, caption, "the keyboard in " + caption)
            if key not in ("ctrl+s", "alt+a"):  # the Scheduler stays open for its Add dialog
                press("Escape")
                wait_for(lambda: dialog_named(app, caption) is None, 15, caption + " closed")
                wait_key_area(app, "the key area after " + caption)
        in_an_hour = datetime.datetime.now() + datetime.timedelta(hours=1)
        date_label = {"en": "Date:", "fr": "Date :"}[language]
        shown = field_text(dialog, date_label)
        assert shown == in_an_hour.strftime(DATE_ORDER[language]), "the date shows %r" % shown
        scheduler = DIALOGS[language][-2][1]
        press("Escape")
        wait_for(lambda: dialog_named(app, DIALOGS[language][-1][1]) is None, 15,
                 "the Add dialog closed")
        wait_focus_in(app, scheduler, "the keyboard back in the Scheduler")
        press("Escape")
        wait_for(lambda: dialog_named(app, scheduler) is None, 15, "the Scheduler closed")
        found = criticals(player)[len(before):]
        assert not found, "critical warnings while the dialogs were open: %r" % found


def buttons(executable):
    for language in ("fr", "en"):
        buttons_in(executable, language)
        print("dialog buttons in %s: ok" % language)


def window_titles(pid):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name",
                           "^Tallowbrook"], capture_output=True, text=True, timeout=10).stdout.split()


def title_of(window):
    return subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True,
                          timeout=10).stdout.strip()


def failed_url(executable):
    # A port nobody listens on: the connection is refused at once.
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    url = "http://127.0.0.1:%d/station.mp3" % port
    with window_manager(), portable_player(executable, "") as player:
        app = focus_key_area(player.process.pid)
        window = wait_for(lambda: window_titles(player.process.pid), 30, "the main window")[0]
        press("ctrl+u")
        wait_focus_in(app, "Open URL", "the keyboard in Open URL")
        subprocess.run(["xdotool", "type", "--delay", "20", url], check=True, timeout=30)
        press("Return")
        wait_for(lambda: [l for l in spoken_lines(player.speech_log) if "Cannot play URL" in l],
                 30, "the failure to be said, not %r" % spoken_lines(player.speech_log))
        wait_for(lambda: title_of(window) == "Tallowbrook", 10,
                 "the plain title, not %r" % title_of(window))
        time.sleep(1)  # a quiet second: nothing changes it back afterwards
        assert title_of(window) == "Tallowbrook", title_of(window)
    print("title after a failed address: ok")


if __name__ == "__main__":
    {"buttons": buttons, "failed_url": failed_url}[sys.argv[2]](sys.argv[1])
