#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang in build-fuzz/ and runs each for SECONDS (default
# 60) from its seeds (fuzz/seeds/NAME) and the corpus it has grown before (build-fuzz/corpus/NAME).
#   scripts/fuzz.sh [SECONDS] [NAME...]     every target, or the ones named (tags, ini, ...)
# FUZZ_RUNS=N stops each target after N runs instead (e.g. FUZZ_RUNS=1000000); FUZZ_JOBS=N runs
# that many targets at once (default 1). A finding stops its target and leaves the input that
# caused it in build-fuzz/findings/NAME/, and the script fails. Each target's last line of
# statistics (runs, coverage) is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DTB_FUZZ=ON -DTB_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_targets -j"$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do
    name="$(basename "$source" _fuzz.cpp)"
    targets+=("$name")
  done
fi

run_one() {
  local name="$1"
  local corpus="$build/corpus/$name" findings="$build/findings/$name"
  mkdir -p "$corpus" "$findings"
  local limit=(-max_total_time="$seconds")
  if [ -n "${FUZZ_RUNS:-}" ]; then limit=(-runs="$FUZZ_RUNS"); fi
  local seeds=()
  if [ -d "fuzz/seeds/$name" ]; then seeds=("fuzz/seeds/$name"); fi
  local log="$build/findings/$name.log"
  # Leaks are findings too; a run longer than 30 s is a hang (a loaded machine stretches a
  # normal run to seconds).
  if "$build/fuzz/fuzz_$name" "${limit[@]}" -timeout=30 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    echo "$name: $(grep -E '^(Done|#[0-9]+ +DONE)' "$log" | tail -1)"
  else
    echo "$name: FINDING, see $log and $findings/"
    return 1
  fi
}

# The sanitizer's allocator gives freed memory back to the system every few seconds; on a loaded
# machine one such call can stall for longer than a run may take, and reads as a hang.
export ASAN_OPTIONS="${ASAN_OPTIONS:-allocator_release_to_os_interval_ms=-1}"
export -f run_one
export build seconds FUZZ_RUNS
printf '%s\n' "${targets[@]}" | xargs -P "${FUZZ_JOBS:-1}" -I{} bash -c 'run_one "$@"' _ {}
