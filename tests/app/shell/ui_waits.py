#!/usr/bin/python3
"""The main window answers its keys while a service or a lock keeps the work waiting.

On the session bus a Secret Service (gnome-keyring) owns its name and never answers (stopped
with SIGSTOP); another process holds the player's database locked for writing. The settings file
holds a plain YouTube API key of an older version, so the first save hands it to the stopped
service, and keeps resume positions of items a minute long. Then, with the first of two long
tones playing:
- M (add a bookmark) waits on the lock and H (shuffle, which saves the settings and so stores
  the key) on the service; the volume key pressed after each, again and again while both wait,
  is answered within 300 ms every time, and so is H itself;
- once the lock goes the bookmark is stored and said; the key the service never took is said to
  be kept for this run only, once;
- the first tone is left a minute in for the second; then another process holds the database
  locked again, and Z Z (back to the first tone) waits for where the tone was left, which is read
  after the second tone's position is stored: the volume key is answered within 300 ms
  throughout, and nothing plays meanwhile ("Nothing playing"); once the lock goes the tone
  plays from where it was left;
- the session's end (SIGTERM) ends the player by its signal, and the settings file never holds
  the key.

usage: ui_waits.py TALLOWBROOK_EXECUTABLE
"""
import glob
import os
import re
import signal
import sqlite3
import subprocess
import sys
import tempfile
import shutil
import time

from player_session import (focus_player_window, portable_player, resume_position, spoken_lines,
                            wait_for)

API_KEY = "AIzaSyPlainKeyOfAnOlderFile_0123456789"
SETTINGS = ("[General]\nLanguage=en\n[YouTube]\nApiKey=%s\n"
            "[Playback]\nRememberPosMinutes=1\n[Movement]\nSeek1m=1\nCurrentSeek=4\n" % API_KEY)
KEPT_FOR_RUN = ("The YouTube API key could not be stored in the keyring; it is kept for this "
                "run only.")
ANSWER_BOUND = 0.3  # seconds: the bound the window must answer a key within


def stopped_secret_service(folder):
    """A gnome-keyring owning org.freedesktop.secrets on this session bus, stopped."""
    env = dict(os.environ, HOME=folder, XDG_DATA_HOME=os.path.join(folder, "data"),
               XDG_RUNTIME_DIR=os.path.join(folder, "runtime"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock",
                                "--components=secrets"], env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    keyring.stdin.write(b"test-password")
    keyring.stdin.close()

    def owned():
        reply = subprocess.run(["dbus-send", "--session", "--print-reply",
                                "--dest=org.freedesktop.DBus", "/",
                                "org.freedesktop.DBus.NameHasOwner",
                                "string:org.freedesktop.secrets"],
                               capture_output=True, text=True, timeout=10).stdout
        return "boolean true" in reply
    wait_for(owned, 30, "gnome-keyring on the session bus")
    keyring.send_signal(signal.SIGSTOP)
    return keyring


def make_tones(folder):
    paths = [os.path.join(folder, name) for name in ("Café – 東京.wav", "Ünï 🎵 二.wav")]
    for path in paths:
        subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", path, "synth", "150", "sine", "440"],
                       check=True, timeout=60)
    return paths


def told(log):
    """How many times the key was said to be kept for this run only."""
    return sum(line.count(KEPT_FOR_RUN) for line in spoken_lines(log))


def answer_time(log, key, prefix):
    """Presses `key` and returns how long the first new spoken line starting with `prefix` took."""
    before = len(spoken_lines(log))
    started = time.monotonic()
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True, timeout=10)
    while time.monotonic() - started < 20:
        if any(line.startswith(prefix) for line in spoken_lines(log)[before:]):
            return time.monotonic() - started
        time.sleep(0.005)
    raise AssertionError("%s was never answered; spoken %r" % (key, spoken_lines(log)[before:]))


def assert_answered(log, key, prefix, what):
    took = answer_time(log, key, prefix)
    assert took <= ANSWER_BOUND, "%s answered after %.3f s (%s)" % (key, took, what)
    return took


def hold_for_writing(database):
    """Another program's connection holding the database locked for writing until it is closed."""
    holder = sqlite3.connect(database, timeout=10, isolation_level=None)
    holder.execute("BEGIN IMMEDIATE")
    holder.execute("CREATE TABLE held_by_another_program (x)")
    return holder


def new_lines(log, before):
    return spoken_lines(log)[before:]


