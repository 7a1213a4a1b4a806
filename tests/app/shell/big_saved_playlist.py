#!/usr/bin/python3
"""A saved playlist of 100 000 items comes back whole while the window answers keys.

The settings file holds the last playlist as older runs wrote it: 100 000 items, the current
one the last, a real tone; the others name files of a music collection that is not there. The
0 key (the current item's name), pressed as soon as the window shows and again until the list is
back, is answered each time (the list is read on a worker meanwhile); the last item then plays
and is named, and the playlist saved at the exit is the one restored, item for item, now in the
playlist file beside the settings file. Started again, the list comes back from that file, and
the exit leaves the file as it was.

usage: big_saved_playlist.py TALLOWBROOK_EXECUTABLE
"""
import os
import subprocess
import sys

from player_session import (focus_player_window, portable_player, saved_playlist,
                            saved_playlist_path, spoken_lines, wait_for)

SETTINGS = ("[General]\nLanguage=en\n[Speech]\nTrackChange=1\n"
            "[Playback]\nRememberState=1\n")
ITEMS = 100000
LAST_NAME = "the last item.wav"


def item_path(i):
    return "/home/listener/Music/Artist %d/Album %d/%d Café 日本.flac" % (i % 500, i % 37, i)


def write_last_exit(folder):
    """The [State] and [Playlist] sections of a last exit, appended to the settings file."""
    last = os.path.join(folder, LAST_NAME)
    subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", last, "synth", "30", "sine", "440"],
                   check=True, timeout=60)
    items = [item_path(i) for i in range(ITEMS - 1)] + [last]
    with open(os.path.join(folder, "Tallowbrook.ini"), "a", encoding="utf-8") as ini:
        ini.write("[State]\nTrackCount=%d\nCurrentTrack=%d\nLastFile=%s\nLastPosition=0\n"
                  % (ITEMS, ITEMS - 1, last))
        ini.write("[Playlist]\n")
        ini.writelines("Track%d=%s\n" % (i, item) for i, item in enumerate(items))
    return []


def saved_track_count(folder):
    """TrackCount of the settings file, None without one."""
    with open(os.path.join(folder, "Tallowbrook.ini"), encoding="utf-8") as ini:
        for line in ini:
            key, _, value = line.rstrip("\n").partition("=")
            if key == "TrackCount":
                return int(value)
    return None


def key(*names):
    subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(names), check=True, timeout=10)


NOTHING = "! Nothing playing"


def name_asked(log):
    """Presses 0 (the current item's name) and returns the answer, which comes within 10 s."""
    before = len(spoken_lines(log))
    key("0")
    return wait_for(lambda: [l for l in spoken_lines(log)[before:]
                             if l == NOTHING or l.startswith("! Filename: ")], 10,
                    "an answer to the 0 key")[0]


def restored_and_closed(player):
    """Waits, keys answered, until the restored item is named, then closes the window."""
    log = player.speech_log
    focus_player_window(player.process.pid)
    # "Nothing playing" until the list is back (the restored item is not announced).
    before = len(spoken_lines(log))
    answers = []
    wait_for(lambda: answers.append(name_asked(log)) or answers[-1] != NOTHING, 60,
             "the restored item")
    assert answers[-1] == "! Filename: " + LAST_NAME, "spoken %r" % spoken_lines(log)[before:]
    key("alt+F4")
    code = player.process.wait(timeout=30)
    assert code == 0, "exit code %r" % code


def assert_saved_whole(player):
    ini = os.path.join(player.folder, "Tallowbrook.ini")
    count, items = saved_track_count(player.folder), saved_playlist(ini)
    last = os.path.join(player.folder, LAST_NAME)
    assert count == ITEMS and len(items) == ITEMS, "saved %r, %d items" % (count, len(items))
    assert items == [item_path(i) for i in range(ITEMS - 1)] + [last], "saved other items"
    with open(ini, encoding="utf-8") as settings:
        assert "[Playlist]" not in settings.read(), "the settings file still lists the items"


def main():
    executable = sys.argv[1]
    # The settings file of an older run holds the items: they move to the playlist file.
    with portable_player(executable, SETTINGS, make_files=write_last_exit) as player:
        restored_and_closed(player)
        assert_saved_whole(player)
        listed = os.stat(saved_playlist_path(os.path.join(player.folder, "Tallowbrook.ini")))
        # Restored from the playlist file and left as it was: the exit does not write it again.
        player.restart()
        restored_and_closed(player)
        assert_saved_whole(player)
        again = os.stat(saved_playlist_path(os.path.join(player.folder, "Tallowbrook.ini")))
        assert (again.st_ino, again.st_mtime_ns) == (listed.st_ino, listed.st_mtime_ns), \
            "the unchanged list was written again"
    print("%d saved items moved to their own file, restored while keys are answered, and not "
          "written again: ok" % ITEMS)


if __name__ == "__main__":
    main()
