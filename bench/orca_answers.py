#!/usr/bin/env python3
"""How the player's spoken answers reach a listener while the Orca screen reader runs.

    python3 bench/orca_answers.py [--keys 20] [--conditions orca,noorca] [--load idle,busy]
                                  [--press effects|tracks|titles] [--voice stand-in|espeak-ng]
                                  [--loops-per-core N] [--player PROGRAM] [--keep FOLDER]
                                  [--rounds N]

With --keep, each run's logs stay in a folder of FOLDER, with per-key.tsv: each key's times.

From the top of the source tree after building: it runs build/tallowbrook, or the program that
--player names (to measure another build beside this one). Each run is one throw-away desktop
(../shared/tools/in-desktop) where ../shared/tools/orca-says starts a speech server whose voice
only takes as long as a voice would, Orca (or, with "noorca", nothing: the pair without it), and
the player, then presses a key every 1.5 s: [ and ] in turn (each answers with the name of the
effect it moves to), or, with "--press tracks", B through a playlist of tones with track changes
announced (the answer is the new title, said by the player or read by Orca as the window's new
name); "--press titles" is the same with the announcement off, as the player starts, so the title
is heard as Orca reads the window's new name. "busy" keeps one bash busy loop per core running for
the whole run (--loops-per-core N: N per core, a machine loaded beyond its cores). Only one Orca
runs on a machine at a time (Orca refuses to start beside another): run one measurement at a time.

The voice is orca-says' stand-in (a generic output module running a script that sleeps as long as
a voice would speak), or, with "--voice espeak-ng", the espeak-ng output module as a user has it:
the server plays its sound through ALSA into a pipe that this script drains at the sound's own
rate, so each text takes as long as it is heard, and what was heard when is read from the
server's log (the begin, end and stop it reports of each text to its client).

For each key it reads from what the listener heard (heard.log): whether the answer was heard at
all (it started before the next key) and the delay from the key to its start. With Orca it also
measures the answer from the key's echo: from the moment Orca handed its echo of the key to the
speech server (the server's log) to the moment the answer started to be heard, "answer start after
echo". Each delay is split where the logs allow, so that the rig's own delays are told apart from
the player's and the server's:
- xdotool start (rig): from the key's stamp to the X server's time of the key event (Orca's debug
  log gives that time of each key it gets; the X server counts it on the monotonic clock);
- key to Orca: the key's way from the X server through the player's toolkit and the accessibility
  registry to Orca, which hold the key back from the player until Orca has handled it;
- Orca's handling of the key: Orca's echo goes to the server during it, then Orca gives its
  verdict (whether it takes the key), and only then does the player get the key;
- player: from Orca's verdict to the player's first command at the speech server;
- server cancelling the last answer: the player's answer cancels its last one when that may still
  be spoken, and the server answers once the voice has stopped it; from that cancel to the text;
- player waiting to stop the echo: an answer queued behind Orca's echo stops the echo once the
  voice is into it, from the text at the server to the stop at the server;
- server: from the player's text at the server, or its stop of the echo, to the server's report
  that the voice began it (the queue, the stop, the output module);
- stand-in voice start (rig): from that report to the stand-in voice's own stamp of its start (a
  shell script the generic module starts; nothing with espeak-ng, whose begin is its sound).
Without Orca there is no X time and no echo: the delay is split at the speech server only.
Prints one line per condition: answers heard out of the keys, median and worst delays, and for
tracks how many titles were heard with the program's name before them; with Orca a second line
gives the answer start after echo and each share (median and worst).

With --rounds N the conditions run N times each, in turn (orca, noorca, orca, ...), so that both
meet the same machine. After the rounds of a load, with both conditions run, a summary gives the
player's share: from the key to the voice's begin of its answer (the server's report) with Orca,
less the same without it, at the median and at the worst, and the answers lost (not heard before
the next key) in each condition.
"""
import argparse
import datetime
import fcntl
import os
import re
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


