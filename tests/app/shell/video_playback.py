#!/usr/bin/python3
"""Video through libmpv in the real player, under Xvfb, read from the speech log.

The videos are made at test time with ffmpeg: a moving test pattern with two audio tracks (the
first titled "Commentary", the second with a language code alone) and a subtitle track titled
"English". Three runs:
- watch: the position advances; the audio track and subtitle cycles are announced; a screenshot
  lands in the pictures folder of the desktop's user directories and is not blank; F11 and
  Escape go fullscreen and back, and a shortcut still works in fullscreen;
- ends: at the end of a video the next one plays, once (a second "next" would skip it);
- playlist: a list of six videos on repeat, played through ten times, each video ended another
  way (its own end, a seek past its end, B after a pause, a seek past its end while paused):
  every video plays, and the one after a video ended by a key plays to its own end;
- without: with libmpv out of reach the video is refused with its message box and the audio
  file after it plays;
- undecodable: a video that the engine takes but cannot play is said ("Cannot play file: ...")
  and the video after it plays; alone in the playlist, it is said and the player stops with the
  video hidden, answering keys;
- mouse: a double click on the video goes fullscreen and the right button's menu takes the
  player back windowed.

usage: video_playback.py TALLOWBROOK_EXECUTABLE watch|ends|playlist|without|undecodable|mouse
"""
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

from atspi_lookup import application, descendants
from player_session import (focus_player_window, holds_within, portable_player, press, spoken_lines,
                            wait_for, window_manager, write_tone)

SETTINGS = "[General]\nLanguage=en\n[Speech]\nTrackChange=1\n"


def make_video(folder, name, seconds):
    srt = os.path.join(folder, name + ".srt.in")
    with open(srt, "w", encoding="utf-8") as f:
        f.write("1\n00:00:00,000 --> 00:00:%02d,000\nHello\n" % min(seconds, 59))
    path = os.path.join(folder, name)
    subprocess.run(
        ["ffmpeg", "-v", "error", "-y",
         "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=%g" % seconds,
         "-f", "lavfi", "-i", "sine=frequency=440:duration=%g" % seconds,
         "-f", "lavfi", "-i", "sine=frequency=660:duration=%g" % seconds,
         "-f", "srt", "-i", srt,
         "-map", "0", "-map", "1", "-map", "2", "-map", "3",
         "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-c:s", "srt",
         "-metadata:s:a:0", "title=Commentary", "-metadata:s:a:0", "language=eng",
         "-metadata:s:a:1", "language=fra",
         "-metadata:s:s:0", "title=English", "-metadata:s:s:0", "language=eng",
         "-disposition:s:0", "default", path],
        check=True, timeout=300)  # a 20 s video took over a minute with every core busy
    os.remove(srt)
    return path


def make_undecodable(folder, name):
    """A Matroska video whose track names a codec that does not exist: the file's header shows a
    video track, but the engine finds nothing it can decode."""
    path = os.path.join(folder, name)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi",
                    "-i", "testsrc=size=320x240:rate=25:duration=1",
                    "-c:v", "libx264", "-preset", "ultrafast", path], check=True, timeout=60)
    with open(path, "rb") as f:
        data = f.read()
    codec = b"V_MPEG4/ISO/AVC"
    assert data.count(codec) == 1, "the codec id of the track is not where it was expected"
    with open(path, "wb") as f:
        f.write(data.replace(codec, b"V_XXXXX/XXX/XXX"))
    return path


def new_lines(log, before, count, seconds, what):
    return wait_for(lambda: (lambda lines: lines[before:] if len(lines) >= before + count
                             else None)(spoken_lines(log)), seconds, what)


def what_the_player_shows(pid):
    """The player's named windows, shown or not, and whether it still runs: what a look-up that
    found no window saw."""
    names = subprocess.run(["xdotool", "search", "--pid", str(pid), "--name", ".",
                            "getwindowname", "%@"], capture_output=True, text=True,
                           timeout=10).stdout.splitlines()
    try:
        with open("/proc/%d/stat" % pid) as stat:
            running = stat.read().rpartition(")")[2].split()[0] != "Z"
    except FileNotFoundError:
        running = False
    return "its windows: %r; the player %s" % (names, "runs" if running else "has exited")


def window_id(pid, seconds=30):
    """The player's shown main window. While the window changes (a video shown or hidden,
    fullscreen) or on a busy machine there can be none for a moment, so it is looked for again
    until `seconds` have passed."""
    def shown():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid),
                                "--name", "^Tallowbrook"], capture_output=True, text=True,
                               timeout=10).stdout.split()
        assert found, ("no shown window of the player named Tallowbrook after %d s; %s"
                       % (seconds, what_the_player_shows(pid)))
        return found[0]
    return holds_within(shown, seconds)


