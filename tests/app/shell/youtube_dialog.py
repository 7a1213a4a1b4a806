#!/usr/bin/python3
"""The YouTube dialog from the keyboard, as a screen reader user meets it.

Starts the player with a fake yt-dlp beside it (a script that logs its arguments, prints JSON
lines with a warning on standard error for a search, writes the file of a download, and fails for
one video) and a Data API key pointing at a local Data API server on 127.0.0.1, then, with Ctrl+Y:
- the dialog's field, list and buttons carry their names, Load More disabled before a search;
- Enter in the field searches the Data API: "Searching", "3 results", the lines read in order,
  Load More enabled; Alt+L loads the next page with the API's token: "2 more loaded", 5 lines,
  Load More disabled at the last page;
- a search the API refuses is answered by yt-dlp (its argument vector checked);
- Download saves the selected video into the downloads folder, says "Downloaded: <name>", and the
  second time "Already downloaded: <name>" without running yt-dlp again; a failing run is said
  in the program's words, yt-dlp's own message going to the log only;
- an answer for an older search that comes after a newer one's is dropped;
- Alt+R reads the selected row, and a background Load More reads it again once the list is
  rebuilt;
- Escape closes the dialog; a download under way goes on and its end is said.

usage: youtube_dialog.py TALLOWBROOK_EXECUTABLE
"""
import http.server
import json
import os
import stat
import subprocess
import sys
import threading
import time
import urllib.parse

import pyatspi

from atspi_lookup import application, descendants
from player_session import focus_player_window, portable_player, press, spoken_lines, wait_for

KEY = "test-key_1"

FAKE_YTDLP = r'''#!/usr/bin/python3
import json, os, sys, time
args = sys.argv[1:]
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "ytdlp-runs.log"), "a") as log:
    log.write(json.dumps(args) + "\n")
if "--dump-json" in args:
    sys.stderr.write("WARNING: [youtube] a warning on the side\n")
    for i, title in enumerate(["Fallback one", "Fallback two"]):
        print(json.dumps({"id": "ytdlpvid%03d" % i, "title": title, "channel": "Fallback channel",
                          "duration": 61 + i}))
    sys.exit(0)
if "-o" in args:
    url = args[-1]
    if url.endswith("failingvid1"):
        sys.stderr.write("ERROR: [youtube] failingvid1: Video unavailable\n")
        sys.exit(1)
    if url.endswith("firstpage02"):
        time.sleep(3)  # long enough to close the dialog meanwhile
    with open(args[args.index("-o") + 1].replace("%(ext)s", "m4a"), "w") as out:
        out.write("audio of " + url)
    sys.exit(0)
print("2024.01.01")
'''


def api_item(video_id, title):
    return {"id": {"kind": "youtube#video", "videoId": video_id},
            "snippet": {"title": title, "channelTitle": "API channel"}}


class DataApi(http.server.BaseHTTPRequestHandler):
    queries = []
    slow_answered = threading.Event()

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        query = urllib.parse.parse_qs(url.query)
        DataApi.queries.append(query)
        if url.path != "/youtube/v3/search" or query.get("key") != [KEY]:
            return self.answer(404, {"error": {"code": 404}})
        if query.get("q") == ["refused"]:
            return self.answer(403, {"error": {"code": 403, "message": "quotaExceeded"}})
        if query.get("q") == ["slow"]:
            time.sleep(3)
            try:  # the player may have given this search up already
                self.answer(200, {"items": [api_item("slowresult0", "Slow result")]})
            except OSError:
                pass
            DataApi.slow_answered.set()
            return None
        if query.get("pageToken") == ["PAGE2"]:
            return self.answer(200, {"items": [api_item("secondpage0", "Second page 0"),
                                               api_item("failingvid1", "Second page 1")]})
        return self.answer(200, {"nextPageToken": "PAGE2", "items": [
            api_item("firstpage00", "Caf\u00e9 / one: \u00e9t\u00e9"),
            api_item("firstpage01", "Two"), api_item("firstpage02", "Three")]})

    def answer(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "30", text], check=True, timeout=60)


