#!/usr/bin/python3
"""Files named on the command line, as the start meets them. A sound file is opened while the
toolkit still makes the main window, so the window comes after what that opening does:
- plays: a sound file plays, and the window that follows carries its name and answers keys;
- unplayable: a lone file that cannot be played is said in a box before the window exists; once
  the box is closed the window comes and answers keys;
- unplayable_then_video: a file that cannot be played gives way to the video after it, which
  waits for the window and plays in it;
- heard_before_toolkit: a sound file plays before the toolkit starts: on a display that takes
  the connection and never answers, the sound is heard while the toolkit waits; once the display
  goes the start ends with exit code 1;
- midi_before_toolkit: a MIDI file plays before the toolkit starts, as the WAV file above, and
  with none of the libraries bound at their first use loaded (FFmpeg's, libcurl, libcrypto): a
  start that plays MIDI first does not wait for them; its SoundFont is the one the launcher began
  reading before it loaded the program library;
- no_output: with no sound output to open, the box that says so comes, and the start ends once
  it is closed.

usage: command_line_start.py TALLOWBROOK_EXECUTABLE plays|unplayable|unplayable_then_video|
       heard_before_toolkit|midi_before_toolkit|no_output
"""
import os
import re
import socket
import struct
import subprocess
import sys
import tempfile

import pyatspi

from atspi_lookup import application, descendants
from player_session import portable_player, press, spoken_lines, wait_for, write_tone
from session_end import ended
from video_playback import elapsed_seconds, make_video

SETTINGS = "[General]\nLanguage=en\n[Speech]\nTrackChange=1\n"
NAME = "Déjà 日本 🎧"
FONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"


def focus_window_titled(pid, title):
    def window():
        return subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^%s$" % title],
            capture_output=True, text=True, timeout=10).stdout.split()
    def focused():
        # A window found can go away before it takes the focus (a box closing): look again.
        return any(subprocess.run(["xdotool", "windowfocus", "--sync", found],
                                  capture_output=True, timeout=10).returncode == 0
                   for found in window())
    wait_for(focused, 30, "the window titled %s focused" % title)


def answers_mute(log):
    before = len(spoken_lines(log))
    press("u")
    wait_for(lambda: len(spoken_lines(log)) > before, 10, "the answer to a key")
    assert spoken_lines(log)[before] == "! Muted", spoken_lines(log)[before:]


def tone(folder, extension):
    return write_tone(os.path.join(folder, NAME + extension), 30)


def plays(executable):
    with portable_player(executable, SETTINGS,
                         make_files=lambda folder: [tone(folder, ".flac")]) as player:
        log = player.speech_log
        wait_for(lambda: "! %s.flac" % NAME in spoken_lines(log), 30, "the track announced")
        focus_window_titled(player.process.pid, "Tallowbrook - %s.flac" % NAME)
        answers_mute(log)


def make_noise(folder):
    path = os.path.join(folder, NAME + ".mp3")
    with open(path, "wb") as noise:
        noise.write(bytes((i * 37 + 11) % 256 for i in range(20000)))
    return path


def box_saying(pid, words):
    """The window of the player whose labels hold `words`, and their text; None without one."""
    for window in application(pid) or []:
        if window is None:
            continue
        labels = [n.name for n in descendants(window) if n.getRole() == pyatspi.ROLE_LABEL]
        if any(words in label for label in labels):
            return window, "\n".join(labels)
    return None


def close_box_saying(pid, words):
    """Waits for the box, closes it with OK from the keyboard, and gives its text."""
    window, text = wait_for(lambda: box_saying(pid, words), 30, "the box saying " + words)
    ok = [n for n in descendants(window) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON][0]
    ok.queryComponent().grabFocus()
    wait_for(lambda: ok.getState().contains(pyatspi.STATE_FOCUSED), 10, "focus on OK")
    press("space")
    wait_for(lambda: box_saying(pid, words) is None, 30, "the box closed")
    return text


def unplayable(executable):
    def files(folder):
        return [make_noise(folder)]
    with portable_player(executable, SETTINGS, make_files=files) as player:
        pid = player.process.pid
        text = close_box_saying(pid, "Cannot play file:")
        assert NAME + ".mp3" in text and "Unsupported file format." in text, text
        focus_window_titled(pid, "Tallowbrook.*")
        answers_mute(player.speech_log)


