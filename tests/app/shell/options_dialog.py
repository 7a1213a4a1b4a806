#!/usr/bin/python3
"""The Options dialog as a screen reader meets it, in English and in French: opened with
Ctrl+comma, each of its thirteen tabs chosen with the arrow keys on the tab strip, every control
the tab shows named, labelled by its own label only (never by the note above it), and with a
role that says what it is (a list's name its label, a password field a password field, the "..."
button named by what it does), no control of another tab showing, Ctrl+Tab, Ctrl+Shift+Tab,
Ctrl+Page Down and Ctrl+Page Up changing the tab from the strip and from a control, and Escape
closing the dialog.

usage: options_dialog.py TALLOWBROOK_EXECUTABLE
"""
import sys

import pyatspi

from atspi_lookup import describe, descendants, dialog_named, focused, label_fault, showing
from player_session import (focus_key_area, holds_within, portable_player, press_keeping_modifiers
                            as press, wait_for, window_manager)

TABS = {
    "en": ["Playback", "Recording", "Downloads", "Speech", "Movement", "Global Hotkeys", "Effects",
           "Advanced", "YouTube", "SoundTouch", "Speedy", "Spectral", "MIDI"],
    "fr": ["Lecture", "Enregistrement", "Téléchargements", "Parole", "Déplacement",
           "Raccourcis globaux", "Effets", "Avancé", "YouTube", "SoundTouch", "Speedy", "Spectral",
           "MIDI"],
}
CAPTION = {"en": "Options", "fr": "Options"}
# A control of each tab, by its name, with the role it must have.
EXPECTED = {
    "en": {
        0: ("Output device:", pyatspi.ROLE_COMBO_BOX),
        1: ("Output folder:", pyatspi.ROLE_TEXT),
        2: ("Organize downloads into folders by feed title", pyatspi.ROLE_CHECK_BOX),
        3: ("Announce track changes", pyatspi.ROLE_CHECK_BOX),
        4: ("1 chapter (if available)", pyatspi.ROLE_CHECK_BOX),
        5: ("Hotkeys:", None),
        6: ("Select Impulse Response file", pyatspi.ROLE_PUSH_BUTTON),
        7: ("Bass (20-500):", pyatspi.ROLE_TEXT),
        8: ("YouTube Data API key (optional, enables search):", pyatspi.ROLE_PASSWORD_TEXT),
        9: ("Sequence (ms):", pyatspi.ROLE_TEXT),
        10: ("Enable nonlinear speedup (recommended for speech)", pyatspi.ROLE_CHECK_BOX),
        11: ("Quality preset:", pyatspi.ROLE_COMBO_BOX),
        12: ("Max voices (polyphony):", pyatspi.ROLE_TEXT),
    },
    "fr": {
        0: ("Périphérique de sortie :", pyatspi.ROLE_COMBO_BOX),
        6: ("Choisir le fichier de réponse impulsionnelle", pyatspi.ROLE_PUSH_BUTTON),
        8: ("Clé d'API YouTube Data (facultative, active la recherche) :",
            pyatspi.ROLE_PASSWORD_TEXT),
    },
}
# What a control of a dialog may be to a screen reader.
CONTROL_ROLES = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_COMBO_BOX,
                 pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_TABLE,
                 pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_LIST, pyatspi.ROLE_LABEL,
                 pyatspi.ROLE_PAGE_TAB_LIST, pyatspi.ROLE_PAGE_TAB}
# Parts of a control, not controls (a drop-down list's menu, a page's empty panel).
INNER_ROLES = {pyatspi.ROLE_MENU, pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_PANEL, pyatspi.ROLE_FILLER,
               pyatspi.ROLE_SCROLL_PANE, pyatspi.ROLE_TABLE_COLUMN_HEADER, pyatspi.ROLE_TABLE_CELL,
               pyatspi.ROLE_SCROLL_BAR, pyatspi.ROLE_SEPARATOR}


