"""The real player as the shell tests start it: a portable copy in a private folder.

`portable_player` copies the program into a temporary folder beside a settings file with the
given text, gives it its own runtime and state folders, the dummy audio output and a speech log,
starts it, and stops it and removes the folder afterwards, whatever happens. What the copy writes
to its standard error is kept beside it, and a sanitizer's report there (a -DTB_ASAN=ON or
-DTB_TSAN=ON build) fails the test.
"""
import contextlib
import os
import re
import shutil
import sqlite3
import subprocess
import tempfile
import time

LIBRARY = b"tallowbrook-program.so"  # the program library, beside the launcher


def wait_for(predicate, seconds, what):
    """The first true value of predicate() within `seconds`, else an AssertionError."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def holds_within(check, seconds):
    """check()'s value once it runs without an AssertionError, tried until `seconds` have passed;
    after that its last AssertionError, which says what it saw."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            return check()
        except AssertionError:
            if time.monotonic() >= deadline:
                raise
        time.sleep(0.1)


def spoken_lines(speech_log):
    """The lines of the speech log so far ("! text" interrupting, "+ text" queued)."""
    if not os.path.exists(speech_log):
        return []
    with open(speech_log, encoding="utf-8") as log:
        return [line.rstrip("\n") for line in log]


def wait_for_lines(log, count, seconds):
    """The speech log's lines once it holds `count`, else what it holds after `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        lines = spoken_lines(log)
        if len(lines) >= count:
            return lines
        time.sleep(0.1)
    return spoken_lines(log)


def wait_spoken(session, line, seconds, after=0, count=1):
    """The speech log's lines after the first `after` once `line` is among them `count` times;
    after `seconds`, an AssertionError that says what was spoken."""
    def said():
        lines = spoken_lines(session.speech_log)[after:]
        return lines if lines.count(line) >= count else None
    try:
        return wait_for(said, seconds, repr(line))
    except AssertionError:
        raise AssertionError("%r not spoken %d times; spoken %r"
                             % (line, count, spoken_lines(session.speech_log)[after:])) from None


def press(*keys):
    """Presses each key in turn (xdotool's names: "ctrl+o", "Escape"), modifiers held on the
    display let go around it."""
    for key in keys:
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True, timeout=10)


def press_keeping_modifiers(*keys):
    """Presses each key in turn, with the modifiers held on the display."""
    for key in keys:
        subprocess.run(["xdotool", "key", key], check=True, timeout=10)


def write_tone(path, seconds, rate=44100, channels=2, freq=440):
    """A sine file at `path` (str or bytes, any name: sox writes an ASCII name beside it, which
    is then renamed), its format by the extension; returns `path`."""
    folder = os.path.dirname(path) or (b"." if isinstance(path, bytes) else ".")
    os.makedirs(folder, exist_ok=True)
    extension = os.path.splitext(os.fsdecode(path))[1]
    scratch = os.path.join(os.fsdecode(folder), "tone-scratch" + extension)
    subprocess.run(["sox", "-n", "-r", str(rate), "-c", str(channels), scratch, "synth",
                    str(seconds), "sine", str(freq)], check=True, timeout=60)
    os.rename(scratch, path)
    return path


def tone_mp3(seconds):
    """The bytes of a 440 Hz MP3 `seconds` long."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "tone.mp3")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=440:duration=%s" % seconds, "-b:a", "64k", path],
                       check=True, timeout=60)
        with open(path, "rb") as f:
            return f.read()


def resume_position(folder, item):
    """The resume position the copy in `folder` keeps for `item`, None when it keeps none."""
    db = sqlite3.connect(os.path.join(os.fsencode(folder), b"Tallowbrook.db"))
    try:
        row = db.execute("SELECT position FROM file_positions WHERE path = ?",
                         (item,)).fetchone()
        return row[0] if row else None
    finally:
        db.close()


def saved_playlist_path(ini_path):
    """The file beside the settings file `ini_path` that holds the items of the last playlist."""
    return (ini_path[:-len(".ini")] if ini_path.endswith(".ini") else ini_path) + ".playlist.ini"


def saved_playlist(ini_path):
    """The items of the last playlist saved beside the settings file `ini_path`, in their order;
    names not UTF-8 as surrogates."""
    with open(saved_playlist_path(ini_path), "rb") as ini:
        lines = ini.read().decode("utf-8", "surrogateescape").splitlines()
    tracks = {}
    for line in lines:
        key, _, value = line.partition("=")
        if key.startswith("Track") and key[5:].isdigit():
            tracks[int(key[5:])] = value
    return [tracks[i] for i in sorted(tracks)]


def window_manager_running():
    """Whether a window manager has announced itself on the display's root window (the window
    it names there exists: a manager that ended may leave the property behind)."""
    def xprop(*arguments):
        return subprocess.run(["xprop"] + list(arguments), capture_output=True, text=True,
                              timeout=10)
    announced = xprop("-root", "_NET_SUPPORTING_WM_CHECK").stdout.split("# ")
    return (len(announced) == 2 and
            xprop("-id", announced[1].strip(), "_NET_WM_NAME").returncode == 0)


