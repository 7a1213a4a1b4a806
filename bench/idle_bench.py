#!/usr/bin/env python3
"""What the player costs while it waits, while it is paused and while it plays, and how soon it
is heard after its start, each beside mpv on the same file under the same conditions.

    dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" \
        python3 bench/idle_bench.py build/tallowbrook [--seconds 30] [--runs 5]

Both players have a window on the same display: mpv runs with --force-window=yes and the X11
video output, so each pays for a window it keeps up to date (mpv's own on-screen display and
ours, the status bar). The starts timed for first audio alternate: in each round the two players
take turns, the order reversed every other round. For the CPU and wake-up figures the two run
side by side, each state measured for both over one and the same span, so a change in the
machine's load meets both alike. Each figure is the median over the rounds; the ratios are the
medians of the round ratios, with the machine's load average.

For each player and state it reports, over the measured span:
  - CPU: utime + stime of the whole process (/proc/PID/stat), in percent of one core;
  - wake-ups: voluntary context switches summed over every thread of the process
    (/proc/PID/task/*/status), per second: a thread that blocks and is woken again. Involuntary
    switches (a thread preempted by another) grow with the machine's load, not with what the
    player does, and are left out. A thread that ends during the span takes its count with it,
    so short-lived threads are under-counted, alike for both players.
The states: idle (started without a file, nothing ever played), paused (a file played for a few
seconds, then paused: "c" to the player's window, the pause property through mpv's IPC socket)
and playing (the file plays).

First audio is the time from starting the process with the file to the first sample that is not
silence written by SDL's "disk" audio driver to its output file (both players play through SDL:
mpv with --ao=sdl), the file polled every millisecond. The disk driver writes a block the moment
it gets it from the player, so this is when the player hands its first sound to the audio
device, as a sound card would receive it.

Both players run with SDL's dummy driver for the CPU figures (its thread sleeps a block's time
between blocks, as with a real device). When mpv is not installed its column says so and the
player's figures are still given.

Goals: idle under 0.1 % and 10 wake-ups a second; playing no more than mpv; first audio at most
0.8 times mpv's.
"""
import argparse
import glob
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

SETTLE_SECONDS = 5  # after the start (idle, playing) or the pause, before measuring


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    # Fields 14 and 15 (utime, stime) counted from 1; the split starts at field 3.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wakeups_by_thread(pid):
    """Voluntary context switches of each thread."""
    counts = {}
    for status_path in glob.glob(f"/proc/{pid}/task/*/status"):
        total = 0
        try:
            with open(status_path) as status:
                for line in status:
                    if line.startswith("voluntary_ctxt_switches"):
                        total += int(line.split()[1])
        except OSError:
            continue  # the thread ended while being read
        counts[status_path] = total
    return counts


def measure(pid, seconds):
    """CPU in percent of one core and wake-ups a second over `seconds`."""
    cpu_before, switches_before, t0 = cpu_seconds(pid), wakeups_by_thread(pid), time.monotonic()
    time.sleep(seconds)
    cpu_after, switches_after, t1 = cpu_seconds(pid), wakeups_by_thread(pid), time.monotonic()
    wall = t1 - t0
    woken = sum(count - switches_before.get(thread, 0) for thread, count in switches_after.items())
    return 100.0 * (cpu_after - cpu_before) / wall, woken / wall


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Tallowbrook:
    name = "tallowbrook"

    def __init__(self, program, folder):
        self.program = program
        self.folder = folder
        self.runs = 0

    def start(self, files, env):
        self.runs += 1
        home = os.path.join(self.folder, f"home{self.runs}")
        os.makedirs(home)
        runtime = os.path.join(home, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(env, HOME=home, XDG_RUNTIME_DIR=runtime,
                   TALLOWBROOK_SPEECH_LOG=os.path.join(home, "speech.log"))
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
            env.pop(name, None)
        return subprocess.Popen([self.program] + files, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def pause(self, process):
        deadline = time.monotonic() + 30
        found = []
        while not found and time.monotonic() < deadline:
            found = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--pid", str(process.pid), "--name",
                 "^Tallowbrook"], capture_output=True, text=True, timeout=10).stdout.split()
            time.sleep(0.1)
        if not found:
            raise RuntimeError("the player's window did not appear")
        subprocess.run(["xdotool", "windowfocus", "--sync", found[0]], check=True, timeout=10)
        subprocess.run(["xdotool", "key", "c"], check=True, timeout=10)


