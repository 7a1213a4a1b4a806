#!/usr/bin/python3
"""Starts made together, as a file manager opens a selection, end in one player and one playlist.

Ten starts of the real player are launched 0 to 100 ms apart, each with a file, one with two; the
first start's own among them, in rounds. All but one hand their files over and end with 0; one
player keeps running, whichever it is, and the playlist it saves on closing holds every file in
the order the starts were made (the two files of the one start in the order they were named),
and it plays the first.

usage: starts_together.py TALLOWBROOK_EXECUTABLE
"""
import os
import random
import subprocess
import sys
import time

from player_session import (focus_player_window, portable_player, saved_playlist, start_player,
                            wait_for, write_tone)

SETTINGS = "[General]\nLanguage=en\n[Playback]\nRememberState=1\n"
STARTS = 10
ROUNDS = 3


def saved_current_track(ini_path):
    with open(ini_path, encoding="utf-8", errors="replace") as ini:
        for line in ini:
            key, _, value = line.strip().partition("=")
            if key == "CurrentTrack":
                return value
    return None


def one_round(executable, number):
    names = [["%02d.ogg" % i] for i in range(STARTS)]
    names[4] = ["04-a.ogg", "04-b.ogg"]
    groups = []

    def make_files(folder):
        groups.extend([write_tone(os.path.join(folder, n), 20, rate=8000, channels=1)
                       for n in group] for group in names)
        return groups[0]
    with portable_player(executable, SETTINGS, make_files=make_files) as player:
        program = os.path.join(player.folder, "tallowbrook")
        starts = [player.process]
        for group in groups[1:]:
            time.sleep(random.uniform(0, 0.1))
            starts.append(start_player(program, group, player.env))
        try:
            def ended():
                done = [s for s in starts if s.poll() is not None]
                return done if len(done) == len(starts) - 1 else None
            handed = wait_for(ended, 60, "all starts but one to hand over")
            assert all(s.returncode == 0 for s in handed), \
                "hand-over exit codes %r" % [s.returncode for s in handed]
            running = [s for s in starts if s.poll() is None]
            assert len(running) == 1, "players running: %d" % len(running)

            focus_player_window(running[0].pid)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "alt+F4"], check=True,
                           timeout=10)
            running[0].wait(timeout=20)
            ini = os.path.join(player.folder, "Tallowbrook.ini")
            playlist = [os.path.basename(item) for item in saved_playlist(ini)]
            expected = [os.path.basename(item) for item in sum(groups, [])]
            assert playlist == expected, "round %d (player %d of %d kept running): saved %r" % (
                number, starts.index(running[0]) + 1, STARTS, playlist)
            assert saved_current_track(ini) == "0", \
                "round %d: playing item %r" % (number, saved_current_track(ini))
        finally:
            for start in starts:
                if start.poll() is None:
                    start.terminate()
                    start.wait(timeout=10)


def main():
    executable = sys.argv[1]
    for number in range(1, ROUNDS + 1):
        one_round(executable, number)
    print("%d rounds of %d starts together: one player, the files in the order of the starts"
          % (ROUNDS, STARTS))


if __name__ == "__main__":
    main()
