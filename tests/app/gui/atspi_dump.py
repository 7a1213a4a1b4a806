#!/usr/bin/python3
# Prints what a screen reader sees of one window of a running program through AT-SPI: one line per
# accessible below the window, "role|name|labelled-by=<names of the labels>".
# Usage: atspi_dump.py <pid> <window title>. Exits 1 when the window is not found within the
# time bound (the program may still be registering with the accessibility bus).
import sys
import time

import pyatspi


def find_window(pid, title):
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        try:
            if app.get_process_id() != pid:
                continue
        except Exception:
            continue
        for window in app:
            if window is not None and window.name == title:
                return window
    return None


def labels_of(accessible):
    names = []
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                names.append(relation.getTarget(i).name)
    return ",".join(names)


def dump(accessible, out):
    for child in accessible:
        if child is None:
            continue
        out.append("%s|%s|labelled-by=%s" % (child.getRoleName(), child.name, labels_of(child)))
        dump(child, out)


def main():
    pid, title = int(sys.argv[1]), sys.argv[2]
    deadline = time.monotonic() + 30
    window = find_window(pid, title)
    while window is None and time.monotonic() < deadline:
        time.sleep(0.2)
        window = find_window(pid, title)
    if window is None:
        print("window not found")
        return 1
    lines = []
    dump(window, lines)
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
