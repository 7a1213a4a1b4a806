#!/usr/bin/python3
"""The player as a listener hears it with the Orca screen reader running.

- A track change is heard once, as the title alone: the player says it, and the active window
  keeps its name, which Orca would read again after its echo of the key.
- In a French interface on an English desktop the player's texts reach the voice with the French
  language.
- Twenty keys pressed one after the other are each answered, and each answer is heard: none is
  dropped for Orca's echo of the key or cut off by it.

usage: heard_with_orca.py TALLOWBROOK_EXECUTABLE   (inside dbus-run-session and xvfb-run)
"""
import subprocess
import sys
import tempfile

from player_session import portable_player, spoken_lines, wait_for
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


def twenty_answers_heard(executable, listener):
    """Presses ] and [ twenty times (each moves to another effect and says its name), the next
    key once the answer to the last has been heard or given up, and counts the answers heard."""
    with portable_player(executable, "", make_files=two_tones, env=listener.env) as player:
        activate_player(player.process.pid, listener.env)
        listener.wait_until_quiet()
        unheard = []
        for n in range(20):
            key = "bracketright" if n % 2 == 0 else "bracketleft"
            before, said = len(listener.heard()), len(spoken_lines(player.speech_log))
            press(key, listener.env)
            answer = wait_for(lambda: spoken_lines(player.speech_log)[said:], 20,
                              "the player's answer to key %d" % (n + 1))[0][2:]
            try:
                # The listener's voice takes a few seconds a text; Orca's echo comes first or not.
                wait_for(lambda: answer in [t.strip() for t in listener.started_texts(before)],
                         20, "%r to be heard" % answer)
            except AssertionError:
                unheard.append((n + 1, answer, listener.started_texts(before)))
        assert not unheard, "%d of 20 answers unheard (key, answer, heard after it): %r" % (
            len(unheard), unheard)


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
