"""Finding the player and its widgets in the accessibility tree a screen reader reads."""
import pyatspi
from gi.repository import GLib

from player_session import wait_for


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def descendants(node, depth=0):
    if node is None or depth > 14:
        return
    yield node
    try:
        children = list(node)
    except (GLib.GError, ValueError):  # the window closed, or the program ended, while it was read
        return
    for child in children:
        yield from descendants(child, depth + 1)


def with_state(app, state, role=None):
    """The accessibles of the program that have `state` (and `role`, when given)."""
    found = []
    for node in descendants(app):
        try:
            if node.getState().contains(state) and (role is None or node.getRole() == role):
                found.append(node)
        except Exception:
            continue
    return found


def focused(app):
    nodes = with_state(app, pyatspi.STATE_FOCUSED)
    return nodes[-1] if nodes else None


def describe(node):
    return "none" if node is None else "%s %r" % (node.getRoleName(), node.name)


def wait_focus(app, role, name, what):
    """The focused accessible once it has this role and name; a loaded machine may take long."""
    def matches():
        node = focused(app)
        return node if node is not None and node.getRole() == role and node.name == name else None
    try:
        return wait_for(matches, 30, what)
    except AssertionError:
        raise AssertionError("%s: the focus is on %s" % (what, describe(focused(app))))


def focus_inside(app, title):
    """Whether the keyboard focus is inside the window titled `title`."""
    node = focused(app)
    try:
        while node is not None:
            if node.name == title and node.getRole() in (
                    pyatspi.ROLE_DIALOG, pyatspi.ROLE_FILE_CHOOSER, pyatspi.ROLE_FRAME):
                return True
            node = node.parent
    except GLib.GError:  # the focused control's window closed while it was read
        pass
    return False


def wait_focus_in(app, title, what):
    """Waits until the keyboard focus is inside the window titled `title`, where the next key
    goes."""
    try:
        wait_for(lambda: focus_inside(app, title), 30, what)
    except AssertionError:
        raise AssertionError("%s: the focus is on %s" % (what, describe(focused(app))))


def wait_key_area(app, what):
    """The main window's key area once it has the keyboard focus."""
    return wait_focus(app, pyatspi.ROLE_FILLER, "Tallowbrook", what)


def status_bar(pid):
    """The player's status bar, once the player is on AT-SPI and the bar is shown."""
    app = wait_for(lambda: application(pid), 30, "the player on AT-SPI")
    return wait_for(lambda: next(iter(with_state(app, pyatspi.STATE_SHOWING,
                                                 pyatspi.ROLE_STATUS_BAR)), None),
                    10, "the status bar")


def shown_seconds(bar):
    """The position the status bar shows ("1:02:03 / ..." or "2:03 / ..."), in seconds; None
    while it shows none."""
    shown = bar.name.split(" / ")[0]
    if not shown.replace(":", "").isdigit():
        return None
    seconds = 0
    for part in shown.split(":"):
        seconds = seconds * 60 + int(part)
    return seconds


def wait_played_to(pid, seconds):
    """Waits until the status bar shows the item played to `seconds` at least."""
    bar = status_bar(pid)
    try:
        wait_for(lambda: (shown_seconds(bar) or 0) >= seconds, 30, "the position")
    except AssertionError:
        raise AssertionError("the position never reached %d s: the status bar shows %r"
                             % (seconds, bar.name))


def is_window_named(node, title, role=None):
    """Whether `node` is titled `title` (with `role`, when given); not when it closes as it is
    asked."""
    try:
        return node is not None and node.name == title and (role is None
                                                             or node.getRole() == role)
    except Exception:
        return False


def window_named(app, title, role=None):
    """The program's window titled `title` (with `role`, when given), or None."""
    return next((child for child in app if is_window_named(child, title, role)), None)


def windows_named(pid, title):
    """The windows titled `title` of the program whose process is `pid`."""
    app = application(pid)
    return [] if app is None else [child for child in app if is_window_named(child, title)]


def dialog_named(app, title):
    return window_named(app, title, pyatspi.ROLE_DIALOG)


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def rows_of(table):
    """Each row as the screen reader reads it: (position, text, focused, selected)."""
    grid = table.queryTable()
    rows = []
    for row in range(grid.nRows):
        cell = grid.getAccessibleAt(row, 0)
        state = cell.getState()
        rows.append((grid.getRowAtIndex(cell.getIndexInParent()), cell.name,
                     state.contains(pyatspi.STATE_FOCUSED), state.contains(pyatspi.STATE_SELECTED)))
    return rows


def labels_of(node):
    """The names of the accessibles `node` says it is labelled by."""
    names = []
    try:
        for relation in node.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    except GLib.GError:  # the window closed while it was read
        pass
    return names


def label_fault(node):
    """What is wrong with the labels of a control: a screen reader reads a control by the texts
    it is labelled by, so each must be the control's own label, never a note near it."""
    strangers = [label for label in labels_of(node) if label != node.name]
    if strangers:
        return "%s %r labelled by %r" % (node.getRoleName(), node.name, strangers)
    return None
