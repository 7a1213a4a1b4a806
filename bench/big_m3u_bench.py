#!/usr/bin/env python3
"""First audio of a 100 000-line M3U given on the command line, beside mpv on the same file under
the same conditions.

    dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" \
        python3 bench/big_m3u_bench.py build/tallowbrook [--rounds 7] [--lines 100000] \
        [--mpv-window]

The playlist is written as players meet them: "#EXTM3U", an "#EXTINF" line before each entry
whose title holds accents, CJK and emoji, relative entries (some with Windows separators),
absolute ones, "file://" URIs and a few http addresses on 127.0.0.1 (never opened: only the first
entry plays). The first entry is a real file, a 30 s tone made with sox, named relatively; the
other files need not exist, as in a playlist carried over from another machine.

Both players hand their sound to the same output: SDL's "disk" driver (mpv with --ao=sdl
--no-video), which writes each block the moment it gets it. First audio is the time from starting
the process to the first sample that is not silence in the driver's file, polled every
millisecond (idle_bench's measure). Ours starts with a fresh home folder, so nothing of an
earlier run is restored; its window is shown as always. mpv runs with --no-config and no window;
--mpv-window gives it one (--force-window=yes --vo=x11) for the comparison with a window each.

The rounds alternate: each round starts both players once, the order reversed every other round,
so a change in the machine's load meets both alike. Reported: each round's figures and ratio, the
medians, the median of the round ratios, and the machine's load (the load average, and the share
of the CPUs busy over the whole run, from /proc/stat, the players' own work included).
Goal: a median ratio of at most 0.65 (ours at most 0.65 times mpv's time).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from idle_bench import Tallowbrook, first_audio_ms, in_turns  # noqa: E402

GOAL_RATIO = 0.65
TONE_NAME = "01 Ouverture – été.flac"

ARTISTS = ["Édith Piaf", "Sigur Rós", "坂本龍一", "Björk", "BTS 방탄소년단", "Motörhead",
           "Zoë Keating", "宇多田ヒカル", "Ólafur Arnalds", "Mägo de Oz"]
TITLES = ["La Vie en rose", "Hoppípolla", "戦場のメリークリスマス", "Jóga 🌋", "Dynamite 💥",
          "Ace of Spades ♠", "Legions (Reprise)", "First Love 💕", "Saman", "Fiesta Pagana 🎉"]


def entry_line(index):
    """The entry of line `index` (from 1): mostly relative, some absolute, a few of each other
    kind, as playlists gathered over years hold them."""
    artist, title = ARTISTS[index % len(ARTISTS)], TITLES[index % len(TITLES)]
    album = "Album %d" % (index % 97)
    name = "%02d %s.flac" % (index % 20 + 1, title)
    kind = index % 50
    if kind == 0:
        return "http://127.0.0.1:9/stream/%d.mp3" % index
    if kind in (1, 2):
        return "file:///home/listener/Musique/%s/%s/%s" % (
            artist.replace(" ", "%20"), album.replace(" ", "%20"), "%02d.flac" % (index % 20))
    if kind < 12:
        return "/home/listener/Musique/%s/%s/%s" % (artist, album, name)
    if kind < 15:
        return "%s\\%s\\%s" % (artist, album, name)
    return "%s/%s/%s" % (artist, album, name)


def write_playlist(path, lines):
    with open(path, "w", encoding="utf-8", newline="\n") as playlist:
        playlist.write("#EXTM3U\n")
        playlist.write("#EXTINF:30,Tallowbrook – Ouverture été ☀\n%s\n" % TONE_NAME)
        for index in range(1, lines):
            artist, title = ARTISTS[index % len(ARTISTS)], TITLES[index % len(TITLES)]
            playlist.write("#EXTINF:%d,%s - %s\n%s\n"
                           % (120 + index % 300, artist, title, entry_line(index)))


class Mpv:
    name = "mpv"

    def __init__(self, window):
        self.window = window

    def start(self, files, env):
        arguments = ["mpv", "--no-config", "--no-terminal", "--ao=sdl"]
        arguments += ["--force-window=yes", "--vo=x11"] if self.window else ["--no-video"]
        return subprocess.Popen(arguments + files, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def cpu_times():
    """(busy, total) jiffies of all CPUs."""
    with open("/proc/stat") as stat:
        fields = [int(f) for f in stat.readline().split()[1:]]
    idle = fields[3] + fields[4]  # idle, iowait
    return sum(fields) - idle, sum(fields)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the built player, e.g. build/tallowbrook")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--lines", type=int, default=100000, help="entries of the playlist")
    parser.add_argument("--mpv-window", action="store_true", help="give mpv a window too")
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        sys.exit("big_m3u_bench needs a display: run it under xvfb-run -a")
    if shutil.which("mpv") is None:
        sys.exit("big_m3u_bench needs mpv (apt-get install mpv)")
    folder = tempfile.mkdtemp(prefix="tb-big-m3u-bench-")
    try:
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", os.path.join(folder, TONE_NAME),
                        "synth", "30", "sine", "440"], check=True, timeout=60)
        playlist = os.path.join(folder, "Bibliothèque complète.m3u")
        write_playlist(playlist, args.lines)
        players = [Tallowbrook(os.path.abspath(args.program), folder), Mpv(args.mpv_window)]
        base_env = dict(os.environ)
        times = {player.name: [] for player in players}
        ratios = []
        load_before = os.getloadavg()
        busy_before, total_before = cpu_times()
        for round_number, player in in_turns(players, args.rounds):
            ms = first_audio_ms(player, playlist, folder, base_env)
            if ms is None:
                sys.exit("round %d: %s gave no sound within 20 s" % (round_number + 1, player.name))
            times[player.name].append(ms)
            if len(times["tallowbrook"]) == len(times["mpv"]) == round_number + 1:
                ours, peer = times["tallowbrook"][-1], times["mpv"][-1]
                ratios.append(ours / peer)
                print("round %d: tallowbrook %7.1f ms, mpv %7.1f ms, ratio %.2f, load %.2f"
                      % (round_number + 1, ours, peer, ours / peer, os.getloadavg()[0]),
                      flush=True)
        busy_after, total_after = cpu_times()
        load_after = os.getloadavg()
        ratio = statistics.median(ratios)
        print("%d-line M3U, first audio, median of %d rounds: tallowbrook %.1f ms, mpv %.1f ms%s"
              % (args.lines, args.rounds, statistics.median(times["tallowbrook"]),
                 statistics.median(times["mpv"]), " (mpv with a window)" if args.mpv_window else ""))
        print("machine: %d CPUs, load average %.2f before, %.2f after; CPUs %.0f %% busy over the run"
              % (os.cpu_count(), load_before[0], load_after[0],
                 100.0 * (busy_after - busy_before) / max(1, total_after - total_before)))
        print("ratio (median of the rounds' ratios): %.2f, goal at most %.2f: %s"
              % (ratio, GOAL_RATIO, "met" if ratio <= GOAL_RATIO else "missed"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
