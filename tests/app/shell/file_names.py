#!/usr/bin/python3
"""File names with accents, CJK, emoji and bytes that are not UTF-8, through the real player.

Under a UTF-8 locale and under LC_ALL=C:
- each such file named on the command line plays and its name is spoken (the bytes that are not
  UTF-8 as U+FFFD), and the player keeps running;
- a folder on the command line plays its files;
- a CJK file handed over to a running player plays there, and with LoadFolder a handed-over
  folder plays that folder's files, not its parent's;
- the last playlist, the recent files and the resume position keep a name that is not UTF-8
  byte for byte, through a save, a restore and a second save;
- F1 in a copy unpacked below a folder whose name is not UTF-8 opens its manual.

usage: file_names.py TALLOWBROOK_EXECUTABLE
"""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

from atspi_lookup import shown_seconds, status_bar, wait_played_to
from player_session import (focus_key_area, focus_player_window, portable_player,
                            saved_playlist_path, spoken_lines, wait_for, wait_spoken, write_tone)

SETTINGS = "[Speech]\nTrackChange=1\n[General]\nLanguage=en\n"

# (bytes of the name below the session folder, what the announcement says)
NAMES = [
    (b"caf\xc3\xa9.ogg", "café.ogg"),
    (b"T\xc3\xa9l\xc3\xa9chargements/piste.ogg", "piste.ogg"),
    ("日本語.flac".encode(), "日本語.flac"),
    ("🎵 chanson.ogg".encode(), "🎵 chanson.ogg"),
    (b"caf\xe9.ogg", "caf\ufffd.ogg"),
]


def wait_announced(player, names, seconds=45):
    """The speech log's lines once each of `names` has been announced."""
    for name in names:
        wait_spoken(player, "! " + name, seconds)
    return spoken_lines(player.speech_log)


def assert_running(player):
    assert player.process.poll() is None, "the player ended with %r" % player.process.returncode


def command_line_names(executable, locale):
    def files(folder):
        return [write_tone(os.path.join(os.fsencode(folder), name), 0.6) for name, _ in NAMES]
    with portable_player(executable, SETTINGS, make_files=files, env={"LC_ALL": locale}) as player:
        lines = wait_announced(player, [spoken for _, spoken in NAMES])
        announced = [line for line in lines if line.startswith("! ")]
        assert announced[:len(NAMES)] == ["! " + s for _, s in NAMES], "spoken %r" % lines
        time.sleep(0.5)  # a moment for a crash at the names to end it
        assert_running(player)


def folder_on_command_line(executable, locale):
    def files(folder):
        root = os.path.join(os.fsencode(folder), "Téléchargements".encode())
        write_tone(os.path.join(root, b"b.ogg"), 0.6)
        write_tone(os.path.join(root, "a 日本.flac".encode()), 0.6)
        write_tone(os.path.join(root, b"sub", b"c.ogg"), 0.6)
        return [root]
    with portable_player(executable, SETTINGS, make_files=files, env={"LC_ALL": locale}) as player:
        lines = wait_announced(player, ["a 日本.flac", "b.ogg", "c.ogg"])
        announced = [line for line in lines if line.startswith("! ")]
        assert announced[:3] == ["! a 日本.flac", "! b.ogg", "! c.ogg"], "spoken %r" % lines
        assert_running(player)


def hand_over(executable, locale):
    settings = SETTINGS + "[Playback]\nLoadFolder=1\n"
    with portable_player(executable, settings, env={"LC_ALL": locale}) as player:
        wait_for(lambda: os.path.exists(os.path.join(player.folder, "runtime", "Tallowbrook",
                                                     "instance.sock")), 30, "the hand-over socket")
        folder = os.fsencode(player.folder)
        cjk = write_tone(os.path.join(folder, "日本語.flac".encode()), 0.6)
        second = subprocess.run([player.program, cjk], env=player.env,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        assert second.returncode == 0, "the second start ended with %d" % second.returncode
        wait_announced(player, ["日本語.flac"])

        # With LoadFolder, a handed-over folder plays its own files, not those beside it.
        songs = os.path.join(folder, "Musique été".encode())
        write_tone(os.path.join(songs, b"one.ogg"), 0.6)
        write_tone(os.path.join(songs, b"two.ogg"), 0.6)
        subprocess.run([player.program, songs], env=player.env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=30, check=True)
        lines = wait_announced(player, ["one.ogg", "two.ogg"])
        assert "! 日本語.flac" not in lines[lines.index("! 日本語.flac") + 1:], "spoken %r" % lines
        assert_running(player)


def close_player(player):
    focus_player_window(player.process.pid)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "alt+F4"], check=True, timeout=10)
    player.process.wait(timeout=20)


