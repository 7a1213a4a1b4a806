#!/usr/bin/python3
"""Scheduled events through the real player, on a scheduler clock the test runs fast.

TALLOWBROOK_SCHEDULER_MINUTE_MS makes the scheduler's minute (its check period and the unit of an
event's duration) a fraction of a second; the events' times are real times in the database.
- missed: events missed while the player was closed fire once at start, oldest first: a file
  that is gone is said and changes nothing, a daily event on a folder whose name is not UTF-8
  plays that folder, moves to its next 08:00 and ends after its duration;
- modal: an event due while the Add Scheduled Event dialog and its message box are open fires
  once, and the Scheduler's list shows it disabled;
- record: a scheduled recording starts after an earlier one ended with its stream (the file it
  recorded played to its end), runs silently for its duration, then stops, each said, and both
  files are whole;
- slow_source: a play-and-record event whose station takes seconds to answer records for its
  whole duration, counted from when the recording starts;
- dialogs: the Scheduler and Add Scheduled Event dialogs as a screen reader reads them (named
  list, fields, date and time pickers with their values), adding, toggling and removing.

usage: scheduler.py TALLOWBROOK_EXECUTABLE CASE
"""
import datetime
import http.server
import json
import os
import shutil
import socketserver
import tempfile
import sqlite3
import subprocess
import sys
import threading
import time

import pyatspi

from atspi_lookup import application, descendants, dialog_named, focused, wait_focus
from player_session import (focus_player_window, portable_player, press, spoken_lines, wait_for,
                            window_manager, write_tone)

SETTINGS = "[Speech]\nTrackChange=1\n[General]\nLanguage=en\n"
FAST_MINUTE = {"TALLOWBROOK_SCHEDULER_MINUTE_MS": "300"}

SCHEMA = ("CREATE TABLE IF NOT EXISTS scheduled_events ("
          "id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, action INTEGER NOT NULL, "
          "source_type INTEGER NOT NULL, source_path TEXT NOT NULL, "
          "radio_station_id INTEGER DEFAULT 0, scheduled_time INTEGER NOT NULL, "
          "repeat_type INTEGER DEFAULT 0, enabled INTEGER DEFAULT 1, last_run INTEGER DEFAULT 0, "
          "duration INTEGER DEFAULT 0, stop_action INTEGER DEFAULT 0)")


def add_events(folder, events):
    """Writes rows (name, action, source bytes, time, repeat, duration, stop) into the player's
    database before it starts."""
    with sqlite3.connect(os.path.join(os.fsencode(folder), b"Tallowbrook.db")) as db:
        db.execute(SCHEMA)
        for name, action, source, when, repeat, duration, stop in events:
            db.execute("INSERT INTO scheduled_events (name, action, source_type, source_path, "
                       "scheduled_time, repeat_type, duration, stop_action) "
                       "VALUES (?, ?, 0, CAST(? AS TEXT), ?, ?, ?, ?)",
                       (name, action, source, when, repeat, duration, stop))


def rows(folder):
    with sqlite3.connect(os.path.join(os.fsencode(folder), b"Tallowbrook.db")) as db:
        return {name: (enabled, when, last) for name, enabled, when, last in db.execute(
            "SELECT name, enabled, scheduled_time, last_run FROM scheduled_events")}


def wait_spoken_part(player, text, seconds=20):
    try:
        return wait_for(lambda: [l for l in spoken_lines(player.speech_log) if text in l], seconds,
                        repr(text))
    except AssertionError:
        raise AssertionError("%r not spoken; spoken %r" % (text, spoken_lines(player.speech_log)))


def assert_running(player):
    assert player.process.poll() is None, "the player ended with %r" % player.process.returncode


