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
ctest "$@"
