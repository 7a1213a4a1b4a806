"""Keys of their own for the characters outside ASCII a test types with xdotool."""
import subprocess


def spare_keycodes(count):
    """Keycodes the display's keymap leaves without a symbol."""
    table = subprocess.run(["xmodmap", "-pke"], capture_output=True, text=True, check=True,
                           timeout=10).stdout
    free = [int(line.split()[1]) for line in table.splitlines()
            if line.startswith("keycode") and line.split("=", 1)[1].strip() == ""]
    assert len(free) >= count, "only %d spare keycodes" % len(free)
    return free[:count]


class BoundKeys:
    """Gives each character outside ASCII a key of its own for as long as it is needed. Left to
    itself xdotool binds a spare key for each such character and takes the binding back right
    after the press; a program slow to read the press (a loaded machine) then reads a key with
    no symbol and types nothing."""

    def __init__(self, text):
        self.characters = sorted({c for c in text if ord(c) > 127})
        self.codes = spare_keycodes(len(self.characters))

    def __enter__(self):
        for code, c in zip(self.codes, self.characters):
            subprocess.run(["xmodmap", "-e", "keycode %d = U%04X U%04X" % (code, ord(c), ord(c))],
                           check=True, timeout=10)
        return self

    def __exit__(self, *exc):
        for code in self.codes:
            subprocess.run(["xmodmap", "-e", "keycode %d =" % code], check=True, timeout=10)