def missed(executable):
    now = int(time.time())
    three_days_ago = datetime.datetime.now().replace(hour=8, minute=0, second=0, microsecond=0) \
        - datetime.timedelta(days=3)
    music = "Musique caf\xe9".encode("latin-1")  # a folder name that is not UTF-8

    def files(folder):
        base = os.fsencode(folder)
        write_tone(os.path.join(base, music, b"morning.wav"), 3.0)
        add_events(base, [
            ("Gone", 0, os.path.join(base, b"gone.wav"), now - 7200, 0, 0, 0),
            ("Morning", 0, os.path.join(base, music), int(three_days_ago.timestamp()), 1, 3, 1),
        ])
        return []

    with portable_player(executable, SETTINGS, make_files=files, env=FAST_MINUTE) as player:
        wait_spoken_part(player, "Scheduled playback ended", 30)
        lines = spoken_lines(player.speech_log)
        heard = " / ".join(lines)
        # Both at the first check, oldest first, each once; the file that is gone said, the
        # folder played, then ended after its duration.
        expected = ["Scheduled event: Morning, Scheduled event: Gone", "morning.wav",
                    "Scheduled file not found: " + player.folder + "/gone.wav",
                    "Scheduled playback ended"]
        at = [heard.find(text) for text in expected]
        assert -1 not in at and at == sorted(at), lines
        assert heard.count("Scheduled event:") == 2, lines
        state = rows(player.folder)
        assert state["Gone"][0] == 0, state  # a one-time event is disabled, even when gone
        enabled, when, last = state["Morning"]
        next_time = datetime.datetime.fromtimestamp(when)
        assert enabled == 1 and last >= now, state
        assert (next_time.hour, next_time.minute) == (8, 0), next_time
        assert when > last and when - last <= 86400, (when, last)
        time.sleep(1.5)  # several more checks: nothing fires again
        assert " ".join(spoken_lines(player.speech_log)).count("Scheduled event:") == 2
        assert_running(player)


def whole_wav(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of",
                          "json", path], capture_output=True, text=True, timeout=30)
    return out.returncode == 0 and json.loads(out.stdout)["format"]["format_name"] == "wav"


def duration_of(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                          "json", path], check=True, capture_output=True, text=True, timeout=30)
    found = json.loads(out.stdout)["format"].get("duration")
    assert found is not None, "%s (%d bytes) has no duration" % (path, os.path.getsize(path))
    return float(found)


def record(executable):
    now = int(time.time())
    target = tempfile.mkdtemp(prefix="tb-scheduled-recordings-")
    settings = SETTINGS + "[Recording]\nPath=%s\nFormat=0\n" % target

    def files(folder):
        base = os.fsencode(folder)
        write_tone(os.path.join(base, b"first.wav"), 0.5)
        write_tone(os.path.join(base, b"second.wav"), 10)
        add_events(base, [("First", 2, os.path.join(base, b"first.wav"), now - 60, 0, 0, 0)])
        return []

    try:
        with portable_player(executable, settings, make_files=files, env=FAST_MINUTE) as player:
            # Played and recorded, no end: the recording ends when its file has played.
            wait_spoken_part(player, "Recording started", 30)
            wait_for(lambda: (lambda n: len(n) == 1 and not n[0].endswith(".part"))(
                os.listdir(target)), 20, "the first recording whole (%r)" % os.listdir(target))
            # Record only, four scheduler minutes, then stop the recording.
            base = os.fsencode(player.folder)
            add_events(base, [("Second", 1, os.path.join(base, b"second.wav"),
                               int(time.time()) - 1, 0, 4, 2)])
            wait_spoken_part(player, "Scheduled recording ended", 30)
            heard = " / ".join(spoken_lines(player.speech_log))
            expected = ["Scheduled event: First", "first.wav", "Recording started",
                        "Scheduled event: Second", "second.wav", "Recording started",
                        "Scheduled recording ended"]
            at, start = [], 0
            for text in expected:
                start = heard.find(text, start)
                at.append(start)
                start += 1
            assert -1 not in at, heard
            assert "Recording stopped, Scheduled recording ended" in heard, heard
            names = wait_for(lambda: (lambda n: n if len(n) == 2 and not any(
                x.endswith(".part") for x in n) else None)(sorted(os.listdir(target))),
                20, "two whole recordings")
            first, second = names  # named by their start times
            # The first is a whole file; how much of its half second it holds depends on how far
            # the engine had read ahead when the recording started, which the machine's load
            # decides. The second lasts its four scheduler minutes of 0.3 s: how much sound a
            # loaded machine renders in 1.2 s varies, so the bound only tells a recording ended
            # by its duration from one that ran on to the end of the 10 s file.
            assert whole_wav(os.path.join(target, first)), first
            assert 0.2 < duration_of(os.path.join(target, second)) < 5.0, second
            assert_running(player)
    finally:
        shutil.rmtree(target, ignore_errors=True)


