#!/usr/bin/env bash
# Installs what building, running and testing need and is missing, builds with warnings as errors
# and runs every test (with TB_SANITIZERS=1: a sanitizer build in build-asan/ instead;
# TB_SANITIZERS=thread: ThreadSanitizer in build-tsan/).
# GUI tests need a display and a session bus: the whole run goes on a display, session bus and runtime
# folder of its own (tests/support/own_desktop.sh), as each GUI test does inside it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test
build=build
if [ "${TB_SANITIZERS:-0}" = 1 ]; then
  # The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer, in a folder of its own.
  build=build-asan
  TB_BUILD_DIR=$build scripts/build.sh -DTB_ASAN=ON -DTB_WERROR=ON -DTB_TESTS=ON -DTB_BENCH=OFF
elif [ "${TB_SANITIZERS:-0}" = thread ]; then
  build=build-tsan
  TB_BUILD_DIR=$build scripts/build.sh -DTB_TSAN=ON -DTB_WERROR=ON -DTB_TESTS=ON -DTB_BENCH=OFF
else
  scripts/build.sh -DTB_WERROR=ON -DTB_TESTS=ON -DTB_BENCH=ON
fi
export SDL_AUDIODRIVER=dummy
cd "$build"
exec ../tests/support/own_desktop.sh \
  ../scripts/run-tests-in-session.sh --output-on-failure -j"$(nproc)" "$@"
