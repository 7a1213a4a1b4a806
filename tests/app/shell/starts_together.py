#!/usr/bin/python3
"""Starts made together, as a file manager opens a selection, end in one player and one playlist.

Three starts of the real player are launched at once: one with a file, one with two files, one
with a file. Two of them hand their files over and end with 0; one player keeps running, and the
playlist it saves on closing holds all four items, the two files of the one start next to each
other in the order they were named.

usage: starts_together.py TALLOWBROOK_EXECUTABLE
"""
import os
import subprocess
import sys

from player_session import (focus_player_window, portable_player, saved_playlist, start_player,
                            wait_for)

SETTINGS = "[General]\nLanguage=en\n[Playback]\nRememberState=1\n"


def make_tone(path):
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", path, "synth", "30", "sine", "440"],
                   check=True, timeout=60)
    return path


def main():
    executable = sys.argv[1]
    names = [["first.ogg"], ["second-a.ogg", "second-b.ogg"], ["third.ogg"]]
    groups = []

    def make_files(folder):
        groups.extend([make_tone(os.path.join(folder, n)) for n in group] for group in names)
        return groups[0]
    with portable_player(executable, SETTINGS, make_files=make_files) as player:
        program = os.path.join(player.folder, "tallowbrook")
        starts = [player.process] + [start_player(program, g, player.env) for g in groups[1:]]
        try:
            def ended():
                done = [s for s in starts if s.poll() is not None]
                return done if len(done) == len(starts) - 1 else None
            handed = wait_for(ended, 30, "two of the three starts to hand over")
            assert all(s.returncode == 0 for s in handed), \
                "hand-over exit codes %r" % [s.returncode for s in handed]
            running = [s for s in starts if s.poll() is None]
            assert len(running) == 1, "players running: %d" % len(running)

            focus_player_window(running[0].pid)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "alt+F4"], check=True,
                           timeout=10)
            running[0].wait(timeout=20)
            playlist = saved_playlist(os.path.join(player.folder, "Tallowbrook.ini"))
            assert sorted(playlist) == sorted(sum(groups, [])), "saved playlist %r" % playlist
            second = playlist.index(groups[1][0])
            assert playlist[second + 1] == groups[1][1], "saved playlist %r" % playlist
        finally:
            for start in starts:
                if start.poll() is None:
                    start.terminate()
                    start.wait(timeout=10)
    print("three starts together: one player, one playlist of four items")


if __name__ == "__main__":
    main()
