#!/usr/bin/python3
"""The player on a music folder shaped like a real user's, under a UTF-8 locale and under "C".

With track announcements on, the player is started on the folder, then on each playlist and on
the CUE image; every item is announced once, in full and in order for the playlists, the process
stays up to the end of the list, and no failure is spoken.

usage: collection_end_to_end.py TALLOWBROOK_EXECUTABLE
"""
import os
import shutil
import sys
import tempfile
import time

from music_collection import make_collection
from player_session import portable_player, spoken_lines, wait_for

# The window title stays "Tallowbrook", so every announcement is the player's own: none is left to
# a screen reader the accessibility bus may report.
SETTINGS = ("[Speech]\nTrackChange=1\n[Playback]\nShowTitleInWindow=0\n[General]\n"
            "Language=en\n")
FAILURE_WORDS = ("Cannot", "cannot", "Error", "error", "not supported", "Unsupported")


def announcements(log):
    """The items heard; a busy machine may also say that a MIDI file's font is loading."""
    return [line[2:] for line in spoken_lines(log)
            if line[:2] in ("! ", "+ ") and line[2:] != "Loading SoundFont"]


def heard_all(player, count, seconds):
    def enough():
        return len(announcements(player.speech_log)) >= count
    try:
        wait_for(enough, seconds, "%d announcements" % count)
    except AssertionError:
        raise AssertionError("heard only %r" % spoken_lines(player.speech_log))
    time.sleep(1.0)  # long enough for one more, were there one
    assert player.process.poll() is None, "the player ended (code %s)" % player.process.returncode
    return announcements(player.speech_log)


def check_no_failure(heard):
    bad = [text for text in heard if any(word in text for word in FAILURE_WORDS)]
    assert not bad, "failures spoken: %r" % bad


def play(executable, argument, locale_env):
    return portable_player(executable, SETTINGS, arguments=[os.fsdecode(argument)],
                           env=locale_env)


def run(executable, collection, locale_env, label):
    expected = [item.spoken for item in collection.folder_items]
    with play(executable, os.path.join(collection.root, b"music"), locale_env) as player:
        heard = heard_all(player, len(expected), 60)
        check_no_failure(heard)
        assert sorted(heard) == sorted(expected), "%s folder: heard %r" % (label, heard)

    for path, texts in collection.playlists:
        with play(executable, path, locale_env) as player:
            heard = heard_all(player, len(texts), 40)
            check_no_failure(heard)
            assert heard == texts, "%s %r: heard %r" % (label, os.path.basename(path), heard)

    cue, titles = collection.cue
    with play(executable, cue, locale_env) as player:
        heard = heard_all(player, len(titles), 40)
        check_no_failure(heard)
        assert len(heard) == len(titles) and all(t in h for t, h in zip(titles, heard)), \
            "%s CUE image: heard %r" % (label, heard)
    print("collection end to end under %s: ok" % label)


def main():
    root = tempfile.mkdtemp(prefix="tb-collection-")
    try:
        collection = make_collection(root)
        run(sys.argv[1], collection, {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}, "C.UTF-8")
        run(sys.argv[1], collection, {"LANG": "C", "LC_ALL": "C"}, "C")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
