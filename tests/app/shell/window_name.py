#!/usr/bin/python3
"""The main window's name as a screen reader reads it: the track alone or "Tallowbrook", never
the visible title with "Tallowbrook - " before the track, which the screen reader would read
again at every track change.

A listener for name changes is registered on the accessibility bus before the player starts,
so the player sees a screen reader from its first moments. A file is then handed over while the
main window is active and track changes are announced: the player keeps the window's name until
the window is left, and that name must be one the player gave, not the toolkit's copy of the
title.

usage: window_name.py TALLOWBROOK_EXECUTABLE
"""
import os
import subprocess
import sys

import pyatspi

from atspi_lookup import application
from player_session import focus_key_area, portable_player, spoken_lines, wait_for

SETTINGS = "[General]\nLanguage=en\n[Speech]\nTrackChange=1\n"
NAME = "Été 日本 🎧.wav"


def frame_names(pid):
    app = application(pid)
    return [window.name for window in app or [] if window is not None
            and window.getRole() == pyatspi.ROLE_FRAME]


def main():
    executable = sys.argv[1]
    pyatspi.Registry.registerEventListener(lambda event: None,
                                           "object:property-change:accessible-name")
    with portable_player(executable, SETTINGS) as player:
        focus_key_area(player.process.pid)
        song = os.path.join(player.folder, NAME)
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", song, "synth", "30", "sine", "440"],
                       check=True, timeout=60)
        second = subprocess.run([player.program, song], env=player.env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=30)
        assert second.returncode == 0, "the second start ended with %d" % second.returncode
        wait_for(lambda: "! " + NAME in spoken_lines(player.speech_log), 30, "the track announced")
        names = wait_for(lambda: frame_names(player.process.pid), 10, "the main window on AT-SPI")
        assert not any(name.startswith("Tallowbrook - ") for name in names), \
            "the main window is named after its title: %r" % names
    print("ok")


if __name__ == "__main__":
    main()
