#!/usr/bin/python3
"""An internet radio stream as the player announces it, from a real ICY server on 127.0.0.1.

The server sends an MP3 tone with in-band titles every few kilobytes: the first title from the
start, a second one a few seconds later. With track announcements on, the speech log holds each
title once, in order: the first title is not spoken both when the stream opens and when its first
metadata block arrives. A later title is queued behind what is being said, never cutting it off.

The station's name and its titles carry what a hostile or broken server sends: a bell, a colour
sequence, a window-title sequence (OSC) and a line break. None of it is heard or shown: the
titles are spoken, the station named (key 3) and the window titled without a trace of it.

usage: radio_titles.py TALLOWBROOK_EXECUTABLE
"""
import http.server
import subprocess
import sys
import threading
import time

from atspi_lookup import application
from player_session import focus_player_window, portable_player, spoken_lines, tone_mp3, wait_for

META_INTERVAL = 4096
# As sent, and as heard.
SENT_TITLES = ["\x1b[31mÉmile\x1b[0m - Première\x07", "\x1b]0;pwned\x07大野 - 二番目の歌\r\n"]
TITLES = ["Émile - Première", "大野 - 二番目の歌"]
STATION = "Radio d'essai"
SENT_STATION = "\x1b]2;owned\x1b\\Radio\x07 d'essai\x1b[5m"
SECOND_TITLE_AFTER = 4.0  # seconds of sending
TRACES = ("\x1b", "\x07", "[31m", "[0m", "[5m", "pwned", "owned")


def metadata_block(title):
    text = ("StreamTitle='%s';" % title).encode("utf-8")
    blocks = (len(text) + 15) // 16
    return bytes([blocks]) + text.ljust(blocks * 16, b"\0")


class RadioHandler(http.server.BaseHTTPRequestHandler):
    audio = b""

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        self.send_header("icy-name", SENT_STATION)
        self.send_header("icy-metaint", str(META_INTERVAL))
        self.end_headers()
        started = time.monotonic()
        sent_title = None
        offset = 0
        try:
            while True:
                chunk = self.audio[offset:offset + META_INTERVAL]
                offset = (offset + META_INTERVAL) % (len(self.audio) - META_INTERVAL)
                title = (SENT_TITLES[0] if time.monotonic() - started < SECOND_TITLE_AFTER
                         else SENT_TITLES[1])
                self.wfile.write(chunk)
                # A title is sent when it changes; the other blocks are empty, as servers do.
                self.wfile.write(metadata_block(title) if title != sent_title else b"\0")
                sent_title = title
                time.sleep(META_INTERVAL / 8000.0 * 0.9)  # a little faster than 64 kbit/s
        except (BrokenPipeError, ConnectionResetError):
            pass

    def log_message(self, *args):
        pass


def main():
    executable = sys.argv[1]
    RadioHandler.audio = tone_mp3(20)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), RadioHandler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/stream" % server.server_address[1]
    settings = "[Speech]\nTrackChange=1\n[General]\nLanguage=en\n"
    try:
        def station_playlist(folder):
            # A station is usually opened through the playlist file it offers for download.
            path = folder + "/station.pls"
            with open(path, "w", encoding="utf-8") as pls:
                pls.write("[playlist]\nNumberOfEntries=1\nFile1=%s\nTitle1=Radio\n" % url)
            return [path]
        with portable_player(executable, settings, make_files=station_playlist) as player:
            try:
                wait_for(lambda: any(TITLES[1] in line
                                     for line in spoken_lines(player.speech_log)),
                         40, "the second title")
            except AssertionError:
                print("spoken:", spoken_lines(player.speech_log))
                raise
            time.sleep(1.0)  # a quiet second: no title may be said again
            titles = [line[2:] for line in spoken_lines(player.speech_log)
                      if line[2:] in TITLES]
            assert titles == TITLES, "spoken %r" % spoken_lines(player.speech_log)
            # The change of title comes unasked: it waits for what is being said instead of
            # cutting it off.
            assert "+ " + TITLES[1] in spoken_lines(player.speech_log), \
                "spoken %r" % spoken_lines(player.speech_log)
            focus_player_window(player.process.pid)
            subprocess.run(["xdotool", "key", "3"], check=True, timeout=10)
            wait_for(lambda: "! Station: " + STATION in spoken_lines(player.speech_log), 10,
                     "the station's name")
            # The screen reader reads the window by its track; the window manager shows both.
            app = wait_for(lambda: application(player.process.pid), 30, "the player on AT-SPI")
            wait_for(lambda: any(app.getChildAtIndex(i).name == TITLES[1]
                                 for i in range(app.childCount)), 10,
                     "the window named %r, not %r"
                     % (TITLES[1], [app.getChildAtIndex(i).name for i in range(app.childCount)]))
            window = "Tallowbrook - " + TITLES[1]
            shown = subprocess.run(["xdotool", "search", "--pid", str(player.process.pid),
                                    "--name", "^Tallowbrook", "getwindowname", "%@"],
                                   capture_output=True, text=True, timeout=10).stdout.splitlines()
            assert window in shown, "window titles %r" % shown
            heard = [line for line in spoken_lines(player.speech_log)
                     if any(trace in line for trace in TRACES)]
            assert heard == [], "spoken %r" % heard
    finally:
        server.shutdown()
    print("radio titles announced once each: ok")


if __name__ == "__main__":
    main()