def window_name(pid):
    """The main window's title; empty when the window went away before it was read."""
    return subprocess.run(["xdotool", "getwindowname", window_id(pid)], capture_output=True,
                          text=True, timeout=10).stdout.strip()


def window_size(pid, seconds=30):
    """The main window's size, "WIDTHxHEIGHT"; a window that went away before its size was read
    (replaced as it changed) is looked for again."""
    def size():
        out = subprocess.run(["xdotool", "getwindowgeometry", window_id(pid, seconds)],
                             capture_output=True, text=True, timeout=10).stdout
        sizes = [line.split()[1] for line in out.splitlines() if "Geometry:" in line]
        assert sizes, "the player's window went away before its size was read; %s" % (
            what_the_player_shows(pid))
        return sizes[0]
    return holds_within(size, seconds)


def elapsed_seconds(log, seconds=10):
    """The elapsed time Ctrl+Shift+E speaks, None when nothing is said (no duration known yet)."""
    before = len(spoken_lines(log))
    press("ctrl+shift+e")
    try:
        line = new_lines(log, before, 1, seconds, "the elapsed time")[0]
    except AssertionError:
        return None
    minutes, secs = line[2:].split(":")[-2:]
    return int(minutes) * 60 + int(secs)


def gray_spread(image):
    """Brightest minus darkest pixel of the image, read through ffmpeg as 8-bit gray."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", image, "-f", "rawvideo",
                          "-pix_fmt", "gray", "-"], capture_output=True, check=True,
                         timeout=30).stdout
    return max(raw) - min(raw) if raw else 0


def run_watch(executable):
    home = tempfile.mkdtemp(prefix="tb-video-home-")
    pictures = os.path.join(home, "Shots")
    config = os.path.join(home, "config")
    os.makedirs(config)
    with open(os.path.join(config, "user-dirs.dirs"), "w", encoding="utf-8") as f:
        f.write('XDG_PICTURES_DIR="$HOME/Shots"\n')
    env = {"HOME": home, "XDG_CONFIG_HOME": config}
    try:
        # Fullscreen is asked of the window manager, as on a desktop.
        with window_manager(), portable_player(executable, SETTINGS, env=env,
                             make_files=lambda folder: [make_video(folder, "watch.mkv", 30)]) \
                as player:
            pid = player.process.pid
            log = player.speech_log
            focus_player_window(pid)
            wait_for(lambda: "watch.mkv" in window_name(pid), 20, "the video's title")
            first = wait_for(lambda: elapsed_seconds(log, 1), 20, "a position past 0")
            time.sleep(1.5)  # the time it plays between the two readings
            second = elapsed_seconds(log)
            assert second > first, "the position stood at %d, then %d" % (first, second)

            before = len(spoken_lines(log))
            press("ctrl+shift+a")
            assert new_lines(log, before, 1, 10, "the audio track") == ["! Audio: fra"]

            subtitle_menu_item = find_menu_item(pid, "Cycle Subtitles")
            before = len(spoken_lines(log))
            subtitle_menu_item.queryAction().doAction(0)
            new_lines(log, before, 1, 10, "the first subtitle cycle")
            subtitle_menu_item.queryAction().doAction(0)
            lines = new_lines(log, before, 2, 10, "the second subtitle cycle")
            assert sorted(lines) == ["! Subtitle: English", "! Subtitles off"], lines

            before = len(spoken_lines(log))
            press("ctrl+shift+s")
            assert new_lines(log, before, 1, 15, "the screenshot") == ["! Screenshot saved"]
            shots = wait_for(lambda: os.listdir(pictures) if os.path.isdir(pictures) else None,
                             10, "a file in the pictures folder")
            assert gray_spread(os.path.join(pictures, shots[0])) > 100, "a blank screenshot"

            windowed = window_size(pid)
            before = len(spoken_lines(log))
            press("F11")
            assert new_lines(log, before, 1, 10, "fullscreen") == ["! Fullscreen"]
            wait_for(lambda: window_size(pid) == "1280x1024", 10, "the window on the whole screen")
            assert elapsed_seconds(log) is not None, "no answer to a shortcut in fullscreen"
            before = len(spoken_lines(log))
            press("Escape")
            assert new_lines(log, before, 1, 10, "windowed") == ["! Windowed"]
            wait_for(lambda: window_size(pid) == windowed, 10, "the window's size back")
    finally:
        subprocess.run(["rm", "-rf", home], check=False)


def find_menu_item(pid, name):
    def lookup():
        app = application(pid)
        if app is None:
            return None
        items = [n for window in app if window is not None for n in descendants(window)
                 if n.getRole() == pyatspi.ROLE_MENU_ITEM and n.name == name]
        return items[0] if items else None
    return wait_for(lookup, 20, "the menu item " + name)


def ends(executable):
    def files(folder):
        return [make_video(folder, "one.mkv", 1), make_video(folder, "two.mkv", 8),
                make_video(folder, "three.mkv", 1)]
    with portable_player(executable, SETTINGS, make_files=files) as player:
        pid = player.process.pid
        focus_player_window(pid)
        wait_for(lambda: "two.mkv" in window_name(pid), 20, "the second video after the first")
        time.sleep(2.0)  # a second end message would have moved on meanwhile
        assert "two.mkv" in window_name(pid), "moved on to %s" % window_name(pid)
        # It plays, rather than standing paused at its start.
        wait_for(lambda: (elapsed_seconds(player.speech_log, 1) or 0) >= 1, 20,
                 "the second video's position past 0")


def status_bar(pid):
    app = wait_for(lambda: application(pid), 30, "the player on AT-SPI")
    return wait_for(lambda: next((n for n in descendants(app)
                                  if n.getRole() == pyatspi.ROLE_STATUS_BAR), None),
                    10, "the status bar")


# How long a video may take to show in the title and to play: a second on an idle machine; the
# first one took over ten with every core busy.
STEP_SECONDS = 60


def wait_playing(bar, what):
    """The status bar's text once it shows "Playing" and a known duration."""
    def playing():
        text = bar.name
        return text if "Playing" in text and "--:--" not in text else None
    try:
        return wait_for(playing, STEP_SECONDS, what)
    except AssertionError:
        raise AssertionError("%s: the status bar says %r" % (what, bar.name)) from None


