#!/usr/bin/python3
"""A YouTube result played over the user's playlist, by the keyboard.

Starts the player with three sound files on the command line, a Data API key pointing at a local
Data API server on 127.0.0.1, a fake yt-dlp beside it and the second result's audio in the cache,
then: Ctrl+Y, a search, the second result played with Enter ("Playing from cache"); the window
title names the video by the search's title, not by its address; B and Z go on through the user's
files around the video; and the playlist saved at the exit holds all four items, the video right
after the file that played when it was chosen.

usage: youtube_playlist.py TALLOWBROOK_EXECUTABLE
"""
import http.server
import json
import os
import stat
import subprocess
import sys
import threading
import urllib.parse

from atspi_lookup import application
from player_session import (portable_player, press, saved_playlist, spoken_lines, wait_for,
                            write_tone)

KEY = "test-key_2"
VIDEO = "firstpage01"
WATCH = "https://www.youtube.com/watch?v=" + VIDEO
FILES = ["one.wav", "two.wav", "three.wav"]

FAKE_YTDLP = "#!/bin/sh\necho 2024.01.01\n"


class DataApi(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        query = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
        items = [{"id": {"videoId": video}, "snippet": {"title": title, "channelTitle": "Channel"}}
                 for video, title in [("firstpage00", "First video"), (VIDEO, "Caf\u00e9 video"),
                                      ("firstpage02", "Third video")]]
        data = json.dumps({"items": items if query.get("key") == [KEY] else []}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


def window_names(pid, pattern="^Tallowbrook"):
    """The names of the player's visible windows whose name matches `pattern`, by window id."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name",
                            pattern], capture_output=True, text=True, timeout=10).stdout
    return {window: subprocess.run(["xdotool", "getwindowname", window], capture_output=True,
                                   text=True, timeout=10).stdout.strip()
            for window in found.split()}


def main():
    executable = sys.argv[1]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), DataApi)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    settings = ("[General]\nLanguage=en\n[Speech]\nTrackChange=1\n[Playback]\nRememberState=1\n"
                "[YouTube]\nApiKey=%s\nDataApiHost=http://127.0.0.1:%d\n"
                % (KEY, server.server_port))

    def make_files(folder):
        fake = os.path.join(folder, "yt-dlp")
        with open(fake, "w") as script:
            script.write(FAKE_YTDLP)
        os.chmod(fake, stat.S_IRWXU)
        for name in FILES:
            write_tone(os.path.join(folder, name), 300)
        cache = os.path.join(folder, "Tallowbrook")
        os.makedirs(cache, exist_ok=True)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", os.path.join(folder, FILES[0]),
                        "-c:a", "aac", os.path.join(cache, "yt-%s.m4a" % VIDEO)],
                       check=True, timeout=60)
        return [os.path.join(folder, name) for name in FILES]

    with portable_player(executable, settings, make_files=make_files) as player:
        pid = player.process.pid
        paths = [os.path.join(player.folder, name) for name in FILES]

        def said(line, what):
            try:
                wait_for(lambda: line in spoken_lines(player.speech_log), 30, what)
            except AssertionError:
                raise AssertionError("%s: spoken %r" % (what, spoken_lines(player.speech_log)))

        def focus_main_window():
            main_window = wait_for(lambda: [w for w, name in window_names(pid).items()
                                            if name.startswith("Tallowbrook - ")], 30,
                                   "the player's window named after its track")[0]
            subprocess.run(["xdotool", "windowfocus", "--sync", main_window], check=True,
                           timeout=10)

        wait_for(lambda: application(pid), 90, "the player on AT-SPI")
        said("! one.wav", "the first file")
        focus_main_window()
        press("ctrl+y")
        wait_for(lambda: "YouTube" in window_names(pid, "^YouTube$").values(), 30,
                 "the YouTube dialog")
        subprocess.run(["xdotool", "type", "--delay", "30", "music"], check=True, timeout=60)
        press("Return")
        said("! 3 results", "the search")
        press("alt+r")
        said("+ First video - Channel", "the first result, selected as the list takes the focus")
        press("Down", "Return")
        # Its title announced, then where it plays from (said as one text when they meet).
        said("! Caf\u00e9 video, Playing from cache", "the video from the cache")
        wait_for(lambda: "Tallowbrook - Caf\u00e9 video" in window_names(pid).values(), 20,
                 "the window title naming the video: %r" % window_names(pid))

        press("Escape")
        focus_main_window()
        before = len(spoken_lines(player.speech_log))
        press("b")
        wait_for(lambda: "! two.wav" in spoken_lines(player.speech_log)[before:], 20,
                 "B to the user's second file: %r" % spoken_lines(player.speech_log)[before:])
        before = len(spoken_lines(player.speech_log))
        press("z")
        wait_for(lambda: "! Caf\u00e9 video, Playing from cache" in
                 spoken_lines(player.speech_log)[before:], 20,
                 "Z back to the video: %r" % spoken_lines(player.speech_log)[before:])
        press("alt+F4")
        code = player.process.wait(timeout=30)
        assert code == 0, "exit code %r" % code
        saved = saved_playlist(os.path.join(player.folder, "Tallowbrook.ini"))
        assert saved == [paths[0], WATCH, paths[1], paths[2]], saved
    server.shutdown()
    print("youtube playlist: the result joins the list, named, B, Z and the saved list: ok")


if __name__ == "__main__":
    main()
