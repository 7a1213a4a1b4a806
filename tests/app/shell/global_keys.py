#!/usr/bin/python3
"""Global hotkeys on the real player, on a display and session bus of the test's own.

Another client (this script, through Xlib) holds Ctrl+Alt+K before the player starts and keeps
the keyboard focus in a window of its own. The player's settings give it two hotkeys for "Toggle
Shuffle": Ctrl+Alt+A and Ctrl+Alt+K. The start says that Ctrl+Alt+K does nothing. Pressed with
xdotool in the other window on a US layout, then with NumLock on, then on a French AZERTY layout
(where "a" lies on another key), Ctrl+Alt+A toggles shuffle; Ctrl+Alt+K stays the other
client's and the player says nothing; the media keys move through the playlist. In the Options
dialog, as a screen reader sees it over AT-SPI, the hotkey list says Ctrl+Alt+K is used by
another program; Add opens dialog 600, whose controls are named, and a combination typed into
its capture field is read back by the field, is listed, saved, and works at once. Once the player
has ended, the other client can take every combination the player held.

usage: global_keys.py TALLOWBROOK_EXECUTABLE
"""
import ctypes
import os
import subprocess
import sys
import time

import pyatspi

from atspi_lookup import application, descendants, showing, window_named
from player_session import (focus_key_area, portable_player, press_keeping_modifiers as press,
                            spoken_lines, wait_for, window_manager)

CONTROL, SHIFT, MOD1, MOD2, LOCK = 1 << 2, 1 << 0, 1 << 3, 1 << 4, 1 << 1
BAD_ACCESS = 10

SETTINGS = ("[General]\nLanguage=en\n[Speech]\nTrackChange=1\n"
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
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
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
        assert code != 0, "no key of the layout types " + name  # 0 would grab every key
        self.refused = False
        for locks in (0, MOD2, LOCK, MOD2 | LOCK):
            self.x.XGrabKey(self.display, code, mask | locks, self.root, 0, 1, 1)
        self.x.XSync(self.display, 0)
        if self.refused:
            for locks in (0, MOD2, LOCK, MOD2 | LOCK):
                self.x.XUngrabKey(self.display, code, mask | locks, self.root)
            self.x.XSync(self.display, 0)
        return not self.refused

    def another_holds(self, name, mask):
        """True when another client holds the combination on the layout now in use, as a new
        connection reads it (this one keeps the keymap it read first)."""
        display = self.x.XOpenDisplay(None)
        assert display, "cannot open the display"
        code = self.x.XKeysymToKeycode(display, self.x.XStringToKeysym(name.encode()))
        self.refused = False
        self.x.XGrabKey(display, code, mask, self.x.XDefaultRootWindow(display), 0, 1, 1)
        self.x.XSync(display, 0)
        held = self.refused
        self.x.XCloseDisplay(display)  # which lets go of a grab it got
        self.refused = False
        return held

    def show_window(self):
        window = self.x.XCreateSimpleWindow(self.display, self.root, 0, 0, 200, 100, 0, 0, 0)
        self.x.XStoreName(self.display, window, b"Other program")
        self.x.XMapWindow(self.display, window)
        self.x.XSync(self.display, 0)
        return window


def said_since(player, count):
    return [line[2:] for line in spoken_lines(player.speech_log)[count:]]


def expect_said(player, keys, expected):
    """`keys` make the player say `expected` and nothing else."""
    count = len(spoken_lines(player.speech_log))
    press(keys)
    wait_for(lambda: said_since(player, count), 10, "speech after " + keys)
    # One more look, so a second announcement of the same key is seen too.
    time.sleep(0.3)
    lines = said_since(player, count)
    assert lines == [expected], "%s said %r, not %r" % (keys, lines, expected)


def expect_silence_then(player, silent_keys, keys, expected):
    """`silent_keys` make the player say nothing: the next thing said is `keys`' answer."""
    count = len(spoken_lines(player.speech_log))
    press(silent_keys)
    press(keys)
    lines = wait_for(lambda: said_since(player, count), 10, "speech after " + keys)
    assert lines == [expected], "%s then %s said %r" % (silent_keys, keys, lines)


def focus(window):
    # A window the window manager has not mapped yet refuses the focus (BadMatch): ask again.
    wait_for(lambda: subprocess.run(["xdotool", "windowfocus", "--sync", str(window)],
                                    capture_output=True, timeout=10).returncode == 0,
             10, "the focus on window %d" % window)


def set_layout(layout, other=None):
    """Sets the display's layout; with `other`, waits until the player has grabbed its Ctrl+Alt+A
    again on the keys of the new layout."""
    subprocess.run(["setxkbmap", layout], check=True, timeout=10)
    if other is not None:
        wait_for(lambda: other.another_holds("a", CONTROL | MOD1), 10,
                 "the player's Ctrl+Alt+A grabbed again on the %s layout" % layout)


def make_tracks(folder):
    paths = []
    for name in ("first.wav", "second.wav"):
        path = os.path.join(folder, name)
        subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", path, "trim", "0", "30"],
                       check=True, timeout=30)
        paths.append(path)
    return paths


