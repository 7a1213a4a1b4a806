#!/usr/bin/python3
"""Effects from the keyboard on the real player, read from the speech log.

While a tone plays, Ctrl+5 switches the reverb on (and cycles its algorithm), "]" walks the
adjustable cycle onto the reverb's first parameter, Up raises it one step, Backspace resets it,
and each says what it did; with the reverb off again its parameters leave the cycle.

usage: effect_keys.py TALLOWBROOK_EXECUTABLE
"""
import os
import subprocess
import sys

from player_session import focus_player_window, portable_player, spoken_lines, wait_for, write_tone


STEPS = [
    ("ctrl+5", "! Reverb: Freeverb"),
    ("bracketright", "! Reverb Mix 30%"),
    ("Up", "! Reverb Mix 35%"),
    ("bracketright", "! Reverb Room 50%"),
    ("bracketleft", "! Reverb Mix 35%"),
    ("BackSpace", "! Reverb Mix 30%"),
    ("ctrl+5", "! Reverb: Decay-time Reverb"),
    ("ctrl+5", "! Reverb: I3DL2 Reverb"),
    ("ctrl+5", "! Reverb: Off"),
    ("bracketright", "! Volume 100%"),
    ("ctrl+6", "! Echo enabled"),
]


def main():
    settings = "[General]\nLanguage=en\n[Speech]\nTrackChange=0\n"
    def tone(folder):
        return [write_tone(os.path.join(folder, "tone.wav"), 30)]
    with portable_player(sys.argv[1], settings, make_files=tone) as player:
        focus_player_window(player.process.pid)
        for keys, expected in STEPS:
            before = len(spoken_lines(player.speech_log))
            subprocess.run(["xdotool", "key", "--clearmodifiers", keys], check=True, timeout=10)
            lines = wait_for(lambda: spoken_lines(player.speech_log)[before:], 10,
                             "what %s says" % keys)
            assert lines == [expected], "%s spoke %r, not %r" % (keys, lines, expected)
    print("effect keys: ok")


if __name__ == "__main__":
    main()
