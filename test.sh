#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test.
# GUI tests need a display and a session bus: the whole run goes under xvfb-run inside dbus-run-session.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh -DTB_WERROR=ON
export SDL_AUDIODRIVER=dummy
cd build
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" \
  ../scripts/run-tests-in-session.sh --output-on-failure -j"$(nproc)" "$@"
