#!/usr/bin/python3
"""A big folder tree given on the command line is scanned while the window answers keys.

The tree (tens of thousands of names, a real tone first) is scanned on a worker: a Volume Down
pressed as soon as the window shows is answered, and the first item plays. The same holds for a
playlist whose line names the tree. A window closed as soon as it shows (the scan may still run)
ends the program at once and in order. (How fast the scan is depends on the machine, so the
order of the answer and the end of the scan is not asserted.)

usage: big_folder_scan.py TALLOWBROOK_EXECUTABLE
"""
import os
import shutil
import subprocess
import sys
import tempfile

from player_session import focus_key_area, portable_player, spoken_lines, wait_for

SETTINGS = ("[Speech]\nTrackChange=1\n[Playback]\nShowTitleInWindow=0\nLoadFolder=0\n"
            "[General]\nLanguage=en\n")
FOLDERS = 300
FILES_PER_FOLDER = 150


def make_tree(folder):
    tree = os.path.join(folder, "tree")
    os.mkdir(tree)
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", os.path.join(tree, "0 first.wav"),
                    "synth", "30", "sine", "440"], check=True, timeout=60)
    for f in range(FOLDERS):
        sub = os.path.join(tree, "album %03d" % f)
        os.mkdir(sub)
        for n in range(FILES_PER_FOLDER):
            os.close(os.open(os.path.join(sub, "track %03d.mp3" % n), os.O_CREAT | os.O_WRONLY))
    return tree


def wait_for_window(player):
    """Until the window is shown and its key area has the focus: a key pressed as soon as the
    window is only visible may come before the key area takes the keyboard."""
    focus_key_area(player.process.pid)


def check(executable, argument, label):
    with portable_player(executable, SETTINGS, arguments=[argument]) as player:
        wait_for_window(player)
        subprocess.run(["xdotool", "key", "Down"], check=True, timeout=10)
        lines = wait_for(lambda: [line for line in spoken_lines(player.speech_log)
                                  if "0 first.wav" in line] and spoken_lines(player.speech_log),
                         60, "the first item")
        wait_for(lambda: any(line.startswith("! Volume ") for line in
                             spoken_lines(player.speech_log)), 10, "the volume to be said")
        assert player.process.poll() is None, "%s: the player ended" % label
    print("%s: ok" % label)


def close_during_scan(executable, tree):
    with portable_player(executable, SETTINGS, arguments=[tree]) as player:
        wait_for_window(player)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "alt+F4"], check=True, timeout=10)
        assert player.process.wait(timeout=10) == 0, "ended with %d" % player.process.returncode
    print("closed at once: ok")


def main():
    folder = tempfile.mkdtemp(prefix="tb-big-folder-")
    try:
        tree = make_tree(folder)
        playlist = os.path.join(folder, "list.m3u")
        with open(playlist, "w", encoding="utf-8") as m3u:
            m3u.write(tree + "\n")
        check(sys.argv[1], tree, "folder on the command line")
        check(sys.argv[1], playlist, "playlist naming the folder")
        close_during_scan(sys.argv[1], tree)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
