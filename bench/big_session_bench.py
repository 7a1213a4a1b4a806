#!/usr/bin/env python3
"""A saved playlist of 100 000 items beside one of a single item, as the next start and the exit
meet them, measured side by side: the runs alternate between the two, which goes first alternating too.

    xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/big_session_bench.py build/tallowbrook \
        [--runs 5] [--items 100000]

Each run starts a portable copy of the player (its settings file and its playlist file beside it)
whose saved playlist holds the items with RememberState on: the current item is a 30 s tone made
with sox, the others paths of a realistic length that need not exist. Reported, median of the runs:
  - first key: from the start to the answer to "1" (the title, or that nothing plays yet) in the
    speech log, the key pressed at the window as soon as it is shown and again every 50 ms until
    answered;
  - first audio: from the start to the first block of the restored item handed to the audio
    output (the engine's first-audio log, TALLOWBROOK_FIRST_AUDIO_LOG);
  - exit: from SIGTERM to the end of the process, the playlist and the settings saved.
Goal: each at most 1.5 times the single item's, as the median of the runs' pair ratios.

A second comparison (--exit-after-open) ends a player that was started on an M3U of the same
number of lines (nothing saved before, so the list is new to the playlist file), 1 s after its
first audio, against one started with nothing (an empty list, nothing plays) and one started on
a one-item M3U of the same tone (the same sound playing, only the list's length differs): from
SIGTERM to the end of the process, in turns (the order reversed every other round), reported as
the median of the round ratios with the machine's load average. The playlist file each exit
left must hold every item. Goal: at most 1.5 times each.
"""
import argparse
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

GOAL_RATIO = 1.5


def make_tone(path):
    subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", path, "synth", "30", "sine", "440"],
                   check=True, timeout=60)


def settings_text(tone, items):
    lines = ["[General]", "Language=en", "[Playback]", "RememberState=1", "[State]",
             "TrackCount=%d" % items, "CurrentTrack=0", "LastFile=" + tone, "LastPosition=0"]
    return "\n".join(lines) + "\n"


def playlist_text(tone, items):
    """The playlist file beside the settings file, as the last exit left it."""
    lines = ["[Playlist]", "Track0=" + tone]
    lines += ["Track%d=/home/listener/Music/Artist %d/Album %d/%d Café 日本.flac"
              % (i, i % 500, i % 37, i) for i in range(1, items)]
    return "\n".join(lines) + "\n"


def read_ns(path):
    try:
        with open(path) as log:
            return int(log.read().strip() or 0)
    except (OSError, ValueError):
        return 0


def window(pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name",
                            "^Tallowbrook"], capture_output=True, text=True, timeout=10)
    return found.stdout.split()


def answered(speech_log):
    try:
        return os.path.getsize(speech_log) > 0
    except OSError:
        return False


def one_run(executable, tone, items, folder):
    """(first key, first audio, exit) in ms for a start with `items` saved."""
    run = tempfile.mkdtemp(dir=folder)
    program = os.path.join(run, "tallowbrook")
    shutil.copy2(executable, program)
    # The launcher loads the program library beside it.
    shutil.copy2(os.path.join(os.path.dirname(executable), "tallowbrook-program.so"), run)
    with open(os.path.join(run, "Tallowbrook.ini"), "w", encoding="utf-8") as ini:
        ini.write(settings_text(tone, items))
    with open(os.path.join(run, "Tallowbrook.playlist.ini"), "w", encoding="utf-8") as listed:
        listed.write(playlist_text(tone, items))
    runtime = os.path.join(run, "runtime")
    os.mkdir(runtime, 0o700)
    speech_log = os.path.join(run, "speech.log")
    audio_log = os.path.join(run, "first_audio.log")
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_STATE_HOME=run, SDL_AUDIODRIVER="dummy",
               TALLOWBROOK_SPEECH_LOG=speech_log, TALLOWBROOK_FIRST_AUDIO_LOG=audio_log)
    start = time.monotonic_ns()
    process = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 60
        first_key = None
        while first_key is None:
            if time.monotonic() > deadline or process.poll() is not None:
                raise RuntimeError("no answer to a key within 60 s")
            shown = window(process.pid)
            if not shown:
                time.sleep(0.01)
                continue
            subprocess.run(["xdotool", "windowfocus", shown[0], "key", "1"], timeout=10,
                           stderr=subprocess.DEVNULL)
            pressed = time.monotonic()
            while time.monotonic() - pressed < 0.05:
                if answered(speech_log):
                    first_key = (time.monotonic_ns() - start) / 1e6
                    break
                time.sleep(0.002)
        while read_ns(audio_log) == 0:
            if time.monotonic() > deadline:
                raise RuntimeError("no audio within 60 s")
            time.sleep(0.005)
        first_audio = (read_ns(audio_log) - start) / 1e6
        time.sleep(1.0)
        ended = time.monotonic_ns()
        process.send_signal(signal.SIGTERM)
        wait_for_end(process, 60)
        exit_ms = (time.monotonic_ns() - ended) / 1e6
        return first_key, first_audio, exit_ms
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        shutil.rmtree(run, ignore_errors=True)


def write_m3u(path, tone, items):
    with open(path, "w", encoding="utf-8") as m3u:
        m3u.write("#EXTM3U\n" + tone + "\n")
        for i in range(1, items):
            m3u.write("/home/listener/Music/Artist %d/Album %d/%d Café 日本.flac\n"
                      % (i % 500, i % 37, i))


