#!/usr/bin/python3
"""Files named on the command line, as the start meets them. A sound file is opened while the
toolkit still makes the main window, so the window comes after what that opening does:
- plays: a sound file plays, and the window that follows carries its name and answers keys;
- unplayable: a lone file that cannot be played is said in a box before the window exists; once
  the box is closed the window comes and answers keys;
- unplayable_then_video: a file that cannot be played gives way to the video after it, which
  waits for the window and plays in it.

usage: command_line_start.py TALLOWBROOK_EXECUTABLE plays|unplayable|unplayable_then_video
"""
import os
import subprocess
import sys

import pyatspi

from atspi_lookup import application, descendants
from player_session import portable_player, spoken_lines, wait_for
from video_playback import elapsed_seconds, make_video

SETTINGS = "[General]\nLanguage=en\n[Speech]\nTrackChange=1\n"
NAME = "Déjà 日本 🎧"


def press(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True, timeout=10)


def focus_window_titled(pid, title):
    def window():
        return subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^%s$" % title],
            capture_output=True, text=True, timeout=10).stdout.split()
    def focused():
        # A window found can go away before it takes the focus (a box closing): look again.
        return any(subprocess.run(["xdotool", "windowfocus", "--sync", found],
                                  capture_output=True, timeout=10).returncode == 0
                   for found in window())
    wait_for(focused, 30, "the window titled %s focused" % title)


def answers_mute(log):
    before = len(spoken_lines(log))
    press("u")
    wait_for(lambda: len(spoken_lines(log)) > before, 10, "the answer to a key")
    assert spoken_lines(log)[before] == "! Muted", spoken_lines(log)[before:]


def plays(executable):
    def files(folder):
        path = os.path.join(folder, NAME + ".flac")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", path, "synth", "30", "sine",
                        "440"], check=True, timeout=60)
        return [path]
    with portable_player(executable, SETTINGS, make_files=files) as player:
        log = player.speech_log
        wait_for(lambda: "! %s.flac" % NAME in spoken_lines(log), 30, "the track announced")
        focus_window_titled(player.process.pid, "Tallowbrook - %s.flac" % NAME)
        answers_mute(log)


def make_noise(folder):
    path = os.path.join(folder, NAME + ".mp3")
    with open(path, "wb") as noise:
        noise.write(bytes((i * 37 + 11) % 256 for i in range(20000)))
    return path


def unplayable(executable):
    def files(folder):
        return [make_noise(folder)]
    with portable_player(executable, SETTINGS, make_files=files) as player:
        pid = player.process.pid

        def box():
            app = application(pid)
            for window in app or []:
                if window is None:
                    continue
                labels = [n.name for n in descendants(window) if n.getRole() == pyatspi.ROLE_LABEL]
                if any("Cannot play file:" in label for label in labels):
                    return window, "\n".join(labels)
            return None
        window, text = wait_for(box, 30, "the box that says the file cannot be played")
        assert NAME + ".mp3" in text and "Unsupported file format." in text, text
        ok = [n for n in descendants(window) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON][0]
        ok.queryComponent().grabFocus()
        wait_for(lambda: ok.getState().contains(pyatspi.STATE_FOCUSED), 10, "focus on OK")
        press("space")
        wait_for(lambda: box() is None, 30, "the box closed")
        focus_window_titled(pid, "Tallowbrook.*")
        answers_mute(player.speech_log)


def unplayable_then_video(executable):
    video = "Vidéo 日本.mkv"

    def files(folder):
        return [make_noise(folder), make_video(folder, video, 8)]
    with portable_player(executable, SETTINGS, make_files=files) as player:
        focus_window_titled(player.process.pid, "Tallowbrook - " + video)
        wait_for(lambda: (elapsed_seconds(player.speech_log, 1) or 0) >= 1, 20,
                 "the video's position past 0")
        failed = [line for line in spoken_lines(player.speech_log) if "video engine" in line]
        assert not failed, failed


CASES = {"plays": plays, "unplayable": unplayable,
         "unplayable_then_video": unplayable_then_video}


def main():
    executable, case = sys.argv[1], sys.argv[2]
    CASES[case](executable)
    print("%s: ok" % case)


if __name__ == "__main__":
    main()
