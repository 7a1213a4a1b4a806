#!/usr/bin/python3
"""The Options dialog's "Register all supported file types" on the real player, in a home of the
test's own (XDG_CONFIG_HOME and XDG_DATA_HOME), as the desktop then sees it.

- Switched on, then OK: "File types registered" is said, xdg-mime answers the player for the
  types it opens, the desktop entry passes desktop-file-validate, another program's default and
  another group of mimeapps.list are kept, and the setting is saved on;
- switched off again: "File types unregistered" is said, the player is no longer the default,
  the other program's lines are still there, and the setting is saved off;
- with a mimeapps.list that cannot be read (a folder), switching on shows a message box saying
  the types could not be registered, nothing says they were, and the setting stays off.

usage: file_types.py TALLOWBROOK_EXECUTABLE
"""
import os
import subprocess
import sys
import tempfile

import pyatspi

from atspi_lookup import application, descendants
from player_session import (focus_player_window, portable_player, spoken_lines, wait_for,
                            wait_spoken, window_manager)

SETTINGS = "[General]\nLanguage=en\n"
CHECK_BOX = "Register all supported file types"
OTHERS = ("[Default Applications]\nimage/png=viewer.desktop;\n\n"
          "[Added Associations]\naudio/mpeg=other-player.desktop;\n")


def environment(home):
    """The variables that make xdg-mime answer from the test's files alone."""
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_DIRS="/nonexistent",
               XDG_DATA_DIRS="/usr/share")
    for name in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                 "GNOME_DESKTOP_SESSION_ID"):
        env.pop(name, None)
    return env


def default_of(env, mime_type):
    return subprocess.run(["xdg-mime", "query", "default", mime_type], env=env,
                          capture_output=True, text=True, timeout=30).stdout.strip()


def saved_setting(folder):
    with open(os.path.join(folder, "Tallowbrook.ini"), encoding="utf-8") as ini:
        for line in ini:
            if line.startswith("RegisterFileTypes="):
                return line.strip().split("=", 1)[1]
    return None


def dialog_named(app, title):
    for child in app:
        if child is not None and child.name == title and child.getRole() == pyatspi.ROLE_DIALOG:
            return child
    return None


def control(dialog, name, role):
    for node in descendants(dialog):
        if node.getRole() == role and node.name == name:
            return node
    return None


def set_check_box_and_ok(app, on):
    """Opens Options, sets the box by the keyboard as a user does, and presses OK."""
    subprocess.run(["xdotool", "key", "ctrl+comma"], check=True, timeout=10)
    dialog = wait_for(lambda: dialog_named(app, "Options"), 15, "the Options dialog")
    box = wait_for(lambda: control(dialog, CHECK_BOX, pyatspi.ROLE_CHECK_BOX), 10,
                   "the check box %r" % CHECK_BOX)
    if box.getState().contains(pyatspi.STATE_CHECKED) != on:
        box.queryComponent().grabFocus()
        wait_for(lambda: box.getState().contains(pyatspi.STATE_FOCUSED), 10, "focus on the box")
        subprocess.run(["xdotool", "key", "space"], check=True, timeout=10)
        wait_for(lambda: box.getState().contains(pyatspi.STATE_CHECKED) == on, 10,
                 "the box %s" % ("checked" if on else "cleared"))
    # OK by the keyboard: a message box it shows would stall a click made through the bus.
    ok = control(dialog, "OK", pyatspi.ROLE_PUSH_BUTTON)
    ok.queryComponent().grabFocus()
    wait_for(lambda: ok.getState().contains(pyatspi.STATE_FOCUSED), 10, "focus on OK")
    subprocess.run(["xdotool", "key", "Return"], check=True, timeout=10)


def message_box(pid, text):
    app = application(pid)
    for window in app or []:
        if window is None or window.getRole() not in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG):
            continue
        if any(n.getRole() == pyatspi.ROLE_LABEL and n.name == text for n in descendants(window)):
            return window
    return None