# How each video of the list is made to end, in turn: every other one by itself, so a video that
# a key moved on to must also reach its own end. A video ended by itself lasts a second; one ended
# by a key lasts longer than the time the keys take to arrive on a busy machine, so they reach it
# rather than the video after it, and shorter than the seek unit, so one seek goes past its end.
END_WAYS = ["itself", "seek", "itself", "pause-next", "itself", "pause-seek"]
KEYED_SECONDS = 20
ROUNDS = 10


def playlist(executable):
    names = ["%d-%s.mkv" % (n + 1, way) for n, way in enumerate(END_WAYS)]

    def files(folder):
        # One short and one long video, copied under each name: ffmpeg is slow on a busy machine.
        short = make_video(folder, "short.mkv", 1)
        long = make_video(folder, "long.mkv", KEYED_SECONDS)
        paths = [os.path.join(folder, name) for name in names]
        for path, way in zip(paths, END_WAYS):
            shutil.copy(short if way == "itself" else long, path)
        return paths
    settings = SETTINGS + "[Playback]\nRepeatMode=2\n[Movement]\nSeek30s=1\nCurrentSeek=3\n"
    with portable_player(executable, settings, make_files=files) as player:
        pid = player.process.pid
        focus_player_window(pid)
        bar = status_bar(pid)
        seen = []
        for step in range(ROUNDS * len(names)):
            name = names[step % len(names)]
            way = END_WAYS[step % len(END_WAYS)]
            what = "%s playing (video %d; so far %s)" % (name, step + 1, seen[-4:])
            wait_for(lambda: name in window_name(pid), STEP_SECONDS, what)
            wait_playing(bar, what)
            seen.append(name)
            if way == "seek":
                press("Right")
            elif way == "pause-next":
                press("c")
                press("b")
            elif way == "pause-seek":
                # At once, as a quick hand presses them: the seek comes before the pause is known
                # to have been made.
                press("c", "Right")
        wait_for(lambda: names[0] in window_name(pid), STEP_SECONDS, "the list played again")
        wait_playing(bar, "the list playing again")


def without(executable):
    def files(folder):
        return [make_video(folder, "refused.mkv", 1),
                write_tone(os.path.join(folder, "tone.wav"), 3)]
    with portable_player(executable, SETTINGS, make_files=files,
                         env={"TALLOWBROOK_MPV_LIBRARY_DIR": "no-libs-here"}) as player:
        pid = player.process.pid

        def box():
            app = application(pid)
            if app is None:
                return None
            for window in app:
                if window is None:
                    continue
                labels = [n.name for n in descendants(window) if n.getRole() == pyatspi.ROLE_LABEL]
                if any("Cannot play video file:" in label for label in labels):
                    return window, labels
            return None
        window, labels = wait_for(box, 30, "the box that refuses the video")
        text = "\n".join(labels)
        assert "refused.mkv" in text and "could not be loaded" in text, text
        assert "Technical detail" in text, text
        ok = [n for n in descendants(window) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON][0]
        ok.queryComponent().grabFocus()
        wait_for(lambda: ok.getState().contains(pyatspi.STATE_FOCUSED), 10, "focus on OK")
        press("space")
        wait_for(lambda: "! tone.wav" in spoken_lines(player.speech_log), 20,
                 "the audio file after the refused video")


