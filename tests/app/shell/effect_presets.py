#!/usr/bin/python3
"""Saving effect presets through the presets menu and its name dialog, on the real player.

A preset an earlier run saved is offered by the menu and loads. P opens the presets menu, its
last item the Save Effect Preset dialog, where the name is typed with real keys: a name with
accents and CJK is saved with Enter, spoken and found in the settings file; Escape writes
nothing; a name that differs from a saved one only in case asks first, and No changes nothing
while Yes replaces the preset, leaving no keys under the old spelling. The name field is named
by its label for the screen reader.

usage: effect_presets.py TALLOWBROOK_EXECUTABLE
"""
import os
import subprocess
import sys
import time

import pyatspi

from atspi_lookup import application, descendants, windows_named
from bound_keys import BoundKeys
from player_session import (focus_player_window, holds_within, portable_player, press,
                            spoken_lines, wait_for, wait_spoken, window_manager)

TITLE = "Save Effect Preset"
FIRST = "Caf\u00e9 \u00e0 l'\u00e9t\u00e9 \u65e5\u672c\u8a9e"
SAME_IN_OTHER_CASE = "CAF\u00c9 \u00c0 L'\u00c9T\u00c9 \u65e5\u672c\u8a9e"
KEPT = "Salle \u00e0 \u00e9cho \U0001F3B5"


def type_into(field, text):
    """Types with real keys, one character at a time, each seen in the field before the next; a
    key the program has not yet learned was rebound (its keymap follows the display's a moment
    later) is pressed again."""
    with BoundKeys(text):
        for end in range(1, len(text) + 1):
            c = text[end - 1]
            for _ in range(3):
                if ord(c) > 127:
                    press("U%04X" % ord(c))
                else:
                    subprocess.run(["xdotool", "type", c], check=True, timeout=10)
                try:
                    wait_for(lambda: field_text(field) == text[:end], 3, "")
                    break
                except AssertionError:
                    assert field_text(field) == text[:end - 1], \
                        "typing %r gave %r" % (text[:end], field_text(field))
            else:
                raise AssertionError("%r never reached the name field" % c)


def of_role(node, role):
    return [n for n in descendants(node) if n.getRole() == role]


def sections(path):
    """The settings file as {section: {key: value}}, every section header kept (also empty)."""
    found, current = {}, None
    with open(path, encoding="utf-8") as ini:
        for line in ini:
            line = line.strip()
            if line.startswith("[") and "]" in line:
                current = found.setdefault(line[1:line.rindex("]")], {})
            elif current is not None and "=" in line:
                key, value = line.split("=", 1)
                current.setdefault(key.strip(), value.strip())
    return found


def preset_names(path):
    listed = sections(path).get("Presets", {})
    return [listed["Name%d" % i] for i in range(int(listed.get("Count", "0")))]


def names_become(player, expected):
    """The settings file lists `expected`: it is written on the settings writer, just after the
    save has answered."""
    def listed():
        names = preset_names(settings_path(player))
        assert names == expected, "the settings file lists %r" % names
    holds_within(listed, 20)


def choose_in_menu(player, key, name):
    """P, then `key` from no selection until the menu item `name` is selected, and Enter."""
    pid = player.process.pid
    focus_player_window(pid)
    press("p")
    app = wait_for(lambda: application(pid), 10, "the player on the accessibility bus")

    def selected():
        return [n for n in of_role(app, pyatspi.ROLE_MENU_ITEM)
                if n.name == name and n.getState().contains(pyatspi.STATE_SELECTED)]
    press(key)
    try:
        wait_for(selected, 20, "")
    except AssertionError:
        raise AssertionError("%r not selected in the presets menu; its items %r" % (
            name, [n.name for n in of_role(app, pyatspi.ROLE_MENU_ITEM)]))
    press("Return")


def open_name_dialog(player):
    """P, then the menu's last item: the name dialog, with the focus in its name field."""
    pid = player.process.pid
    choose_in_menu(player, "Up", "Save current as new preset...")  # Up: from none to the last
    dialog = wait_for(lambda: windows_named(pid, TITLE), 20, "the name dialog")[0]
    field = wait_for(lambda: [n for n in of_role(dialog, pyatspi.ROLE_TEXT)
                              if n.getState().contains(pyatspi.STATE_FOCUSED)], 20,
                     "the focus in the name field")[0]
    return dialog, field


def dialog_gone(pid):
    wait_for(lambda: not windows_named(pid, TITLE), 20, "the name dialog closed")


def field_text(field):
    text = field.queryText()
    return text.getText(0, text.characterCount)


