#!/usr/bin/python3
"""Shortcuts follow the key's place on the keyboard, not the character it types.

Starts the player (a portable copy in a temporary folder) once on a US layout and once on a
French AZERTY layout, presses the same physical keys on both with xdotool and checks what each
command spoke (through the speech log). On AZERTY the number row types "&", "é", ... without
Shift, and the places of comma and period type ";" and ":": the shortcuts there must still work.
Each keysym sent is first checked to sit, unshifted, at the expected hardware key code of the
active layout, so the test presses the place it means to. The keymap the server had is restored
at the end, whatever happens.

usage: keyboard_layouts.py TALLOWBROOK_EXECUTABLE
"""
import ctypes
import os
import re
import subprocess
import sys
import tempfile

from player_session import focus_player_window, portable_player, spoken_lines, wait_for

# Hardware key codes (evdev) of the places pressed.
KEYCODE_H, KEYCODE_E, KEYCODE_U, KEYCODE_1 = 43, 26, 30, 10
KEYCODE_COMMA, KEYCODE_PERIOD, KEYCODE_DOWN = 59, 60, 116

# (key code of the place, keysym there on US, keysym there on French, modifiers, spoken text)
CASES = [
    (KEYCODE_H, "h", "h", "", "Shuffle on"),
    (KEYCODE_E, "e", "e", "", "Repeat track"),
    (KEYCODE_U, "u", "u", "", "Muted"),
    (KEYCODE_U, "u", "u", "", "Unmuted"),
    (KEYCODE_DOWN, "Down", "Down", "ctrl+", "Volume 98%"),
    (KEYCODE_PERIOD, "period", "colon", "", "10 seconds"),
    (KEYCODE_COMMA, "comma", "semicolon", "", "5 seconds"),
    (KEYCODE_1, "1", "ampersand", "", "Nothing playing"),
    (KEYCODE_H, "h", "h", "", "Shuffle off"),
]


def unshifted_keysyms_by_keycode():
    """Keycode -> first-level keysym of the active layout, read from the server's keymap."""
    return {code: levels[0] for code, levels in server_keymap_levels().items() if levels}


class CoreKeymap:
    """The server's keysyms per key code, read and written through Xlib's core requests."""

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
        self.x.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                               ctypes.POINTER(ctypes.c_int)]
        self.x.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                  ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.display = self.x.XOpenDisplay(None)
        assert self.display, "cannot open the display"
        low, high = ctypes.c_int(), ctypes.c_int()
        self.x.XDisplayKeycodes(ctypes.c_void_p(self.display), ctypes.byref(low),
                                ctypes.byref(high))
        self.low, self.count = low.value, high.value - low.value + 1

    def read(self):
        per = ctypes.c_int()
        table = self.x.XGetKeyboardMapping(self.display, self.low, self.count, ctypes.byref(per))
        values = [table[i] for i in range(self.count * per.value)]
        self.x.XFree(table)
        return per.value, values

    def write(self, per, values):
        array = (ctypes.c_ulong * len(values))(*values)
        self.x.XChangeKeyboardMapping(self.display, self.low, per, array, self.count)
        self.x.XSync(self.display, 0)

    def write_levels(self, levels_by_keycode):
        """Puts each key's first two levels (keysym names) in place; other keys get none."""
        values = []
        for code in range(self.low, self.low + self.count):
            names = levels_by_keycode.get(code, [])[:2]
            names += [names[0]] * (2 - len(names)) if names else ["NoSymbol", "NoSymbol"]
            values += [self.x.XStringToKeysym(name.encode()) for name in names]
        self.write(2, values)


def keymap_levels(dump):
    """Keycode -> keysym names of group 1, from a keymap in xkbcomp's text form."""
    codes = {name: int(code) for name, code in re.findall(r"<(\w+)>\s*=\s*(\d+);", dump)}
    levels = {}
    for name, symbols in re.findall(r"key\s+<(\w+)>\s*\{([^}]*)\}", dump):
        group = (re.search(r"symbols\[Group1\]\s*=\s*\[([^\]]*)\]", symbols) or
                 re.match(r"\s*\[([^\]]*)\]", symbols))
        if group and name in codes:
            levels[codes[name]] = [item.strip() for item in group.group(1).split(",")]
    return levels


def server_keymap_levels():
    return keymap_levels(subprocess.run(
        ["xkbcomp", "-w", "0", "-xkb", os.environ["DISPLAY"], "-"], capture_output=True,
        text=True, timeout=10, check=True).stdout)


def set_layout(layout):
    """Switches the server to LAYOUT. A server that ignores setxkbmap (Xvfb may keep its first
    keymap) gets the layout's keysyms loaded into its core keymap instead."""
    subprocess.run(["setxkbmap", layout], check=True, timeout=10)
    with tempfile.TemporaryDirectory() as folder:
        description = subprocess.run(["setxkbmap", "-print", layout], capture_output=True,
                                     text=True, timeout=10, check=True).stdout
        source = os.path.join(folder, "layout.xkb")
        with open(source, "w", encoding="utf-8") as out:
            out.write(description)
        compiled = os.path.join(folder, "compiled.xkb")
        subprocess.run(["xkbcomp", "-w", "0", "-xkb", source, compiled], check=True, timeout=10,
                       capture_output=True)
        with open(compiled, encoding="utf-8") as text:
            wanted = keymap_levels(text.read())
    if server_keymap_levels().get(KEYCODE_1) != wanted[KEYCODE_1]:
        CoreKeymap().write_levels(wanted)


def run(executable, layout):
    set_layout(layout)
    keysyms = unshifted_keysyms_by_keycode()
    column = 1 if layout == "us" else 2
    for case in CASES:
        keycode, keysym = case[0], case[column]
        assert keysyms.get(keycode) == keysym, "%s layout: key code %d types %r, not %r" % (
            layout, keycode, keysyms.get(keycode), keysym)

    settings = "[General]\nLanguage=en\n[Movement]\nSeek1s=1\nSeek5s=1\nSeek10s=1\n"
    with portable_player(executable, settings) as player:
        focus_player_window(player.process.pid)
        for keycode, us_keysym, fr_keysym, modifiers, expected in CASES:
            keysym = us_keysym if layout == "us" else fr_keysym
            count = len(spoken_lines(player.speech_log))
            subprocess.run(["xdotool", "key", "--clearmodifiers", modifiers + keysym],
                           check=True, timeout=10)
            lines = wait_for(lambda: spoken_lines(player.speech_log)[count:], 10,
                             "speech after %s%s on %s" % (modifiers, keysym, layout))
            assert len(lines) == 1, "%s%s spoke %r" % (modifiers, keysym, lines)
            text = lines[0][2:]
            assert text == expected, "%s%s on %s spoke %r, not %r" % (
                modifiers, keysym, layout, text, expected)


def main():
    executable = sys.argv[1]
    core = CoreKeymap()
    original = core.read()
    try:
        for layout in ("us", "fr"):
            run(executable, layout)
            print("shortcuts on the %s layout: ok" % layout)
    finally:
        subprocess.run(["setxkbmap", "us"], timeout=10)
        core.write(*original)


if __name__ == "__main__":
    main()