class Mpv:
    name = "mpv"

    def __init__(self, folder):
        self.socket_path = os.path.join(folder, "mpv.sock")

    def start(self, files, env):
        if os.path.exists(self.socket_path):
            os.remove(self.socket_path)
        # A window on the same display as ours, drawn by software as GTK draws ours.
        arguments = ["mpv", "--no-config", "--ao=sdl", "--vo=x11", "--force-window=yes",
                     "--no-terminal", "--input-ipc-server=" + self.socket_path]
        arguments += files if files else ["--idle=yes"]
        return subprocess.Popen(arguments, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def pause(self, process):
        deadline = time.monotonic() + 10
        while not os.path.exists(self.socket_path) and time.monotonic() < deadline:
            time.sleep(0.05)
        with socket.socket(socket.AF_UNIX) as connection:
            connection.connect(self.socket_path)
            connection.sendall(json.dumps({"command": ["set_property", "pause", True]}).encode()
                               + b"\n")
            connection.recv(4096)


def first_audio_ms(player, media, folder, base_env):
    """Milliseconds from the start to the first sound the disk driver wrote, None without one
    within 20 s."""
    out = os.path.join(folder, "disk.raw")
    if os.path.exists(out):
        os.remove(out)
    env = dict(base_env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=out)
    start = time.monotonic()
    process = player.start([media], env)
    try:
        offset = 0
        while time.monotonic() - start < 20:
            if os.path.exists(out):
                with open(out, "rb") as written:
                    written.seek(offset)
                    data = written.read()
                if any(data):
                    return (time.monotonic() - start) * 1000
                offset += len(data)
            if process.poll() is not None:
                return None
            time.sleep(0.001)
        return None
    finally:
        stop(process)


def measure_together(processes, seconds):
    """measure() of each process over one and the same span."""
    before = [(cpu_seconds(p.pid), wakeups_by_thread(p.pid)) for p in processes]
    t0 = time.monotonic()
    time.sleep(seconds)
    after = [(cpu_seconds(p.pid), wakeups_by_thread(p.pid)) for p in processes]
    wall = time.monotonic() - t0
    figures = []
    for (cpu0, switches0), (cpu1, switches1) in zip(before, after):
        woken = sum(count - switches0.get(thread, 0) for thread, count in switches1.items())
        figures.append((100.0 * (cpu1 - cpu0) / wall, woken / wall))
    return figures


def steady_figures(players, media, seconds, base_env):
    """{player: {state: (cpu %, wake-ups/s)}} for idle, paused and playing, the players running
    side by side in each state and measured over the same span, started in the given order."""
    env = dict(base_env, SDL_AUDIODRIVER="dummy")
    figures = {player.name: {} for player in players}

    def note(state, measured):
        for player, figure in zip(players, measured):
            figures[player.name][state] = figure
    processes = []
    try:
        processes = [player.start([], env) for player in players]
        time.sleep(SETTLE_SECONDS)
        note("idle", measure_together(processes, seconds))
    finally:
        for process in processes:
            stop(process)
    processes = []
    try:
        processes = [player.start([media], env) for player in players]
        # Steady play, past the start's own work (window, session, first buffers), alike for both.
        time.sleep(SETTLE_SECONDS)
        note("playing", measure_together(processes, seconds))
        for player, process in zip(players, processes):
            player.pause(process)
        time.sleep(SETTLE_SECONDS)
        note("paused", measure_together(processes, seconds))
    finally:
        for process in processes:
            stop(process)
    return figures


def in_turns(players, rounds):
    """(round, player) pairs: every round runs each player once, the order reversed every other
    round."""
    for round_number in range(rounds):
        order = players if round_number % 2 == 0 else list(reversed(players))
        for player in order:
            yield round_number, player


def median_figures(rounds):
    """The median over the rounds of each state's (cpu, wake-ups)."""
    return {state: tuple(statistics.median(r[state][i] for r in rounds) for i in (0, 1))
            for state in rounds[0]}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the built player, e.g. build/tallowbrook")
    parser.add_argument("--seconds", type=float, default=30, help="span of each measurement")
    parser.add_argument("--runs", type=int, default=5,
                        help="rounds: starts timed for first audio and steady measurements")
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        sys.exit("idle_bench needs a display: run it under xvfb-run -a")
    folder = tempfile.mkdtemp(prefix="tb-idle-bench-")
    try:
        media = os.path.join(folder, "tone.flac")
        length = 2 * args.seconds + 4 * SETTLE_SECONDS
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", media, "synth", str(length),
                        "sine", "440"], check=True)
        players = [Tallowbrook(os.path.abspath(args.program), folder)]
        have_mpv = shutil.which("mpv") is not None
        if have_mpv:
            players.append(Mpv(folder))
        base_env = dict(os.environ)
        firsts = {player.name: [] for player in players}
        steady = {player.name: [] for player in players}
        for _, player in in_turns(players, args.runs):
            firsts[player.name].append(first_audio_ms(player, media, folder, base_env))
        for round_number in range(args.runs):
            order = players if round_number % 2 == 0 else list(reversed(players))
            measured = steady_figures(order, media, args.seconds, base_env)
            for name, figures in measured.items():
                steady[name].append(figures)
        results = {}
        for player in players:
            heard = [t for t in firsts[player.name] if t is not None]
            results[player.name] = {
                "first": statistics.median(heard) if heard else None,
                "missed": len(firsts[player.name]) - len(heard),
                **median_figures(steady[player.name])}
        ratios = round_ratios(firsts, steady) if have_mpv else None
        report(results, ratios, args)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def round_ratios(firsts, steady):
    """The medians of the round ratios, ours over mpv's: first audio, and playing CPU measured
    over the same span."""
    def median_ratio(pairs):
        ratios = [a / b for a, b in pairs if a is not None and b]
        return statistics.median(ratios) if ratios else None
    return {
        "first": median_ratio(zip(firsts["tallowbrook"], firsts["mpv"])),
        "playing": median_ratio((a["playing"][0], b["playing"][0])
                                for a, b in zip(steady["tallowbrook"], steady["mpv"])),
    }


