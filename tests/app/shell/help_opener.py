#!/usr/bin/python3
"""Help's documents handed to the desktop's opener, as a user meets it when the opener fails.

F1 (the manual) and Help > Readme run the xdg-open found first on PATH, here a script of the test's
own: one that ends in failure as xdg-open does on a desktop with no handler for the file (exit 3),
one that cannot run at all, and one that takes the file. A failure shows the warning box, which
names the file so that the user can open it another way; a success shows none, and the opener got
the document's whole path.

usage: help_opener.py TALLOWBROOK_EXECUTABLE
"""
import os
import subprocess
import sys
import time

import pyatspi

from atspi_lookup import descendants, windows_named
from player_session import focus_player_window, portable_player, wait_for

OPENERS = {
    "has no handler": "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/opened\"\nexit 3\n",
    "cannot start": None,  # the file is there but is not executable
    "takes it": "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/opened\"\nexit 0\n",
}
DOCUMENTS = {  # the keys that ask, the caption of the warning, the file
    "manual": (["F1"], "Manual", "manual_en.html"),
    "readme": (["alt+h", "r"], "Readme", "readme.txt"),
}


def make_files(opener, env):
    """The docs folder and the opener of the session's folder; the opener's folder first on PATH
    (the session's environment is completed here, once its folder is known)."""
    def make(folder):
        docs = os.path.join(folder, "docs")
        os.mkdir(docs)
        for _, _, name in DOCUMENTS.values():
            with open(os.path.join(docs, name), "w", encoding="utf-8") as f:
                f.write("the document\n")
        bin_folder = os.path.join(folder, "bin")
        os.mkdir(bin_folder)
        path = os.path.join(bin_folder, "xdg-open")
        with open(path, "w", encoding="utf-8") as f:
            f.write(opener or "not a program\n")
        os.chmod(path, 0o755 if opener else 0o644)
        env["PATH"] = bin_folder + ":" + os.environ.get("PATH", "/usr/bin:/bin")
        env["TB_TEST_FOLDER"] = folder
        return []
    return make


def labels(window):
    return [n.name for n in descendants(window) if n.getRole() == pyatspi.ROLE_LABEL]


def opener_got(opened, path):
    with open(opened, encoding="utf-8") as f:
        given = f.read()
    assert given == path + "\n", "the opener was given %r" % given


def check(executable, opener_name, document):
    keys, caption, name = DOCUMENTS[document]
    opener = OPENERS[opener_name]
    env = {}
    with portable_player(executable, "", make_files=make_files(opener, env), env=env) as player:
        pid = player.process.pid
        folder = env["TB_TEST_FOLDER"]
        focus_player_window(pid)
        for key in keys:
            subprocess.run(["xdotool", "key", key], check=True, timeout=10)
        path = os.path.join(folder, "docs", name)
        opened = os.path.join(folder, "bin", "opened")
        if opener_name == "takes it":
            wait_for(lambda: os.path.exists(opened), 20, "the opener to be run")

            # The opener has ended: its verdict reaches the window within a poll or two.
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline:
                assert not windows_named(pid, caption), "a warning box for an opener that took it"
                time.sleep(0.2)
            opener_got(opened, path)
            return
        box = wait_for(lambda: windows_named(pid, caption), 20, "the warning box")[0]
        texts = labels(box)
        assert any(path in text for text in texts), "the box does not name %s: %r" % (path, texts)
        if opener:
            opener_got(opened, path)


def main():
    executable = sys.argv[1]
    for opener_name in OPENERS:
        for document in DOCUMENTS:
            check(executable, opener_name, document)
            print("%s with an opener that %s: ok" % (document, opener_name))


if __name__ == "__main__":
    main()