def saved_items(run):
    try:
        with open(os.path.join(run, "Tallowbrook.playlist.ini"), encoding="utf-8") as listed:
            return sum(1 for line in listed if line.startswith("Track"))
    except OSError:
        return 0


def wait_for_end(process, seconds):
    """Waits for the end of `process` and sees it at once (Popen.wait with a timeout looks only
    every 50 ms)."""
    descriptor = os.pidfd_open(process.pid)
    try:
        if not select.select([descriptor], [], [], seconds)[0]:
            raise RuntimeError("the player did not end within %d s" % seconds)
    finally:
        os.close(descriptor)
    process.wait()


def exit_after_open(executable, m3u, folder):
    """Milliseconds from SIGTERM to the end of a player started on `m3u` (None: on nothing) with
    nothing saved before, and the number of items its exit saved."""
    run = tempfile.mkdtemp(dir=folder)
    program = os.path.join(run, "tallowbrook")
    shutil.copy2(executable, program)
    shutil.copy2(os.path.join(os.path.dirname(executable), "tallowbrook-program.so"), run)
    with open(os.path.join(run, "Tallowbrook.ini"), "w", encoding="utf-8") as ini:
        ini.write("[General]\nLanguage=en\n[Playback]\nRememberState=1\n")
    runtime = os.path.join(run, "runtime")
    os.mkdir(runtime, 0o700)
    audio_log = os.path.join(run, "first_audio.log")
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_STATE_HOME=run, SDL_AUDIODRIVER="dummy",
               TALLOWBROOK_SPEECH_LOG=os.path.join(run, "speech.log"),
               TALLOWBROOK_FIRST_AUDIO_LOG=audio_log)
    process = subprocess.Popen([program] + ([m3u] if m3u else []), env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 60
        while not window(process.pid) or (m3u and read_ns(audio_log) == 0):
            if time.monotonic() > deadline or process.poll() is not None:
                raise RuntimeError("no window or no audio within 60 s")
            time.sleep(0.01)
        time.sleep(1.0)
        ended = time.monotonic_ns()
        process.send_signal(signal.SIGTERM)
        wait_for_end(process, 60)
        return (time.monotonic_ns() - ended) / 1e6, saved_items(run)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        shutil.rmtree(run, ignore_errors=True)


def compare_exit_after_open(executable, tone, items, runs, folder):
    """The big list's exit beside an empty list's (nothing plays) and a one-item list's (the same
    tone plays: the list's length is the only difference), the three in turns, the order
    reversed every other round."""
    lists = {"empty": None, "one item": os.path.join(folder, "one.m3u"),
             "big": os.path.join(folder, "Bibliothèque.m3u")}
    write_m3u(lists["one item"], tone, 1)
    write_m3u(lists["big"], tone, items)
    ratios = {"empty": [], "one item": []}
    figures = {name: [] for name in lists}
    for run in range(runs):
        order = list(lists) if run % 2 == 0 else list(reversed(lists))
        took = {}
        for name in order:
            took[name], saved = exit_after_open(executable, lists[name], folder)
            expected = {"empty": 0, "one item": 1, "big": items}[name]
            if saved != expected:
                raise RuntimeError("the exit saved %d items of %d" % (saved, expected))
            figures[name].append(took[name])
        for peer in ratios:
            ratios[peer].append(took["big"] / took[peer])
        print("round %d (%s first): empty %6.1f ms, one item %6.1f ms, %d items %6.1f ms; "
              "load %.1f" % (run + 1, order[0], took["empty"], took["one item"], items,
                             took["big"], os.getloadavg()[0]), flush=True)
    met = True
    for peer, pair_ratios in ratios.items():
        ratio = statistics.median(pair_ratios)
        met = met and ratio <= GOAL_RATIO
        print("exit, %d items against %s: %6.1f ms against %6.1f ms (medians), median pair "
              "ratio %.2f (goal %.1f)" % (items, peer, statistics.median(figures["big"]),
                                          statistics.median(figures[peer]), ratio, GOAL_RATIO))
    print("load average %.1f %.1f %.1f" % os.getloadavg())
    print("goal met" if met else "goal missed")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("executable")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--items", type=int, default=100000)
    parser.add_argument("--exit-after-open", action="store_true",
                        help="the exit that saves a list given as an M3U, against an empty list")
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="big-session-bench-")
    try:
        tone = os.path.join(folder, "tone.flac")
        make_tone(tone)
        if args.exit_after_open:
            compare_exit_after_open(args.executable, tone, args.items, args.runs, folder)
            return 0
        results = {1: [], args.items: []}
        for run in range(args.runs):
            order = (1, args.items) if run % 2 == 0 else (args.items, 1)
            for items in order:
                figures = one_run(args.executable, tone, items, folder)
                results[items].append(figures)
                print("run %d, %6d items: first key %7.1f ms, first audio %7.1f ms, exit %7.1f ms"
                      % ((run + 1, items) + figures), flush=True)
        met = True
        for index, what in enumerate(("first key", "first audio", "exit")):
            single = statistics.median(r[index] for r in results[1])
            big = statistics.median(r[index] for r in results[args.items])
            ratio = statistics.median(b[index] / s[index]
                                      for s, b in zip(results[1], results[args.items]))
            met = met and ratio <= GOAL_RATIO
            print("%-12s 1 item %7.1f ms, %d items %7.1f ms (medians): median pair ratio %.2f "
                  "(goal %.1f)" % (what, single, args.items, big, ratio, GOAL_RATIO))
        print("load average %.1f %.1f %.1f" % os.getloadavg())
        print("goal met" if met else "goal missed")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