CANNOT_PLAY = "! Cannot play file: bad.mkv, Unsupported file format."


def undecodable(executable):
    def files(folder):
        return [make_undecodable(folder, "bad.mkv"), make_video(folder, "good.mkv", 8)]
    with portable_player(executable, SETTINGS, make_files=files) as player:
        pid = player.process.pid
        log = player.speech_log
        focus_player_window(pid)
        wait_for(lambda: CANNOT_PLAY in spoken_lines(log), 20, "the failure said")
        wait_for(lambda: "good.mkv" in window_name(pid), 20, "the video after the failing one")
        wait_for(lambda: (elapsed_seconds(log, 1) or 0) >= 1, 20, "good.mkv's position past 0")
        said = [line for line in spoken_lines(log) if "Cannot play" in line]
        assert said == [CANNOT_PLAY], said
        assert "good.mkv" in window_name(pid), "moved on to %s" % window_name(pid)

    with portable_player(executable, SETTINGS,
                         make_files=lambda folder: [make_undecodable(folder, "bad.mkv")]) as player:
        pid = player.process.pid
        log = player.speech_log
        focus_player_window(pid)
        wait_for(lambda: CANNOT_PLAY in spoken_lines(log), 20, "the failure said")
        # The video host is gone and the window has its size for sound again.
        wait_for(lambda: window_size(pid) == "500x150", 10, "the window without the video")
        before = len(spoken_lines(log))
        press("u")
        assert new_lines(log, before, 1, 10, "the answer to a key") == ["! Muted"]
        assert [line for line in spoken_lines(log) if "Cannot play" in line] == [CANNOT_PLAY]


def popup_item_shown(pid, name):
    app = application(pid)
    if app is None:
        return False
    return any(n.getRole() == pyatspi.ROLE_MENU_ITEM and n.name == name and
               n.getState().contains(pyatspi.STATE_SHOWING)
               for window in app if window is not None for n in descendants(window))


@contextlib.contextmanager
def pointer_put_back():
    """The mouse pointer back where it was afterwards: on a display without a window manager the
    keyboard follows the pointer, so a pointer left elsewhere keeps the keys from the windows the
    next tests open in the middle of the screen."""
    where = dict(line.split("=", 1) for line in subprocess.run(
        ["xdotool", "getmouselocation", "--shell"], check=True, timeout=10,
        capture_output=True, text=True).stdout.split())
    try:
        yield
    finally:
        subprocess.run(["xdotool", "mousemove", where["X"], where["Y"]], timeout=10)


def mouse(executable):
    with pointer_put_back(), window_manager(), portable_player(executable, SETTINGS, make_files=lambda folder: [
            make_video(folder, "mouse.mkv", 30)]) as player:
        pid = player.process.pid
        log = player.speech_log
        focus_player_window(pid)
        wait_for(lambda: "mouse.mkv" in window_name(pid), 20, "the video's title")
        window = window_id(pid)
        before = len(spoken_lines(log))
        subprocess.run(["xdotool", "mousemove", "--window", window, "300", "200",
                        "click", "--repeat", "2", "--delay", "80", "1"], check=True, timeout=10)
        assert new_lines(log, before, 1, 10, "fullscreen") == ["! Fullscreen"]
        wait_for(lambda: window_size(pid) == "1280x1024", 10, "the window on the whole screen")

        before = len(spoken_lines(log))
        subprocess.run(["xdotool", "click", "3"], check=True, timeout=10)
        wait_for(lambda: popup_item_shown(pid, "Take Screenshot"), 10, "the video's menu")
        press("Down", "Return")  # its first item: Fullscreen
        assert new_lines(log, before, 1, 10, "windowed") == ["! Windowed"]
        wait_for(lambda: window_size(pid) != "1280x1024", 10, "the window's size back")


def main():
    {"watch": run_watch, "ends": ends, "playlist": playlist, "without": without,
     "undecodable": undecodable, "mouse": mouse}[sys.argv[2]](sys.argv[1])
    print("video %s: ok" % sys.argv[2])


if __name__ == "__main__":
    main()
