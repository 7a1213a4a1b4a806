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
- A list that gets the focus is heard with its focused row, in English and in French: the radio
  favourites when the Internet Radio dialog opens, the results when a search (from a directory
  on 127.0.0.1) fills them and when Alt+T comes back to them, and the Playlist Manager's playing
  row when it opens and when Tab comes back to it. A station offering two streams opens the menu
  of streams, heard with its name, the playlist's own title with its "&" and the program's own
  label in the interface's language.
- An OPML import of three outlines without names, whose feeds answer slowly: the Import OPML
  chooser is heard with its title (it opens on a folder with files, whose list takes its cursor
  as the chooser opens), and the Importing Feeds dialog with its focused Cancel and each feed it
  reads ("Reading feed 2 of 3").

usage: dialogs_heard_with_orca.py TALLOWBROOK_EXECUTABLE dialogs
       dialogs_heard_with_orca.py TALLOWBROOK_EXECUTABLE lists en|fr
       dialogs_heard_with_orca.py TALLOWBROOK_EXECUTABLE opml_import
       (inside dbus-run-session and xvfb-run)
"""
import http.server
import json
import os
import socketserver
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

from atspi_lookup import application, descendants, label_fault, windows_named
from player_session import portable_player, wait_for
from podcasts_dialog import choose_path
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
        """Waits until a text beginning with `beginning` starts to be heard since the last key
        (the voice says "1. Name." as two texts, "1." and " Name.": blanks around one don't count).
        On a busy machine the voice lags behind Orca: the wait goes on while texts still begin,
        and fails once none began for `seconds` (or after SPEECH_WAIT_LIMIT in all)."""
        limit = time.monotonic() + SPEECH_WAIT_LIMIT
        idle_until = time.monotonic() + seconds
        count = -1
        while True:
            texts = self.listener.started_texts(self.pressed)
            found = [t for t in texts if t.strip().startswith(beginning) or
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


FAVORITES = ["Jazz à Paris", "Beta Rock"]
# As the directory sends them (its answers have no blank after a colon) and as a row shows them.
STATIONS = [{"name": "Café Jazz", "url": "http://127.0.0.1:1/cafe", "country": "France",
             "bitrate": 128},
            {"name": "Night Jazz", "url": "http://127.0.0.1:1/night", "country": "",
             "bitrate": 0}]
FIRST_STATION_ROW = "Café Jazz (France) [128k]"


# A TuneIn station whose playlist offers two streams, the first with a title of its own.
TUNEIN_ANSWER = ('<opml version="1"><body><outline type="audio" text="Asx &amp; Station" '
                 'subtext="Jazz" bitrate="128" URL="http://127.0.0.1:%d/two-streams.pls"/>'
                 '</body></opml>')
TWO_STREAMS = ("[playlist]\nNumberOfEntries=2\nFile1=http://127.0.0.1:1/one\nTitle1=Asx & One\n"
               "File2=http://127.0.0.1:1/two\nVersion=2\n")


class DirectoryHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/json/stations/search"):
            body = json.dumps(STATIONS, separators=(",", ":"), ensure_ascii=False)
            kind = "application/json"
        elif self.path.startswith("/json/countries"):
            body, kind = "[]", "application/json"
        elif self.path.startswith("/Search.ashx"):
            body, kind = TUNEIN_ANSWER % self.server.server_address[1], "text/xml"
        elif self.path.startswith("/two-streams.pls"):
            body, kind = TWO_STREAMS, "audio/x-scpls"
        else:
            self.send_error(404)
            return
        data = body.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


def three_tones(folder):
    paths = []
    for name in ("Aube.ogg", "Été.ogg", "Nuit.ogg"):
        paths.append("%s/%s" % (folder, name))
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=330:duration=120", paths[-1]], check=True, timeout=60)
    return paths


def store_favorites(player, listener):
    """Ends the first run, which made the store, and puts the favourites in it."""
    activate_player(player.process.pid, listener.env)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "alt+F4"], check=True, timeout=10,
                   env=listener.env)
    player.process.wait(timeout=30)
    store = os.path.join(os.path.dirname(player.program), b"Tallowbrook.db")
    with sqlite3.connect(store) as db:
        for order, name in enumerate(FAVORITES):
            db.execute("INSERT INTO radio_favorites (name, url, created, sort_order) "
                       "VALUES (?, ?, 0, ?)", (name, "http://127.0.0.1:1/%d" % order, order))


def lists_heard(executable, listener, language):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), DirectoryHandler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    directory = "http://127.0.0.1:%d" % server.server_address[1]
    settings = "[General]\nLanguage=%s\n[Radio]\nRadioBrowserHost=%s\nTuneInHost=%s\n" % (
        language, directory, directory)
    french = language == "fr"
    try:
        with portable_player(executable, settings, env=listener.env) as player:
            store_favorites(player, listener)
            player.restart(three_tones(player.folder))
            activate_player(player.process.pid, listener.env)
            listener.wait_until_quiet()
            ear = Ear(listener)
            ear.hears("ctrl+r", FAVORITES[0])
            ear.hears("shift+Tab", "Favoris" if french else "Favorites")
            ear.hears("Right", "Recherche text" if french else "Search text")
            subprocess.run(["xdotool", "type", "--delay", "50", "jazz"], check=True, timeout=20,
                           env=listener.env)
            ear.hears("Return", FIRST_STATION_ROW)
            ear.hears("Tab", "Ajouter aux favoris" if french else "Add to Favorites")
            ear.hears("alt+t", FIRST_STATION_ROW)
            ear.hears("alt+s", "Source")
            ear.hears("Down", "TuneIn")
            ear.hears("Tab", "Recherche text" if french else "Search text")
            ear.hears("Return", "Asx & Station")
            ear.hears("Return", "Choisir un flux menu" if french else "Choose a stream menu")
            ear.hears("Down", "Asx & One")
            ear.hears("Down", "Flux 2" if french else "Stream 2")
            ear.hears("Escape", "Radio Internet dialog" if french else "Internet Radio dialog")
            ear.hears("Escape", MAIN_WINDOW)
            # The playing row has the focus as the list opens; the row Down moves to has it when
            # Tab comes back.
            ear.hears("ctrl+p", "Aube.ogg")
            ear.hears("Down", "Été.ogg")
            ear.hears("Tab", "Enregistrer" if french else "Save")
            ear.hears("Tab", "Été.ogg")
            ear.hears("Escape", MAIN_WINDOW)
    finally:
        server.shutdown()
        server.server_close()


class SlowFeeds(http.server.BaseHTTPRequestHandler):
    """Each feed answers after FEED_SECONDS with its channel's title."""
    FEED_SECONDS = 8

    def do_GET(self):
        time.sleep(self.FEED_SECONDS)
        body = ('<?xml version="1.0"?><rss version="2.0"><channel><title>Feed %s</title>'
                '</channel></rss>' % self.path.strip("/")).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/rss+xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class FeedServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def opml_import(executable, listener):
    server = FeedServer(("127.0.0.1", 0), SlowFeeds)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d" % server.server_address[1]
    with tempfile.TemporaryDirectory(prefix="tb-opml-") as folder:
        path = os.path.join(folder, "feeds.opml")
        with open(path, "w", encoding="utf-8") as opml:
            opml.write('<?xml version="1.0"?><opml version="2.0"><body>%s</body></opml>' % "".join(
                '<outline type="rss" xmlUrl="%s/%d.xml"/>' % (base, n) for n in (1, 2, 3)))
        try:
            # The chooser opens on the working folder, which holds files. The path is typed from
            # the player's home, the test's folder: typed from /, the chooser would list the busy
            # /tmp on the way (see podcasts_dialog.py).
            with portable_player(executable, "", env=dict(listener.env, HOME=folder)) as player:
                activate_player(player.process.pid, listener.env)
                listener.wait_until_quiet()
                ear = Ear(listener)
                ear.hears("ctrl+shift+p", "Podcasts dialog")
                ear.hears("shift+Tab", "Subscriptions page tab")
                ear.hears("Right", "Search page tab")
                ear.hears("alt+i", "Import OPML file chooser")
                choose_path(application(player.process.pid), "Import OPML", "~/feeds.opml")
                ear.then_hears("Importing Feeds dialog")
                dialog = wait_for(lambda: windows_named(player.process.pid, "Importing Feeds"), 20,
                                  "the Importing Feeds dialog")[0]
                faults = [fault for fault in map(label_fault, descendants(dialog)) if fault]
                assert not faults, faults
                ear.then_hears("Cancel push button")
                ear.then_hears("Reading feed 2 of 3")
                ear.then_hears("Reading feed 3 of 3")
                wait_for(lambda: "! Imported 3 feeds" in open(player.speech_log).read(), 60,
                         "the import to end")
        finally:
            server.shutdown()


CHECKS = {
    "dialogs": (schedule_event_fields, named_popup_menus, empty_list,
                dialogs_over_a_playing_folder),
    "lists": (lists_heard,),
    "opml_import": (opml_import,),
}


def main():
    executable, case = sys.argv[1], sys.argv[2]
    arguments = sys.argv[3:]
    with tempfile.TemporaryDirectory(prefix="tb-orca-") as folder:
        with listening_desktop(folder) as listener:
            for check in CHECKS[case]:
                try:
                    check(executable, listener, *arguments)
                except AssertionError:
                    print("heard:", *listener.heard(), sep="\n  ")
                    raise
                print("ok", check.__name__, *arguments)


if __name__ == "__main__":
    main()
