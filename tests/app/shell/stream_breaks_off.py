#!/usr/bin/python3
"""A network stream that breaks off while it plays, read from the speech log.

A server on 127.0.0.1 (in this script) sends a few seconds of an MP3 tone made with ffmpeg and
then fails in one of three ways:
- stall: an ICY radio stream that stops sending and keeps the connection open;
- cut: a file that announces 2 GB and closes its connection after those seconds;
- close: an ICY radio stream whose server ends it with a normal close, which for a live stream,
  that has no end of its own, is a loss too.
The playlist on the command line holds the stream and a local tone after it. With a network
time-out in the settings, volume keys are answered while the sound that arrived plays and, for
the stall, while the stream then waits in silence; once that sound has played and the time-out
has passed, the error is spoken once and nothing follows it (the playlist stays on the stream);
the status bar then says that the item stopped and the elapsed-time key that nothing plays;
then Next plays the local tone.

usage: stream_breaks_off.py TALLOWBROOK_EXECUTABLE stall|cut|close
"""
import http.server
import os
import socketserver
import subprocess
import sys
import tempfile
import threading
import time

import pyatspi

from atspi_lookup import application, descendants
from player_session import focus_player_window, portable_player, spoken_lines, wait_for

TIMEOUT_MS = 8000
SETTINGS = ("[Advanced]\nNetTimeout=%d\n[Speech]\nTrackChange=1\n[General]\nLanguage=en\n"
            % TIMEOUT_MS)
# Sent at once, then the server fails: more than the player buffers before it plays (5 s), less
# than the time-out, so a stalled stream has played it all and waits in silence for a while.
AUDIO_SECONDS = 6
BITRATE = 64000
META_INTERVAL = 8192
CONNECTING = "! Connecting..."
ERRORS = {
    "stall": "! Connection timed out.",
    "cut": "! The connection was lost before the end of the stream.",
    "close": "! The connection was lost before the end of the stream.",
}


def metadata_block(title):
    text = ("StreamTitle='%s';" % title).encode("utf-8")
    blocks = (len(text) + 15) // 16
    return bytes([blocks]) + text.ljust(blocks * 16, b"\0")


def with_icy_metadata(audio, title):
    """The audio with a metadata block after every META_INTERVAL bytes, the title in the first."""
    out = bytearray()
    for at in range(0, len(audio), META_INTERVAL):
        out += audio[at:at + META_INTERVAL]
        if at + META_INTERVAL <= len(audio):
            out += metadata_block(title) if at == 0 else b"\0"
    return bytes(out)


class BreakingServer(http.server.BaseHTTPRequestHandler):
    audio = b""
    sent = threading.Event()   # the last byte there will be has gone out
    release = threading.Event()  # the stalled connection may end

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        if self.path in ("/stall", "/close"):
            self.send_header("icy-name", "Breaking radio")
            self.send_header("icy-metaint", str(META_INTERVAL))
            body = with_icy_metadata(self.audio, "Before the end")
        else:
            self.send_header("Content-Length", "2000000000")
            body = self.audio
        self.end_headers()
        try:
            self.wfile.write(body)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            return
        self.sent.set()
        if self.path == "/stall":
            self.release.wait(60)  # the connection stays open and silent

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def tone(path, seconds, codec_options):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "sine=440:duration=%d" % seconds] + codec_options + [path],
                   check=True, timeout=60)


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "50"] + list(names), check=True, timeout=10)


def status_bar(pid):
    app = wait_for(lambda: application(pid), 30, "the player on AT-SPI")
    return wait_for(lambda: next((n for n in descendants(app)
                                  if n.getRole() == pyatspi.ROLE_STATUS_BAR), None),
                    10, "the status bar")


def lines_after(log, line):
    lines = spoken_lines(log)
    return lines[lines.index(line) + 1:] if line in lines else []


def check(executable, case, url):
    def files(folder):
        local = os.path.join(folder, "after the stream.wav")
        tone(local, 30, [])
        playlist = os.path.join(folder, "list.m3u")
        with open(playlist, "w", encoding="utf-8") as m3u:
            m3u.write("#EXTM3U\n%s\n%s\n" % (url, local))
        return [playlist]
    with portable_player(executable, SETTINGS, make_files=files) as player:
        log = player.speech_log
        wait_for(lambda: CONNECTING in spoken_lines(log), 20, "Connecting...")
        assert BreakingServer.sent.wait(20), "the server sent nothing"
        sent = time.monotonic()
        focus_player_window(player.process.pid)
        # While what arrived still plays, and (stall) once it has played and the stream waits.
        for at, volume_key in ((1, "ctrl+Up"), (AUDIO_SECONDS + 0.5, "ctrl+Down")):
            if case != "stall" and at > AUDIO_SECONDS:  # the stream has ended by then
                break
            time.sleep(max(0, sent + at - time.monotonic()))  # the moment the key is meant for
            before = len(spoken_lines(log))
            key(volume_key)
            answer = wait_for(lambda: [l for l in spoken_lines(log)[before:]
                                       if l.startswith("! Volume") or l == ERRORS[case]], 10,
                              "an answer to %s" % volume_key)
            assert answer[0].startswith("! Volume"), "spoken %r" % spoken_lines(log)
        # The time-out counts from the last byte that came.
        wait_for(lambda: ERRORS[case] in spoken_lines(log), TIMEOUT_MS / 1000 + 10, "the error")
        time.sleep(1)  # a quiet second: nothing may follow the error
        after = lines_after(log, ERRORS[case])
        assert after == [], "after the error: %r" % spoken_lines(log)
        bar = status_bar(player.process.pid)
        wait_for(lambda: "Stopped" in bar.name, 10, "the status bar saying Stopped, not %r" % bar.name)
        key("ctrl+shift+e")
        wait_for(lambda: lines_after(log, ERRORS[case]) == ["! Nothing playing"], 10,
                 "the elapsed time key saying that nothing plays, not %r"
                 % lines_after(log, ERRORS[case]))
        key("b")
        wait_for(lambda: any("after the stream" in l for l in lines_after(log, ERRORS[case])),
                 10, "the next item")
        assert spoken_lines(log).count(ERRORS[case]) == 1, "spoken %r" % spoken_lines(log)
        assert player.process.poll() is None, "the player ended"


def main():
    executable, case = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="tb-stream-") as folder:
        mp3 = os.path.join(folder, "tone.mp3")
        tone(mp3, AUDIO_SECONDS, ["-b:a", str(BITRATE)])
        with open(mp3, "rb") as f:
            BreakingServer.audio = f.read()
    server = Server(("127.0.0.1", 0), BreakingServer)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        check(executable, case, "http://127.0.0.1:%d/%s" % (server.server_address[1], case))
    finally:
        BreakingServer.release.set()
        server.shutdown()
    print("%s: ok" % case)


if __name__ == "__main__":
    main()
