#!/usr/bin/env bash
# Runs a command on a display, a session bus and a runtime folder of its own. The session bus starts
# inside the display, so the accessibility bus it starts on first use is this display's, and the
# runtime folder keeps that bus's socket apart from the test run's: started in the run's folder, it
# would take the run's socket over and remove it as it ends.
set -euo pipefail
runtime="$(mktemp -d "${TMPDIR:-/tmp}/tb-own-desktop.XXXXXX")"
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR="$runtime" xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$@"