def assert_opens_where_left_after_the_lock(player, database, first, times):
    """Z back to `first`, left a minute in, while another program holds the database: the
    second tone's position waits for the lock, and the look-up of where the first was left
    after it. Keys answered, nothing heard meanwhile, and the first tone from where it was left
    once the lock goes."""
    log = player.speech_log
    subprocess.run(["xdotool", "key", "--clearmodifiers", "Right"], check=True, timeout=10)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "b"], check=True, timeout=10)
    kept = wait_for(lambda: (resume_position(player.folder, first) or 0) >= 60 and
                    resume_position(player.folder, first), 30, "the first tone kept a minute in")
    holder = hold_for_writing(database)
    try:
        # Twice: a second tone played past its first seconds takes the first Z as going back to
        # its own start; the second goes to the first tone either way.
        subprocess.run(["xdotool", "key", "--clearmodifiers", "z", "z"], check=True, timeout=10)
        end = time.monotonic() + 3
        while time.monotonic() < end:
            times.append(assert_answered(log, "ctrl+Down", "! Volume", "the open waiting"))
            time.sleep(0.2)
        assert_answered(log, "ctrl+shift+e", "! Nothing playing", "the open waiting")
    finally:
        holder.close()

    def elapsed():
        before = len(spoken_lines(log))
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+shift+e"], check=True,
                       timeout=10)
        time.sleep(0.3)
        said = [line.lstrip("!+ ") for line in new_lines(log, before)]
        return [line for line in said if re.fullmatch(r"\d+:\d\d", line)]
    said = wait_for(elapsed, 30, "the elapsed time once the lock went (spoken %r)"
                    % spoken_lines(log)[-5:])
    minutes, seconds = said[0].split(":")
    # Said within moments of the start: the tone cannot have played far past where it began.
    assert kept - 1 <= int(minutes) * 60 + int(seconds) <= kept + 10, \
        "the tone, left at %.1f s, was at %s" % (kept, said[0])


def main():
    executable = sys.argv[1]
    keyring_folder = tempfile.mkdtemp(prefix="tb-keyring-")
    keyring = stopped_secret_service(keyring_folder)
    try:
        with portable_player(executable, SETTINGS, make_files=make_tones) as player:
            log = player.speech_log
            focus_player_window(player.process.pid)
            # The first answer says the window is up and takes keys; it is not timed.
            wait_for(lambda: answer_time(log, "ctrl+Down", "! Volume") < 20, 60, "a first answer")
            database = glob.glob(os.path.join(os.path.dirname(player.program), b"*.db"))
            assert database, "no database beside the player"
            holder = hold_for_writing(database[0])
            subprocess.run(["xdotool", "key", "--clearmodifiers", "m"], check=True, timeout=10)
            times = [assert_answered(log, "ctrl+Down", "! Volume", "a bookmark waiting")]
            times.append(assert_answered(log, "h", "! Shuffle on", "H, the save"))
            saved_at = time.monotonic()
            # Throughout the store's wait for the service and the bookmark's for the lock.
            end = time.monotonic() + 3
            while time.monotonic() < end:
                times.append(assert_answered(log, "ctrl+Down", "! Volume", "both waiting"))
                time.sleep(0.2)
            assert "! Bookmark added" not in spoken_lines(log), "the bookmark passed the lock"
            holder.execute("ROLLBACK")
            holder.close()
            wait_for(lambda: "! Bookmark added" in spoken_lines(log), 30,
                     "the bookmark once the lock went (spoken %r)" % spoken_lines(log))
            wait_for(lambda: told(log), 30, "the key kept for the run (spoken %r)" % spoken_lines(log))
            # Told once the service's bound has passed: the save was not answered at once.
            waited = time.monotonic() - saved_at
            assert waited > 1, "told after %.3f s: the service answered" % waited
            times.append(assert_answered(log, "h", "! Shuffle off", "H again"))
            first = os.path.join(player.folder, "Café – 東京.wav")
            assert_opens_where_left_after_the_lock(player, database[0], first, times)
            player.process.send_signal(signal.SIGTERM)
            code = player.process.wait(timeout=15)
            assert code == -signal.SIGTERM, "ended with %r" % code
            assert told(log) == 1, spoken_lines(log)
            with open(os.path.join(os.path.dirname(player.program), b"Tallowbrook.ini"),
                      encoding="utf-8") as ini:
                saved = ini.read()
            assert API_KEY not in saved, "the key is in the settings file"
            assert "Shuffle=0" in saved, "the settings were not saved at the end"
            print("answers within %.3f s at most over %d keys; bookmark stored after the lock; "
                  "key kept for the run, told once after %.1f s; an item opened under a lock "
                  "starts where it was left once the lock goes: ok"
                  % (max(times), len(times), waited))
    finally:
        keyring.send_signal(signal.SIGCONT)
        keyring.terminate()
        keyring.wait(timeout=10)
        shutil.rmtree(keyring_folder, ignore_errors=True)


if __name__ == "__main__":
    main()
