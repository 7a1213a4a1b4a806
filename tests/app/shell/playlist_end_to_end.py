#!/usr/bin/python3
"""The player from start to the end of a playlist, on SDL's dummy output.

Three short tones, the middle one a corrupt file: with track announcements on, the speech log
names the two good tracks in order, the bad one is skipped without a word, and the list ends;
with repeat all it starts again from the first.

usage: playlist_end_to_end.py TALLOWBROOK_EXECUTABLE
"""
import os
import subprocess
import sys
import time

from player_session import portable_player, spoken_lines, wait_for_lines


def make_tones(folder):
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
    return tones


def run(executable, repeat_mode):
    settings = ("[Playback]\nRepeatMode=%d\n[Speech]\nTrackChange=1\n[General]\nLanguage=en\n"
                % repeat_mode)
    with portable_player(executable, settings, make_files=make_tones) as player:
        if repeat_mode == 0:
            wait_for_lines(player.speech_log, 2, 30)
            time.sleep(2.0)  # long enough for a third announcement, were there one
            lines = spoken_lines(player.speech_log)
            assert lines == ["! first.wav", "! third.wav"], "spoken %r" % lines
            assert player.process.poll() is None, "the player ended"
        else:
            lines = wait_for_lines(player.speech_log, 3, 30)
            assert lines[:3] == ["! first.wav", "! third.wav", "! first.wav"], \
                "spoken %r" % lines


def main():
    for repeat_mode in (0, 2):
        run(sys.argv[1], repeat_mode)
        print("playlist end to end with repeat mode %d: ok" % repeat_mode)


if __name__ == "__main__":
    main()
