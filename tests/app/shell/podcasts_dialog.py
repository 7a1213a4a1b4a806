#!/usr/bin/python3
"""The Podcasts dialog from the keyboard, as a screen reader user meets it.

episodes: a feed server on 127.0.0.1 serves a feed of three episodes (an MP3 tone each, the first
with a chapters file). The player is started once to make its store, which is then given one
subscription to that feed, and started again. Ctrl+Shift+P opens the dialog; through AT-SPI:
- every control that takes input has a name: the two lists and the description box by their
  labels, the buttons by their texts, the two tabs; the subscription list carries the key note;
- Enter on the subscription loads the feed while the dialog answers, the episode table reads
  each episode's line at its position and the first has the focus, and "3 episodes" is heard;
- Ctrl+Down moves the focus to the second episode without selecting it, and the description box
  follows;
- F5 reloads the feed (a second request reaches the server);
- Enter plays the first episode (the chapters file is asked for first), "Playing" is heard;
- Escape closes the dialog.

search: the search service's address setting points at the same server. On the Search page
(reached from the tab strip), a search lists its results in the named results list with the
focus on the first, the request carries the term; Subscribe stores the focused result; a search
the server fails says so and leaves the list empty.

opml: Export OPML writes the subscriptions through the save chooser, the path typed into it; a
fresh player imports that file through the open chooser of the Search page, storing the same
subscriptions, and exports them again: the two files are the same, byte for byte.

killed_download: Download on the first episode, from a server that sends the start of the file
and then stalls; the player is killed (kill -9) while the episode's ".part" file grows. Nothing
is at the final name, and the next start removes the ".part" it left.

usage: podcasts_dialog.py TALLOWBROOK_EXECUTABLE CASE
"""
import http.server
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading

import pyatspi

from atspi_lookup import (application, descendants, describe, focus_inside, focused, rows_of,
                          wait_focus, wait_focus_in)
from bound_keys import BoundKeys
from player_session import (focus_key_area, focus_player_window, portable_player, press,
                            spoken_lines, tone_mp3, wait_for, wait_spoken, window_manager)

SETTINGS = "[General]\nLanguage=en\n"
TITLE = "Podcasts"
LINES = ["First (03 Jan 2024) - One & two Three", "Second - Plain notes", "Third"]


def feed(base):
    return ("<?xml version=\"1.0\"?><rss xmlns:podcast=\"https://podcastindex.org/namespace/1.0\">"
            "<channel><title>Fixture Cast</title>"
            "<item><title>First</title><pubDate>Wed, 03 Jan 2024 10:00:00 GMT</pubDate>"
            "<description>&lt;p&gt;One &amp;amp; two&lt;/p&gt;&lt;p&gt;Three&lt;/p&gt;</description>"
            "<enclosure url=\"%s/first.mp3\" type=\"audio/mpeg\"/>"
            "<podcast:chapters url=\"%s/chapters.json\"/></item>"
            "<item><title>Second</title><description>Plain notes</description>"
            "<enclosure url=\"%s/second.mp3\" type=\"audio/mpeg\"/></item>"
            "<item><title>Third</title><enclosure url=\"%s/third.mp3\" type=\"audio/mpeg\"/></item>"
            "</channel></rss>" % (base, base, base, base)).encode("utf-8")


CHAPTERS = b'{"chapters":[{"startTime":0,"title":"Intro"},{"startTime":10,"title":"Main"}]}'


def search_answer(base):
    return json.dumps({"resultCount": 2, "results": [
        {"collectionName": "Rock Show", "artistName": "Ann Été",
         "feedUrl": base + "/rock.xml"},
        {"collectionName": "Jazz Hour", "feedUrl": base + "/jazz.xml"}]}).encode("utf-8")


class FeedServer(http.server.ThreadingHTTPServer):
    def __init__(self):
        super().__init__(("127.0.0.1", 0), FeedHandler)
        self.base = "http://127.0.0.1:%d" % self.server_address[1]
        self.audio = tone_mp3(30)
        self.requests = []
        self.bodies = {}  # more feeds a case serves, by path
        self.stalled = threading.Event()  # set when the stalling answer has sent its start
        self.release = threading.Event()  # ends the stall


class FeedHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.server.requests.append(self.path)
        if self.path == "/stall.mp3":
            return self.stall()
        if self.path.startswith("/search?term=broken&"):
            return self.answer(500, b"<html>Internal error</html>", "text/html")
        bodies = {"/feed.xml": (feed(self.server.base), "application/rss+xml"),
                  "/chapters.json": (CHAPTERS, "application/json")}
        bodies.update({path: (body, "application/rss+xml")
                       for path, body in self.server.bodies.items()})
        if self.path.startswith("/search?"):
            bodies[self.path] = (search_answer(self.server.base), "application/json")
        body, kind = bodies.get(self.path, (self.server.audio, "audio/mpeg"))
        self.answer(200, body, kind)

    def stall(self):
        """The start of a long file, then nothing until the test ends the stall."""
        self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        self.send_header("Content-Length", str(50 << 20))
        self.end_headers()
        try:
            self.wfile.write(self.server.audio[:64 << 10])
            self.wfile.flush()
            self.server.stalled.set()
            self.server.release.wait(120)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def answer(self, code, body, kind):
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def podcasts_window(pid):
    for window in application(pid) or []:
        if window is not None and window.name == TITLE and window.getRole() == pyatspi.ROLE_DIALOG:
            return window
    return None


def find(window, role, name):
    for node in descendants(window):
        if node.getRole() == role and node.name == name:
            return node
    return None


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def unnamed_inputs(window):
    """The controls a user can act on that a screen reader would announce without a name."""
    roles = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE, pyatspi.ROLE_TEXT,
             pyatspi.ROLE_PAGE_TAB)
    found = []
    for node in descendants(window):
        state = node.getState()
        if node.getRole() in roles and state.contains(pyatspi.STATE_SHOWING) and not node.name:
            found.append(node.getRoleName())
    return found


def subscribe(store, url, name="Fixture Cast"):
    with sqlite3.connect(store) as db:
        db.execute("INSERT INTO podcast_subscriptions (name, feed_url, image_url, last_updated) "
                   "VALUES (?, ?, '', 0)", (name, url))


def stored_subscriptions(player):
    store = os.path.join(os.path.dirname(player.program), b"Tallowbrook.db")
    with sqlite3.connect(store) as db:
        return db.execute("SELECT name, feed_url FROM podcast_subscriptions ORDER BY id").fetchall()


def open_dialog(player):
    pid = player.process.pid
    app = focus_key_area(pid)
    press("ctrl+shift+p")
    window = wait_for(lambda: podcasts_window(pid), 30, "the Podcasts dialog")
    wait_focus(app, pyatspi.ROLE_TABLE, "Subscriptions:", "the subscription list")
    return app, window


def close_dialog(player):
    press("Escape")
    wait_for(lambda: podcasts_window(player.process.pid) is None, 20, "the dialog to close")
    focus_key_area(player.process.pid)
    press("alt+F4")
    player.process.wait(timeout=20)


def to_search_page(app):
    tab_to(app, pyatspi.ROLE_PAGE_TAB, "Subscriptions", "shift+Tab")
    press("Right")
    return wait_focus(app, pyatspi.ROLE_TEXT, "Search iTunes:", "the search field")


def read_as(node):
    """The role and name a screen reader reads for the focused `node`. GTK gives the focus to the
    tab strip itself, never to a tab: the strip is read as its selected tab."""
    if node.getRole() == pyatspi.ROLE_PAGE_TAB_LIST:
        for tab in node:
            if tab.getRole() == pyatspi.ROLE_PAGE_TAB and tab.getState().contains(
                    pyatspi.STATE_SELECTED):
                return pyatspi.ROLE_PAGE_TAB, tab.name
    return node.getRole(), node.name


def tab_to(app, role, name, key="Tab"):
    """Presses `key` until the focus is on the control read with this role and name."""
    for _ in range(20):
        node = focused(app)
        if node is not None and read_as(node) == (role, name):
            return node
        before = describe(node)
        press(key)
        wait_for(lambda: describe(focused(app)) != before, 10, "the focus to leave " + before)
    raise AssertionError("%s never reached %s %r" % (key, role, name))


