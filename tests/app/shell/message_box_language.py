#!/usr/bin/python3
"""A message box as a screen reader meets it, in the interface language.

Starts the player in English and in French, opens Song History (Ctrl+Shift+H), presses its Clear
button and reads the question box that asks before clearing: its caption, and the
toolkit's own Yes and No buttons, which must be in the interface language too. Then F1 with no
docs folder beside the player: the warning box's one button says what the program's own dialogs
say ("OK" in both languages, never the toolkit's "Accepter").

usage: message_box_language.py TALLOWBROOK_EXECUTABLE
"""
import subprocess
import sys

import pyatspi

from atspi_lookup import descendants, windows_named
from player_session import focus_player_window, portable_player, wait_for

EXPECTED = {
    "en": {"caption": "Song History", "clear": "Clear", "buttons": {"Yes", "No"},
           "manual": "Manual"},
    "fr": {"caption": "Historique des morceaux", "clear": "Effacer", "buttons": {"Oui", "Non"},
           "manual": "Manuel"},
}


def buttons(window):
    return [n for n in descendants(window) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON]


def run(executable, language):
    expected = EXPECTED[language]
    with portable_player(executable, "[General]\nLanguage=%s\n" % language) as player:
        pid = player.process.pid
        focus_player_window(pid)
        subprocess.run(["xdotool", "key", "ctrl+shift+h"], check=True, timeout=10)
        history = wait_for(lambda: windows_named(pid, expected["caption"]), 20,
                           "the Song History dialog")[0]
        clear = wait_for(lambda: [b for b in buttons(history) if b.name == expected["clear"]], 10,
                         "the Clear button")[0]
        # A click through AT-SPI would run the modal box inside the bus call and stall the bus:
        # the button gets the focus and the keyboard presses it, as a user does.
        clear.queryComponent().grabFocus()
        wait_for(lambda: clear.getState().contains(pyatspi.STATE_FOCUSED), 10, "focus on Clear")
        subprocess.run(["xdotool", "key", "space"], check=True, timeout=10)

        def question_box():
            boxes = [w for w in windows_named(pid, expected["caption"]) if w != history]
            return [b for b in boxes if len(buttons(b)) == 2]
        box = wait_for(question_box, 20, "the question box")[0]
        names = {b.name for b in buttons(box)}
        assert names == expected["buttons"], "buttons %r" % names
        texts = [n.name for n in descendants(box) if n.getRole() == pyatspi.ROLE_LABEL]
        question = {"en": "Clear all song history?",
                    "fr": "Effacer tout l'historique des morceaux ?"}[language]
        assert question in texts, "labels %r" % texts
        subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=10)
        wait_for(lambda: not question_box(), 10, "the question box to close")
        subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=10)
        wait_for(lambda: not windows_named(pid, expected["caption"]), 10, "Song History to close")

        focus_player_window(pid)
        subprocess.run(["xdotool", "key", "F1"], check=True, timeout=10)
        warning = wait_for(lambda: windows_named(pid, expected["manual"]), 20, "the warning box")[0]
        names = {b.name for b in buttons(warning)}
        assert names == {"OK"}, "the warning box's buttons %r" % names


def main():
    executable = sys.argv[1]
    for language in ("en", "fr"):
        run(executable, language)
        print("message box in %s: ok" % language)


if __name__ == "__main__":
    main()
