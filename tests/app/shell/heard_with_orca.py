#!/usr/bin/python3
"""The player as a listener hears it with the Orca screen reader running.

- A track change is heard once: the player leaves it to Orca, which reads the main window's new
  title, and says nothing itself.
- In a French interface the player's texts reach the voice with the French language.
- An interrupting answer is not queued behind Orca's echo of the key: it cuts the echo off.

usage: heard_with_orca.py TALLOWBROOK_EXECUTABLE   (inside dbus-run-session and xvfb-run)
"""
import subprocess
import sys
import tempfile

from player_session import portable_player, wait_for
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


def answer_cut_in(listener):
    """Presses 5 (there is no fifth track) and tells whether the answer cut Orca's echo off."""
    listener.wait_until_quiet()
    before = len(listener.heard())
    press("5", listener.env)
    wait_for(lambda: "No track number" in listener.started_texts(before), 20, "the answer to 5")
    listener.wait_until_quiet()
    heard = listener.heard()[before:]
    answer = next(i for i, e in enumerate(heard) if e[1] == "START" and e[3] == "No track number")
    return not [e for e in heard[:answer] if e[1] == "END" and e[3].strip() == "5"]


def answer_interrupts_orca(executable, listener):
    with portable_player(executable, "", make_files=two_tones, env=listener.env) as player:
        # Orca echoes a key as it is pressed; the player's answer must cut in, not wait until the
        # echo has been said out. On a loaded machine Orca may hand the key on so late that the
        # answer meets the echo as it ends, so the key is tried three times; an answer at a
        # priority that does not interrupt waits every time.
        activate_player(player.process.pid, listener.env)
        assert any(answer_cut_in(listener) for _ in range(3)), \
            "the answer waited behind the key echo"


def main():
    executable = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="tb-orca-") as folder:
        with listening_desktop(folder) as listener:
            for check in (heard_once_on_track_change, french_texts_in_french,
                          answer_interrupts_orca):
                try:
                    check(executable, listener)
                except AssertionError:
                    print("heard:", *listener.heard(), sep="\n  ")
                    raise
                print("ok", check.__name__)


if __name__ == "__main__":
    main()
