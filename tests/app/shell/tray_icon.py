#!/usr/bin/python3
"""Hiding the real player to the notification area and bringing it back, with trayer as the
tray (an XEmbed tray, as desktop panels give one) and a window manager running.

- tray: Ctrl+H unmaps the window and says so, and the icon joins the tray; its menu, opened with
  the right button, names its items; Play/Pause from it pauses the hidden player; Restore brings
  the window back with the keyboard in it; a second Ctrl+H reuses the one icon; Exit from the
  menu ends the program with its full shut-down (the settings saved);
- minimize: with "Minimize to system tray" set, minimising hides the window to the tray; a click
  of the left button on the icon brings it back;
- tray_gone: the tray goes away while the window is hidden: the window comes back minimised, and
  the player says so;
- no_tray: without a tray Ctrl+H minimises the window and says so; starting the player again
  brings the window back with the keyboard in it;
- french: the spoken text and the tray menu in French;
- dialog_focus: the YouTube dialog, open with text typed in its search field, hides with the
  minimised window and comes back with it, the focus in that field again;
- minimize_off: with the setting off, minimising leaves the window minimised and no icon;
- modal: while the Options dialog waits for an answer, the window is not hidden, and the player
  says why.
- letters: in the tray menu a letter that one item has runs it, one that two items share moves
  between them, in English and in French.

usage: tray_icon.py TALLOWBROOK_EXECUTABLE CASE
"""
import contextlib
import ctypes
import os
import subprocess
import sys
import time

import pyatspi

from atspi_lookup import application, descendants
from player_session import (focus_player_window, portable_player, press, spoken_lines, wait_for,
                            wait_spoken, window_manager, write_tone)

# The title stays the program's name, which the window is found by; [Playback] comes last.
SETTINGS = "[General]\nLanguage=en\n[Speech]\nTrackChange=0\n[Playback]\nShowTitleInWindow=0\n"
HIDDEN = "! Hidden to tray"
MINIMIZED = "! No notification area: the window is minimized instead"
TRAY_MENU = ["Restore", "Play/Pause", "Stop", "Previous", "Next", "Exit"]


class Display:
    """The few Xlib calls the checks need, on a connection of the test's own."""

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XGetSelectionOwner.restype = ctypes.c_ulong
        self.x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.display = self.x.XOpenDisplay(None)
        assert self.display, "cannot open the display"
        self.tray_atom = self.x.XInternAtom(self.display, b"_NET_SYSTEM_TRAY_S0", 0)

    def tray_owner(self):
        return self.x.XGetSelectionOwner(self.display, self.tray_atom)


def run(*command):
    return subprocess.run(list(command), capture_output=True, text=True, timeout=10).stdout


def player_window(pid):
    """The id of the player's main window, while it is the one shown (the icon, once there, is
    a window of the same name)."""
    return wait_for(lambda: run("xdotool", "search", "--onlyvisible", "--pid", str(pid),
                                "--name", "^Tallowbrook$").split(), 30, "the player's window")[0]


def map_state(window):
    for line in run("xwininfo", "-id", window).splitlines():
        if "Map State:" in line:
            return line.split(":", 1)[1].strip()
    return ""


def wm_state(window):
    """"Normal", "Iconic", or "" for a window the manager does not manage (withdrawn)."""
    for line in run("xprop", "-id", window, "WM_STATE").splitlines():
        if "window state:" in line:
            return line.split(":", 1)[1].strip()
    return ""