def youtube_dialog(pid):
    for window in application(pid) or []:
        if window is not None and window.name == "YouTube" and window.getRole() == pyatspi.ROLE_DIALOG:
            return window
    return None


def controls(dialog):
    """(role, name, enabled) of the dialog's field, list and buttons, in tree order."""
    found = []
    for node in descendants(dialog):
        role = node.getRole()
        if role in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE,
                    pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_PUSH_BUTTON):
            found.append((role, node.name, node.getState().contains(pyatspi.STATE_SENSITIVE)))
    return found


def result_lines(dialog):
    for node in descendants(dialog):
        if node.getRole() in (pyatspi.ROLE_LIST, pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE):
            return [cell.name for cell in descendants(node)
                    if cell.getRole() in (pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_LIST_ITEM) and cell.name]
    return []


def focused(dialog):
    """(role name, name) of the dialog's focused and selected nodes, for the failure messages."""
    return [(node.getRoleName(), node.name, node.getState().contains(pyatspi.STATE_FOCUSED))
            for node in descendants(dialog)
            if node.getState().contains(pyatspi.STATE_FOCUSED) or
            node.getState().contains(pyatspi.STATE_SELECTED)]


def button_enabled(dialog, name):
    return [enabled for role, label, enabled in controls(dialog)
            if role == pyatspi.ROLE_PUSH_BUTTON and label == name]


