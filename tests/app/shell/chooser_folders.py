#!/usr/bin/python3
"""Where the Open chooser starts, as a screen reader user finds it.

The first Ctrl+O opens in the user's music folder (XDG_MUSIC_DIR), never in the toolkit's empty
"Recent" view; a file chosen from another folder plays, and the next Ctrl+O opens in that folder.

usage: chooser_folders.py TALLOWBROOK_EXECUTABLE
"""
import os
import subprocess
import sys
import tempfile

import pyatspi

from atspi_lookup import application, descendants
from player_session import focus_player_window, portable_player, spoken_lines, wait_for

SETTINGS = "[Speech]\nTrackChange=1\n[Playback]\nLoadFolder=0\n[General]\nLanguage=en\n"


def tone(path, frequency):
    subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", path, "synth", "20", "sine",
                    str(frequency)], check=True, timeout=60)


def make_folders(folder):
    music = os.path.join(folder, "Musique été")
    other = os.path.join(folder, "other")
    os.mkdir(music)
    os.mkdir(other)
    tone(os.path.join(music, "Première chanson.wav"), 440)
    tone(os.path.join(other, "another.wav"), 660)
    config = os.path.join(folder, "config")
    os.mkdir(config)
    with open(os.path.join(config, "user-dirs.dirs"), "w", encoding="utf-8") as dirs:
        dirs.write('XDG_MUSIC_DIR="%s"\n' % music)
    return config, other


def chooser_shows(pid, file_name):
    """The open chooser, once its file list shows `file_name`."""
    app = application(pid)
    if app is None:
        return None
    for window in app:
        if window is None or window.getRole() not in (pyatspi.ROLE_FILE_CHOOSER,
                                                      pyatspi.ROLE_DIALOG):
            continue
        for node in descendants(window):
            if node.getRole() == pyatspi.ROLE_TABLE_CELL and node.name == file_name:
                return window
    return None


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True, timeout=10)


def main():
    executable = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="tb-chooser-") as folder:
        config, other = make_folders(folder)
        # The path is typed from the player's home, the test's folder: typed from /, it would have
        # the chooser list /tmp on the way, and GTK's chooser never frees what it worked out for a
        # file that other tests remove from a folder it lists.
        with portable_player(executable, SETTINGS,
                             env={"XDG_CONFIG_HOME": config, "HOME": folder}) as player:
            pid = player.process.pid
            focus_player_window(pid)
            key("ctrl+o")
            wait_for(lambda: chooser_shows(pid, "Première chanson.wav"), 30,
                     "the chooser in the music folder")
            # Typing a path opens the location field with it; Enter opens the file.
            subprocess.run(["xdotool", "type", "--delay", "50",
                            "~/" + os.path.basename(other) + "/another.wav"], check=True, timeout=60)
            key("Return")
            wait_for(lambda: "! another.wav" in spoken_lines(player.speech_log), 30,
                     "the chosen file to play")
            focus_player_window(pid)
            key("ctrl+o")
            try:
                wait_for(lambda: chooser_shows(pid, "another.wav"), 30,
                         "the chooser in the last folder")
            except AssertionError:
                for window in application(pid):
                    print("shown:", window.name, [n.name for n in descendants(window)
                                                  if n.getRole() == pyatspi.ROLE_TABLE_CELL])
                raise
            key("Escape")
    print("the Open chooser starts in the music folder, then in the last folder: ok")


if __name__ == "__main__":
    main()
