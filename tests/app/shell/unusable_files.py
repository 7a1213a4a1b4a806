#!/usr/bin/python3
"""A settings file or a database file the player cannot use is said once at the start, and the
program runs on and ends as usual, leaving what stands at that path as it was:
- settings_folder, settings_fifo, settings_socket, settings_device, settings_loop: the settings
  path is a folder, a FIFO, a socket, a link to a device, a link to itself (every setting then has
  its default, and nothing will be saved there);
- database_folder, database_fifo, database_device: the database path is a folder, a FIFO, a link
  to a device, in a French interface (a FIFO or a device is never opened: opening a FIFO to read
  waits for a writer that never comes, and a device would be taken for a damaged file).
A settings file that can be read but not written is said once, at the first save that fails:
- settings_readonly: Shuffle pressed twice, each saving the settings; the file stays as it was.

usage: unusable_files.py TALLOWBROOK_EXECUTABLE CASE
"""
import contextlib
import os
import signal
import socket
import stat
import subprocess
import sys
import time

from options_dialog import press
from player_session import focus_key_area, portable_player, spoken_lines, wait_for

SETTINGS_TEXT = "The settings file cannot be read or written, so no setting will be saved: "
DATABASE_TEXT = ("Le fichier de base de données ne peut pas être ouvert : aucune position de "
                 "reprise, aucun signet, favori ni événement programmé ne sera conservé. "
                 "Fichier : ")


def make_socket(path):
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)  # the socket file stays when it is closed
    listener.close()


def replace_settings(make):
    def files(folder):
        ini = os.path.join(folder, "Tallowbrook.ini")
        os.remove(ini)
        make(ini)
        return []
    return files


CASES = {
    "settings_folder": (replace_settings(os.mkdir), "Tallowbrook.ini", stat.S_ISDIR,
                        SETTINGS_TEXT),
    "settings_fifo": (replace_settings(os.mkfifo), "Tallowbrook.ini", stat.S_ISFIFO,
                      SETTINGS_TEXT),
    "settings_socket": (replace_settings(make_socket), "Tallowbrook.ini", stat.S_ISSOCK,
                        SETTINGS_TEXT),
    "settings_device": (replace_settings(lambda ini: os.symlink("/dev/zero", ini)),
                        "Tallowbrook.ini", stat.S_ISLNK, SETTINGS_TEXT),
    "settings_loop": (replace_settings(lambda ini: os.symlink(ini, ini)), "Tallowbrook.ini",
                      stat.S_ISLNK, SETTINGS_TEXT),
    "database_folder": (lambda folder: os.mkdir(os.path.join(folder, "Tallowbrook.db")) or [],
                        "Tallowbrook.db", stat.S_ISDIR, DATABASE_TEXT),
    "database_fifo": (lambda folder: os.mkfifo(os.path.join(folder, "Tallowbrook.db")) or [],
                      "Tallowbrook.db", stat.S_ISFIFO, DATABASE_TEXT),
    "database_device": (lambda folder: os.symlink("/dev/zero",
                                                  os.path.join(folder, "Tallowbrook.db")) or [],
                        "Tallowbrook.db", stat.S_ISLNK, DATABASE_TEXT),
}

UNWRITABLE_SETTINGS_TEXT = ("The settings file cannot be written, so changed settings will not "
                            "be kept: ")


def window_shown(pid):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name",
                           "^Tallowbrook$"], capture_output=True, text=True,
                          timeout=10).stdout.split()


@contextlib.contextmanager
def unwritable(path):
    """`path` can be read and not written while the block runs: read-only for a user, immutable
    for root, whom file modes do not stop."""
    if os.geteuid() != 0:
        os.chmod(path, 0o444)
        yield
        return
    subprocess.run(["chattr", "+i", path], check=True, timeout=10)
    try:
        yield
    finally:
        subprocess.run(["chattr", "-i", path], check=True, timeout=10)


def settings_readonly(executable):
    settings = "[General]\nLanguage=en\nShuffle=0\n"
    with portable_player(executable, settings,
                         env={"LANG": "C.UTF-8", "LANGUAGE": "", "LC_ALL": ""}) as player:
        ini = os.path.join(os.fsdecode(player.folder), "Tallowbrook.ini")
        with open(ini, "rb") as f:
            before = f.read()
        expected = UNWRITABLE_SETTINGS_TEXT + ini

        def told():
            return sum(expected in line for line in spoken_lines(player.speech_log))

        with unwritable(ini):
            focus_key_area(player.process.pid)
            assert told() == 0, "said before any save: %r" % spoken_lines(player.speech_log)
            press("h")
            wait_for(lambda: any(line.startswith("! Shuffle on")
                                 for line in spoken_lines(player.speech_log)), 15, "Shuffle on")
            wait_for(told, 15, "%r in the speech log after the first save" % expected)
            press("h")
            wait_for(lambda: any(line.startswith("! Shuffle off")
                                 for line in spoken_lines(player.speech_log)), 15, "Shuffle off")
            time.sleep(1.5)  # a quiet time in which the second save's failure would be said
            assert told() == 1, "said %d times: %r" % (told(), spoken_lines(player.speech_log))
            player.process.send_signal(signal.SIGTERM)
            code = player.process.wait(timeout=20)
            assert code == -signal.SIGTERM, "exit %r" % code
            with open(ini, "rb") as f:
                assert f.read() == before, "the settings file was changed"
    print("settings_readonly: said once at the first failed save, the file left as it was")


def main():
    executable, case = sys.argv[1], sys.argv[2]
    if case == "settings_readonly":
        return settings_readonly(executable)
    make_files, name, kind, text = CASES[case]
    settings = "[General]\nLanguage=%s\n" % ("fr" if case.startswith("database") else "en")
    with portable_player(executable, settings, make_files=make_files,
                         env={"LANG": "C.UTF-8", "LANGUAGE": "", "LC_ALL": ""}) as player:
        path = os.path.join(player.folder, name)
        expected = "+ " + text + path
        wait_for(lambda: window_shown(player.process.pid), 30, "the main window")
        wait_for(lambda: expected in spoken_lines(player.speech_log), 15,
                 "%r in the speech log" % expected)
        time.sleep(1.5)  # a quiet time in which a repeat would be said
        said = spoken_lines(player.speech_log).count(expected)
        assert said == 1, "%s: said %d times: %r" % (case, said, spoken_lines(player.speech_log))
        player.process.send_signal(signal.SIGTERM)
        code = player.process.wait(timeout=20)
        assert code == -signal.SIGTERM, "%s: exit %r" % (case, code)
        assert kind(os.lstat(path).st_mode), "%s: %s was replaced" % (case, name)
    print("%s: said once, left as it was" % case)


if __name__ == "__main__":
    main()