def unplayable_then_video(executable):
    video = "Vidéo 日本.mkv"

    def files(folder):
        return [make_noise(folder), make_video(folder, video, 8)]
    with portable_player(executable, SETTINGS, make_files=files) as player:
        focus_window_titled(player.process.pid, "Tallowbrook - " + video)
        wait_for(lambda: (elapsed_seconds(player.speech_log, 1) or 0) >= 1, 20,
                 "the video's position past 0")
        failed = [line for line in spoken_lines(player.speech_log) if "video engine" in line]
        assert not failed, failed


def silent_display():
    """A display number whose X socket (in the abstract namespace, where Xlib looks first) takes
    connections and never answers them, and the socket; closing it ends those connections."""
    for number in range(6100 + os.getpid() % 500, 7000):
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            listener.bind("\0/tmp/.X11-unix/X%d" % number)
        except OSError:
            listener.close()
            continue
        listener.listen(8)
        return number, listener
    raise AssertionError("no free display number")


def sound_in(path):
    try:
        with open(path, "rb") as written:
            return any(written.read())
    except FileNotFoundError:
        return False


def make_midi(folder):
    """A piano's middle C from the first tick, for five seconds."""
    path = os.path.join(folder, NAME + ".mid")
    track = bytes([0x00, 0xC0, 0x00, 0x00, 0x90, 0x3C, 0x64, 0x87, 0x40, 0x80, 0x3C, 0x40,
                   0x00, 0xFF, 0x2F, 0x00])
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) +
                b"MTrk" + struct.pack(">I", len(track)) + track)
    return path


def bound_at_first_use_in(pid):
    pattern = r"/lib(avcodec|avformat|avutil|swresample|curl|crypto)\.so"
    with open("/proc/%d/maps" % pid, encoding="utf-8", errors="replace") as maps:
        return sorted({line.split()[-1] for line in maps if re.search(pattern, line)})


def heard_before_toolkit(executable, settings=SETTINGS, make_item=lambda f: tone(f, ".wav"),
                         check_heard=lambda player: None):
    number, display = silent_display()
    with tempfile.TemporaryDirectory(prefix="tb-output-") as outputs:
        output = os.path.join(outputs, "output.raw")
        env = {"DISPLAY": ":%d" % number, "GDK_BACKEND": "x11", "SDL_AUDIODRIVER": "disk",
               "SDL_DISKAUDIOFILE": output}
        with portable_player(executable, settings, make_files=lambda folder: [make_item(folder)],
                             env=env) as player:
            try:
                wait_for(lambda: sound_in(output), 30, "the sound, with the toolkit still waiting")
                assert player.process.poll() is None, "the start ended: %r" % player.process.poll()
                check_heard(player)
            finally:
                display.close()  # the toolkit's start fails, whatever was heard
            code = ended(player.process)
            assert code == 1, "a start whose display went: exit %r" % code


def midi_before_toolkit(executable):
    def font_early_and_without_ffmpeg(player):
        loaded = bound_at_first_use_in(player.process.pid)
        assert not loaded, "loaded for a MIDI start: %s" % loaded
        log = os.path.join(player.folder, "Tallowbrook", "tallowbrook.log")
        with open(log, encoding="utf-8", errors="replace") as f:
            midi = [line.strip() for line in f if "[MIDI]" in line]
        assert len(midi) == 1 and "(read as the program started): %s" % FONT in midi[0], \
            "the launcher's load of the font not taken: %s" % midi
    heard_before_toolkit(executable, SETTINGS + "[MIDI]\nSoundFont=%s\n" % FONT, make_midi,
                         font_early_and_without_ffmpeg)


def no_output(executable):
    with portable_player(executable, SETTINGS,
                         make_files=lambda folder: [tone(folder, ".wav")],
                         env={"SDL_AUDIODRIVER": "no-such-driver"}) as player:
        close_box_saying(player.process.pid, "Failed to initialize the audio engine.")
        code = ended(player.process)
        assert code == 1, "a start without sound output: exit %r" % code


CASES = {"plays": plays, "unplayable": unplayable,
         "unplayable_then_video": unplayable_then_video,
         "heard_before_toolkit": heard_before_toolkit,
         "midi_before_toolkit": midi_before_toolkit, "no_output": no_output}


def main():
    executable, case = sys.argv[1], sys.argv[2]
    CASES[case](executable)
    print("%s: ok" % case)


if __name__ == "__main__":
    main()
