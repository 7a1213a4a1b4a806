"""Finding the player and its widgets in the accessibility tree a screen reader reads."""
import pyatspi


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
    for child in node:
        yield from descendants(child, depth + 1)
