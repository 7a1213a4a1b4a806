#!/usr/bin/python3
"""The dialogs and popup menus as a listener hears them with the Orca screen reader running.

- Add Scheduled Event: each field is heard with its label as the Tab key reaches it (the file field
  holding the playing file's path, the date, the duration), the dialog opens without reading the
  duration's unit as loose text (it is the duration's description), and moving from the date to
  the time says nothing about a selection.
- The presets (P) and devices (A) popup menus are heard with their names.
- An empty list (Song History) is heard as empty when the dialog opens and when Tab comes back to it.
- With a folder of accented and CJK names playing from the command line, the Options, Podcasts
  and YouTube dialogs open on their keys and are heard, and Escape gives the main window back.

usage: dialogs_heard_with_orca.py TALLOWBROOK_EXECUTABLE   (inside dbus-run-session and xvfb-run)
"""
import os
import subprocess
import sys
import tempfile
import time

from player_session import portable_player, wait_for
from screen_reader_desktop import listening_desktop

# What Orca says of the main window getting the focus back: its name (the track, or the program's
# name when nothing plays) and its role.
MAIN_WINDOW = "the main window's frame"
# However busy the machine, an answer that has not begun after this long is lost.
SPEECH_WAIT_LIMIT = 90


def tone(folder):
    path = "%s/wake.ogg" % folder
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "sine=440:duration=60", path], check=True, timeout=60)
    return [path]


class Ear:
    """Presses keys in the player and waits for what Orca says in answer."""

    def __init__(self, listener):
        self.listener = listener
        self.start = len(listener.heard())
        self.pressed = self.start

    def press(self, key):
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True, timeout=10,
                       env=self.listener.env)

    def heard(self):
        return self.listener.started_texts(self.start)

    def hears(self, key, beginning, seconds=20):
        """Presses `key` and waits until a text beginning with `beginning` (a text, or a tuple of
        texts any of which will do) starts to be heard."""
        self.pressed = len(self.listener.heard())
        self.press(key)
        return self.then_hears(beginning, seconds, key)

    def then_hears(self, beginning, seconds=20, key=None):
        """Waits until a text beginning with `beginning` starts to be heard since the last key.
        On a busy machine the voice lags behind Orca: the wait goes on while texts still begin,
        and fails once none began for `seconds` (or after SPEECH_WAIT_LIMIT in all)."""
        limit = time.monotonic() + SPEECH_WAIT_LIMIT
        idle_until = time.monotonic() + seconds
        count = -1
        while True:
            texts = self.listener.started_texts(self.pressed)
            found = [t for t in texts if t.startswith(beginning) or
                     (beginning == MAIN_WINDOW and t.endswith(" frame."))]
            if found:
                return found[0]
            now = time.monotonic()
            if len(texts) != count:
                count, idle_until = len(texts), now + seconds
            if now > idle_until or now > limit:
                raise AssertionError("after %s, %r was not heard: heard %r" % (
                    key or "the last key", beginning, texts))
            time.sleep(0.1)


def activate_player(pid, env):
    def window():
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid),
                               "--name", "^Tallowbrook"], capture_output=True, text=True,
                              timeout=10, env=env).stdout.split()
    found = wait_for(window, 30, "the player's window")[0]
    subprocess.run(["xdotool", "windowactivate", "--sync", found], timeout=10, env=env)


def schedule_event_fields(executable, listener):
    with portable_player(executable, "", make_files=tone, env=listener.env) as player:
        activate_player(player.process.pid, listener.env)
        listener.wait_until_quiet()
        ear = Ear(listener)
        ear.hears("ctrl+s", "Scheduler dialog")
        opened = ear.hears("alt+a", "Add Scheduled Event dialog")
        assert "minutes" not in opened, "the dialog opened as %r" % opened
        ear.hears("Tab", "Action: combo box")
        ear.hears("Tab", "Source: combo box")
        ear.hears("Tab", "File: text")
        ear.hears("Tab", "Select Audio File push button")
        ear.hears("Tab", "Folder")
        ear.hears("Tab", "Date: text")
        ear.hears("Tab", "Time: text")
        ear.hears("Tab", "Repeat: combo box")
        ear.hears("Tab", "Duration: text")
        ear.then_hears("minutes")  # the duration's description, after its value
        ear.hears("Tab", "Stop: combo box")
        heard = ear.heard()
        assert not [t for t in heard if "unselected" in t], "heard %r" % heard
        ear.hears("Escape", "Scheduler dialog")
        ear.hears("Escape", MAIN_WINDOW)


def named_popup_menus(executable, listener):
    with portable_player(executable, "", env=listener.env) as player:
        activate_player(player.process.pid, listener.env)
        listener.wait_until_quiet()
        ear = Ear(listener)
        ear.hears("p", "Effect presets menu")
        ear.hears("Escape", MAIN_WINDOW)
        ear.hears("a", "Audio devices menu")
        ear.hears("Escape", MAIN_WINDOW)


def empty_list(executable, listener):
    with portable_player(executable, "", env=listener.env) as player:
        activate_player(player.process.pid, listener.env)
        listener.wait_until_quiet()
        ear = Ear(listener)
        ear.hears("ctrl+shift+h", "table with 0 rows")
        ear.hears("Tab", "Copy push button")
        ear.hears("Tab", "Clear push button")
        ear.hears("Tab", "Close push button")
        ear.hears("Tab", "table with 0 rows")
        ear.hears("Escape", MAIN_WINDOW)


def accented_folder(folder):
    music = "%s/Musique été" % folder
    os.makedirs("%s/日本の歌" % music)
    for path in ("%s/Café déjà vu.flac" % music, "%s/日本の歌/さくら 🌸.flac" % music):
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=330:duration=120", path], check=True, timeout=60)
    return [music]


def dialogs_over_a_playing_folder(executable, listener):
    with portable_player(executable, "", make_files=accented_folder, env=listener.env) as player:
        activate_player(player.process.pid, listener.env)
        listener.wait_until_quiet()
        ear = Ear(listener)
        ear.hears("ctrl+comma", "Options dialog")
        ear.hears("Escape", MAIN_WINDOW)
        ear.hears("ctrl+shift+p", "Podcasts dialog")
        ear.hears("Escape", MAIN_WINDOW)
        # Without yt-dlp on this machine the YouTube key answers with an alert instead.
        ear.hears("ctrl+y", ("YouTube dialog", "alert YouTube"))
        ear.hears("Escape", MAIN_WINDOW)


def main():
    executable = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="tb-orca-") as folder:
        with listening_desktop(folder) as listener:
            for check in (schedule_event_fields, named_popup_menus, empty_list,
                          dialogs_over_a_playing_folder):
                try:
                    check(executable, listener)
                except AssertionError:
                    print("heard:", *listener.heard(), sep="\n  ")
                    raise
                print("ok", check.__name__)


if __name__ == "__main__":
    main()
