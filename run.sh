#!/usr/bin/env bash
# Installs what building and running need and is missing, builds the player (without the tests
# and benchmarks, which ./test.sh builds) and starts it with the given files or folders.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run
scripts/build.sh -DTB_TESTS=OFF -DTB_BENCH=OFF
if [ -z "${SDL_AUDIODRIVER:-}" ] && ! scripts/has-audio-output.sh; then
  echo "No audio output found: starting without sound (SDL's dummy output)." >&2
  export SDL_AUDIODRIVER=dummy
fi
exec build/tallowbrook "$@"