def report(results, ratios, args):
    ours = results["tallowbrook"]
    peer = results.get("mpv")
    print(f"Each state measured over {args.seconds:.0f} s, median of {args.runs} rounds, the "
          "players side by side; first audio: median of as many starts, to the first non-silent "
          "sample SDL's disk driver wrote. Wake-ups: voluntary switches.")
    if ratios is None:
        print("mpv is not installed: its column is left out (apt-get install mpv to compare).")
    header = f"{'':24}{'tallowbrook':>14}" + (f"{'mpv':>14}" if peer else "")
    print(header)
    for state in ("idle", "paused", "playing"):
        for index, unit in ((0, "CPU %"), (1, "wake-ups/s")):
            line = f"{state + ' ' + unit:24}{ours[state][index]:14.3f}"
            if peer:
                line += f"{peer[state][index]:14.3f}"
            print(line)
    first = lambda r: f"{r['first']:14.1f}" if r["first"] is not None else f"{'none':>14}"
    print(f"{'first audio ms':24}{first(ours)}" + (first(peer) if peer else ""))
    for name, result in results.items():
        if result["missed"]:
            print(f"{name}: {result['missed']} of {args.runs} starts wrote no sound within 20 s")

    def verdict(met):
        return "met" if met else "missed"
    idle_cpu, idle_wakes = ours["idle"]
    print(f"goal idle under 0.1 % and 10 wake-ups/s: {verdict(idle_cpu < 0.1 and idle_wakes < 10)}")
    if peer:
        playing_met = (ours["playing"][0] <= peer["playing"][0] and
                       ours["playing"][1] <= peer["playing"][1])
        print(f"goal playing no more than mpv (CPU and wake-ups): {verdict(playing_met)}")
        if ratios["playing"] is not None:
            print(f"playing CPU ratio to mpv (median of the round ratios): {ratios['playing']:.2f}")
        if ratios["first"] is not None:
            ratio = ratios["first"]
            print(f"goal first audio at most 0.8 x mpv's (median of the round ratios): "
                  f"{ratio:.2f} x, {verdict(ratio <= 0.8)}")
    print("load average %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
