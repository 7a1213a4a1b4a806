#!/usr/bin/python3
"""What a screen reader sees of the main window, read through AT-SPI.

Starts the player (a portable copy in a temporary folder, with the given UI language), finds its
frame and menu bar on the accessibility bus, checks their names, then presses a single-key
shortcut with xdotool and checks that its command spoke (through the speech log).

usage: screen_reader_view.py TALLOWBROOK_EXECUTABLE
"""
import subprocess
import sys

import pyatspi

from player_session import focus_player_window, portable_player, spoken_lines, wait_for

MENU_TITLES = {
    "en": ["File", "Playback", "Video", "Help"],
    "fr": ["Fichier", "Lecture", "Vidéo", "Aide"],
}


def find_frame(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        for child in app:
            if child is not None and child.getRole() == pyatspi.ROLE_FRAME:
                return child
    return None


def find_menu_bar(node, depth=0):
    if node is None or depth > 6:
        return None
    if node.getRole() == pyatspi.ROLE_MENU_BAR:
        return node
    for child in node:
        found = find_menu_bar(child, depth + 1)
        if found is not None:
            return found
    return None


def run(executable, language):
    with portable_player(executable, "[General]\nLanguage=%s\n" % language) as player:
        frame = wait_for(lambda: find_frame(player.process.pid), 30, "the main window on AT-SPI")
        assert frame.name == "Tallowbrook", "frame is named %r" % frame.name
        bar = wait_for(lambda: find_menu_bar(frame), 10, "the menu bar")
        titles = [item.name for item in bar]
        assert titles == MENU_TITLES[language], "menu titles %r" % titles

        focus_player_window(player.process.pid)
        subprocess.run(["xdotool", "key", "h"], check=True, timeout=10)  # the Shuffle key
        expected = {"en": "! Shuffle on", "fr": "! Lecture aléatoire activée"}[language]
        lines = wait_for(lambda: spoken_lines(player.speech_log), 10, "the speech log")
        assert lines == [expected], "spoken %r" % lines


def main():
    executable = sys.argv[1]
    for language in ("en", "fr"):
        run(executable, language)
        print("screen reader view in %s: ok" % language)


if __name__ == "__main__":
    main()
