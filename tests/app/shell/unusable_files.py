#!/usr/bin/python3
"""A settings file or a database file the player cannot use is said once at the start, and the
program runs on and ends as usual, leaving what stands at that path as it was:
- settings_folder, settings_fifo, settings_loop: the settings path is a folder, a FIFO, a link
  to itself (every setting then has its default, and nothing will be saved there);
- database_folder: the database path is a folder, in a French interface.

usage: unusable_files.py TALLOWBROOK_EXECUTABLE CASE
"""
import os
import signal
import stat
import subprocess
import sys
import time

from player_session import portable_player, spoken_lines, wait_for

SETTINGS_TEXT = "The settings file cannot be read or written, so no setting will be saved: "
DATABASE_TEXT = ("Le fichier de base de données ne peut pas être ouvert : aucune position de "
                 "reprise, aucun signet, favori ni événement programmé ne sera conservé. "
                 "Fichier : ")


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
    "settings_loop": (replace_settings(lambda ini: os.symlink(ini, ini)), "Tallowbrook.ini",
                      stat.S_ISLNK, SETTINGS_TEXT),
    "database_folder": (lambda folder: os.mkdir(os.path.join(folder, "Tallowbrook.db")) or [],
                        "Tallowbrook.db", stat.S_ISDIR, DATABASE_TEXT),
}


def window_shown(pid):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name",
                           "^Tallowbrook$"], capture_output=True, text=True,
                          timeout=10).stdout.split()


def main():
    executable, case = sys.argv[1], sys.argv[2]
    make_files, name, kind, text = CASES[case]
    settings = "[General]\nLanguage=%s\n" % ("fr" if case == "database_folder" else "en")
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
