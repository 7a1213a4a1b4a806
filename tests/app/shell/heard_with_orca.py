#!/usr/bin/python3
"""The player as a listener hears it with the Orca screen reader running.

- A track change is heard once, as the title alone: the player says it, and the active window
  keeps its name, which Orca would read again after its echo of the key.
- In a French interface on an English desktop the player's texts reach the voice with the French
  language.
- Twenty keys pressed at a user's pace, each echoed by Orca, are each answered, and each answer
  is heard (begins before the next cuts it): none is dropped for Orca's echo or cut off by it.

usage: heard_with_orca.py TALLOWBROOK_EXECUTABLE   (inside dbus-run-session and xvfb-run)
"""
import ctypes
import ctypes.util
import os
import subprocess
import sys
import tempfile
import time

from player_session import holds_within, portable_player, spoken_lines, wait_for
from screen_reader_desktop import listening_desktop


def tone(folder, name, frequency, artist, title):
    path = "%s/%s" % (folder, name)
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "sine=%d:duration=30" % frequency, "-metadata", "artist=" + artist,
                    "-metadata", "title=" + title, path], check=True, timeout=60)
    return path


def two_tones(folder):
    return [tone(folder, "première.ogg", 440, "Émile", "Première"),
            tone(folder, "second.ogg", 660, "Ōno", "Second song")]


def press(key, env):
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True, timeout=10, env=env)


class Keyboard:
    """Presses keys through the X server's test extension from this process: a key reaches the X
    server when it is pressed, where starting xdotool for each key takes a varying part of a
    second on a busy machine and so bunches keys meant to come at a steady pace."""

    def __init__(self):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtest = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                 ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        assert self.display, "cannot open the display %r" % os.environ.get("DISPLAY")

    def press(self, key):
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(key.encode()))
        assert code, "no key for %r" % key
        for down in (1, 0):
            self.xtest.XTestFakeKeyEvent(self.display, code, down, 0)
        self.x11.XFlush(self.display)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def activate_player(pid, env):
    def window():
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid),
                               "--name", "^Tallowbrook"], capture_output=True, text=True,
                              timeout=10, env=env).stdout.split()
    found = wait_for(window, 30, "the player's window")[0]
    subprocess.run(["xdotool", "windowactivate", "--sync", found], timeout=10, env=env)


def heard_once_on_track_change(executable, listener):
    settings = "[Speech]\nTrackChange=1\n"
    with portable_player(executable, settings, make_files=two_tones, env=listener.env) as player:
        activate_player(player.process.pid, listener.env)
        listener.wait_until_quiet()
        before = len(listener.heard())
        press("b", listener.env)
        wait_for(lambda: any("Second song" in t for t in listener.started_texts(before)), 20,
                 "the new track to be heard")
        listener.wait_until_quiet()
        heard = listener.started_texts(before)
        mentions = [t for t in heard if "Ōno - Second song" in t]
        assert len(mentions) == 1, "the track change was heard as %r" % heard
        assert mentions[0].strip() == "Ōno - Second song", \
            "the track change was not heard as the title alone: %r" % heard
        said = spoken_lines(player.speech_log)
        assert "! Ōno - Second song" in said, "the player did not say the new track: %r" % said


def french_texts_in_french(executable, listener):
    with portable_player(executable, "[General]\nLanguage=fr\n", make_files=two_tones,
                         env=listener.env) as player:
        activate_player(player.process.pid, listener.env)
        listener.wait_until_quiet()
        before = len(listener.heard())
        press("Down", listener.env)
        entry = wait_for(lambda: [e for e in listener.heard()[before:]
                                  if e[1] == "START" and e[3].startswith("Volume")], 20,
                         "the volume answer")[0]
        assert entry[2] == "fr", "the volume answer went out as %r" % (entry,)


# A user walking the effect parameters presses a key about this often, faster than the listener's
# voice says an answer: each answer is cut by the next one, but each must have begun.
KEY_INTERVAL = 0.7


def answers_heard(said, presses, started):
    """The answers heard, by number: `said` is the player's answers in order, `presses` the time
    each key was pressed, `started` (time, text) of each text the listener began. Keys that reach
    the player in one turn of its event loop are answered in one text, their answers joined by
    commas, and heard together. A text belongs to the first answer not yet heard whose key came
    before it and that is said with that text; a text with none (the same answer begun again
    after a cut) is left aside. Neighbouring answers differ, so an answer lost between two others
    is told apart from one heard twice."""
    heard, last = [], -1
    for at, text in started:
        for part in text.split(", "):
            answer = next((n for n in range(last + 1, len(said))
                           if said[n] == part and presses[n] <= at), None)
            if answer is not None:
                heard.append(answer)
                last = answer
    return heard


def twenty_answers_heard(executable, listener):
    """Presses ] and [ twenty times, one every KEY_INTERVAL, walking between the volume and the
    pitch (each says the parameter it moves to), then counts the answers heard and names the lost
    ones."""
    with portable_player(executable, "[Effects]\nPitch=1\n", make_files=two_tones,
                         env=listener.env) as player:
        activate_player(player.process.pid, listener.env)
        listener.wait_until_quiet()
        before, said_before = len(listener.heard()), len(spoken_lines(player.speech_log))
        keyboard, presses, first = Keyboard(), [], time.time()
        try:
            for n in range(20):
                time.sleep(max(0.0, first + n * KEY_INTERVAL - time.time()))
                presses.append(time.time())
                keyboard.press("bracketright" if n % 2 == 0 else "bracketleft")
        finally:
            keyboard.close()

        def said():
            return [part for line in spoken_lines(player.speech_log)[said_before:]
                    for part in line[2:].split(", ")]
        answers = wait_for(lambda: len(said()) >= 20 and said(), 20, "the player's 20 answers")
        assert len(answers) == 20 and all(a != b for a, b in zip(answers, answers[1:])), \
            "the player did not answer each key with a new parameter: %r" % answers

        def none_lost():
            started = [(at, text.strip()) for at, kind, _, text in listener.heard()[before:]
                       if kind == "START"]
            heard = answers_heard(answers, presses, started)
            lost = [(n + 1, answers[n]) for n in range(20) if n not in heard]
            assert not lost, "%d of 20 answers unheard (key, answer): %r; begun after the first " \
                "key (seconds, text): %r" % (len(lost), lost,
                                              [(round(at - presses[0], 2), t) for at, t in started])
        # Once the last answer has been heard, none of the others can be any more.
        holds_within(none_lost, 20)


def main():
    executable = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="tb-orca-") as folder:
        with listening_desktop(folder) as listener:
            for check in (heard_once_on_track_change, french_texts_in_french,
                          twenty_answers_heard):
                try:
                    check(executable, listener)
                except AssertionError:
                    print("heard:", *listener.heard(), sep="\n  ")
                    raise
                print("ok", check.__name__)


if __name__ == "__main__":
    main()
