#!/usr/bin/env bash
# Runs ctest inside the test session (a private session bus and display): the accessibility bus
# is started first, so GUI tests that start together never race to launch it.
set -euo pipefail
if [ -x /usr/libexec/at-spi-bus-launcher ]; then
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  launcher=$!
  trap 'kill "$launcher" 2>/dev/null || true' EXIT
  # Wait (bounded) until the accessibility bus answers on the session bus.
  for _ in $(seq 1 50); do
    if dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null 2>&1; then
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
ctest "$@"