def choose_path(app, title, path):
    """Types `path` into the location field of the file chooser titled `title` (Ctrl+L opens it in
    the open chooser; the save chooser's name field takes a path as well), and presses Enter once
    the field holds the whole path: a key typed while the field was still opening is lost."""
    wait_focus_in(app, title, "the chooser " + title)
    press("ctrl+l")
    field = wait_for(lambda: focused_text(app), 30, "the location field of " + title)
    with BoundKeys(path):
        for _ in range(3):
            press("ctrl+a")  # the save chooser's name field comes with a name in it
            subprocess.run(["xdotool", "type", "--delay", "20", path], check=True, timeout=60)
            try:
                wait_for(lambda: text_of(field) == path, 5, "the path typed")
                break
            except AssertionError:
                pass
        else:
            raise AssertionError("the location field of %s holds %r, not %r"
                                 % (title, text_of(field), path))
    press("Return")
    try:
        wait_for(lambda: not focus_inside(app, title), 30, "the chooser to close")
    except AssertionError:
        raise AssertionError("%s still open after Enter, the focus on %s"
                             % (title, describe(focused(app))))


def focused_text(app):
    node = focused(app)
    return node if node is not None and node.getRole() == pyatspi.ROLE_TEXT else None


# Names with what OPML must escape, accents and CJK, in their order in the store.
OPML_CASTS = [("Caf\u00e9 & Co <live>", "/cafe.xml?a=1&b=2"),
              ("\u65e5\u672c\u8a9e \"quoted\"", "/jp.xml"), ("Plain", "/plain.xml")]


def export_through_chooser(player, app, name):
    """Exports to `name` in the player's home, typed from there (see opml_round_trip)."""
    tab_to(app, pyatspi.ROLE_PUSH_BUTTON, "Export OPML...")
    press("space")
    choose_path(app, "Export OPML", "~/" + name)
    wait_spoken(player, "! Exported 3 subscriptions", 30)
    with open(os.path.join(player.env["HOME"], name), "rb") as exported:
        return exported.read()


def opml_round_trip(executable, server):
    # The player's home is a folder of the test's own, and the paths are typed from it: a path typed
    # from / has the chooser list /tmp on the way, where other tests' files come and go, and GTK's
    # chooser never frees what it worked out for a file that leaves a folder it lists.
    folder = tempfile.mkdtemp(prefix="tb-opml-")
    home = {"HOME": folder}
    first_name = "abonnements export\u00e9s.opml"
    try:
        with window_manager(), portable_player(executable, SETTINGS, env=home) as player:
            focus_key_area(player.process.pid)
            press("alt+F4")
            player.process.wait(timeout=20)
            store = os.path.join(os.path.dirname(player.program), b"Tallowbrook.db")
            for name, path in OPML_CASTS:
                subscribe(store, server.base + path, name)
            player.restart()
            app, _ = open_dialog(player)
            first = export_through_chooser(player, app, first_name)
            close_dialog(player)
        # The dialog lists them by name, and exports and imports them in that order.
        expected = [(name, server.base + path) for name, path in sorted(OPML_CASTS)]
        with window_manager(), portable_player(executable, SETTINGS, env=home) as player:
            app, _ = open_dialog(player)
            to_search_page(app)
            press("alt+i")  # Import OPML...
            choose_path(app, "Import OPML", "~/" + first_name)
            # Read and stored on workers: the report follows the first text, or joins it when
            # it comes before the first text is spoken.
            wait_for(lambda: "! Importing feeds, Imported 3 feeds" in spoken_lines(player.speech_log)
                     or spoken_lines(player.speech_log)[-2:] == ["! Importing feeds",
                                                                  "! Imported 3 feeds"],
                     30, "the import")
            assert stored_subscriptions(player) == expected, stored_subscriptions(player)
            tab_to(app, pyatspi.ROLE_PAGE_TAB, "Search", "shift+Tab")
            press("Left")
            wait_focus(app, pyatspi.ROLE_TABLE_CELL, expected[0][0], "the first subscription")
            second = export_through_chooser(player, app, "again.opml")
            close_dialog(player)
        assert second == first, "exported %r, then after the import %r" % (first, second)
        assert b"Caf\xc3\xa9 &amp; Co &lt;live&gt;" in first, first
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("OPML through the choosers: exported, imported, the same bytes again: ok")


