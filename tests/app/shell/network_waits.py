#!/usr/bin/python3
"""Servers that misbehave never freeze the player, read from the speech log.

A server on 127.0.0.1 (in this script) answers with headers and then says nothing, or announces
2 GB and closes after a few bytes. With a short network time-out in the settings:
- through Open URL (Ctrl+U), the stalled server: "Connecting..." is heard, a volume key pressed
  meanwhile is answered before the connection ends, and the time-out is spoken;
- a playlist file on the command line naming the short body: the lost connection is spoken;
- Stop (V) during the wait (a playlist's stalled item): "Stopped", and neither the error nor
  anything else follows;
- leaving by the File menu while connecting: the player ends at once, cleanly.

usage: network_waits.py TALLOWBROOK_EXECUTABLE
"""
import http.server
import os
import socketserver
import subprocess
import sys
import threading
import time

import pyatspi

from atspi_lookup import with_state
from player_session import (focus_key_area, focus_player_window, portable_player, spoken_lines,
                            wait_for, wait_for_lines)

TIMEOUT_MS = 2000
SETTINGS = "[Advanced]\nNetTimeout=%d\n[General]\nLanguage=en\n" % TIMEOUT_MS
CONNECTING = "! Connecting..."
TIMED_OUT = "! Cannot play URL: Connection timed out."
CUT = "! Cannot play URL: The connection was lost before the end of the stream."


class Misbehaving(http.server.BaseHTTPRequestHandler):
    stop = threading.Event()

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        self.send_header("Content-Length", "2000000000")
        self.end_headers()
        self.wfile.flush()
        if self.path == "/short":
            self.wfile.write(b"\0" * 1000)
            return
        self.stop.wait(60)  # headers, then nothing

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "50"] + list(names), check=True, timeout=10)


def lines_after(log, line):
    lines = spoken_lines(log)
    return lines[lines.index(line) + 1:] if line in lines else []


def open_url_dialog(player, url):
    pid = player.process.pid
    focus_player_window(pid)
    key("ctrl+u")
    dialog = wait_for(lambda: subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^Open URL$"],
        capture_output=True, text=True, timeout=10).stdout.split(), 20, "the Open URL dialog")[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", dialog], check=True, timeout=10)
    key("ctrl+a")
    subprocess.run(["xdotool", "type", "--delay", "20", url], check=True, timeout=30)
    key("Return")


def stalled_server_through_open_url(executable, base):
    with portable_player(executable, SETTINGS) as player:
        log = player.speech_log
        open_url_dialog(player, base + "/stall")
        wait_for(lambda: CONNECTING in spoken_lines(log), 20, "Connecting...")
        started = time.monotonic()
        focus_player_window(player.process.pid)
        key("ctrl+Up")
        lines = wait_for(lambda: [l for l in lines_after(log, CONNECTING)
                                  if l.startswith("! Volume") or l == TIMED_OUT], 20,
                         "an answer after Connecting...")
        assert lines[0].startswith("! Volume"), "spoken %r" % spoken_lines(log)
        wait_for(lambda: TIMED_OUT in spoken_lines(log), 20, "the time-out")
        # The time-out of the settings (plus the open's grace), nowhere near the default 30 s.
        assert time.monotonic() - started < 15, "the error came late"
        assert player.process.poll() is None, "the player ended"


def playlist_of(url):
    def make(folder):
        path = os.path.join(folder, "list.m3u")
        with open(path, "w", encoding="utf-8") as m3u:
            m3u.write("#EXTM3U\n" + url + "\n")
        return [path]
    return make


def short_body_in_a_playlist(executable, base):
    with portable_player(executable, SETTINGS, make_files=playlist_of(base + "/short")) as player:
        lines = wait_for_lines(player.speech_log, 2, 20)
        assert lines[:2] == [CONNECTING, CUT], "spoken %r" % lines


def stop_during_the_wait(executable, base):
    with portable_player(executable, SETTINGS, make_files=playlist_of(base + "/stall")) as player:
        log = player.speech_log
        wait_for(lambda: CONNECTING in spoken_lines(log), 20, "Connecting...")
        focus_player_window(player.process.pid)
        key("v")
        wait_for(lambda: "! Stopped" in spoken_lines(log), 20, "Stopped")
        time.sleep(TIMEOUT_MS / 1000 + 3)  # past the time-out and the open's grace
        lines = lines_after(log, "! Stopped")
        assert lines == [], "after Stop: %r" % lines


def leave_while_connecting(executable, base):
    with portable_player(executable, SETTINGS.replace("NetTimeout=%d" % TIMEOUT_MS,
                                                      "NetTimeout=60000"),
                         make_files=playlist_of(base + "/stall")) as player:
        wait_for(lambda: CONNECTING in spoken_lines(player.speech_log), 20, "Connecting...")
        app = focus_key_area(player.process.pid)
        key("alt+f")
        wait_for(lambda: [item for item in with_state(app, pyatspi.STATE_SHOWING,
                                                      pyatspi.ROLE_MENU_ITEM)
                          if item.name == "Exit"], 15, "the File menu open at Exit")
        key("x")
        code = player.process.wait(timeout=10)
        assert code == 0, "exit code %r" % code


def main():
    executable = sys.argv[1]
    server = Server(("127.0.0.1", 0), Misbehaving)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = "http://127.0.0.1:%d" % server.server_address[1]
    try:
        stalled_server_through_open_url(executable, base)
        print("stalled server through Open URL: ok")
        short_body_in_a_playlist(executable, base)
        print("short body in a playlist: ok")
        stop_during_the_wait(executable, base)
        print("Stop while connecting: ok")
        leave_while_connecting(executable, base)
        print("leaving while connecting: ok")
    finally:
        Misbehaving.stop.set()
        server.shutdown()


if __name__ == "__main__":
    main()
