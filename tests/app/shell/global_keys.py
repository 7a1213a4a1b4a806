#!/usr/bin/python3
"""Global hotkeys and key-description mode on the real player, on a display of the test's own.

Another client (this script, through Xlib) holds Ctrl+Alt+K before the player starts and keeps
the keyboard focus in a window of its own. The player's settings give it two hotkeys for "Toggle
Shuffle": Ctrl+Alt+A and Ctrl+Alt+K. Pressed with xdotool on a US layout, then with NumLock on,
then on a French AZERTY layout (where "a" lies on another key), Ctrl+Alt+A toggles shuffle from
the other window; Ctrl+Alt+K stays the other client's and the player says nothing. The mute
media key mutes. In the player's window, F12 switches key-description mode on, keys are
described by their names on each layout, and F12 switches it off. Once the player has ended, the
other client can take every combination the player held.

usage: global_keys.py TALLOWBROOK_EXECUTABLE
"""
import ctypes
import subprocess
import sys
import time

from player_session import focus_player_window, portable_player, spoken_lines, wait_for

CONTROL, MOD1, MOD2, LOCK = 1 << 2, 1 << 3, 1 << 4, 1 << 1
BAD_ACCESS = 10

SETTINGS = ("[General]\nLanguage=en\n"
            "[Hotkeys]\nEnabled=1\nCount=2\nHotkey0=3,65,36\nHotkey1=3,75,36\n")


class XErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p),
                ("resourceid", ctypes.c_ulong), ("serial", ctypes.c_ulong),
                ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                ("minor_code", ctypes.c_ubyte)]


ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(XErrorEvent))


class OtherClient:
    """A client of the display that grabs keys and owns a focused window."""

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong,
                                    ctypes.c_int, ctypes.c_int, ctypes.c_int]
        self.x.XUngrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XCreateSimpleWindow.restype = ctypes.c_ulong
        self.x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 4 + [
            ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        self.x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
        self.display = self.x.XOpenDisplay(None)
        assert self.display, "cannot open the display"
        self.root = self.x.XDefaultRootWindow(self.display)
        self.refused = False

        def on_error(_display, error):
            if error.contents.error_code == BAD_ACCESS:
                self.refused = True
            return 0
        self.handler = ERROR_HANDLER(on_error)
        self.x.XSetErrorHandler(self.handler)

    def grab(self, name, mask):
        """True when the server gives the combination, with every NumLock and CapsLock state."""
        code = self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(name.encode()))
        self.refused = False
        for locks in (0, MOD2, LOCK, MOD2 | LOCK):
            self.x.XGrabKey(self.display, code, mask | locks, self.root, 0, 1, 1)
        self.x.XSync(self.display, 0)
        if self.refused:
            for locks in (0, MOD2, LOCK, MOD2 | LOCK):
                self.x.XUngrabKey(self.display, code, mask | locks, self.root)
            self.x.XSync(self.display, 0)
        return not self.refused

    def show_window(self):
        window = self.x.XCreateSimpleWindow(self.display, self.root, 0, 0, 200, 100, 0, 0, 0)
        self.x.XStoreName(self.display, window, b"Other program")
        self.x.XMapWindow(self.display, window)
        self.x.XSync(self.display, 0)
        return window


def press(keys):
    subprocess.run(["xdotool", "key"] + keys.split(), check=True, timeout=10)


def said_after(player, count, keys, what):
    press(keys)
    lines = wait_for(lambda: spoken_lines(player.speech_log)[count:], 10, what)
    return [line[2:] for line in lines]


def expect_said(player, keys, expected):
    count = len(spoken_lines(player.speech_log))
    lines = said_after(player, count, keys, "speech after " + keys)
    # One more look, so a second announcement of the same key is seen too.
    time.sleep(0.3)
    lines = [line[2:] for line in spoken_lines(player.speech_log)[count:]]
    assert lines == [expected], "%s said %r, not %r" % (keys, lines, expected)


def expect_silence_then(player, silent_keys, keys, expected):
    """`silent_keys` make the player say nothing: the next thing said is `keys`' answer."""
    count = len(spoken_lines(player.speech_log))
    press(silent_keys)
    lines = said_after(player, count, keys, "speech after " + keys)
    assert lines == [expected], "%s then %s said %r" % (silent_keys, keys, lines)


def focus(window):
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], check=True, timeout=10)


def set_layout(layout):
    subprocess.run(["setxkbmap", layout], check=True, timeout=10)


def main():
    executable = sys.argv[1]
    other = OtherClient()
    assert other.grab("k", CONTROL | MOD1), "the test could not take Ctrl+Alt+K first"
    window = other.show_window()
    set_layout("us")
    with portable_player(executable, SETTINGS) as player:
        wait_for(lambda: spoken_lines(player.speech_log) is not None and
                 subprocess.run(["xdotool", "search", "--pid", str(player.process.pid),
                                 "--onlyvisible", "--name", "^Tallowbrook$"],
                                capture_output=True, timeout=10).returncode == 0,
                 30, "the player's window")
        focus(window)
        expect_said(player, "ctrl+alt+a", "Shuffle on")
        expect_silence_then(player, "ctrl+alt+k", "ctrl+alt+a", "Shuffle off")
        press("Num_Lock")
        expect_said(player, "ctrl+alt+a", "Shuffle on")
        press("Num_Lock")
        expect_said(player, "XF86AudioMute", "Muted")
        set_layout("fr")
        time.sleep(0.5)
        expect_said(player, "ctrl+alt+a", "Shuffle off")
        print("hotkeys on the US and French layouts: ok")

        focus_player_window(player.process.pid)
        expect_said(player, "F12", "Keyboard help on")
        expect_said(player, "x", "X : Play")  # the key of the US X is X on AZERTY too
        expect_said(player, "a", "A : no action assigned")  # the key of the US Q
        expect_said(player, "ctrl+ampersand", "Ctrl+1 : Toggle Volume")
        set_layout("us")
        time.sleep(0.5)
        expect_said(player, "a", "A : Audio device menu")
        expect_said(player, "Up", "Up Arrow : Increase current parameter")
        expect_said(player, "F12", "Keyboard help off")
        print("key-description mode on both layouts: ok")

        player.process.terminate()
        player.process.wait(timeout=30)
    for name, mask in (("a", CONTROL | MOD1), ("XF86AudioPlay", 0), ("XF86AudioMute", 0)):
        assert other.grab(name, mask), "%s is still held after the player ended" % name
    print("grabs released at exit: ok")


if __name__ == "__main__":
    main()