SERVER_LINE = re.compile(r"\[\w+ \w+ +\d+ (\d+):(\d+):(\d+) \d+ : +(\d+)\] speechd: +(.*)")
SERVER_DATA = re.compile(r"(\d+):DATA:\|(.*)")
SERVER_REPLY = re.compile(r"(\d+):REPLY:\|(\d{3})-(\d+)")
SERVER_QUEUED = re.compile(r"Queueing message \|(.*)\| with priority")


def server_lines(server_log):
    """(seconds of the day, message) for each line of the speech server's log. The server prints
    the second and the microsecond of a line from two readings of the clock, so a line written as
    the second turns can show the old second: such a line, a second behind the one before, is
    put back where it belongs."""
    last = 0.0
    with open(server_log, encoding="utf-8", errors="replace") as log:
        for line in log:
            found = SERVER_LINE.match(line)
            if not found:
                continue
            hours, minutes, secs, micros = (int(g) for g in found.groups()[:4])
            at = hours * 3600 + minutes * 60 + secs + micros / 1e6
            if at < last - 0.5:
                at += 1
            last = at
            yield at, found.group(5)


def plain(text):
    return re.sub(r"<[^>]*>", "", text).strip()


def read_server_log(server_log):
    """What the speech server's log tells of its clients' texts, in a dict:
    "ours": the times the player's connection sent a text to speak, oldest first;
    "words": the times of every command of the player's connection;
    "stops": the times the player's connection told the server to stop what it says;
    "echoes": (time, text) of each text Orca's connection sent;
    "begun": (time, text) of each text of the player the server reported begun;
    "heard": (time, START or END, text) of each text of anyone begun, ended or stopped."""
    found = {"ours": [], "words": [], "stops": [], "echoes": [], "begun": [], "heard": []}
    if not os.path.exists(server_log):
        return found
    ours, orca, speaking, texts, queued = None, None, set(), {}, None
    for at, message in server_lines(server_log):
        data = SERVER_DATA.match(message)
        if data:
            fd, command = data.group(1), data.group(2).strip()
            if fd == ours:
                found["words"].append(at)
            if command.upper().startswith("SET SELF CLIENT_NAME"):
                name = command.lower()
                if ":tallowbrook:" in name:
                    ours = fd
                elif ":orca:" in name:
                    orca = fd
            elif fd == ours and command.upper().startswith("STOP"):
                found["stops"].append(at)
            elif command.upper() == "SPEAK":
                speaking.add(fd)
                if fd == ours:
                    found["ours"].append(at)
            elif fd in speaking:  # the text that follows SPEAK
                speaking.discard(fd)
                if fd == orca:
                    found["echoes"].append((at, plain(command)))
            continue
        queue = SERVER_QUEUED.match(message)
        if queue:
            queued = plain(queue.group(1))
            continue
        reply = SERVER_REPLY.match(message)
        if not reply:
            continue
        fd, code, number = reply.groups()
        if code == "225" and queued is not None:
            texts[number], queued = (fd, queued), None
        elif code in ("701", "702", "703") and number in texts:
            owner, text = texts[number]
            found["heard"].append((at, "START" if code == "701" else "END", text))
            if code == "701" and owner == ours:
                found["begun"].append((at, text))
    return found


KEY_EVENT = re.compile(r"KEYBOARD_EVENT: +type=ATSPI_KEY_PRESSED_EVENT\n(.*?)TOTAL PROCESSING TIME",
                       re.S)
ORCA_STAMP = re.compile(r"^(\d+):(\d+):([\d.]+) - ", re.M)


def seconds_of_day(epoch):
    at = datetime.datetime.fromtimestamp(epoch)
    return at.hour * 3600 + at.minute * 60 + at.second + at.microsecond / 1e6


