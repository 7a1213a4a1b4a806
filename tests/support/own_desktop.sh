#!/usr/bin/env bash
# Runs a command on a display, a session bus and a runtime folder of its own. The session bus starts
# inside the display, so the accessibility bus it starts on first use is this display's, and the
# runtime folder keeps that bus's socket apart from the test run's: started in the run's folder, it
# would take the run's socket over and remove it as it ends.
#
# The X server picks its own free display number (-displayfd): picked beforehand, as xvfb-run -a
# does, two desktops starting together can take one number, or a new server can find a server that
# is still ending holding part of it, and the command's first clients then reach the other server
# ("Authorization required"). The display never resets (-noreset): an X server resets when its last
# client leaves, the accessibility bus's launcher is often the first client and leaves at once, and
# a program connecting during the reset is refused ("Unable to initialize GTK+") while the reset
# drops the bus address the launcher left on the root window. Keys do not repeat (-r): a test's key
# is a press and a release, and a loaded machine can hold the press back from its release longer
# than the repeat delay, and the server then types the key again and again. It takes local
# clients only, without a cookie.
set -euo pipefail
runtime="$(mktemp -d "${TMPDIR:-/tmp}/tb-own-desktop.XXXXXX")"
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$runtime"
}
trap cleanup EXIT

mkfifo "$runtime/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -r 3>"$runtime/display" \
  >"$runtime/xvfb.log" 2>&1 &
server=$!
# The server writes its number once it takes clients; a server that ends first closes the pipe.
number=""
read -r -t 30 number <"$runtime/display" || true
if [ -z "$number" ]; then
  echo "own_desktop.sh: Xvfb gave no display ($(kill -0 "$server" 2>/dev/null \
    && echo 'still starting after 30 s' || echo 'it ended')); it said:" >&2
  tail -c 2000 "$runtime/xvfb.log" >&2
  exit 1
fi
unset XAUTHORITY
status=0
DISPLAY=":$number" XDG_RUNTIME_DIR="$runtime" dbus-run-session -- "$@" || status=$?
exit "$status"
