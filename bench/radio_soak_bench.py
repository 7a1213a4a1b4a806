#!/usr/bin/env python3
"""Memory of the player while it plays an internet radio station for a long time.

    dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" \
        python3 bench/radio_soak_bench.py build/tallowbrook [--seconds 3600] [--titles 1]

A station on 127.0.0.1 (in this script) sends an MP3 tone at its own bit rate, paced as a real
server does, with ICY metadata every 8 KB. `--titles` sets how many different titles it
announces in turn (one new title every `--title-seconds`); 1 keeps one title for the whole run.
The player is started with the station's address in a fresh home, with SDL's dummy audio driver
(real time, like a sound card) and its speech log on.

Every `--every` seconds the player's memory is read from /proc/PID/smaps_rollup: the resident
set (Rss) and the private dirty pages (Private_Dirty, the heap and the stacks, what a leak
grows). After `--warmup` seconds (buffers filled, caches warm), a least-squares line through the
samples gives the growth in MB an hour. Goal: flat, that is under 0.5 MB an hour of private
dirty memory (a growth of a few bytes per played block would already pass 1 MB an hour).

The station must stay connected: a run where the player lost it (its speech log says so) or
ended is reported as failed, not measured.

To find what grows, `--under "heaptrack -o /tmp/soak"` (or "valgrind --tool=massif ...") runs the
player under that tool; the memory figures are then the tool's process, not the player's.
"""
import argparse
import http.server
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time

META_INTERVAL = 8192
BITRATE = 128000
GOAL_MB_PER_HOUR = 0.5


def make_tone(folder):
    path = os.path.join(folder, "tone.mp3")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "sine=440:duration=30", "-b:a", str(BITRATE), path], check=True, timeout=120)
    with open(path, "rb") as f:
        return f.read()


def metadata_block(title):
    text = ("StreamTitle='%s';StreamUrl='';" % title).encode("utf-8")
    blocks = (len(text) + 15) // 16
    return bytes([blocks]) + text.ljust(blocks * 16, b"\0")


class Station(http.server.BaseHTTPRequestHandler):
    audio = b""
    titles = 1
    title_seconds = 20.0

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        self.send_header("icy-name", "Soak radio")
        self.send_header("icy-br", str(BITRATE // 1000))
        self.send_header("icy-metaint", str(META_INTERVAL))
        self.end_headers()
        started = time.monotonic()
        sent = 0
        offset = 0
        last_title = None
        try:
            while True:
                chunk = self.audio[offset:offset + META_INTERVAL]
                if len(chunk) < META_INTERVAL:
                    chunk += self.audio[:META_INTERVAL - len(chunk)]
                offset = (offset + META_INTERVAL) % len(self.audio)
                number = int((time.monotonic() - started) / self.title_seconds) % self.titles
                title = "Soak Artist - Song %d" % (number + 1)
                self.wfile.write(chunk)
                self.wfile.write(metadata_block(title) if title != last_title else b"\0")
                last_title = title
                sent += META_INTERVAL
                # Ten seconds ahead at first, then at the bit rate, as a station's burst and pace.
                due = started + sent * 8.0 / BITRATE - 10.0
                delay = due - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def log_message(self, *args):
        pass


def memory_kb(pid):
    """(Rss, Private_Dirty) in kB."""
    figures = {}
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            name, _, rest = line.partition(":")
            if name in ("Rss", "Private_Dirty"):
                figures[name] = int(rest.split()[0])
    return figures["Rss"], figures["Private_Dirty"]


def slope_mb_per_hour(samples, index):
    """Least-squares growth of samples[i][index] (kB) over samples[i][0] (s), in MB an hour."""
    n = len(samples)
    if n < 2:
        return 0.0
    mean_t = sum(s[0] for s in samples) / n
    mean_v = sum(s[index] for s in samples) / n
    spread = sum((s[0] - mean_t) ** 2 for s in samples)
    if spread == 0:
        return 0.0
    kb_per_second = sum((s[0] - mean_t) * (s[index] - mean_v) for s in samples) / spread
    return kb_per_second * 3600 / 1024


def start_player(program, url, home, under):
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, 0o700)
    env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, SDL_AUDIODRIVER="dummy",
               TALLOWBROOK_SPEECH_LOG=os.path.join(home, "speech.log"))
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
        env.pop(name, None)
    return subprocess.Popen(shlex.split(under) + [program, url], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def lost(home):
    log = os.path.join(home, "speech.log")
    if not os.path.exists(log):
        return None
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f:
            if "connection" in line.lower() and "connecting" not in line.lower():
                return line.strip()
    return None


def soak(program, url, home, args):
    process = start_player(program, url, home, args.under)
    samples = []
    try:
        start = time.monotonic()
        while True:
            elapsed = time.monotonic() - start
            if elapsed >= args.seconds:
                break
            if process.poll() is not None:
                return None, "the player ended (exit %s)" % process.returncode
            reason = lost(home)
            if reason:
                return None, "the player lost the station: %s" % reason
            if elapsed >= args.warmup:
                rss, dirty = memory_kb(process.pid)
                samples.append((elapsed, rss, dirty))
            time.sleep(min(args.every, max(0.1, args.seconds - elapsed)))
    finally:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return samples, None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the built player, e.g. build/tallowbrook")
    parser.add_argument("--seconds", type=float, default=3600, help="length of the soak")
    parser.add_argument("--titles", type=int, default=1, help="different titles announced in turn")
    parser.add_argument("--title-seconds", type=float, default=20, help="seconds per title")
    parser.add_argument("--warmup", type=float, default=60, help="seconds before sampling")
    parser.add_argument("--every", type=float, default=10, help="seconds between samples")
    parser.add_argument("--under", default="", help="a tool to run the player under")
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        sys.exit("radio_soak_bench needs a display: run it under xvfb-run -a")
    if args.seconds <= args.warmup + 2 * args.every:
        sys.exit("--seconds must leave room for samples after --warmup")
    folder = tempfile.mkdtemp(prefix="tb-soak-bench-")
    server = None
    try:
        Station.audio = make_tone(folder)
        Station.titles = max(1, args.titles)
        Station.title_seconds = args.title_seconds
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Station)
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        url = "http://127.0.0.1:%d/live" % server.server_address[1]
        home = os.path.join(folder, "home")
        samples, failure = soak(os.path.abspath(args.program), url, home, args)
        if failure:
            print("failed:", failure)
            sys.exit(1)
        report(samples, args)
    finally:
        if server:
            server.shutdown()
        shutil.rmtree(folder, ignore_errors=True)


def report(samples, args):
    first, last = samples[0], samples[-1]
    rss_slope = slope_mb_per_hour(samples, 1)
    dirty_slope = slope_mb_per_hour(samples, 2)
    print(f"Radio soak: {args.seconds:.0f} s, {args.titles} title(s), {len(samples)} samples "
          f"after {args.warmup:.0f} s of warm-up, one every {args.every:.0f} s.")
    print(f"{'':28}{'first':>10}{'last':>10}{'MB/hour':>10}")
    print(f"{'resident (Rss) MB':28}{first[1] / 1024:10.2f}{last[1] / 1024:10.2f}{rss_slope:10.2f}")
    print(f"{'private dirty MB':28}{first[2] / 1024:10.2f}{last[2] / 1024:10.2f}{dirty_slope:10.2f}")
    met = dirty_slope < GOAL_MB_PER_HOUR
    print(f"goal private dirty growth under {GOAL_MB_PER_HOUR} MB/hour: "
          f"{'met' if met else 'missed'}")


if __name__ == "__main__":
    main()
