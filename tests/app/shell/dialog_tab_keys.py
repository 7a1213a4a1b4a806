#!/usr/bin/python3
"""The tab keys of the tabbed dialogs besides Options (the Internet Radio and the Podcasts
dialogs), in English and in French: Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+Page Down and Ctrl+Page Up
change the tab from the control that has the focus, round from the last tab to the first and
back, never moving to the next control as Tab does; the focus then is on a control the new tab
shows.

usage: dialog_tab_keys.py TALLOWBROOK_EXECUTABLE
"""
import sys

import pyatspi

from atspi_lookup import describe, dialog_named, focused, showing
from options_dialog import selected_tab
from player_session import (focus_key_area, portable_player, press_keeping_modifiers as press,
                            wait_for, window_manager)

# Each dialog: the key that opens it, its caption and its tabs, by language.
DIALOGS = [
    ("ctrl+r", {"en": ("Internet Radio", ["Favorites", "Search"]),
                "fr": ("Radio Internet", ["Favoris", "Recherche"])}),
    ("ctrl+shift+p", {"en": ("Podcasts", ["Subscriptions", "Search"]),
                      "fr": ("Podcasts", ["Abonnements", "Recherche"])}),
]
# From the first tab: the keys, then the tab they lead to (by index).
KEYS = [(["ctrl+Tab"], 1), (["ctrl+Tab"], 0), (["ctrl+shift+Tab"], 1), (["ctrl+shift+Tab"], 0),
        (["ctrl+Prior"], 1), (["ctrl+Next"], 0), (["Tab", "ctrl+Next"], 1)]


def inside(node, dialog):
    while node is not None:
        if node == dialog:
            return True
        node = node.parent
    return False


def check_dialog(app, opener, caption, tabs):
    press(opener)
    dialog = wait_for(lambda: dialog_named(app, caption), 20, "the %s dialog" % caption)
    wait_for(lambda: selected_tab(dialog) == tabs[0], 10, "the tab %r" % tabs[0])
    for keys, index in KEYS:
        press(*keys)
        what = "%s, after %s" % (caption, " ".join(keys))
        try:
            wait_for(lambda: selected_tab(dialog) == tabs[index], 10, "the tab %r" % tabs[index])
        except AssertionError:
            raise AssertionError("%s: the tab %r selected, not %r; the focus on %s" % (
                what, selected_tab(dialog), tabs[index], describe(focused(app))))

        def focus_shown():
            node = focused(app)
            return node is not None and showing(node) and inside(node, dialog)
        try:
            wait_for(focus_shown, 10, "the focus on a control the tab shows")
        except AssertionError:
            raise AssertionError("%s: the focus on %s" % (what, describe(focused(app))))
    press("Escape")
    wait_for(lambda: dialog_named(app, caption) is None, 15, "the %s dialog closed" % caption)


def check_language(executable, language):
    with window_manager(), portable_player(
            executable, "[General]\nLanguage=%s\n" % language) as player:
        app = focus_key_area(player.process.pid)
        for opener, captions in DIALOGS:
            caption, tabs = captions[language]
            check_dialog(app, opener, caption, tabs)
            focus_key_area(player.process.pid)
        print("tab keys in %s: ok" % language)


if __name__ == "__main__":
    for language in ("en", "fr"):
        check_language(sys.argv[1], language)