def hotkey_lines(dialog):
    """The lines of the Options dialog's hotkey list, as a screen reader reads them."""
    for node in descendants(dialog):
        if node.name == "Hotkeys:" and node.getRole() != pyatspi.ROLE_LABEL and showing(node):
            return [cell.name for cell in descendants(node)
                    if cell is not node and cell.getRole() in (pyatspi.ROLE_TABLE_CELL,
                                                               pyatspi.ROLE_LIST_ITEM)]
    return None


def named(dialog, name, roles):
    for node in descendants(dialog):
        if node.name == name and node.getRole() in roles and showing(node):
            return node
    return None


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def check_media_keys(player):
    expect_said(player, "XF86AudioNext", "second.wav")
    expect_said(player, "XF86AudioPrev", "first.wav")
    print("media keys: ok")


def check_options(player):
    app = focus_key_area(player.process.pid)
    press("ctrl+comma")
    options = wait_for(lambda: window_named(app, "Options"), 15, "the Options dialog")
    for _ in range(5):
        press("Right")
        time.sleep(0.2)
    lines = wait_for(lambda: hotkey_lines(options), 10, "the hotkey list")
    assert lines == ["Ctrl+Alt+A - Toggle Shuffle",
                     "Ctrl+Alt+K - Toggle Shuffle (used by another program)"], lines
    press("alt+a")
    add = wait_for(lambda: window_named(app, "Add Global Hotkey"), 15, "dialog 600")
    actions = wait_for(lambda: named(add, "Action:", (pyatspi.ROLE_COMBO_BOX,)), 10,
                       "the action list named")
    capture = wait_for(lambda: named(add, "Hotkey:", (pyatspi.ROLE_TEXT,)), 10,
                       "the capture field named")
    assert actions.name == "Action:"
    assert text_of(capture) == "None", text_of(capture)
    press("End")  # the last action, Toggle Mute
    press("Tab")
    wait_for(lambda: capture.getState().contains(pyatspi.STATE_FOCUSED), 10,
             "the focus in the capture field")
    expect_said(player, "ctrl+shift+F5", "Ctrl+Shift+F5")
    wait_for(lambda: text_of(capture) == "Ctrl+Shift+F5", 10,
             "the captured combination read back, not %r" % text_of(capture))
    expect_said(player, "BackSpace", "None")
    expect_said(player, "ctrl+shift+F5", "Ctrl+Shift+F5")
    press("Return")
    wait_for(lambda: window_named(app, "Add Global Hotkey") is None, 15, "dialog 600 closed")
    wait_for(lambda: (hotkey_lines(options) or [])[-1:] == ["Ctrl+Shift+F5 - Toggle Mute"], 10,
             "the new line listed, not %r" % hotkey_lines(options))
    press("Escape")
    wait_for(lambda: window_named(app, "Options") is None, 15, "the Options dialog closed")
    print("options tab and dialog 600 over AT-SPI: ok")


def saved_hotkeys(player):
    with open(os.path.join(os.path.dirname(player.program), b"Tallowbrook.ini"),
              encoding="utf-8") as ini:
        text = ini.read()
    return text[text.index("[Hotkeys]"):].split("\n[")[0].split("\n")


def main():
    executable = sys.argv[1]
    other = OtherClient()
    set_layout("us")
    assert other.grab("k", CONTROL | MOD1), "the test could not take Ctrl+Alt+K first"
    with window_manager(), portable_player(executable, SETTINGS, make_files=make_tracks) as player:
        told = "Global hotkeys that do nothing: Ctrl+Alt+K (used by another program)"
        # Said after the first track's name, queued with it.
        wait_for(lambda: any(line.endswith(told) for line in said_since(player, 0)), 30,
                 "the start saying what does nothing, not %r" % said_since(player, 0))
        wait_for(lambda: application(player.process.pid), 30, "the player on the bus")
        window = other.show_window()
        focus(window)
        expect_said(player, "ctrl+alt+a", "Shuffle on")
        expect_silence_then(player, "ctrl+alt+k", "ctrl+alt+a", "Shuffle off")
        press("Num_Lock")
        expect_said(player, "ctrl+alt+a", "Shuffle on")
        press("Num_Lock")
        check_media_keys(player)
        set_layout("fr", other)
        expect_said(player, "ctrl+alt+a", "Shuffle off")
        set_layout("us", other)
        print("hotkeys on the US and French layouts, with NumLock: ok")

        check_options(player)
        assert saved_hotkeys(player)[:5] == ["[Hotkeys]", "Enabled=1", "Count=3",
                                             "Hotkey0=3,65,36", "Hotkey1=3,75,36"] and \
            "Hotkey2=6,116,38" in saved_hotkeys(player), saved_hotkeys(player)
        focus(window)
        expect_said(player, "ctrl+shift+F5", "Muted")
        print("a hotkey added in the dialog works at once and is saved: ok")

        player.process.terminate()
        player.process.wait(timeout=30)
    for name, mask in (("a", CONTROL | MOD1), ("F5", CONTROL | SHIFT), ("XF86AudioPlay", 0),
                       ("XF86AudioPause", 0), ("XF86AudioNext", 0)):
        assert other.grab(name, mask), "%s is still held after the player ended" % name
    print("grabs released at exit: ok")


if __name__ == "__main__":
    main()