def stalling_feed(base):
    return ("<?xml version=\"1.0\"?><rss><channel><title>Fixture Cast</title>"
            "<item><title>First</title><enclosure url=\"%s/stall.mp3\" type=\"audio/mpeg\"/>"
            "</item></channel></rss>" % base).encode("utf-8")


def killed_download(executable, server):
    downloads = tempfile.mkdtemp(prefix="tb-episodes-")
    final = os.path.join(downloads, "First.mp3")
    part = final + ".part"
    server.bodies["/stalling.xml"] = stalling_feed(server.base)
    settings = SETTINGS + "[Downloads]\nPath=%s\n" % downloads
    try:
        with window_manager(), portable_player(executable, settings) as player:
            focus_key_area(player.process.pid)
            press("alt+F4")
            player.process.wait(timeout=20)
            subscribe(os.path.join(os.path.dirname(player.program), b"Tallowbrook.db"),
                      server.base + "/stalling.xml")
            player.restart()
            app, _ = open_dialog(player)
            press("Down", "Return")
            wait_spoken(player, "! 1 episodes", 30)
            wait_focus(app, pyatspi.ROLE_TABLE_CELL, "First", "the episode")
            tab_to(app, pyatspi.ROLE_PUSH_BUTTON, "Download")
            press("space")
            assert server.stalled.wait(30), "the download never asked for the episode"
            wait_for(lambda: os.path.exists(part) and os.path.getsize(part) >= 64 << 10, 20,
                     "the start of the episode in %s (the folder holds %r)"
                     % (part, os.listdir(downloads)))
            player.process.kill()
            player.process.wait(timeout=10)
            assert not os.path.exists(final), "a killed download left " + final
            assert os.listdir(downloads) == ["First.mp3.part"], os.listdir(downloads)

            player.restart()
            wait_for(lambda: os.listdir(downloads) == [], 30,
                     "the next start to remove the .part (the folder holds %r)"
                     % os.listdir(downloads))
            focus_key_area(player.process.pid)
            press("alt+F4")
            player.process.wait(timeout=20)
    finally:
        server.release.set()
        shutil.rmtree(downloads, ignore_errors=True)
    print("a download killed with the player: nothing at its name, its .part gone next start: ok")


def search_page(executable, server):
    settings = SETTINGS + "[Downloads]\nPodcastSearchHost=%s\n" % server.base
    with window_manager(), portable_player(executable, settings) as player:
        app, window = open_dialog(player)
        term = to_search_page(app)
        subprocess.run(["xdotool", "type", "--delay", "20", "rock"], check=True, timeout=30)
        press("Return")
        wait_spoken(player, "! Searching", 30)
        wait_spoken(player, "! 2 results", 30)
        assert "/search?term=rock&media=podcast&limit=25" in server.requests, server.requests
        results = find(window, pyatspi.ROLE_TABLE, "Search results")
        assert results is not None, "no results list named by its label"
        assert results.description.startswith("Enter = preview"), results.description
        expected = [(0, "Rock Show - Ann \u00c9t\u00e9", True, True), (1, "Jazz Hour", False, False)]
        try:
            wait_for(lambda: rows_of(results) == expected, 20, "the result rows")
        except AssertionError:
            raise AssertionError("the result rows read %r" % rows_of(results))

        press("alt+u")  # Subscribe
        wait_spoken(player, "! Subscribed", 30)
        assert stored_subscriptions(player) == [("Rock Show", server.base + "/rock.xml")], \
            stored_subscriptions(player)

        press("alt+s")  # back to the search field, by its label's mnemonic
        wait_focus(app, pyatspi.ROLE_TEXT, "Search iTunes:", "the search field again")
        press("ctrl+a")
        subprocess.run(["xdotool", "type", "--delay", "20", "broken"], check=True, timeout=30)
        press("Return")
        wait_spoken(player, "! Search failed", 30)
        assert "! No results" not in spoken_lines(player.speech_log), spoken_lines(player.speech_log)
        assert rows_of(results) == [], rows_of(results)
        assert text_of(term) == "broken", text_of(term)
        close_dialog(player)
    print("podcast search: results read, subscribed, a failed search said: ok")