def register_and_unregister(executable):
    with tempfile.TemporaryDirectory(prefix="tb-types-") as home:
        env = environment(home)
        os.makedirs(os.path.join(home, "config"))
        mimeapps = os.path.join(home, "config", "mimeapps.list")
        with open(mimeapps, "w", encoding="utf-8") as out:
            out.write(OTHERS)
        with window_manager(), portable_player(executable, SETTINGS, env=env) as session:
            pid = session.process.pid
            focus_player_window(pid)
            app = wait_for(lambda: application(pid), 30, "the player on the bus")

            before = len(spoken_lines(session.speech_log))
            set_check_box_and_ok(app, True)
            wait_spoken(session, "! File types registered", 15, after=before)
            for mime_type in ("audio/mpeg", "audio/flac", "audio/x-mpegurl", "video/mp4"):
                answer = default_of(env, mime_type)
                assert answer == "tallowbrook.desktop", "%s opens with %r" % (mime_type, answer)
            entry = os.path.join(home, "data", "applications", "tallowbrook.desktop")
            check = subprocess.run(["desktop-file-validate", entry], capture_output=True,
                                   text=True, timeout=30)
            assert check.returncode == 0 and not check.stdout.strip(), check.stdout
            with open(mimeapps, encoding="utf-8") as listed:
                text = listed.read()
            assert "image/png=viewer.desktop;" in text and \
                "audio/mpeg=other-player.desktop;" in text, "another program's lines:\n" + text
            wait_for(lambda: saved_setting(session.folder) == "1", 10, "the setting saved on")

            before = len(spoken_lines(session.speech_log))
            set_check_box_and_ok(app, False)
            wait_spoken(session, "! File types unregistered", 15, after=before)
            answer = default_of(env, "audio/mpeg")
            assert answer != "tallowbrook.desktop", "audio/mpeg still opens with the player"
            with open(mimeapps, encoding="utf-8") as listed:
                text = listed.read()
            assert "image/png=viewer.desktop;" in text and \
                "audio/mpeg=other-player.desktop;" in text, "another program's lines:\n" + text
            wait_for(lambda: saved_setting(session.folder) == "0", 10, "the setting saved off")
    print("file types: registered, seen by xdg-mime, unregistered, other entries kept: ok")


def failure_is_said(executable):
    with tempfile.TemporaryDirectory(prefix="tb-types-") as home:
        env = environment(home)
        # A folder where the list should be: it cannot be read, so nothing may be written.
        os.makedirs(os.path.join(home, "config", "mimeapps.list"))
        with window_manager(), portable_player(executable, SETTINGS, env=env) as session:
            pid = session.process.pid
            focus_player_window(pid)
            app = wait_for(lambda: application(pid), 30, "the player on the bus")
            before = len(spoken_lines(session.speech_log))
            set_check_box_and_ok(app, True)
            text = "The file types could not be registered."
            box = wait_for(lambda: message_box(pid, text), 15, "the message box %r" % text)
            assert "! File types registered" not in spoken_lines(session.speech_log)[before:]
            ok = [n for n in descendants(box) if n.getRole() == pyatspi.ROLE_PUSH_BUTTON][0]
            ok.queryComponent().grabFocus()
            wait_for(lambda: ok.getState().contains(pyatspi.STATE_FOCUSED), 10, "focus on OK")
            subprocess.run(["xdotool", "key", "Return"], check=True, timeout=10)
            wait_for(lambda: message_box(pid, text) is None, 10, "the message box closed")
            wait_for(lambda: dialog_named(app, "Options") is None, 10, "the dialog closed")
            wait_for(lambda: saved_setting(session.folder) is not None, 10, "the settings saved")
            assert saved_setting(session.folder) == "0", "the failed registration was saved on"
    print("file types: a registration that fails is shown, the setting stays off: ok")


def main():
    register_and_unregister(sys.argv[1])
    failure_is_said(sys.argv[1])


if __name__ == "__main__":
    main()