def controls(dialog):
    """(name, role, label fault) of every showing control of the dialog, the parts inside a combo
    box left out."""
    found = []

    def walk(node, depth):
        if node is None or depth > 14:
            return
        role = node.getRole()
        if role == pyatspi.ROLE_COMBO_BOX:
            if showing(node):
                found.append((node.name, role, label_fault(node)))
            return
        if node is not dialog and showing(node) and role not in INNER_ROLES:
            found.append((node.name, role, label_fault(node)))
        for child in node:
            walk(child, depth + 1)

    walk(dialog, 0)
    return found


def selected_tab(dialog):
    for node in descendants(dialog):
        if node.getRole() == pyatspi.ROLE_PAGE_TAB and node.getState().contains(pyatspi.STATE_SELECTED):
            return node.name
    return None


def check_tab(dialog, language, index):
    found = controls(dialog)
    mislabelled = [fault for _, _, fault in found if fault]
    assert not mislabelled, "tab %s: %s" % (TABS[language][index], "; ".join(mislabelled))
    shown = [(name, role) for name, role, _ in found]
    # The tab strip is a container; its tabs carry the names.
    unnamed = [role for name, role in shown
               if not name.strip() and role != pyatspi.ROLE_PAGE_TAB_LIST]
    assert not unnamed, "tab %s: controls without a name: %r" % (TABS[language][index], shown)
    odd = [(name, role) for name, role in shown if role not in CONTROL_ROLES]
    assert not odd, "tab %s: controls of an unexpected role: %r" % (TABS[language][index], odd)
    expected = EXPECTED[language].get(index)
    if expected:
        name, role = expected
        roles = [r for n, r in shown if n == name]
        assert roles, "tab %s: no control named %r in %r" % (TABS[language][index], name, shown)
        assert role is None or role in roles, "tab %s: %r is %r" % (TABS[language][index], name, roles)
    # The controls of the other tabs are hidden: the device list is the first tab's alone.
    device = EXPECTED[language].get(0, EXPECTED["en"][0])[0]
    assert (index == 0) == any(n == device for n, _ in shown), "tab %s shows %r" % (
        TABS[language][index], shown)
    return len(shown)


def check_language(executable, language):
    with window_manager(), portable_player(
            executable, "[General]\nLanguage=%s\n" % language) as player:
        app = focus_key_area(player.process.pid)
        press("ctrl+comma")
        dialog = wait_for(lambda: dialog_named(app, CAPTION[language]), 15, "the Options dialog")
        # The arrows move between the tabs once the tab strip has the keyboard.
        strip = (pyatspi.ROLE_PAGE_TAB_LIST, pyatspi.ROLE_PAGE_TAB)
        try:
            wait_for(lambda: focused(app) is not None and focused(app).getRole() in strip, 15,
                     "the tab strip")
        except AssertionError:
            raise AssertionError("the tab strip without the focus, which is on %s"
                                 % describe(focused(app)))
        counts = []
        for index, tab in enumerate(TABS[language]):
            if index > 0:
                press("Right")
            try:
                wait_for(lambda: selected_tab(dialog) == tab, 10, "the tab %r" % tab)
            except AssertionError:
                raise AssertionError("the tab %r selected, not %r" % (tab, selected_tab(dialog)))
            # The page's controls show a moment after its tab is selected.
            counts.append(holds_within(lambda: check_tab(dialog, language, index), 10))
        # From the last tab the control keys go round both ways, from the strip and from a control.
        tabs = TABS[language]
        for keys, tab in [(["ctrl+Tab"], tabs[0]), (["ctrl+shift+Tab"], tabs[-1]),
                          (["ctrl+Next"], tabs[0]), (["Tab", "ctrl+Next"], tabs[1]),
                          (["ctrl+Prior"], tabs[0]), (["ctrl+Prior"], tabs[-1])]:
            press(*keys)
            try:
                wait_for(lambda: selected_tab(dialog) == tab, 10, "the tab %r" % tab)
            except AssertionError:
                raise AssertionError("after %s the tab %r selected, not %r"
                                     % ("+".join(keys), selected_tab(dialog), tab))
        press("Escape")
        wait_for(lambda: dialog_named(app, CAPTION[language]) is None, 15, "the dialog closed")
        print("options dialog in %s: %d tabs, %d controls: ok" % (language, len(counts), sum(counts)))


if __name__ == "__main__":
    for language in ("en", "fr"):
        check_language(sys.argv[1], language)