class SlowStation(http.server.BaseHTTPRequestHandler):
    """Answers after ANSWER_DELAY seconds with the sound file `body`."""
    body = b""

    def do_GET(self):
        time.sleep(ANSWER_DELAY)
        self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        self.send_header("Content-Length", str(len(self.body)))
        self.end_headers()
        self.wfile.write(self.body)

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


ANSWER_DELAY = 2.0
SLOW_MINUTE = {"TALLOWBROOK_SCHEDULER_MINUTE_MS": "1000"}
SLOW_EVENT_MINUTES = 3


def slow_source(executable):
    target = tempfile.mkdtemp(prefix="tb-scheduled-recordings-")
    settings = SETTINGS + "[Recording]\nPath=%s\nFormat=0\n" % target
    sound = os.path.join(target, "station.mp3")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=30", "-ac", "2", "-b:a", "128k", sound],
                   check=True, timeout=60)
    with open(sound, "rb") as f:
        SlowStation.body = f.read()
    os.remove(sound)
    server = Server(("127.0.0.1", 0), SlowStation)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/station.mp3" % server.server_address[1]

    def files(folder):
        add_events(os.fsencode(folder), [("Station", 2, url.encode(), int(time.time()) - 1, 0,
                                          SLOW_EVENT_MINUTES, 0)])
        return []

    try:
        with portable_player(executable, settings, make_files=files, env=SLOW_MINUTE) as player:
            wait_spoken_part(player, "Recording started", 30)
            wait_spoken_part(player, "Scheduled event ended", 30)
            [name] = wait_for(lambda: (lambda n: n if len(n) == 1 and not n[0].endswith(".part")
                                       else None)(os.listdir(target)), 20, "a whole recording")
            # The connection took two of its three minutes: a recording cut by an end counted
            # from the firing would hold one.
            seconds = duration_of(os.path.join(target, name))
            assert SLOW_EVENT_MINUTES - 0.4 < seconds < SLOW_EVENT_MINUTES + 1.5, seconds
            assert_running(player)
    finally:
        server.shutdown()
        shutil.rmtree(target, ignore_errors=True)


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def list_rows(table):
    return [cell.name for cell in descendants(table) if cell.getRole() == pyatspi.ROLE_TABLE_CELL]


def modal(executable):
    now = int(time.time())

    def files(folder):
        base = os.fsencode(folder)
        write_tone(os.path.join(base, b"soon.wav"), 3.0)
        add_events(base, [("Soon", 0, os.path.join(base, b"soon.wav"), now + 4, 0, 0, 0)])
        return []

    with window_manager(), \
            portable_player(executable, SETTINGS, make_files=files, env=FAST_MINUTE) as player:
        focus_player_window(player.process.pid)
        app = wait_for(lambda: application(player.process.pid), 30, "the player on the bus")
        press("ctrl+s")
        scheduler = wait_for(lambda: dialog_named(app, "Scheduler"), 15, "the Scheduler")
        press("alt+a")
        wait_for(lambda: dialog_named(app, "Add Scheduled Event"), 15, "the Add dialog")
        wait_focus(app, pyatspi.ROLE_TEXT, "Name:", "the name field")
        press("Return")  # no name: a warning over the dialog
        wait_for(lambda: [n for n in descendants(app) if n.getRole() == pyatspi.ROLE_ALERT],
                 15, "the warning")
        wait_spoken_part(player, "Scheduled event: Soon", 20)
        wait_spoken_part(player, "soon.wav", 20)
        time.sleep(1.5)  # five more checks under the open message box
        heard = " ".join(spoken_lines(player.speech_log))
        assert heard.count("Scheduled event: Soon") == 1, spoken_lines(player.speech_log)
        assert rows(player.folder)["Soon"][0] == 0
        table = next(n for n in descendants(scheduler) if n.getRole() == pyatspi.ROLE_TABLE)
        wait_for(lambda: any(r.startswith("[Off] Soon") for r in list_rows(table)), 10,
                 "the list showing the event off, not %r" % list_rows(table))
        press("Escape")  # the warning
        wait_focus(app, pyatspi.ROLE_TEXT, "Name:", "the name field after the warning")
        press("Escape", "Escape")
        assert_running(player)