def saved_state(executable, locale):
    """The saved playlist, recent file and resume position of a name that is not UTF-8."""
    name = b"caf\xe9 \xff.ogg"
    settings = SETTINGS + "[Playback]\nRememberState=1\nRememberPosMinutes=1\n"

    def files(folder):
        return [write_tone(os.path.join(os.fsencode(folder), name), 70)]
    with portable_player(executable, settings, make_files=files, env={"LC_ALL": locale}) as player:
        path = os.path.join(os.fsencode(player.folder), name)
        wait_announced(player, ["caf\ufffd \ufffd.ogg"])
        wait_played_to(player.process.pid, 1)
        close_player(player)
        ini_path = os.path.join(player.folder, "Tallowbrook.ini")
        first = saved_values(ini_path)
        assert first["Track0"] == path and first["LastFile"] == path and first["File0"] == path, \
            "saved %r" % first
        assert resume_rows(player.folder) == [path], "stored %r" % resume_rows(player.folder)

        # Started again without files: the saved playlist comes back and is saved the same way.
        restarted = player.restart()
        bar = status_bar(restarted.pid)
        try:
            wait_for(lambda: shown_seconds(bar) is not None, 30, "the restored item")
        except AssertionError:
            raise AssertionError("no restored item: the status bar shows %r" % bar.name)
        assert restarted.poll() is None, "the restored player ended"
        close_player(player)
        assert saved_values(ini_path) == first, "saved again %r" % saved_values(ini_path)
        assert resume_rows(player.folder) == [path], "stored %r" % resume_rows(player.folder)


def saved_values(ini_path):
    """Track0 (of the playlist file), LastFile and File0 (of the settings file), as bytes."""
    values = {}
    for path in (ini_path, saved_playlist_path(ini_path)):
        with open(path, "rb") as ini:
            for line in ini.read().splitlines():
                key, _, value = line.partition(b"=")
                if key in (b"Track0", b"LastFile", b"File0"):
                    values[key.decode()] = value
    return values


def resume_rows(folder):
    db = sqlite3.connect(os.path.join(folder, "Tallowbrook.db"))
    try:
        db.text_factory = bytes
        return [row[0] for row in db.execute("SELECT path FROM file_positions")]
    finally:
        db.close()


def manual_from_odd_folder(executable, locale):
    """F1 in a copy unpacked below a folder whose name is not UTF-8 opens its manual."""
    place = b"T\xc3\xa9l\xc3\xa9chargements/caf\xe9"
    opened = tempfile.mktemp(prefix="tb-opened-")
    fake_bin = tempfile.mkdtemp(prefix="tb-bin-")
    try:
        with open(os.path.join(fake_bin, "xdg-open"), "w") as tool:
            # Written whole under another name first, so the file is never seen half-written.
            tool.write('#!/bin/sh\nprintf %%s "$1" > "%s.part" && mv "%s.part" "%s"\n'
                       % (opened, opened, opened))
        os.chmod(os.path.join(fake_bin, "xdg-open"), 0o755)

        def docs(folder):
            os.makedirs(os.path.join(os.fsencode(folder), place, b"docs"))
            for name in (b"manual_en.html", b"readme.txt"):
                with open(os.path.join(os.fsencode(folder), place, b"docs", name), "w") as doc:
                    doc.write("manual")
            return []
        env = {"LC_ALL": locale, "PATH": fake_bin + ":" + os.environ["PATH"]}
        with portable_player(executable, SETTINGS, make_files=docs, env=env, place=place) as player:
            focus_key_area(player.process.pid)
            subprocess.run(["xdotool", "key", "F1"], check=True, timeout=10)
            wait_for(lambda: os.path.exists(opened), 20, "the manual to be opened")
            with open(opened, "rb") as got:
                expected = os.path.join(os.fsencode(player.folder), place, b"docs/manual_en.html")
                assert got.read() == expected
            time.sleep(0.5)  # a moment for a crash after the manual opened to end it
            assert_running(player)
    finally:
        shutil.rmtree(fake_bin, ignore_errors=True)
        if os.path.exists(opened):
            os.remove(opened)


CASES = {
    "command_line": command_line_names,
    "folder": folder_on_command_line,
    "hand_over": hand_over,
    "saved_state": saved_state,
    "manual": manual_from_odd_folder,
}


def main():
    executable, case, locale = sys.argv[1], sys.argv[2], sys.argv[3]
    CASES[case](executable, locale)
    print("%s under LC_ALL=%s: ok" % (case, locale))


if __name__ == "__main__":
    main()