def main():
    executable = sys.argv[1]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), DataApi)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    settings = ("[General]\nLanguage=en\n[YouTube]\nApiKey=%s\nDataApiHost=http://127.0.0.1:%d\n"
                % (KEY, server.server_port))

    env = {}

    def make_files(folder):
        # The player's own home, so the downloads land in the test's folder.
        env.update(HOME=os.path.join(folder, "home"), XDG_DATA_HOME=os.path.join(folder, "data"),
                   XDG_CACHE_HOME=os.path.join(folder, "cache"),
                   XDG_CONFIG_HOME=os.path.join(folder, "config"))
        fake = os.path.join(folder, "yt-dlp")
        with open(fake, "w") as script:
            script.write(FAKE_YTDLP)
        os.chmod(fake, stat.S_IRWXU)
        return []

    with portable_player(executable, settings, make_files=make_files, env=env) as player:
        home = os.path.join(player.folder, "home")
        runs_log = os.path.join(player.folder, "ytdlp-runs.log")
        pid = player.process.pid

        def said(line, what):
            try:
                wait_for(lambda: line in spoken_lines(player.speech_log), 30, what)
            except AssertionError:
                raise AssertionError("%s: spoken %r, focus on %r" % (
                    what, spoken_lines(player.speech_log), focused(dialog)))

        def runs():
            if not os.path.exists(runs_log):
                return []
            with open(runs_log) as log:
                return [json.loads(line) for line in log]

        wait_for(lambda: application(pid), 90, "the player on AT-SPI")
        focus_player_window(pid)
        press("ctrl+y")
        dialog = wait_for(lambda: youtube_dialog(pid), 30, "the YouTube dialog")
        found = wait_for(lambda: controls(dialog) if len(controls(dialog)) >= 5 else None, 20,
                         "the dialog's controls")
        names = [(name, enabled) for _, name, enabled in found]
        assert names == [("Search or paste URL:", True), ("Results:", True), ("Load More", False),
                         ("Download", True), ("Close", True)], found

        # A Data API search, then its next page.
        type_text("lofi beats")
        press("Return")
        said("! Searching", "the search")
        said("! 3 results", "the search's count")
        lines = wait_for(lambda: result_lines(dialog) if len(result_lines(dialog)) == 3 else None,
                         20, "three results")
        assert lines == ["Caf\u00e9 / one: \u00e9t\u00e9 - API channel", "Two - API channel",
                         "Three - API channel"], lines
        assert DataApi.queries[-1]["q"] == ["lofi beats"], DataApi.queries
        wait_for(lambda: button_enabled(dialog, "Load More") == [True], 10, "Load More enabled")
        press("alt+l")
        said("! 2 more loaded", "the next page")
        wait_for(lambda: len(result_lines(dialog)) == 5, 20, "five results")
        assert DataApi.queries[-1].get("pageToken") == ["PAGE2"], DataApi.queries
        wait_for(lambda: button_enabled(dialog, "Load More") == [False], 10, "Load More disabled")

        # Downloads of the first result, then of the failing one.
        press("alt+r", "Down", "Home")
        press("alt+d")
        saved = os.path.join(home, "Downloads", "Tallowbrook", "YouTube", "Caf\u00e9   one  \u00e9t\u00e9.m4a")
        said("! Downloaded: Caf\u00e9   one  \u00e9t\u00e9.m4a", "the download")
        assert os.path.exists(saved), os.listdir(os.path.dirname(saved))
        downloads = len(runs())
        press("alt+d")
        said("! Already downloaded: Caf\u00e9   one  \u00e9t\u00e9.m4a", "the second download")
        assert len(runs()) == downloads, runs()
        press("alt+r")
        said("+ Caf\u00e9 / one: \u00e9t\u00e9 - API channel", "the selected row, at Alt+R")
        press("End")
        press("alt+d")
        said("! Download failed: The YouTube extractor reported an error", "the failed download")
        log_path = os.path.join(player.folder, "Tallowbrook", "tallowbrook.log")
        with open(log_path, encoding="utf-8") as log:
            assert "failingvid1: Video unavailable" in log.read(), "yt-dlp's words not in the log"

        # A search the API refuses goes to yt-dlp.
        press("alt+s", "ctrl+a")
        type_text("refused")
        press("Return")
        said("! 2 results", "the yt-dlp search")
        lines = wait_for(lambda: result_lines(dialog) if len(result_lines(dialog)) == 2 else None,
                         20, "two results")
        assert lines == ["Fallback one - Fallback channel [1:01]",
                         "Fallback two - Fallback channel [1:02]"], lines
        assert runs()[-1] == ["--ignore-config", "--flat-playlist", "--dump-json",
                              "ytsearch50:refused"], runs()[-1]

        # An answer for an older search never lands in a newer one.
        press("alt+s", "ctrl+a")
        type_text("slow")
        press("Return")
        press("alt+s", "ctrl+a")
        type_text("lofi beats")
        press("Return")
        wait_for(lambda: spoken_lines(player.speech_log).count("! 3 results") == 2, 30,
                 "the newer search's count")
        assert DataApi.slow_answered.wait(20), "the slow answer never went out"
        time.sleep(1)  # a second in which the stale answer would reach the list
        lines = result_lines(dialog)
        assert lines[0] == "Caf\u00e9 / one: \u00e9t\u00e9 - API channel", lines
        assert "! 1 results" not in spoken_lines(player.speech_log), spoken_lines(player.speech_log)

        # Onto the last row: the background Load More rebuilds the list, and the row, selected
        # again, is read again. Its download goes on when the dialog closes, and its end is said.
        press("alt+r", "Down", "End")
        # (A text queued while the one before waits is said with it, after a comma.)
        wait_for(lambda: [line for line in spoken_lines(player.speech_log)
                          if line.startswith("! 2 more loaded")][1:], 30,
                 "the background Load More")
        lines = spoken_lines(player.speech_log)
        assert ("! 2 more loaded, Three - API channel" in lines or
                "+ Three - API channel" in lines), "the row not read again: %r" % lines[-6:]
        press("alt+d")
        wait_for(lambda: spoken_lines(player.speech_log).count("! Downloading") == 4, 20,
                 "the download of the last row: %r" % focused(dialog))
        press("Escape")
        wait_for(lambda: youtube_dialog(pid) is None, 20, "the dialog to close")
        said("! Downloaded: Three.m4a", "the download's end after the dialog closed")
        assert os.path.exists(os.path.join(os.path.dirname(saved), "Three.m4a"))
    server.shutdown()
    print("youtube dialog: named controls, searches, pages, downloads and Escape: ok")


if __name__ == "__main__":
    main()
