#!/usr/bin/python3
"""The player from start to the end of a playlist, on SDL's dummy output.

Three short tones, the middle one a corrupt file: with track announcements on, the speech log
names the two good tracks in order, the bad one is skipped without a word, and the list ends;
with repeat all it starts again from the first.

usage: playlist_end_to_end.py TALLOWBROOK_EXECUTABLE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time


def spoken(log):
    if not os.path.exists(log):
        return []
    with open(log, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f]


def wait_for_lines(log, count, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        lines = spoken(log)
        if len(lines) >= count:
            return lines
        time.sleep(0.1)
    return spoken(log)


def run(executable, repeat_mode):
    folder = tempfile.mkdtemp(prefix="tb-e2e-")
    try:
        copy = os.path.join(folder, "tallowbrook")
        shutil.copy2(executable, copy)
        with open(os.path.join(folder, "Tallowbrook.ini"), "w", encoding="utf-8") as ini:
            ini.write("[Playback]\nRepeatMode=%d\n[Speech]\nTrackChange=1\n[General]\n"
                      "Language=en\n" % repeat_mode)
        tones = []
        for name, freq in (("first.wav", 440), ("broken.wav", 0), ("third.wav", 660)):
            path = os.path.join(folder, name)
            if freq:
                subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", path, "synth", "0.6",
                                "sine", str(freq)], check=True, timeout=60)
            else:
                with open(path, "wb") as f:
                    f.write(b"RIFF\x10\x00\x00\x00WAVEjunkjunkjunk")
            tones.append(path)
        runtime = os.path.join(folder, "runtime")
        os.mkdir(runtime, 0o700)
        log = os.path.join(folder, "speech.log")
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_STATE_HOME=folder,
                   TALLOWBROOK_SPEECH_LOG=log, SDL_AUDIODRIVER="dummy")
        player = subprocess.Popen([copy] + tones, env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            if repeat_mode == 0:
                lines = wait_for_lines(log, 2, 30)
                time.sleep(2.0)  # long enough for a third announcement, were there one
                lines = spoken(log)
                assert lines == ["! first.wav", "! third.wav"], "spoken %r" % lines
                assert player.poll() is None, "the player ended"
            else:
                lines = wait_for_lines(log, 3, 30)
                assert lines[:3] == ["! first.wav", "! third.wav", "! first.wav"], \
                    "spoken %r" % lines
        finally:
            player.terminate()
            player.wait(timeout=10)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    for repeat_mode in (0, 2):
        run(sys.argv[1], repeat_mode)
        print("playlist end to end with repeat mode %d: ok" % repeat_mode)


if __name__ == "__main__":
    main()