@contextlib.contextmanager
def tray(display):
    """trayer at the top of the screen, as wide as its icons, once it holds the tray selection."""
    process = subprocess.Popen(["trayer", "--edge", "top", "--align", "left", "--widthtype",
                                "request", "--height", "32", "--SetDockType", "true",
                                "--expand", "true"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        wait_for(display.tray_owner, 15, "trayer holding the tray selection")
        yield process
    finally:
        if process.poll() is None:
            process.terminate()
            process.wait(timeout=10)


def tray_window():
    found = run("xdotool", "search", "--onlyvisible", "--class", "trayer").split()
    return found[0] if found else None


def icons_in_tray():
    """The player's icons that the tray holds: its windows embedded in trayer's."""
    tray = tray_window()
    if tray is None:
        return []
    return [line.split()[0] for line in run("xwininfo", "-id", tray, "-tree").splitlines()
            if '"tallowbrook": ("tallowbrook" "Tallowbrook")' in line]


def icon_geometry():
    """Where the icon is on the screen, once the tray has placed it."""
    icons = icons_in_tray()
    if not icons:
        return None
    geometry = {}
    for line in run("xdotool", "getwindowgeometry", "--shell", str(int(icons[0], 16))).splitlines():
        key, _, value = line.partition("=")
        if value.lstrip("-").isdigit():
            geometry[key] = int(value)
    placed = min(geometry.get("X", -1), geometry.get("Y", -1)) >= 0 and geometry.get("WIDTH", 0) > 1
    return geometry if placed else None


def pointer_position():
    where = dict(line.partition("=")[::2]
                 for line in run("xdotool", "getmouselocation", "--shell").splitlines())
    return where.get("X"), where.get("Y")


def click_icon(button):
    geometry = wait_for(icon_geometry, 10, "the icon placed in the tray")
    middle = (str(geometry["X"] + geometry["WIDTH"] // 2), str(geometry["Y"] + geometry["HEIGHT"] // 2))
    # (Not --sync, which waits for a move that does not come when the pointer is there already.)
    subprocess.run(["xdotool", "mousemove", *middle], check=True, timeout=10)
    # The click goes where the pointer is: on the icon, once the server has moved it there.
    wait_for(lambda: pointer_position() == middle, 10,
             "the pointer on the icon at %r, not at %r" % (middle, pointer_position()))
    subprocess.run(["xdotool", "click", str(button)], check=True, timeout=10)


def showing_menu(app):
    """The tray's open menu. The main window's menu bar items are menus that show whenever the
    window does, so they are not counted."""
    for node in descendants(app):
        try:
            if node.getRole() == pyatspi.ROLE_MENU and node.getState().contains(
                    pyatspi.STATE_SHOWING) and node.childCount > 0 and (
                    node.parent is None or node.parent.getRole() != pyatspi.ROLE_MENU_BAR):
                return node
        except Exception:
            continue
    return None


def menu_items(menu):
    return [item for item in menu if item.getRole() != pyatspi.ROLE_SEPARATOR]


def open_tray_menu(app):
    def opened():
        click_icon(3)
        return wait_for_or_none(lambda: showing_menu(app), 3)
    return wait_for(opened, 20, "the tray menu after a right click on the icon")


def wait_for_or_none(predicate, seconds):
    try:
        return wait_for(predicate, seconds, "")
    except AssertionError:
        return None


def choose(app, name):
    menu = open_tray_menu(app)
    items = {item.name: item for item in menu_items(menu)}
    assert name in items, "no %r in the tray menu %r" % (name, list(items))
    items[name].queryAction().doAction(0)
    wait_for(lambda: showing_menu(app) is None, 10, "the tray menu closed")


def status_text(app):
    for node in descendants(app):
        if node.getRole() == pyatspi.ROLE_STATUS_BAR:
            return node.name
    return ""


def key_area_focused(app):
    for node in descendants(app):
        if node.getRole() == pyatspi.ROLE_FILLER and node.name == "Tallowbrook":
            return node.getState().contains(pyatspi.STATE_FOCUSED)
    return False


def expect_back_with_keyboard(session, app, window):
    wait_for(lambda: map_state(window) == "IsViewable" and wm_state(window) == "Normal", 15,
             "the window shown again, not %r / %r" % (map_state(window), wm_state(window)))
    wait_for(lambda: key_area_focused(app), 10, "the keyboard focus in the window's key area")
    # The keys reach the player again: U mutes and says so.
    before = len(spoken_lines(session.speech_log))
    press("u")
    wait_spoken(session, "! Muted", 10, after=before)
    press("u")
    wait_spoken(session, "! Unmuted", 10, after=before)


def hide_with_ctrl_h(session, window):
    before = len(spoken_lines(session.speech_log))
    press("ctrl+h")
    wait_spoken(session, HIDDEN, 10, after=before)
    wait_for(lambda: map_state(window) == "IsUnMapped", 10,
             "the window unmapped, not %r" % map_state(window))


def tone_files(folder):
    return [write_tone(os.path.join(folder, "tone.wav"), 120, rate=22050, channels=1)]


def start(executable, settings=SETTINGS):
    return portable_player(executable, settings, make_files=tone_files)


def case_tray(executable):
    display = Display()
    with window_manager(), tray(display) as _, start(executable) as session:
        pid = session.process.pid
        focus_player_window(pid)
        app = wait_for(lambda: application(pid), 30, "the player on the bus")
        window = player_window(pid)
        wait_for(lambda: "Playing" in status_text(app), 15, "the tone playing")
        hide_with_ctrl_h(session, window)
        wait_for(lambda: len(icons_in_tray()) == 1, 10, "the icon in the tray")

        menu = open_tray_menu(app)
        names = [item.name for item in menu_items(menu)]
        assert names == TRAY_MENU, "the tray menu reads %r" % names
        press("Escape")
        wait_for(lambda: showing_menu(app) is None, 10, "the tray menu closed by Escape")

        choose(app, "Play/Pause")
        time.sleep(0.5)
        assert map_state(window) == "IsUnMapped", "Play/Pause showed the window"

        choose(app, "Restore")
        expect_back_with_keyboard(session, app, window)
        # A hidden window is out of the accessibility tree: the pause is read once it is back.
        assert "Paused" in status_text(app), "Play/Pause from the tray left %r" % status_text(app)

        hide_with_ctrl_h(session, window)
        time.sleep(1)
        assert len(icons_in_tray()) == 1, "a second hide added a second icon"

        choose(app, "Exit")
        code = session.process.wait(timeout=20)
        assert code == 0, "Exit from the tray ended the player with %r" % code
        with open(os.path.join(session.folder, "Tallowbrook.ini"), encoding="utf-8") as ini:
            saved = ini.read()
        assert "tone.wav" in saved, "the shut-down did not save the playlist:\n" + saved
    print("tray: hidden, menu named, paused while hidden, restored, one icon, exit: ok")


def case_minimize(executable):
    display = Display()
    settings = SETTINGS + "MinimizeToTray=1\n"
    with window_manager(), tray(display), start(executable, settings) as session:
        pid = session.process.pid
        focus_player_window(pid)
        app = wait_for(lambda: application(pid), 30, "the player on the bus")
        window = player_window(pid)
        before = len(spoken_lines(session.speech_log))
        subprocess.run(["xdotool", "windowminimize", "--sync", window], check=True, timeout=10)
        wait_spoken(session, HIDDEN, 10, after=before)
        wait_for(lambda: map_state(window) == "IsUnMapped" and wm_state(window) == "", 10,
                 "the window withdrawn, not %r / %r" % (map_state(window), wm_state(window)))
        click_icon(1)
        expect_back_with_keyboard(session, app, window)
    print("minimize: hidden to the tray, back on a click of the icon: ok")


def case_tray_gone(executable):
    display = Display()
    with window_manager(), start(executable) as session:
        with tray(display) as trayer:
            pid = session.process.pid
            focus_player_window(pid)
            window = player_window(pid)
            hide_with_ctrl_h(session, window)
            before = len(spoken_lines(session.speech_log))
            trayer.terminate()
            trayer.wait(timeout=10)
        wait_spoken(session, MINIMIZED, 10, after=before)
        wait_for(lambda: wm_state(window) == "Iconic", 10,
                 "the window minimised, its state %r" % wm_state(window))
    print("tray gone: the window minimised instead: ok")


def case_no_tray(executable):
    display = Display()
    assert not display.tray_owner(), "a tray is running on the test's display"
    with window_manager(), start(executable) as session:
        pid = session.process.pid
        focus_player_window(pid)
        app = wait_for(lambda: application(pid), 30, "the player on the bus")
        window = player_window(pid)
        before = len(spoken_lines(session.speech_log))
        press("ctrl+h")
        wait_spoken(session, MINIMIZED, 10, after=before)
        wait_for(lambda: wm_state(window) == "Iconic", 10,
                 "the window minimised, its state %r" % wm_state(window))
        # A second start hands over to this one, which comes forward.
        second = subprocess.run([session.program], env=session.env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=30)
        assert second.returncode == 0, "the second start: %r" % second
        expect_back_with_keyboard(session, app, window)
    print("no tray: minimised instead, back on a second start: ok")


def case_french(executable):
    display = Display()
    settings = SETTINGS.replace("Language=en", "Language=fr")
    with window_manager(), tray(display), start(executable, settings) as session:
        pid = session.process.pid
        focus_player_window(pid)
        app = wait_for(lambda: application(pid), 30, "the player on the bus")
        window = player_window(pid)
        before = len(spoken_lines(session.speech_log))
        press("ctrl+h")
        wait_spoken(session, "! Masqué dans la zone de notification", 10, after=before)
        wait_for(lambda: map_state(window) == "IsUnMapped", 10, "the window unmapped")
        menu = open_tray_menu(app)
        names = [item.name for item in menu_items(menu)]
        assert names == ["Restaurer", "Lecture/Pause", "Arrêt", "Précédent", "Suivant",
                         "Quitter"], "the tray menu reads %r" % names
        press("Escape")
        wait_for(lambda: showing_menu(app) is None, 10, "the tray menu closed by Escape")
        choose(app, "Restaurer")
        wait_for(lambda: map_state(window) == "IsViewable", 15, "the window shown again")
    print("french: said, the menu in French, restored: ok")


def focused_text(dialog):
    for node in descendants(dialog):
        if node.getRole() == pyatspi.ROLE_TEXT and node.getState().contains(pyatspi.STATE_FOCUSED):
            return node
    return None


def youtube_dialog(app):
    for window in app:
        if window is not None and window.name == "YouTube" and window.getRole() == pyatspi.ROLE_DIALOG:
            return window
    return None


def case_dialog_focus(executable):
    display = Display()
    def files(folder):
        # A yt-dlp beside the program, which the dialog needs to open; it is never run here.
        fake = os.path.join(folder, "yt-dlp")
        with open(fake, "w", encoding="utf-8") as script:
            script.write("#!/bin/sh\necho 2024.01.01\n")
        os.chmod(fake, 0o755)
        return tone_files(folder)
    settings = SETTINGS + "MinimizeToTray=1\n"
    with window_manager(), tray(display), portable_player(executable, settings,
                                                          make_files=files) as session:
        pid = session.process.pid
        focus_player_window(pid)
        app = wait_for(lambda: application(pid), 30, "the player on the bus")
        window = player_window(pid)
        press("ctrl+y")
        dialog = wait_for(lambda: youtube_dialog(app), 30, "the YouTube dialog")
        wait_for(lambda: focused_text(dialog), 10, "the focus in the dialog's search field")
        subprocess.run(["xdotool", "type", "--delay", "50", "here"], check=True, timeout=10)
        before = len(spoken_lines(session.speech_log))
        subprocess.run(["xdotool", "windowminimize", "--sync", window], check=True, timeout=10)
        wait_spoken(session, HIDDEN, 10, after=before)
        wait_for(lambda: youtube_dialog(app) is None, 10, "the dialog hidden with the window")
        click_icon(1)
        wait_for(lambda: map_state(window) == "IsViewable", 15, "the window shown again")
        dialog = wait_for(lambda: youtube_dialog(app), 10, "the dialog shown again")
        field = wait_for(lambda: focused_text(dialog), 10, "the focus back in the search field")
        text = field.queryText().getText(0, -1)
        assert text == "here", "the search field holds %r" % text
    print("dialog focus: the dialog hidden and back with the window, the focus where it was: ok")


def case_minimize_off(executable):
    display = Display()
    settings = SETTINGS + "MinimizeToTray=0\n"
    with window_manager(), tray(display), start(executable, settings) as session:
        pid = session.process.pid
        focus_player_window(pid)
        window = player_window(pid)
        subprocess.run(["xdotool", "windowminimize", "--sync", window], check=True, timeout=10)
        wait_for(lambda: wm_state(window) == "Iconic", 10,
                 "the window minimised, its state %r" % wm_state(window))
        time.sleep(1)
        assert not icons_in_tray(), "minimising with the setting off put an icon in the tray"
        assert wm_state(window) == "Iconic", "the window left its minimised state"
        assert HIDDEN not in spoken_lines(session.speech_log)
    print("minimize off: minimised, no icon: ok")


def options_dialog(app):
    for window in app:
        if window is not None and window.name == "Options" and window.getRole() == pyatspi.ROLE_DIALOG:
            return window
    return None


def case_modal(executable):
    display = Display()
    settings = SETTINGS + "MinimizeToTray=1\n"
    with window_manager(), tray(display), start(executable, settings) as session:
        pid = session.process.pid
        focus_player_window(pid)
        app = wait_for(lambda: application(pid), 30, "the player on the bus")
        window = player_window(pid)
        press("ctrl+comma")
        wait_for(lambda: options_dialog(app), 15, "the Options dialog")
        before = len(spoken_lines(session.speech_log))
        subprocess.run(["xdotool", "windowminimize", "--sync", window], check=True, timeout=10)
        wait_spoken(session, "! Close the open dialog first", 10, after=before)
        assert HIDDEN not in spoken_lines(session.speech_log)[before:]
        assert options_dialog(app), "the Options dialog went away"
        # Minimised as the window manager made it, not withdrawn to the tray.
        assert wm_state(window) == "Iconic", "the window's state is %r" % wm_state(window)
    print("modal: hiding refused while the Options dialog waits: ok")


def selected_item(menu):
    """The name of the tray menu's item the keyboard is on, or None."""
    for item in menu_items(menu):
        if item.getState().contains(pyatspi.STATE_SELECTED):
            return item.name
    return None


def case_letters(executable):
    """In the tray menu a letter that one item has runs it, as in every menu of the toolkit; one
    that two items share (English R: Restore and Previous) moves between them and runs neither.
    In English P pauses and X ends the program; in French, where each letter is one item's, L
    pauses and R restores."""
    display = Display()
    for language, playing, paused, shared, pause, restore in (
            ("en", "Playing", "Paused", [("r", "Restore"), ("r", "Previous"), ("r", "Restore")],
             "p", None),
            ("fr", "Lecture en cours", "En pause", [], "l", "r")):
        settings = SETTINGS.replace("Language=en", "Language=" + language)
        with window_manager(), tray(display), start(executable, settings) as session:
            pid = session.process.pid
            focus_player_window(pid)
            app = wait_for(lambda: application(pid), 30, "the player on the bus")
            window = player_window(pid)
            wait_for(lambda: playing in status_text(app), 15, "the tone playing")
            press("ctrl+h")
            wait_for(lambda: map_state(window) == "IsUnMapped", 10, "the window unmapped")

            menu = open_tray_menu(app)
            for letter, name in shared:
                press(letter)
                wait_for(lambda: selected_item(menu) == name, 10, "%s: %r on %r, not on %r"
                         % (language, letter, name, selected_item(menu)))
            assert showing_menu(app) is not None, "a shared letter closed the menu"
            assert map_state(window) == "IsUnMapped", "a shared letter ran Restore"
            press(pause)
            wait_for(lambda: showing_menu(app) is None, 10, "the menu closed by %r" % pause)

            open_tray_menu(app)
            if restore:
                press(restore)
                wait_for(lambda: showing_menu(app) is None, 10, "the menu closed by %r" % restore)
            else:
                press("Escape")
                choose(app, "Restore")
            wait_for(lambda: map_state(window) == "IsViewable", 15, "the window shown again")
            wait_for(lambda: paused in status_text(app), 10,
                     "%s: %r paused the player, its status %r" % (language, pause, status_text(app)))
            if language == "en":
                hide_with_ctrl_h(session, window)
                open_tray_menu(app)
                press("x")
                code = session.process.wait(timeout=20)
                assert code == 0, "X in the tray menu ended the player with %r" % code
    print("letters: a letter of one item runs it, a shared one moves between its items: ok")

CASES = {"tray": case_tray, "minimize": case_minimize, "tray_gone": case_tray_gone,
         "no_tray": case_no_tray, "french": case_french, "dialog_focus": case_dialog_focus,
         "minimize_off": case_minimize_off, "modal": case_modal,
         "letters": case_letters}

if __name__ == "__main__":
    CASES[sys.argv[2]](sys.argv[1])
