#!/usr/bin/env python3
"""How the player's spoken answers reach a listener while the Orca screen reader runs.

    python3 bench/orca_answers.py [--keys 20] [--conditions orca,noorca] [--load idle,busy]
                                  [--press effects|tracks] [--voice stand-in|espeak-ng]
                                  [--player PROGRAM] [--keep FOLDER]

From the top of the source tree after building: it runs build/tallowbrook, or the program that
--player names (to measure another build beside this one). Each run is one throw-away desktop
(../shared/tools/in-desktop) where ../shared/tools/orca-says starts a speech server whose voice
only takes as long as a voice would, Orca (or, with "noorca", nothing: the pair without it), and
the player, then presses a key every 1.5 s: [ and ] in turn (each answers with the name of the
effect it moves to), or, with "--press tracks", B through a playlist of tones with track changes
announced (the answer is the new title, said by the player or read by Orca as the window's new
name). "busy" keeps one shell busy loop per core running for the whole run. Only one Orca runs on
a machine at a time (Orca refuses to start beside another): run one measurement at a time.

The voice is orca-says' stand-in (a generic output module running a script that sleeps as long as
a voice would speak), or, with "--voice espeak-ng", the espeak-ng output module as a user has it:
the server plays its sound through ALSA into a pipe that this script drains at the sound's own
rate, so each text takes as long as it is heard, and what was heard when is read from the
server's log (the begin, end and stop it reports of each text to its client).

For each key it reads from what the listener heard (heard.log): whether the answer was heard at
all (it started before the next key), the delay from the key to its start, and, when Orca's echo
of the key ended before it, the delay from the end of the echo to the answer. The speech server's
log tells when the player's text reached the server, which splits the delay in two: the key to the
server (the key's way through xdotool and the X server, then the player) and the server to the
voice (the server, its output module and the stand-in voice). Prints one line per condition:
answers heard out of the keys, median and worst delays, and for tracks how many titles were heard
with the program's name before them.
"""
import re
import argparse
import fcntl
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
# The desktop tools stand in ../shared/tools beside the main checkout (worktrees are a level deeper).
TOOLS = next((t for t in (os.path.join(TOP, "..", "shared", "tools"),
                          os.path.join(TOP, "..", "..", "shared", "tools")) if os.path.isdir(t)),
             os.path.join(TOP, "..", "shared", "tools"))
ECHOES = ("left bracket", "right bracket", "b")
TRACKS = 6


def seconds(stamp):
    hours, minutes, rest = stamp.split(":")
    return int(hours) * 3600 + int(minutes) * 60 + float(rest)


def heard_entries(path):
    """(time, kind, text) per line of heard.log: kind KEY, START or END."""
    entries = []
    with open(path, encoding="utf-8", errors="replace") as log:
        for line in log:
            parts = line.rstrip("\n").split(" ", 2)
            if len(parts) < 3 or parts[1] not in ("KEY", "START", "END"):
                continue
            text = parts[2]
            if parts[1] == "START":  # "lang=xx dur=d TEXT"
                text = text.split(" ", 2)[2] if text.count(" ") >= 2 else ""
            entries.append((seconds(parts[0]), parts[1], text.strip()))
    return entries


SERVER_LINE = re.compile(r"\[\w+ \w+ +\d+ (\d+:\d+:\d+) \d+ : +(\d+)\] speechd: +(\d+):DATA:\|(.*)")


# The espeak-ng module's sound is played by the server through ALSA into a pipe (VOICE_RATE bytes
# a second: 22050 Hz, 16-bit, mono). The module's configuration file is left out: its defaults.
ESPEAK_CONF = """LogLevel 5
DefaultVolume 100
DefaultRate 0
DefaultLanguage "en"
DefaultPunctuationMode "none"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
AudioOutputMethod "alsa"
AudioALSADevice "paced"
"""
ASOUNDRC = """pcm.paced {
  type plug
  slave {
    pcm { type file slave.pcm "null" file "%s" format "raw" }
    format S16_LE
    rate 22050
    channels 1
  }
}
"""
VOICE_RATE = 44100.0
F_SETPIPE_SZ = 1031


def drain_at_voice_rate(fifo):
    """Reads what the server plays from `fifo` no faster than it would be heard, for ever. The
    pipe is made as small as it can be, so the server is at most a few milliseconds ahead."""
    while True:
        fd = os.open(fifo, os.O_RDONLY)
        try:
            fcntl.fcntl(fd, F_SETPIPE_SZ, 4096)
        except OSError:
            pass
        began, played = None, 0
        while True:
            data = os.read(fd, 2048)
            if not data:
                break
            now = time.monotonic()
            if began is None or now > began + played / VOICE_RATE + 0.05:  # after a silence
                began, played = now, 0
            played += len(data)
            ahead = began + played / VOICE_RATE - now
            if ahead > 0:
                time.sleep(ahead)
        os.close(fd)


