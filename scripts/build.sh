#!/usr/bin/env bash
# Configures and builds Tallowbrook into build/, or the folder TB_BUILD_DIR names (extra
# arguments go to cmake's configure step); only the target TB_BUILD_TARGET names, when set.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${TB_BUILD_DIR:-build}"
cmake -S . -B "$build" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)" ${TB_BUILD_TARGET:+--target "$TB_BUILD_TARGET"}
