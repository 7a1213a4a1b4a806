#!/usr/bin/python3
"""Recording from the keyboard on the real player, into a folder with accents and CJK characters.

While a tone plays, R starts a recording and R stops it, each said; the file takes its name from
the template once it is whole and lasts as long as the recording ran, and the status bar shows
"REC" meanwhile. A second recording still
running when the session ends is closed whole too. A compressed format that cannot take the
stream (MP3 of six channels) says why in a box and records WAV instead. R pressed near the end
of the last item, when all that is left to hear has been read already, records that rest; the
recording ends with the item, said, with "REC" gone, and R then says there is nothing to record.

usage: recording_keys.py TALLOWBROOK_EXECUTABLE
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from atspi_lookup import status_bar
from player_session import (focus_key_area, focus_player_window, portable_player, spoken_lines,
                            wait_for)

FOLDER = "enregistré 録音"


def tone_maker(channels, seconds=30):
    def make(folder):
        path = os.path.join(folder, "tone.wav")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", str(channels), path, "synth",
                        str(seconds), "sine", "440"], check=True, timeout=60)
        return [path]
    return make


def press(player, key, expected):
    before = len(spoken_lines(player.speech_log))
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True, timeout=10)
    lines = wait_for(lambda: spoken_lines(player.speech_log)[before:], 10, "what %s says" % key)
    assert lines == [expected], "%s spoke %r, not %r" % (key, lines, expected)


def whole_files(folder, count):
    """The names in the folder once it holds `count` files and none is still being written."""
    def ready():
        names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        done = len(names) == count and not any(n.endswith(".part") for n in names)
        return names if done else None
    return wait_for(ready, 20, "%d whole recordings in %s" % (count, folder))


def duration(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                          "json", path], check=True, capture_output=True, text=True, timeout=30)
    return float(json.loads(out.stdout)["format"]["duration"])


def wait_for_mark(bar, shown):
    """The status bar's text once its recording mark is shown (or gone)."""
    return wait_for(lambda: bar.name if bar.name.endswith("| REC") == shown else None, 10,
                    "the status bar %s REC, not %r" % ("with" if shown else "without", bar.name))


def settings(folder, fmt):
    return ("[General]\nLanguage=en\n[Speech]\nTrackChange=0\n[Recording]\nPath=%s\n"
            "Template={year}-{month}-{day} {hour}h{min}m{sec}\nFormat=%d\n" % (folder, fmt))


def record_flac(executable, target):
    with portable_player(executable, settings(target, 3), make_files=tone_maker(2)) as player:
        focus_key_area(player.process.pid)
        bar = status_bar(player.process.pid)
        press(player, "r", "! Recording started")
        wait_for_mark(bar, True)
        time.sleep(1.5)  # the length of the recording the test measures
        press(player, "r", "! Recording stopped")
        wait_for_mark(bar, False)
        [first] = whole_files(target, 1)
        assert re.fullmatch(r"\d{4}-\d\d-\d\d \d\dh\d\dm\d\d\.flac", first), first
        seconds = duration(os.path.join(target, first))
        assert 1.2 < seconds < 2.5, "the recording lasts %.2f s" % seconds

        press(player, "r", "! Recording started")
        time.sleep(1.0)  # a recording long enough to tell from an empty file
        # The session ends under the recording: its file is closed whole.
        player.process.terminate()
        player.process.wait(timeout=20)
    names = whole_files(target, 2)
    second = [n for n in names if n != first][0]
    assert duration(os.path.join(target, second)) > 0.5, second


def mp3_of_six_channels(executable, target):
    with portable_player(executable, settings(target, 1), make_files=tone_maker(6)) as player:
        focus_key_area(player.process.pid)
        main_window = subprocess.run(["xdotool", "getwindowfocus"], capture_output=True,
                                     text=True, timeout=10).stdout.strip()
        subprocess.run(["xdotool", "key", "--clearmodifiers", "r"], check=True, timeout=10)
        # The warning box: a window of the player's captioned "Tallowbrook" besides the main one.
        box = wait_for(lambda: [w for w in subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(player.process.pid), "--name",
             "^Tallowbrook$"], capture_output=True, text=True, timeout=10).stdout.split()
            if w != main_window], 15, "the warning box")
        subprocess.run(["xdotool", "windowfocus", "--sync", box[0]], check=True, timeout=10)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], check=True, timeout=10)
        wait_for(lambda: "! Recording started" in spoken_lines(player.speech_log), 10,
                 "the WAV recording to start")
        time.sleep(1.0)  # a recording long enough to tell from an empty file
        focus_key_area(player.process.pid)
        press(player, "r", "! Recording stopped")
        [name] = whole_files(target, 1)
        assert name.endswith(".wav"), name
        assert duration(os.path.join(target, name)) > 0.5, name


def peak(path):
    """The loudest sample of the file, 0..1, read through sox."""
    out = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, text=True,
                         timeout=30).stderr
    return float(re.search(r"Maximum amplitude:\s+([-0-9.]+)", out).group(1))


def record_to_the_end(executable, target):
    # A buffer of two seconds: the tone's last one and a half seconds are read before they are
    # heard.
    with portable_player(executable, settings(target, 0) + "[Advanced]\nBufferSize=2000\n",
                         make_files=tone_maker(2, seconds=9.5)) as player:
        focus_player_window(player.process.pid)
        bar = status_bar(player.process.pid)
        wait_for(lambda: bar.name.startswith("0:08 /"), 20,
                 "the tone's last second and a half, not %r" % bar.name)
        before = len(spoken_lines(player.speech_log))
        subprocess.run(["xdotool", "key", "--clearmodifiers", "r"], check=True, timeout=10)
        try:
            lines = wait_for(lambda: (lambda new: new if len(new) >= 2 else None)(
                spoken_lines(player.speech_log)[before:]), 10, "the recording started and ended")
        except AssertionError:
            raise AssertionError("R near the end said %r" % spoken_lines(player.speech_log)[before:])
        assert lines == ["! Recording started", "! Recording stopped"], lines
        wait_for_mark(bar, False)
        [name] = whole_files(target, 1)
        path = os.path.join(target, name)
        assert 0.4 < duration(path) < 1.6, "the rest of the tone lasts %.2f s" % duration(path)
        assert peak(path) > 0.5, "a silent recording"
        press(player, "r", "! Nothing to record")
        time.sleep(0.5)  # a file would have been begun by now: none may appear
        assert sorted(os.listdir(target)) == [name], os.listdir(target)


def main():
    base = tempfile.mkdtemp(prefix="tb-recordings-")
    try:
        record_flac(sys.argv[1], os.path.join(base, FOLDER))  # made by the first recording
        os.mkdir(os.path.join(base, "six"))
        mp3_of_six_channels(sys.argv[1], os.path.join(base, "six", FOLDER))
        record_to_the_end(sys.argv[1], os.path.join(base, "end"))
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print("recording keys: ok")


if __name__ == "__main__":
    main()