def orca_keys(orca_log):
    """(key name, X time, Orca's receipt, Orca's verdict) of each key press Orca got, in seconds
    of the day. The X server stamps the event in milliseconds of the monotonic clock (32 bits of
    them). The key reaches Orca through the focused program's toolkit and the accessibility
    registry, which hold it back from the program until Orca has handled it (its echo included)
    and said whether it takes it: its verdict is the last stamped line of its handling."""
    if not os.path.exists(orca_log):
        return []
    with open(orca_log, encoding="utf-8", errors="replace") as log:
        text = log.read()
    wall_minus_monotonic = time.time() - time.monotonic()
    now_ms = time.monotonic() * 1000
    keys = []
    for event in KEY_EVENT.finditer(text):
        fields = dict(re.findall(r"(\w+)=(\S+)", event.group(1)))
        stamps = ORCA_STAMP.findall(event.group(1))
        if not {"timestamp", "keyval_name", "time"} <= fields.keys() or not stamps:
            continue
        ms = int(fields["timestamp"])
        ms += round((now_ms - ms) / 2 ** 32) * 2 ** 32
        hours, minutes, secs = stamps[-1]
        keys.append((fields["keyval_name"].strip("()"),
                     seconds_of_day(ms / 1000 + wall_minus_monotonic),
                     seconds_of_day(float(fields["time"])),
                     int(hours) * 3600 + int(minutes) * 60 + float(secs)))
    return keys


def answers_said(speech_log):
    if not os.path.exists(speech_log):
        return set()
    with open(speech_log, encoding="utf-8", errors="replace") as log:
        return {line[2:].rstrip("\n") for line in log if line[:2] in ("! ", "+ ")}


def is_answer(text, answers, press):
    if press in ("tracks", "titles"):
        return re.search(r"Artist (\d+) - Song \1\b", text) is not None
    # Answers the voice had not begun when the next came are said with it, joined by commas.
    return text not in ECHOES and (text in answers or
                                   all(part in answers for part in text.split(", ")))


def per_key(entries, answers, press, server, keys_at_orca):
    """For each key, None when its answer was not heard before the next key, else a dict of the
    times (seconds of the day) found for it: "key" (its stamp), "start" (the answer heard) and
    "text" (the answer), and where the logs tell them: "x" (the X server's key event), "orca" and
    "verdict" (Orca's receipt of the key and its verdict on it), "echo" (Orca's echo handed to the
    server), "word" (the player's first command to the server after the key: the cancel of its
    last answer when one may be left, else the text), "sent" (the player's text at the server),
    "stop" (the player's first stop of the echo after it, before the answer began), "begun" (the
    server's report that the voice began the answer) and "asked" (the stop, else the text)."""
    keys = [i for i, e in enumerate(entries) if e[1] == "KEY"]
    pressed = list(keys_at_orca)
    results = []
    for n, k in enumerate(keys):
        at = entries[k][0]
        end = keys[n + 1] if n + 1 < len(keys) else len(entries)
        until = entries[keys[n + 1]][0] if n + 1 < len(keys) else float("inf")
        # Orca gets each key pressed, in order: the first of this name not yet taken.
        name = entries[k][2]
        x = next((p for p in pressed if p[0] == name), None)
        if x:
            pressed = pressed[pressed.index(x) + 1:]
        window = entries[k + 1:end]
        start = next((e for e in window if e[1] == "START" and is_answer(e[2], answers, press)),
                     None)
        if not start:
            results.append(None)
            continue
        found = {"key": at, "start": start[0], "text": start[2]}
        if x and at <= x[1] <= x[2] <= x[3] <= start[0]:
            found["x"], found["orca"], found["verdict"] = x[1:]
        found["sent"] = next((t for t in server["ours"] if at <= t < until), None)
        found["word"] = next((t for t in server["words"]
                              if found.get("verdict", at) <= t <= (found["sent"] or 0)), None)
        found["echo"] = next((t for t, text in server["echoes"]
                              if at <= t < until and text in ECHOES), None)
        found["begun"] = next((t for t, text in reversed(server["begun"])
                               if at <= t <= start[0] and text == start[2]), None)
        if found["sent"] is not None and found["begun"] is not None:
            found["stop"] = next((t for t in server["stops"]
                                  if found["sent"] <= t <= found["begun"]), None)
        found["asked"] = found.get("stop") or found["sent"]
        results.append(found)
    return results