# Starts Orca as the desktop tools do (its debug file written line by line), but lets it start
# while an Orca of another desktop runs on this machine, as the shell tests' Orcas may.
ORCA_LAUNCHER = """import builtins, sys
_open = builtins.open
def line_buffered(f, mode='r', *a, **k):
    if isinstance(f, str) and f.endswith('orca.log') and 'w' in mode:
        return _open(f, mode, buffering=1)
    return _open(f, mode, *a, **k)
builtins.open = line_buffered
sys.path.insert(0, %r)
import orca_in_desktop
sys.exit(orca_in_desktop.main())
"""


def desktop_tools(out, voice):
    """A copy of the desktop tools in `out` whose Orca starts beside other desktops' Orcas, and
    whose speech server speaks with espeak-ng into `out`/voice.fifo for that voice; returns the
    folder to run orca-says from."""
    tools = os.path.join(out, "tools")
    shutil.copytree(TOOLS, tools)
    with open(os.path.join(tools, "orca", "orca-lb.py"), "w") as launcher:
        launcher.write(ORCA_LAUNCHER % os.path.join(TOP, "tests", "app", "shell"))
    if voice != "espeak-ng":
        return tools
    with open(os.path.join(tools, "orca", "speechd.conf"), "w") as conf:
        conf.write(ESPEAK_CONF)
    fifo = os.path.join(out, "voice.fifo")
    os.mkfifo(fifo)
    with open(os.path.join(out, "asoundrc"), "w") as conf:
        conf.write(ASOUNDRC % fifo)
    return tools


SERVER_REPLY = re.compile(r"\[\w+ \w+ +\d+ (\d+:\d+:\d+) \d+ : +(\d+)\] speechd: +\d+:REPLY:\|(\d{3})-(\d+)")
SERVER_QUEUED = re.compile(r".*speechd: +Queueing message \|(.*)\| with priority")


def heard_from_server(server_log):
    """(time, START or END, text) for each text the server began, ended or stopped, from the
    reports it sent its clients."""
    entries, texts, queued = [], {}, None
    with open(server_log, encoding="utf-8", errors="replace") as log:
        for line in log:
            found = SERVER_QUEUED.match(line)
            if found:
                queued = re.sub(r"<[^>]*>", "", found.group(1)).strip()
                continue
            found = SERVER_REPLY.match(line)
            if not found:
                continue
            code, message = found.group(3), found.group(4)
            if code == "225" and queued is not None:
                texts[message], queued = queued, None
            elif code in ("701", "702", "703") and message in texts:
                at = seconds(found.group(1)) + int(found.group(2)) / 1e6
                entries.append((at, "START" if code == "701" else "END", texts[message]))
    return entries


def texts_at_server(server_log):
    """The times the player's connection sent the server a text to speak, oldest first."""
    if not os.path.exists(server_log):
        return []
    ours, times = None, []
    with open(server_log, encoding="utf-8", errors="replace") as log:
        for line in log:
            found = SERVER_LINE.match(line)
            if not found:
                continue
            fd, command = found.group(3), found.group(4).strip()
            if command.upper().startswith("SET SELF CLIENT_NAME") and ":Tallowbrook:" in command:
                ours = fd
            elif fd == ours and command.upper() == "SPEAK":
                times.append(seconds(found.group(1)) + int(found.group(2)) / 1e6)
    return times


def answers_said(speech_log):
    if not os.path.exists(speech_log):
        return set()
    with open(speech_log, encoding="utf-8", errors="replace") as log:
        return {line[2:].rstrip("\n") for line in log if line[:2] in ("! ", "+ ")}


def track_title(n):
    return "Artist %d - Song %d" % (n, n)


def is_answer(text, answers, press):
    if press == "tracks":
        return any(track_title(n) in text for n in range(TRACKS))
    return text in answers and text not in ECHOES


def per_key(entries, answers, press, at_server=()):
    """For each key: (answer start - key, answer start - echo end or None, text, first text of the
    player at the server - key or None), or None."""
    keys = [i for i, e in enumerate(entries) if e[1] == "KEY"]
    results = []
    for n, k in enumerate(keys):
        end = keys[n + 1] if n + 1 < len(keys) else len(entries)
        until = entries[keys[n + 1]][0] if n + 1 < len(keys) else float("inf")
        sent = next((t - entries[k][0] for t in at_server if entries[k][0] <= t < until), None)
        window = entries[k + 1:end]
        start = next((e for e in window if e[1] == "START" and is_answer(e[2], answers, press)),
                     None)
        if not start:
            results.append(None)
            continue
        echo_end = next((e[0] for e in window
                         if e[1] == "END" and e[2] in ECHOES and e[0] <= start[0]), None)
        results.append((start[0] - entries[k][0],
                        None if echo_end is None else start[0] - echo_end, start[2], sent))
    return results


def tones(folder):
    paths = []
    for n in range(TRACKS):
        path = os.path.join(folder, "tone%d.ogg" % n)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=%d:duration=120" % (300 + 50 * n), "-metadata", "artist=Artist %d" % n,
                        "-metadata", "title=Song %d" % n, path], check=True, timeout=120)
        paths.append(path)
    return paths