def dialogs(executable):
    with window_manager(), portable_player(executable, SETTINGS, env=FAST_MINUTE) as player:
        focus_player_window(player.process.pid)
        app = wait_for(lambda: application(player.process.pid), 30, "the player on the bus")
        press("ctrl+s")
        wait_for(lambda: dialog_named(app, "Scheduler"), 15, "the Scheduler")
        table = wait_focus(app, pyatspi.ROLE_TABLE,
                           "Scheduled events (Enter = toggle, Delete = remove, Escape = close):",
                           "the event list")
        before = len(spoken_lines(player.speech_log))
        press("alt+e")
        wait_spoken_part(player, "No schedule selected")
        press("alt+a")
        wait_for(lambda: dialog_named(app, "Add Scheduled Event"), 15, "the Add dialog")
        wait_focus(app, pyatspi.ROLE_TEXT, "Name:", "the name field")
        subprocess.run(["xdotool", "type", "--delay", "30", "Wake"], check=True, timeout=20)
        # Combo boxes give the focus to a button of theirs that the tree leaves out (the focus
        # event names the combo box): their names are read from the tree.
        add = dialog_named(app, "Add Scheduled Event")
        combos = [n.name for n in descendants(add) if n.getRole() == pyatspi.ROLE_COMBO_BOX and
                  n.getState().contains(pyatspi.STATE_SHOWING)]
        assert combos == ["Action:", "Source:", "Repeat:", "Stop:"], combos
        press("Tab", "Tab", "Tab")
        wait_focus(app, pyatspi.ROLE_TEXT, "File:", "the file field")
        subprocess.run(["xdotool", "type", "--delay", "20", "/tmp/wake.wav"], check=True,
                       timeout=20)
        press("Tab")
        wait_focus(app, pyatspi.ROLE_PUSH_BUTTON, "Select Audio File", "the file chooser button")
        press("Tab")
        wait_focus(app, pyatspi.ROLE_PUSH_BUTTON, "Folder...", "the folder chooser button")
        in_an_hour = datetime.datetime.now() + datetime.timedelta(hours=1)
        press("Tab")
        date = wait_focus(app, pyatspi.ROLE_TEXT, "Date:", "the date picker")
        shown_date = text_of(date)
        assert in_an_hour.strftime("%m/%d/%Y") == shown_date, shown_date
        press("Up", "Up")  # two days on
        in_two_days = in_an_hour + datetime.timedelta(days=2)
        wait_for(lambda: text_of(date) == in_two_days.strftime("%m/%d/%Y"), 10,
                 "the date two days on, not %r" % text_of(date))
        press("Tab")
        clock = wait_focus(app, pyatspi.ROLE_TEXT, "Time:", "the time picker")
        shown_time = text_of(clock)
        assert shown_time == in_an_hour.strftime("%H:%M:00") or shown_time == \
            (in_an_hour - datetime.timedelta(minutes=1)).strftime("%H:%M:00"), shown_time
        press("Tab", "Tab")
        wait_focus(app, pyatspi.ROLE_TEXT, "Duration:", "the duration")
        press("Return")
        wait_spoken_part(player, "Schedule added")
        # The list has the focus back, on the new event's row.
        cell = wait_for(lambda: (lambda n: n if n is not None and
                                 n.getRole() == pyatspi.ROLE_TABLE_CELL else None)(focused(app)),
                        30, "the new event's row focused")
        row = cell.name
        assert row.startswith("[On] Wake - Play @ " + in_two_days.strftime("%Y-%m-%d ")) and \
            row.endswith("(Once)"), row
        assert list_rows(table) == [row], list_rows(table)
        press("Return")
        wait_spoken_part(player, "! Disabled")
        wait_for(lambda: list_rows(table)[0].startswith("[Off] Wake"), 10, "the row off")
        press("Delete")
        wait_spoken_part(player, "! Schedule removed")
        wait_for(lambda: not list_rows(table), 10, "an empty list")
        press("Escape")
        wait_for(lambda: dialog_named(app, "Scheduler") is None, 15, "the Scheduler closed")
        assert_running(player)


if __name__ == "__main__":
    {"missed": missed, "modal": modal, "record": record, "slow_source": slow_source,
     "dialogs": dialogs}[sys.argv[2]](sys.argv[1])
    print("ok")
