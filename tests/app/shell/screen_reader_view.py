#!/usr/bin/python3
"""What a screen reader sees of the main window, read through AT-SPI.

Starts the player (a portable copy in a temporary folder, with the given UI language), finds its
frame and menu bar on the accessibility bus, checks their names, then presses a single-key
shortcut with xdotool and checks that its command spoke (through the speech log).

usage: screen_reader_view.py TALLOWBROOK_EXECUTABLE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

MENU_TITLES = {
    "en": ["File", "Playback", "Video", "Help"],
    "fr": ["Fichier", "Lecture", "Vidéo", "Aide"],
}


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("timed out waiting for " + what)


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
    folder = tempfile.mkdtemp(prefix="tb-atspi-")
    try:
        copy = os.path.join(folder, "tallowbrook")
        shutil.copy2(executable, copy)
        with open(os.path.join(folder, "Tallowbrook.ini"), "w", encoding="utf-8") as ini:
            ini.write("[General]\nLanguage=%s\n" % language)
        runtime = os.path.join(folder, "runtime")
        os.mkdir(runtime, 0o700)
        speech_log = os.path.join(folder, "speech.log")
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_STATE_HOME=folder,
                   TALLOWBROOK_SPEECH_LOG=speech_log, SDL_AUDIODRIVER="dummy", NO_AT_BRIDGE="0")
        player = subprocess.Popen([copy], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            frame = wait_for(lambda: find_frame(player.pid), 30, "the main window on AT-SPI")
            assert frame.name == "Tallowbrook", "frame is named %r" % frame.name
            bar = wait_for(lambda: find_menu_bar(frame), 10, "the menu bar")
            titles = [item.name for item in bar]
            assert titles == MENU_TITLES[language], "menu titles %r" % titles

            window = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--pid", str(player.pid), "--name",
                 "^Tallowbrook$"], capture_output=True, text=True, timeout=10).stdout.split()
            assert window, "no X window of the player"
            subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], check=True, timeout=10)
            subprocess.run(["xdotool", "key", "h"], check=True, timeout=10)  # the Shuffle key
            expected = {"en": "! Shuffle on", "fr": "! Lecture aléatoire activée"}[language]

            def spoken():
                if not os.path.exists(speech_log):
                    return None
                with open(speech_log, encoding="utf-8") as log:
                    return [line.rstrip("\n") for line in log]
            lines = wait_for(spoken, 10, "the speech log")
            assert lines == [expected], "spoken %r" % lines
        finally:
            player.terminate()
            player.wait(timeout=10)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    executable = sys.argv[1]
    for language in ("en", "fr"):
        run(executable, language)
        print("screen reader view in %s: ok" % language)


if __name__ == "__main__":
    main()
