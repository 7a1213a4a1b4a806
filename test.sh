#!/usr/bin/env bash
# Installs what building, running and testing need and is missing, builds with warnings as errors
# and runs every test (with TB_SANITIZERS=1: a sanitizer build in build-asan/ instead;
# TB_SANITIZERS=thread: ThreadSanitizer in build-tsan/).
# GUI tests need a display and a session bus: the whole run goes under xvfb-run inside dbus-run-session.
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
# A test that fails is run once more before the run fails: with every GUI test on a display of its
# own, a few of them (a player not seen on its display's accessibility bus within 30 s, openbox
# not up within 20 s) still fail now and then when all start together, and pass alone. The
# first failure stays in the output.
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" \
  ../scripts/run-tests-in-session.sh --output-on-failure -j"$(nproc)" --repeat until-pass:2 "$@"