def tones(folder, count):
    paths = []
    for n in range(count):
        path = os.path.join(folder, "tone%d.ogg" % n)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=%d:duration=120" % (300 + 50 * n), "-metadata", "artist=Artist %d" % n,
                        "-metadata", "title=Song %d" % n, path], check=True, timeout=120)
        paths.append(path)
    return paths


def run(player, with_orca, loops_per_core, keys, press, voice, out):
    key_file = os.path.join(out, "keys")
    with open(key_file, "w") as f:
        if press in ("tracks", "titles"):
            f.write("b\n" * keys)
        else:
            f.write("".join("bracketright\n" if i % 2 == 0 else "bracketleft\n"
                            for i in range(keys)))
    files = " ".join('"%s"' % p for p in tones(out, keys + 1)) if press != "effects" else ""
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
              'cp -r "$DESKTOP_ROOT/spdlog" "%s/" 2>/dev/null; cp "$DESKTOP_ROOT/orca.log" "%s/" 2>/dev/null'
              % (settings, tools, key_file, files, out, out, out, out))
    tree = os.path.join(out, "tree")
    os.makedirs(os.path.join(tree, "build"))
    os.symlink(os.path.abspath(player), os.path.join(tree, "build", "tallowbrook"))
    env = dict(os.environ)
    env.pop("NOORCA", None)
    if not with_orca:
        env["NOORCA"] = "1"
    loops = []
    if loops_per_core:
        loops = [subprocess.Popen(["bash", "-c", "while :; do :; done"])
                 for _ in range(os.cpu_count() * loops_per_core)]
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
    server = read_server_log(os.path.join(out, "spdlog", "speech-dispatcher.log"))
    if voice == "espeak-ng":
        entries = sorted([e for e in entries if e[1] == "KEY"] + server["heard"])
    return per_key(entries, answers_said(os.path.join(out, "speech.log")), press, server,
                   orca_keys(os.path.join(out, "orca.log"))), None


TIMES = ("key", "x", "orca", "echo", "verdict", "word", "sent", "stop", "begun", "start")


def write_per_key(results, path):
    """Each key's times, in seconds from its stamp, for reading where one answer's time went."""
    with open(path, "w") as table:
        table.write("\t".join(TIMES + ("text",)) + "\n")
        for r in results:
            if not r:
                table.write("unheard\n")
                continue
            table.write("\t".join("" if r.get(name) is None else "%.3f" % (r[name] - r["key"])
                                   for name in TIMES) + "\t" + r["text"] + "\n")


def spans(heard, since, until):
    """Each heard answer's time from its `since` to its `until`, where its logs gave both."""
    return [r[until] - r[since] for r in heard if r.get(since) is not None and
            r.get(until) is not None]


def median_worst(values):
    return "median %.2f s, worst %.2f s" % (statistics.median(values), max(values))


