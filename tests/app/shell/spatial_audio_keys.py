#!/usr/bin/python3
"""3D audio from the keyboard on the real player, read from the speech log.

With a 48 kHz tone playing (the HRTF set is resampled for it), Ctrl+= switches 3D audio on, "]"
walks its parameters and Up changes them, binaural to 5.1 and the rear speaker off included, and
Ctrl+= switches it off again. Then, in French and with the HRTF set missing, the player that
starts with 3D audio on says why it cannot render, shows the reason in a message box named by
its caption, plays on, and Ctrl+= says 3D audio is on and then, once the set is tried again, the
same reason and box.

usage: spatial_audio_keys.py TALLOWBROOK_EXECUTABLE
"""
import os
import subprocess
import sys

import pyatspi

from atspi_lookup import application, descendants
from player_session import focus_player_window, portable_player, spoken_lines, wait_for, write_tone


def tone_files(folder):
    return [write_tone(os.path.join(folder, "tone.wav"), 60, rate=48000)]


STEPS = [
    ("ctrl+equal", "! 3D Audio enabled"),
    ("bracketright", "! 3D Blend 100%"),
    ("bracketright", "! 3D Width 45 deg"),
    ("Up", "! 3D Width 50 deg"),
    ("bracketright", "! 3D Rotation 0 deg"),
    ("Down", "! 3D Rotation -5 deg"),
    ("bracketright", "! 3D Mode: Binaural"),
    ("Up", "! 3D Mode: 5.1 Surround"),
    ("bracketright", "! 3D Rear Speaker: On"),
    ("Up", "! 3D Rear Speaker: Off"),
    ("ctrl+equal", "! 3D Audio disabled"),
]


def press(player, keys):
    before = len(spoken_lines(player.speech_log))
    subprocess.run(["xdotool", "key", "--clearmodifiers", keys], check=True, timeout=10)
    return before


def said_after(player, before, count, what):
    try:
        return wait_for(lambda: (lambda lines: lines if len(lines) >= count else None)(
            spoken_lines(player.speech_log)[before:]), 30, what)
    except AssertionError as error:
        raise AssertionError("%s; said: %r" % (error, spoken_lines(player.speech_log)[before:]))


def keys_on_a_playing_tone(executable):
    settings = "[General]\nLanguage=en\n[Speech]\nTrackChange=0\n"
    with portable_player(executable, settings, make_files=tone_files) as player:
        focus_player_window(player.process.pid)
        for keys, expected in STEPS:
            before = press(player, keys)
            lines = said_after(player, before, 1, "what %s says" % keys)
            assert lines == [expected], "%s spoke %r, not %r" % (keys, lines, expected)
        assert player.process.poll() is None, "the player ended"


def dismiss_error_box(pid, caption):
    def box():
        app = application(pid)
        windows = [w for w in app if w is not None and w.name == caption] if app else []
        return windows
    window = wait_for(box, 20, "the box named %r" % caption)[0]
    button = wait_for(lambda: [n for n in descendants(window)
                               if n.getRole() == pyatspi.ROLE_PUSH_BUTTON], 10, "its button")[0]
    button.queryComponent().grabFocus()
    wait_for(lambda: button.getState().contains(pyatspi.STATE_FOCUSED), 10, "focus on its button")
    subprocess.run(["xdotool", "key", "space"], check=True, timeout=10)
    wait_for(lambda: not box(), 20, "the box to close")


def missing_hrtf_set(executable):
    settings = ("[General]\nLanguage=fr\n[Speech]\nTrackChange=0\n"
                "[DSPEffects]\nSpatialAudio=1\nEcho=1\n")
    missing = "/nonexistent/hrtf/kemar.sofa"
    failure = ("! Impossible de charger le jeu de HRTF %s. Vérifiez que le fichier existe et peut "
              "être lu ; Debian l'installe avec libmysofa., 3D Audio disabled" % missing)
    with portable_player(executable, settings, make_files=tone_files,
                         env={"TALLOWBROOK_HRTF": missing}) as player:
        pid = player.process.pid
        lines = wait_for(lambda: [l for l in spoken_lines(player.speech_log) if l == failure], 30,
                         "the reason at start")
        dismiss_error_box(pid, "Erreur de l'audio 3D")
        focus_player_window(pid)
        # The rest of the chain plays: the echo is still in the cycle after the 3D parameters
        # left it.
        before = press(player, "bracketright")
        assert said_after(player, before, 1, "the next parameter") == ["! Echo Delay 300ms"]
        # Switched on again: once the set is tried again, only the reason and the state it leaves
        # (never "enabled" first).
        before = press(player, "ctrl+equal")
        lines = said_after(player, before, 1, "the reason again")
        dismiss_error_box(pid, "Erreur de l'audio 3D")
        assert lines == [failure], lines
        assert player.process.poll() is None, "the player ended"


def main():
    executable = sys.argv[1]
    keys_on_a_playing_tone(executable)
    print("3D audio keys: ok")
    missing_hrtf_set(executable)
    print("3D audio without its HRTF set: ok")


if __name__ == "__main__":
    main()