def run(player, with_orca, busy, keys, press, voice, out):
    key_file = os.path.join(out, "keys")
    with open(key_file, "w") as f:
        if press == "tracks":
            f.write("b\n" * min(keys, TRACKS - 1))
        else:
            f.write("".join("bracketright\n" if i % 2 == 0 else "bracketleft\n"
                            for i in range(keys)))
    files = " ".join('"%s"' % p for p in tones(out)) if press == "tracks" else ""
    settings = ('mkdir -p "$XDG_CONFIG_HOME/Tallowbrook"; '
                'printf "[Speech]\\nTrackChange=1\\n" > "$XDG_CONFIG_HOME/Tallowbrook/Tallowbrook.ini"; '
                if press == "tracks" else "")
    tools, sink = desktop_tools(out, voice), None
    if voice == "espeak-ng":
        settings += 'cp "%s/asoundrc" "$HOME/.asoundrc"; ' % out
        sink = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--drain",
                                 os.path.join(out, "voice.fifo")])
    script = ('%s"%s/orca-says" Tallowbrook "%s" "$TALLOWBROOK" %s >/dev/null 2>&1; '
              'cp "$DESKTOP_ROOT/heard.log" "%s/"; cp "$TALLOWBROOK_SPEECH_LOG" "%s/" 2>/dev/null; '
              'cp -r "$DESKTOP_ROOT/spdlog" "%s/" 2>/dev/null'
              % (settings, tools, key_file, files, out, out, out))
    tree = os.path.join(out, "tree")
    os.makedirs(os.path.join(tree, "build"))
    os.symlink(os.path.abspath(player), os.path.join(tree, "build", "tallowbrook"))
    env = dict(os.environ)
    env.pop("NOORCA", None)
    if not with_orca:
        env["NOORCA"] = "1"
    loops = []
    if busy:
        loops = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(os.cpu_count())]
    try:
        subprocess.run([os.path.join(TOOLS, "in-desktop"), "bash", "-c", script], cwd=tree, env=env,
                       timeout=300, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        for process in loops + ([sink] if sink else []):
            process.kill()
            process.wait()
    heard = os.path.join(out, "heard.log")
    if not os.path.exists(heard):
        return None, "no heard.log"
    with open(heard, encoding="utf-8", errors="replace") as log:
        if "ORCA-NOT-STARTED" in log.read():
            return None, "Orca did not start"
    entries = heard_entries(heard)
    server_log = os.path.join(out, "spdlog", "speech-dispatcher.log")
    if voice == "espeak-ng":
        entries = sorted([e for e in entries if e[1] == "KEY"] + heard_from_server(server_log))
    return per_key(entries, answers_said(os.path.join(out, "speech.log")), press,
                   texts_at_server(server_log)), None


def describe(results, press):
    heard = [r for r in results if r]
    line = "%2d/%d heard" % (len(heard), len(results))
    if heard:
        from_key = [r[0] for r in heard]
        line += ", key to answer median %.2f s, worst %.2f s" % (statistics.median(from_key),
                                                                 max(from_key))
        split = [(r[3], r[0] - r[3]) for r in heard if r[3] is not None]
        if split:
            line += " (key to server median %.2f s, server to voice median %.2f s)" % (
                statistics.median(s[0] for s in split), statistics.median(s[1] for s in split))
        from_echo = [r[1] for r in heard if r[1] is not None]
        if from_echo:
            line += ", echo end to answer median %.2f s, worst %.2f s (%d after the echo)" % (
                statistics.median(from_echo), max(from_echo), len(from_echo))
        if press == "tracks":
            line += ", %d with the program's name" % sum("Tallowbrook" in r[2] for r in heard)
    return line


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--keys", type=int, default=20)
    parser.add_argument("--conditions", default="orca,noorca")
    parser.add_argument("--load", default="idle,busy")
    parser.add_argument("--press", choices=("effects", "tracks"), default="effects")
    parser.add_argument("--keep", help="folder to keep each run's logs in")
    parser.add_argument("--voice", choices=("stand-in", "espeak-ng"), default="stand-in")
    parser.add_argument("--player", default=os.path.join(TOP, "build", "tallowbrook"))
    parser.add_argument("--drain", help=argparse.SUPPRESS)  # the espeak-ng run's sound pipe
    args = parser.parse_args()
    if args.drain:
        drain_at_voice_rate(args.drain)
    if not os.access(args.player, os.X_OK):
        sys.exit("no player at %s: build it first" % args.player)
    for load in args.load.split(","):
        for condition in args.conditions.split(","):
            out = tempfile.mkdtemp(prefix="orca-answers-", dir=args.keep)
            results, failure = run(args.player, condition == "orca", load == "busy", args.keys,
                                   args.press, args.voice, out)
            with open("/proc/loadavg") as loadavg:
                average = loadavg.read().split()[0]
            print("%-7s %-4s (load %s) %s" % (condition, load, average,
                                              failure or describe(results, args.press)), flush=True)


if __name__ == "__main__":
    main()