def new_lines(player, before):
    return spoken_lines(player.speech_log)[before:]


def assert_nothing_saved(player, before, settings_before, what):
    time.sleep(1.0)  # long enough for a save to have reached the file and the speech log
    with open(settings_path(player), "rb") as ini:
        assert ini.read() == settings_before, "%s changed the settings file" % what
    said = [l for l in new_lines(player, before) if "preset" in l.lower()]
    assert not said, "%s spoke %r" % (what, said)


def settings_path(player):
    return os.path.join(player.folder, "Tallowbrook.ini")


def read_settings(player):
    with open(settings_path(player), "rb") as ini:
        return ini.read()


def save_typed(player, name):
    dialog, field = open_name_dialog(player)
    type_into(field, name)
    press("Return")
    return dialog


def answer_question(player, dialog, answer):
    """The question box that asks before replacing, answered with the keyboard."""
    pid = player.process.pid

    def question():
        boxes = [w for w in windows_named(pid, TITLE) if w != dialog]
        return [b for b in boxes if len(of_role(b, pyatspi.ROLE_PUSH_BUTTON)) == 2]
    try:
        box = wait_for(question, 20, "the question before replacing")[0]
    except AssertionError:
        raise AssertionError("no question before replacing; windows %r, spoken %r" % (
            [w.name for w in application(pid) or []], spoken_lines(player.speech_log)))
    texts = " ".join(n.name for n in of_role(box, pyatspi.ROLE_LABEL))
    assert "A preset of the same name in other letters exists:" in texts, texts
    assert FIRST in texts, texts
    button = [b for b in of_role(box, pyatspi.ROLE_PUSH_BUTTON) if b.name == answer][0]
    button.queryComponent().grabFocus()
    wait_for(lambda: button.getState().contains(pyatspi.STATE_FOCUSED), 10, "focus on " + answer)
    press("space")
    dialog_gone(pid)


def main():
    settings = ("[General]\nLanguage=en\n[Speech]\nTrackChange=0\n[Presets]\nCount=1\nName0=%s\n"
                "[Preset_%s]\nPitch=2.0000\nParam1=2.000000\n" % (KEPT, KEPT))
    with window_manager(), portable_player(sys.argv[1], settings) as player:
        pid = player.process.pid

        # The preset of an earlier run is the menu's first item, and loads.
        before = len(spoken_lines(player.speech_log))
        choose_in_menu(player, "Down", KEPT)  # Down: from none to the first
        wait_spoken(player, "! Loaded preset " + KEPT, 20, after=before)

        # The field a screen reader lands on reads its label.
        dialog, field = open_name_dialog(player)
        assert field.name == "Preset name:", "the name field is named %r" % field.name
        assert field.getState().contains(pyatspi.STATE_EDITABLE)
        # Escape closes it and writes nothing, also after something was typed.
        type_into(field, "Autre")
        before, settings_before = len(spoken_lines(player.speech_log)), read_settings(player)
        press("Escape")
        dialog_gone(pid)
        assert_nothing_saved(player, before, settings_before, "Escape")

        # Enter saves under the typed name and says so.
        before = len(spoken_lines(player.speech_log))
        save_typed(player, FIRST)
        dialog_gone(pid)
        wait_spoken(player, "! Saved preset " + FIRST, 20, after=before)
        names_become(player, [KEPT, FIRST])
        saved = sections(settings_path(player))["Preset_" + FIRST]
        assert "Pitch" in saved and "DSPEnabled1" in saved, saved

        # The same name in other letters asks first: No changes nothing.
        before, settings_before = len(spoken_lines(player.speech_log)), read_settings(player)
        dialog = save_typed(player, SAME_IN_OTHER_CASE)
        answer_question(player, dialog, "No")
        assert_nothing_saved(player, before, settings_before, "No")

        # Yes replaces it: one preset, the new spelling, its keys under that spelling only.
        before = len(spoken_lines(player.speech_log))
        dialog = save_typed(player, SAME_IN_OTHER_CASE)
        answer_question(player, dialog, "Yes")
        wait_spoken(player, "! Saved preset " + SAME_IN_OTHER_CASE, 20, after=before)
        names_become(player, [KEPT, SAME_IN_OTHER_CASE])
        found = sections(settings_path(player))
        assert "Pitch" in found.get("Preset_" + SAME_IN_OTHER_CASE, {}), found.keys()
        assert not found.get("Preset_" + FIRST), "the old spelling keeps %r" % found["Preset_" + FIRST]
        assert player.process.poll() is None, "the player ended"
    print("effect presets: ok")


if __name__ == "__main__":
    main()
