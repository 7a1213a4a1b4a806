#!/usr/bin/python3
"""Runs the Orca screen reader (/usr/bin/orca, unchanged) inside a private test desktop.

Orca refuses to start while any other Orca of the same user runs anywhere on the machine (it looks
for processes named "orca"), so test desktops running at the same time would keep each other's
Orca from starting. A desktop of its own (session bus, display) can hold only one: here only an
Orca on this desktop's session bus counts as another.

usage: orca_in_desktop.py ORCA_ARGUMENTS...
"""
import os
import sys

ORCA = "/usr/bin/orca"


def orcas_on_this_bus():
    wanted = ("DBUS_SESSION_BUS_ADDRESS=%s" % os.environ.get("DBUS_SESSION_BUS_ADDRESS", "")).encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                arguments = cmdline.read().split(b"\0")
            if not any(os.path.basename(a) in (b"orca", b"orca_in_desktop.py") for a in arguments[:2]):
                continue
            with open("/proc/%s/environ" % entry, "rb") as environ:
                if wanted in environ.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue
    return found


def main():
    launcher = {"__name__": "orca_launcher", "__file__": ORCA}
    with open(ORCA, encoding="utf-8") as script:
        exec(compile(script.read(), ORCA, "exec"), launcher)
    launcher["otherOrcas"] = orcas_on_this_bus
    sys.argv[0] = ORCA
    return launcher["main"]()


if __name__ == "__main__":
    sys.exit(main())
