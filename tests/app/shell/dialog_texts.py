#!/usr/bin/python3
"""The dialogs' texts as a screen reader reads them through AT-SPI, and the window title.

- buttons: every dialog the keys open (Open URL, Jump to Time, the Scheduler and Add Scheduled
  Event, Song History, the Playlist Manager), in English and in French, has its buttons named in
  the interface's language (OK and Cancel included, whatever the process locale), the date field
  writes the date in the language's order, and GLib prints no critical warning meanwhile, nor
  while the window is first shown under a window manager;
- audit: every dialog of the program (the table AUDITED), in English and in French, opens as a
  dialog with its caption and the focus on one of its controls, every control it shows and each
  one Tab moves the focus to has a name, is labelled by its own label only, and has the role of a
  control, GTK and GLib print no critical
  warning while it is walked, and Escape closes it;
- failed_url: after an address that cannot be opened, the window title names nothing.

usage: dialog_texts.py TALLOWBROOK_EXECUTABLE CASE
"""
import datetime
import os
import re
import socket
import subprocess
import sys
import time

import pyatspi

from atspi_lookup import (dialog_named, descendants, label_fault, showing, wait_focus_in,
                          wait_key_area)
from player_session import (focus_key_area, portable_player, press_keeping_modifiers as press,
                            spoken_lines, stderr_log, wait_for, window_manager)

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

# Every dialog of the program, opened in this order with a short file loaded: the keys pressed,
# the English caption of the dialog they are pressed in (None for the main window; that dialog is
# left open for them), the caption in each language and the keys that then walk it (Tab moves the
# focus, Right on the Options tab strip moves to the next tab). A new dialog is a new row. The
# YouTube dialog, which needs yt-dlp, and the progress dialogs of an update or an OPML import,
# which show while their work runs, are read by their own tests.
WALK = ["Tab", "Tab", "Tab"]
# The Options dialog opens on its tab strip: two controls of the first tab, back to the strip, then
# tab by tab to Global Hotkeys and into it, where Add, past the list, opens the hotkey dialog.
OPTIONS_WALK = ["Tab", "Tab", "shift+Tab", "shift+Tab"] + ["Right"] * 5 + ["Tab"]
AUDITED = [
    (["ctrl+comma"], None, {"en": "Options", "fr": "Options"}, OPTIONS_WALK),
    (["Tab", "Tab", "Return"], "Options",
     {"en": "Add Global Hotkey", "fr": "Ajouter un raccourci global"}, WALK),
    (["ctrl+shift+p"], None, {"en": "Podcasts", "fr": "Podcasts"}, WALK),
    (["ctrl+u"], None, {"en": "Open URL", "fr": "Ouvrir une URL"}, WALK),
    (["j"], None, {"en": "Jump to Time", "fr": "Aller à la position"}, WALK),
    (["ctrl+shift+h"], None, {"en": "Song History", "fr": "Historique des morceaux"}, WALK),
    (["ctrl+p"], None, {"en": "Playlist Manager", "fr": "Gestionnaire de liste de lecture"}, WALK),
    (["ctrl+s"], None, {"en": "Scheduler", "fr": "Planificateur"}, WALK),
    (["alt+a"], "Scheduler", {"en": "Add Scheduled Event", "fr": "Ajouter un événement planifié"}, WALK),
    (["ctrl+r"], None, {"en": "Internet Radio", "fr": "Radio Internet"}, WALK),
    (["alt+a"], "Internet Radio", {"en": "Add Radio Station", "fr": "Ajouter une station de radio"}, WALK),
    (["ctrl+m"], None, {"en": "Bookmarks", "fr": "Signets"}, WALK),
    (["p", "Up", "Return"], None,
     {"en": "Save Effect Preset", "fr": "Enregistrer le préréglage d'effets"}, WALK),
    # The tag viewers keep the English word as their caption.
    (["shift+1"], None, {"en": "Title", "fr": "Title"}, WALK),
]
# Dialogs that open on a drop-down list, which keeps the focus on an inner button AT-SPI does not
# show: the focus is seen in the dialog once Tab has moved it to the next control.
OPENS_ON_DROP_DOWN = {"Add Global Hotkey"}
# The roles a control that takes the focus may have; any other (a filler, a panel, an unknown
# role) tells a screen-reader user nothing of what it does.
CONTROL_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX,
    pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_PAGE_TAB,
    pyatspi.ROLE_PAGE_TAB_LIST, pyatspi.ROLE_SLIDER, pyatspi.ROLE_DATE_EDITOR,
    pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_PROGRESS_BAR,
}
# Roles that hold a control and hand the focus on to it (GTK's scrolled window of a list).
HOLDERS = {pyatspi.ROLE_SCROLL_PANE, pyatspi.ROLE_VIEWPORT}
# Roles whose children are rows, cells or items named by what they show.
ROW_HOLDERS = {pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_BOX, pyatspi.ROLE_TABLE,
               pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TREE, pyatspi.ROLE_COMBO_BOX,
               pyatspi.ROLE_PAGE_TAB_LIST}
