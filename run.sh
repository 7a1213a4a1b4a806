#!/usr/bin/env bash
# Installs what is missing, builds and starts the player with the given files or folders.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
if [ -z "${SDL_AUDIODRIVER:-}" ] && ! scripts/has-audio-output.sh; then
  echo "No audio output found: starting without sound (SDL's dummy output)." >&2
  export SDL_AUDIODRIVER=dummy
fi
exec build/tallowbrook "$@"
