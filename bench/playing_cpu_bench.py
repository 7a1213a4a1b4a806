#!/usr/bin/env python3
"""What playing a file costs, beside `mpv --no-video` playing the same file over the same span
(mpv as it plays by default, and mpv without its built-in scripts), and which threads it goes to.

    xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/playing_cpu_bench.py \
        build/tallowbrook [--seconds 30] [--runs 5] [--media FILE]

In each round the three start together on the same file (which starts first goes round from
round to round), play for a few seconds to settle, and are then measured over one and the
same span, so a change in the machine's load meets all alike. All play through SDL's dummy
driver, whose thread sleeps a block's time between blocks as a real device's does; ours keeps its
window (the status bar it updates), mpv shows none.

CPU is each thread's time on a processor from /proc/PID/task/TID/schedstat (nanoseconds, where
utime and stime in /proc/PID/stat count whole clock ticks, too coarse for a player that uses half a
percent of a core), summed over the process, in percent of one core. A thread that ends during the
span takes its time with it, alike for all. Reported: each round's figures and ratios, the
medians of the round ratios with the load average, and for each player the median share of each
thread (by name; the main thread marked) — where the cycles go.

Without --media the file is a 44.1 kHz stereo FLAC tone made with sox, long enough for every round.
Goal: playing costs no more than mpv (ratio at most 1.0), against each.
"""
import argparse
import collections
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The player started as the idle benchmark starts it (a fresh home, its speech logged), and the
# end of a process.
from idle_bench import Tallowbrook, stop

SETTLE_SECONDS = 5
GOAL_RATIO = 1.0


def thread_times(pid):
    """{thread name: nanoseconds on a processor so far}, the main thread named "(main)"."""
    times = collections.Counter()
    for task in glob.glob(f"/proc/{pid}/task/*"):
        try:
            with open(os.path.join(task, "comm")) as comm:
                name = comm.read().strip()
            with open(os.path.join(task, "schedstat")) as stat:
                ran = int(stat.read().split()[0])
        except (OSError, ValueError, IndexError):
            continue  # the thread ended meanwhile
        if os.path.basename(task) == str(pid):
            name += " (main)"
        times[name] += ran
    return times


# mpv as it plays by default, and without its built-in scripts (the on-screen controller, the
# video-site hook, the statistics page, the console, the automatic profiles), whose Lua thread
# costs about as much as its decoding and has nothing to do with playing.
PEERS = {
    "mpv": [],
    "mpv, no scripts": ["--osc=no", "--ytdl=no", "--load-stats-overlay=no",
                        "--load-osd-console=no", "--load-auto-profiles=no"],
}


def start_mpv(media, options):
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    return subprocess.Popen(["mpv", "--no-config", "--no-video", "--ao=sdl", "--no-terminal"]
                            + options + [media], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def one_round(program, media, folder, run, seconds):
    """{player: {thread: percent of a core}} over one span measured for all."""
    ours = Tallowbrook(program, folder)
    ours.runs = run  # a fresh home each round
    env = dict(os.environ, SDL_AUDIODRIVER="dummy")
    starts = [("tallowbrook", lambda: ours.start([media], env))]
    starts += [(name, lambda options=options: start_mpv(media, options))
               for name, options in PEERS.items()]
    turn = run % len(starts)  # which starts first goes round
    starts = starts[turn:] + starts[:turn]
    processes = {}
    try:
        for name, start in starts:
            processes[name] = start()
        time.sleep(SETTLE_SECONDS)
        for name, process in processes.items():
            if process.poll() is not None:
                raise RuntimeError(f"{name} ended before it was measured")
        before = {name: thread_times(p.pid) for name, p in processes.items()}
        began = time.monotonic_ns()
        time.sleep(seconds)
        after = {name: thread_times(p.pid) for name, p in processes.items()}
        span = time.monotonic_ns() - began
        return {name: {thread: 100.0 * (ran - before[name].get(thread, 0)) / span
                       for thread, ran in after[name].items()}
                for name in processes}
    finally:
        for process in processes.values():
            stop(process)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the built player, e.g. build/tallowbrook")
    parser.add_argument("--seconds", type=float, default=30, help="span of each measurement")
    parser.add_argument("--runs", type=int, default=5, help="rounds")
    parser.add_argument("--media", help="the file all play (default: a FLAC tone)")
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        sys.exit("playing_cpu_bench needs a display: run it under xvfb-run -a")
    if shutil.which("mpv") is None:
        sys.exit("mpv is not installed (apt-get install mpv to compare)")
    folder = tempfile.mkdtemp(prefix="tb-playing-cpu-")
    try:
        media = args.media
        if media is None:
            media = os.path.join(folder, "tone.flac")
            subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", media, "synth",
                            str(args.seconds + 2 * SETTLE_SECONDS), "sine", "440"], check=True)
        program = os.path.abspath(args.program)
        rounds = []
        for run in range(args.runs):
            measured = one_round(program, media, folder, run, args.seconds)
            totals = {name: sum(threads.values()) for name, threads in measured.items()}
            rounds.append(totals | {"threads": measured})
            print("round %d: tallowbrook %.3f %%, %s; load %.1f" % (
                run + 1, totals["tallowbrook"],
                ", ".join("%s %.3f %% (ratio %.2f)" % (peer, totals[peer],
                                                       totals["tallowbrook"] / totals[peer])
                          for peer in PEERS), os.getloadavg()[0]), flush=True)
        for name in ["tallowbrook"] + list(PEERS):
            threads = sorted({thread for r in rounds for thread in r["threads"][name]})
            shares = {thread: statistics.median(r["threads"][name].get(thread, 0.0)
                                                for r in rounds) for thread in threads}
            print("%-16s %.3f %% of a core (median); by thread: %s" % (
                name, statistics.median(r[name] for r in rounds),
                ", ".join("%s %.3f" % (thread, share) for thread, share in
                          sorted(shares.items(), key=lambda t: -t[1]) if share >= 0.001)))
        met = True
        for peer in PEERS:
            ratio = statistics.median(r["tallowbrook"] / r[peer] for r in rounds)
            met = met and ratio <= GOAL_RATIO
            print("playing CPU against %s --no-video, median of the round ratios: %.2f (goal %.1f)"
                  % (peer, ratio, GOAL_RATIO))
        print("load average %.1f %.1f %.1f" % os.getloadavg())
        print("goal met" if met else "goal missed")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