CRITICAL = re.compile(r"(?:Gtk|Gdk|Atk|GLib|GLib-GObject)-CRITICAL \*\*: [^\n]*")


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
        app = focus_key_area(player.process.pid)
        # The window is laid out and shown before it has the focus: nothing is said meanwhile.
        before = criticals(player)
        assert not before, "critical warnings at the start in %s: %r" % (language, before)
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


def has_state(node, state):
    try:
        return node.getState().contains(state)
    except Exception:
        return False


def controls(node, depth=0):
    """The showing controls under `node` that take the focus, without the rows of lists."""
    if node is None or depth > 14:
        return
    for child in node:
        if child is None or not has_state(child, pyatspi.STATE_SHOWING):
            continue
        if has_state(child, pyatspi.STATE_FOCUSABLE) and child.getRole() not in HOLDERS:
            yield child
        if child.getRole() not in ROW_HOLDERS:
            yield from controls(child, depth + 1)


def focused_control(dialog):
    for node in descendants(dialog):
        if node is not dialog and has_state(node, pyatspi.STATE_FOCUSED):
            return node
    return None


def fault_of(node):
    if node.getRole() not in CONTROL_ROLES:
        return "a control with the role %s %r" % (node.getRoleName(), node.name)
    if not node.name.strip() and node.getRole() != pyatspi.ROLE_PAGE_TAB_LIST:
        return "a %s without a name" % node.getRoleName()
    return label_fault(node)


def faults_of(dialog):
    return [fault for fault in map(fault_of, controls(dialog)) if fault]


def walk_faults(dialog, keys):
    """What is wrong with the controls the keys move the focus to, one by one. A drop-down list
    keeps the focus on an inner button that AT-SPI does not show (the list itself is checked with
    the others), so a step where no control reports the focus is not judged."""
    faults = []
    for key in keys:
        press(key)
        time.sleep(0.3)
        node = focused_control(dialog)
        fault = fault_of(node) if node is not None else None
        if fault:
            faults.append("after %s, %s" % (key, fault))
    return faults


def audit_in(executable, language):
    def make_files(folder):
        song = os.path.join(folder, "tone.wav")
        subprocess.run(["sox", "-n", "-r", "44100", song, "synth", "30", "sine", "440"],
                       check=True, timeout=60)
        return [song]

    with window_manager(), portable_player(
            executable, "[General]\nLanguage=%s\n" % language, make_files=make_files) as player:
        # Whatever the toolkit says while the window is made is not the dialogs' doing.
        app = focus_key_area(player.process.pid)
        press("space")  # paused: the tag viewer still shows the loaded item
        before = criticals(player)
        open_dialogs = []  # (English caption, shown caption), innermost last
        faults = []

        def close_innermost():
            english, caption = open_dialogs.pop()
            press("Escape")
            try:
                wait_for(lambda: dialog_named(app, caption) is None, 15, caption + " closed")
            except AssertionError:
                raise AssertionError("Escape did not close %s (%s)" % (caption, language))

        for keys, inside, captions, walk in AUDITED:
            while open_dialogs and open_dialogs[-1][0] != inside:
                close_innermost()
            caption = captions[language]
            press(*keys)
            dialog = wait_for(lambda: dialog_named(app, caption), 15, "the dialog " + caption)
            open_dialogs.append((captions["en"], caption))
            try:
                if captions["en"] in OPENS_ON_DROP_DOWN:
                    press("Tab")
                wait_for(lambda: focused_control(dialog), 15, "a focused control")
                if captions["en"] in OPENS_ON_DROP_DOWN:
                    press("shift+Tab")
            except AssertionError:
                faults.append("%s: no control has the focus" % caption)
            faults += ["%s: %s" % (caption, fault) for fault in faults_of(dialog)]
            faults += ["%s: %s" % (caption, fault) for fault in walk_faults(dialog, walk)]
            faults += ["%s: %s" % (caption, found) for found in criticals(player)[len(before):]]
            before = criticals(player)
        while open_dialogs:
            close_innermost()
        assert not faults, "in %s:\n  %s" % (language, "\n  ".join(faults))


def audit(executable):
    for language in ("en", "fr"):
        audit_in(executable, language)
        print("dialog audit in %s: %d dialogs ok" % (language, len(AUDITED)))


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
    {"buttons": buttons, "audit": audit, "failed_url": failed_url}[sys.argv[2]](sys.argv[1])
