"""A desktop with the Orca screen reader and a listener, for hearing the player as its users do.

`listening_desktop(folder)` starts the accessibility bus, a speech-dispatcher server whose only
voice is listener_synth.sh (it logs what a listener hears, with the language), the openbox window
manager and Orca (through orca_in_desktop.py, so other desktops' Orcas do not stop it), and waits
until Orca has said it is on. Run it inside a private session bus and
display (dbus-run-session, xvfb-run): everything it starts is stopped afterwards.
"""
import contextlib
import os
import subprocess
import time

from player_session import wait_for

HERE = os.path.dirname(os.path.abspath(__file__))

SPEECHD_CONF = """LogLevel 3
DefaultVolume 100
DefaultRate 0
DefaultLanguage "en"
DefaultPunctuationMode "none"
AddModule "listener" "sd_generic" "listener.conf"
DefaultModule listener
AudioOutputMethod "libao"
AudioLibaoDriver "null"
"""

MODULE_CONF = """GenericExecuteSynth "%s \\'$DATA\\' \\'$LANGUAGE\\'"
Debug 0
GenericStripPunctChars ""
GenericLanguage "en" "en" "utf-8"
GenericLanguage "fr" "fr" "utf-8"
AddVoice "en" "MALE1" "en"
AddVoice "fr" "MALE1" "fr"
"""


class Listener:
    def __init__(self, log, env):
        self.log = log
        self.env = env

    def heard(self):
        """(time, "START" or "END", language, text) for each line the listener logged so far."""
        if not os.path.exists(self.log):
            return []
        entries = []
        with open(self.log, encoding="utf-8", errors="replace") as log:
            for line in log:
                parts = line.rstrip("\n").split(" ", 3)
                if len(parts) == 4:
                    entries.append((float(parts[0]), parts[1], parts[2], parts[3]))
        return entries

    def started_texts(self, since=0):
        """The texts that started to be heard, from the `since`-th logged line on."""
        return [text for _, kind, _, text in self.heard()[since:] if kind == "START"]

    def wait_until_quiet(self, seconds=3.0, at_most=30):
        """What was heard, once nothing new came for `seconds` (or after `at_most`)."""
        deadline = time.monotonic() + at_most
        last, since = None, time.monotonic()
        while time.monotonic() < deadline:
            now = self.heard()
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= seconds:
                return now
            time.sleep(0.1)
        return self.heard()


def _start(command, env, log=subprocess.DEVNULL):
    return subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=log,
                            stderr=subprocess.STDOUT)


def _stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=10)


# Orca is a Python program that reads the whole desktop as it starts: with every core busy it
# takes several times as long as on a quiet machine.
ORCA_START_SECONDS = 120


def _wait_for_orca(orca, orca_out, listener):
    """Returns once Orca has said it is on; fails at once when Orca ends, and after
    ORCA_START_SECONDS otherwise, with what was heard and what Orca printed."""
    deadline = time.monotonic() + ORCA_START_SECONDS
    while not any(t.startswith("Screen reader on") for t in listener.started_texts()):
        ended = orca.poll() is not None
        if ended or time.monotonic() > deadline:
            with open(orca_out, encoding="utf-8", errors="replace") as out:
                printed = out.read()[-2000:]
            raise AssertionError(
                "Orca %s without saying it is on; heard %r; Orca printed:\n%s" % (
                    "ended (status %s)" % orca.returncode if ended
                    else "ran %d s" % ORCA_START_SECONDS, listener.started_texts(), printed))
        time.sleep(0.1)


@contextlib.contextmanager
def listening_desktop(folder):
    runtime = os.path.join(folder, "desktop-runtime")
    config = os.path.join(folder, "speechd")
    os.makedirs(runtime, 0o700, exist_ok=True)
    os.makedirs(os.path.join(config, "modules"), exist_ok=True)
    with open(os.path.join(config, "speechd.conf"), "w") as conf:
        conf.write(SPEECHD_CONF)
    with open(os.path.join(config, "modules", "listener.conf"), "w") as conf:
        conf.write(MODULE_CONF % os.path.join(HERE, "listener_synth.sh"))
    log = os.path.join(folder, "heard.log")
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, LISTENER_LOG=log, GSETTINGS_BACKEND="memory",
               HOME=folder, XDG_CONFIG_HOME=os.path.join(folder, ".config"), NO_AT_BRIDGE="0")
    started = []
    try:
        started.append(_start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env))
        wait_for(lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"], env=env, capture_output=True, timeout=10).returncode == 0,
            20, "the accessibility bus")
        started.append(_start(["speech-dispatcher", "-s", "-t", "0", "-C", config,
                               "-L", os.path.join(folder, "speechd-log")], env))
        started.append(_start(["openbox", "--sm-disable"], env))
        orca_out = os.path.join(folder, "orca.out")
        with open(orca_out, "w") as orca_log:
            orca = _start(["/usr/bin/python3", os.path.join(HERE, "orca_in_desktop.py"), "-u",
                           os.path.join(folder, "orca-prefs")], env, orca_log)
        started.append(orca)
        listener = Listener(log, env)
        _wait_for_orca(orca, orca_out, listener)
        yield listener
    finally:
        for process in reversed(started):
            _stop(process)