@contextlib.contextmanager
def window_manager():
    """Openbox on the test's display: dialogs get the focus and give it back as on a desktop.
    An openbox that ends before it manages the display is started again; the wait fails with
    what the last one said."""
    said = tempfile.TemporaryFile()
    manager = None

    def managing():
        nonlocal manager
        if manager is None or manager.poll() is not None:
            said.seek(0)
            said.truncate()
            manager = subprocess.Popen(["openbox", "--sm-disable"], stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=said)
        return window_manager_running()
    try:
        try:
            wait_for(managing, 20, "openbox to manage the display")
        except AssertionError as error:
            said.seek(0)
            ended = manager.poll()
            raise AssertionError("%s (openbox %s; it said: %r)" % (
                error, "running" if ended is None else "ended with %d" % ended,
                said.read().decode(errors="replace")[-500:])) from None
        yield
    finally:
        if manager is not None:
            manager.terminate()
            manager.wait(timeout=10)
        said.close()


def focus_player_window(pid):
    """Gives the keyboard to the player's visible main window (there is no window manager)."""
    def window():
        return subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^Tallowbrook$"],
            capture_output=True, text=True, timeout=10).stdout.split()
    found = wait_for(window, 30, "the player's window")[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", found], check=True, timeout=10)


def focus_key_area(pid):
    """Gives the keyboard to the player's main window and returns its AT-SPI application once
    the key area has the focus there: the window is shown and the next key reaches the player."""
    from atspi_lookup import application, wait_key_area
    focus_player_window(pid)
    app = wait_for(lambda: application(pid), 30, "the player on AT-SPI")
    wait_key_area(app, "the key area before the first key")
    return app


class Session:
    def __init__(self, folder, program, process, speech_log, env):
        self.folder = folder
        self.program = program
        self.process = process
        self.speech_log = speech_log
        self.env = env

    def restart(self, arguments=()):
        """Starts the same copy again (after the last run ended); it is stopped at the end."""
        self.process = start_player(self.program, list(arguments), self.env)
        return self.process


def stderr_log(program):
    """The file beside the copy that every start of it writes its standard error to."""
    return os.path.join(os.path.dirname(os.fsencode(program)), b"stderr.log")


def start_player(program, arguments, env):
    with open(stderr_log(program), "ab") as stderr:
        return subprocess.Popen([program] + arguments, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=stderr)


SANITIZER_REPORT = re.compile(r"^==\d+==ERROR: \w+Sanitizer|: runtime error: |"
                              r"^WARNING: ThreadSanitizer: ", re.MULTILINE)


def sanitizer_report(program):
    """What the starts of the copy wrote from their first sanitizer report on, else "" (also
    when an update replaced the copy, its log with it)."""
    if not os.path.exists(stderr_log(program)):
        return ""
    with open(stderr_log(program), encoding="utf-8", errors="replace") as log:
        text = log.read()
    found = SANITIZER_REPORT.search(text)
    return text[text.rfind("\n", 0, found.start()) + 1:] if found else ""


def without_ytdlp_update(settings):
    """The settings with an empty yt-dlp release host, so no session asks an outside host."""
    line = "YtdlpReleaseHost=\n"
    if "[YouTube]\n" in settings:
        return settings.replace("[YouTube]\n", "[YouTube]\n" + line, 1)
    return settings + ("" if settings.endswith("\n") or not settings else "\n") + "[YouTube]\n" + line


@contextlib.contextmanager
def portable_player(executable, settings, arguments=(), make_files=None, env=None, place=b""):
    """Yields a Session. `make_files(folder)` may return paths to pass before `arguments`;
    `env` adds to or replaces variables of the environment; `place` is the folder below the
    session's folder (bytes) that holds the copy and its settings."""
    folder = tempfile.mkdtemp(prefix="tb-shell-")
    try:
        program_folder = os.path.join(os.fsencode(folder), place)
        os.makedirs(program_folder, exist_ok=True)
        copy = os.path.join(program_folder, b"tallowbrook")
        shutil.copy2(executable, copy)
        # The launcher loads the program library beside it.
        library = os.path.join(os.path.dirname(os.fsencode(executable)), LIBRARY)
        shutil.copy2(library, program_folder)
        with open(os.path.join(program_folder, b"Tallowbrook.ini"), "w", encoding="utf-8") as ini:
            ini.write(without_ytdlp_update(settings))
        files = list(make_files(folder)) if make_files else []
        runtime = os.path.join(folder, "runtime")
        os.mkdir(runtime, 0o700)
        speech_log = os.path.join(folder, "speech.log")
        player_env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_STATE_HOME=folder,
                          XDG_DATA_HOME=folder, XDG_CACHE_HOME=folder,
                          TALLOWBROOK_SPEECH_LOG=speech_log, SDL_AUDIODRIVER="dummy",
                          NO_AT_BRIDGE="0")
        player_env.update(env or {})
        session = Session(folder, copy, start_player(copy, files + list(arguments), player_env),
                          speech_log, player_env)
        try:
            yield session
        finally:
            session.process.terminate()
            session.process.wait(timeout=10)
            report = sanitizer_report(copy)
            if report:
                raise AssertionError("the player's sanitizer reported:\n" + report)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
