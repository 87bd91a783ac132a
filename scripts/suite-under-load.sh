#!/usr/bin/env bash
# Runs the whole CTest suite of a built tree again and again while busy processes keep every core loaded, as on a
# shared CI machine or a panel PC doing other work: a test that waits by the clock instead of for the state it needs
# fails here first.
#
#   scripts/suite-under-load.sh [BUILD_DIR] [RUNS] [LOAD_PER_CORE]
#
# BUILD_DIR: a tree built by scripts/build.sh (default: build); RUNS: whole runs of the suite (default 3);
# LOAD_PER_CORE: busy processes per core beside ctest's own jobs (default 2). Each run prints its summary line and
# the tests that failed in it; at the end, every test that failed with the number of runs it failed in. Exit status
# 1 when any run had a failure, 2 when BUILD_DIR is not a built tree.
set -u
build=${1:-build}
runs=${2:-3}
per_core=${3:-2}
if [[ ! -f "$build/CTestTestfile.cmake" ]]; then
  echo "suite-under-load: $build holds no built test tree (run scripts/build.sh first)" >&2
  exit 2
fi
for n in "$runs" "$per_core"; do
  [[ "$n" =~ ^[0-9]+$ ]] || { echo "suite-under-load: RUNS and LOAD_PER_CORE are whole numbers" >&2; exit 2; }
done

cores=$(nproc)
jobs=${RQ6_JOBS:-$cores}
logs=$(mktemp -d "${TMPDIR:-/tmp}/rq6-suite-under-load.XXXXXX")

load=()
end_load() {
  local pid
  for pid in "${load[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
}
trap end_load EXIT
trap 'exit 130' INT TERM
for ((i = 0; i < cores * per_core; i++)); do
  (while :; do :; done) &
  load+=($!)
done
# Memory traffic besides the spinning: a few processes keep copying large blocks, as a build beside the suite does.
for ((i = 0; i < cores / 4 + 1; i++)); do
  (while :; do head -c 64M /dev/zero | cat >/dev/null; done) &
  load+=($!)
done
echo "suite-under-load: $runs run(s) of $build, $((cores * per_core)) busy processes on $cores cores," \
  "ctest $jobs at a time; logs in $logs"

failures="$logs/failed.txt"
: >"$failures"
status=0
for ((run = 1; run <= runs; run++)); do
  log="$logs/run-$run.log"
  started=$(date +%s)
  (cd "$build" && QT_QPA_PLATFORM=offscreen ctest --parallel "$jobs" --output-on-failure) >"$log" 2>&1
  code=$?
  summary=$(grep -E '[0-9]+% tests passed' "$log" | tail -1)
  echo "run $run: ${summary:-no summary (see the log)} in $(($(date +%s) - started)) s, load $(cut -d' ' -f1 /proc/loadavg)"
  [[ $code -eq 0 ]] && continue
  status=1
  # ctest's closing list after "The following tests FAILED:": "  12 - Suite.Test (Failed)", "(SEGFAULT)",
  # "(BAD_COMMAND)" and the like, one failed test a line. The "did not run" list before it (skipped tests) is not one.
  failed=$(awk '/The following tests FAILED:/ { f = 1; next }
    f && /^[[:space:]]*[0-9]+ - / { sub(/^[[:space:]]*[0-9]+ - /, ""); sub(/ \([A-Za-z_ ]+\)$/, ""); print }' "$log")
  if [[ -z "$failed" ]]; then
    echo "  failed: ctest exited with $code (see $log)"
    echo "(ctest exit $code, run $run)" >>"$failures"
    continue
  fi
  while IFS= read -r name; do
    echo "  failed: $name"
    echo "$name" >>"$failures"
  done <<<"$failed"
done

if [[ $status -ne 0 ]]; then
  echo "suite-under-load: failed under load (runs failed in, of $runs):"
  sort "$failures" | uniq -c | sort -rn | sed 's/^ */  /'
  exit 1
fi
echo "suite-under-load: all $runs run(s) passed"
