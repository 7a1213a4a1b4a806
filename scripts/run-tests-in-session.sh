#!/usr/bin/env bash
# Runs ctest inside the test session (a private session bus and display): the accessibility bus
# is started first, so GUI tests that start together never race to launch it.
set -euo pipefail
# The run's own runtime folder: the accessibility bus and the speech server put their sockets
# there, so no other session of this user (another run, a desktop) can replace or remove them.
runtime="$(mktemp -d "${TMPDIR:-/tmp}/tb-test-runtime.XXXXXX")"
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
launcher=""
cleanup() {
  if [ -n "$launcher" ]; then kill "$launcher" 2>/dev/null || true; fi
  rm -rf "$runtime"
}
trap cleanup EXIT

# What the shared desktop looked like when tests failed: whether the display and the
# accessibility bus still answered, and what was left running.
report_desktop() {
  echo "---- the test desktop after the run ----"
  echo "display $DISPLAY: $(xdpyinfo >/dev/null 2>&1 && echo answers || echo 'does not answer')"
  local xvfb
  xvfb="$(ss -xlpn 2>/dev/null | grep -F "/tmp/.X11-unix/X${DISPLAY#:} " \
    | grep -o 'pid=[0-9]*' | head -1 | cut -d= -f2 || true)"
  if [ -n "$xvfb" ]; then
    echo "X server connections: $(ls -l "/proc/$xvfb/fd" 2>/dev/null | grep -c socket)"
  fi
  echo "accessibility bus: $(dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress 2>&1 | tail -1)"
  echo "launcher: $( [ -n "$launcher" ] && kill -0 "$launcher" 2>/dev/null && echo running || echo ended)"
  ls -la "$runtime" "$runtime/at-spi" 2>&1 | sed 's/^/  /'
  echo "processes of the session:"
  ps -eo pid,ppid,etimes,comm,args --sort=etimes \
    | awk '$4 ~ /^(tallowbrook|orca|openbox|speech-dispatch|sd_|at-spi|Xvfb|python3|dbus-daemon)/' \
    | cut -c1-160 | sed 's/^/  /'
}

if [ -x /usr/libexec/at-spi-bus-launcher ]; then
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  launcher=$!
  # Wait (bounded) until it owns its name on the session bus. Asking for the address instead would
  # have the session bus start another launcher, one with the bus's environment.
  for _ in $(seq 1 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'; then
      break
    fi
    sleep 0.1
  done
fi
# A sanitizer build (-DTB_ASAN=ON) reports leaks of the libraries under us, not of this code, with
# the suppressions kept beside this script; every finding ends the test that made it.
if grep -q '^TB_ASAN:BOOL=ON' CMakeCache.txt 2>/dev/null; then
  here="$(cd "$(dirname "$0")" && pwd)"
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_init_order=1}"
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/lsan-suppressions.txt:print_suppressions=0}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
elif grep -q '^TB_TSAN:BOOL=ON' CMakeCache.txt 2>/dev/null; then
  # ThreadSanitizer reports every race and goes on; a test with a report fails at its end. A
  # test's forked child may start threads.
  here="$(cd "$(dirname "$0")" && pwd)"
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=0 second_deadlock_stack=1 die_after_fork=0 suppressions=$here/tsan-suppressions.txt}"
fi
status=0
ctest "$@" || status=$?
if [ "$status" -ne 0 ]; then report_desktop; fi
exit "$status"