def episodes_page(executable, server):
    with window_manager(), portable_player(executable, SETTINGS) as player:
        pid = player.process.pid
        focus_key_area(pid)
        press("alt+F4")
        player.process.wait(timeout=20)
        subscribe(os.path.join(os.path.dirname(player.program), b"Tallowbrook.db"),
                  server.base + "/feed.xml")
        pid = player.restart().pid
        focus_key_area(pid)
        press("ctrl+shift+p")
        window = wait_for(lambda: podcasts_window(pid), 30, "the Podcasts dialog")

        subscriptions = wait_for(lambda: find(window, pyatspi.ROLE_TABLE, "Subscriptions:")
                                 or find(window, pyatspi.ROLE_LIST, "Subscriptions:"),
                                 20, "the subscription list by its label")
        assert subscriptions.description.startswith("Enter = load/play, Delete = unsubscribe, "
                                                    "F5 = refresh"), subscriptions.description
        episodes = find(window, pyatspi.ROLE_TABLE, "Episodes:")
        assert episodes is not None, "no episode table named by its label"
        description = find(window, pyatspi.ROLE_TEXT, "Episode description")
        assert description is not None, "no description box named by its label"
        for name in ("Download", "Download All", "Export OPML...", "Refresh", "Close"):
            assert find(window, pyatspi.ROLE_PUSH_BUTTON, name), "no button " + name
        for name in ("Subscriptions", "Search"):
            assert find(window, pyatspi.ROLE_PAGE_TAB, name), "no tab " + name
        assert unnamed_inputs(window) == [], unnamed_inputs(window)

        press("Down", "Return")
        wait_spoken(player, "! Loading episodes", 30)
        wait_spoken(player, "! 3 episodes", 30)
        wait_for(lambda: [text for _, text, _, _ in rows_of(episodes)] == LINES, 20,
                 "the episode lines (they read %r)" % rows_of(episodes))
        rows = rows_of(episodes)
        assert [(position, text) for position, text, _, _ in rows] == list(enumerate(LINES)), rows
        wait_for(lambda: rows_of(episodes)[0][2], 20, "the focus on the first episode")
        assert text_of(description) == "One & two\n\nThree", text_of(description)

        press("ctrl+Down")
        wait_for(lambda: rows_of(episodes)[1][2], 20,
                 "the focus on the second episode (%r)" % rows_of(episodes))
        assert [selected for _, _, _, selected in rows_of(episodes)] == [True, False, False], \
            rows_of(episodes)
        wait_for(lambda: text_of(description) == "Plain notes", 20, "the second description")

        press("F5")
        wait_spoken(player, "! 3 episodes", 30, count=2)
        assert server.requests.count("/feed.xml") == 2, server.requests

        press("Return")  # plays the selection, the first episode
        # Speech queued meanwhile is joined into one line ("Connecting..., Playing").
        wait_for(lambda: any(line.startswith("! ") and line.endswith("Playing")
                             for line in spoken_lines(player.speech_log)), 30,
                 "the episode played (spoken: %r)" % spoken_lines(player.speech_log))
        assert "/chapters.json" in server.requests, server.requests
        wait_for(lambda: "/first.mp3" in server.requests, 20, "the episode asked for")

        press("Escape")
        wait_for(lambda: podcasts_window(pid) is None, 20, "the dialog to close")
        focus_player_window(pid)
        press("alt+F4")
        player.process.wait(timeout=20)
    print("podcasts dialog: controls named, episodes read, F5, play and Escape: ok")


def main():
    executable, case = sys.argv[1], sys.argv[2]
    server = FeedServer()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        {"episodes": episodes_page, "search": search_page, "opml": opml_round_trip,
         "killed_download": killed_download}[case](executable, server)
    finally:
        server.shutdown()


if __name__ == "__main__":
    main()