def describe(results, press):
    heard = [r for r in results if r]
    line = "%2d/%d heard" % (len(heard), len(results))
    if not heard:
        return line
    line += ", key to answer " + median_worst(spans(heard, "key", "start"))
    to_server, from_server = spans(heard, "key", "sent"), spans(heard, "sent", "start")
    if to_server and from_server:
        line += " (key to server median %.2f s, server to voice median %.2f s)" % (
            statistics.median(to_server), statistics.median(from_server))
    if press != "effects":
        line += ", %d with the program's name" % sum("Tallowbrook" in r["text"] for r in heard)
    after_echo = spans(heard, "echo", "start")
    if after_echo:
        line += "\n        answer start after echo %s (%d of the answers)" % (
            median_worst(after_echo), len(after_echo))
        handed = spans(heard, "echo", "begun")
        if handed:
            line += "; begun by the voice after echo " + median_worst(handed)
    shares = [(name, spans(heard, since, until)) for name, since, until in (
        ("xdotool start (rig)", "key", "x"), ("key to Orca", "x", "orca"),
        ("Orca's handling of the key", "orca", "verdict"), ("player", "verdict", "word"),
        ("server cancelling the last answer", "word", "sent"),
        ("player waiting to stop the echo", "sent", "stop"), ("server", "asked", "begun"),
        ("stand-in voice start (rig)", "begun", "start"))]
    shares = ["%s %s" % (name, median_worst(values)) for name, values in shares if values]
    if shares:
        line += "\n        shares: " + "; ".join(shares)
    return line


def share_summary(load, by_condition):
    """The player's share with Orca against without, and the answers lost in each."""
    def begins(results):
        return [r["begun"] - r["key"] for r in results if r and r.get("begun") is not None]
    with_orca, without = by_condition.get("orca", []), by_condition.get("noorca", [])
    lost = "lost: %d of %d with Orca, %d of %d without" % (
        sum(r is None for r in with_orca), len(with_orca), sum(r is None for r in without),
        len(without))
    on, off = begins(with_orca), begins(without)
    if not on or not off:
        return "%s: %s" % (load, lost)
    return ("%s: player's share (key to the voice's begin, with Orca less without) median %.2f s "
            "(%.2f against %.2f), worst %.2f s (%.2f against %.2f); %s" % (
                load, statistics.median(on) - statistics.median(off), statistics.median(on),
                statistics.median(off), max(on) - max(off), max(on), max(off), lost))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--keys", type=int, default=20)
    parser.add_argument("--conditions", default="orca,noorca")
    parser.add_argument("--load", default="idle,busy")
    parser.add_argument("--loops-per-core", type=int, default=1,
                        help="busy loops per core under --load busy (2: twice as many as cores)")
    parser.add_argument("--press", choices=("effects", "tracks", "titles"), default="effects")
    parser.add_argument("--keep", help="folder to keep each run's logs in")
    parser.add_argument("--voice", choices=("stand-in", "espeak-ng"), default="stand-in")
    parser.add_argument("--player", default=os.path.join(TOP, "build", "tallowbrook"))
    parser.add_argument("--rounds", type=int, default=1, help="runs of each condition, in turn")
    parser.add_argument("--drain", help=argparse.SUPPRESS)  # the espeak-ng run's sound pipe
    args = parser.parse_args()
    if args.drain:
        drain_at_voice_rate(args.drain)
    if not os.access(args.player, os.X_OK):
        sys.exit("no player at %s: build it first" % args.player)
    for load in args.load.split(","):
        by_condition = {}
        for _ in range(args.rounds):
            for condition in args.conditions.split(","):
                out = tempfile.mkdtemp(prefix="orca-answers-", dir=args.keep)
                results, failure = run(args.player, condition == "orca",
                                       args.loops_per_core if load == "busy" else 0, args.keys,
                                       args.press, args.voice, out)
                if results:
                    write_per_key(results, os.path.join(out, "per-key.tsv"))
                    by_condition.setdefault(condition, []).extend(results)
                with open("/proc/loadavg") as loadavg:
                    average = loadavg.read().split()[0]
                print("%-7s %-4s (load %s) %s" % (condition, load, average,
                                                  failure or describe(results, args.press)),
                      flush=True)
                if not args.keep:
                    shutil.rmtree(out, ignore_errors=True)
        if "orca" in by_condition or "noorca" in by_condition:
            print(share_summary(load, by_condition), flush=True)

if __name__ == "__main__":
    main()
