#!/usr/bin/env bash
# Runs the CTest tests matching a pattern over and over, optionally beside busy processes, to bring out a failure
# that shows once in many runs (a race, a crash at teardown). It builds nothing: point it at a built tree, such as a
# sanitizer tree (README, "Development"), whose reports then fail the run that printed them.
#   scripts/stress.sh TEST_REGEX RUNS [BUILD_DIR]
# BUILD_DIR defaults to $RQ6_BUILD_DIR, else ./build. Environment:
#   RQ6_STRESS_LOAD      busy processes per core beside the runs (default 0: none)
#   RQ6_STRESS_PARALLEL  runs at a time (default 1); each run is one `ctest -R TEST_REGEX`
#   RQ6_STRESS_LOGS      folder for the runs' logs (default: a new folder under $TMPDIR)
# Prints each failed run with its failing tests and sanitizer reports, then a summary. Exit status 1 when any run
# failed, 2 on wrong use.
set -u
usage() { echo "usage: $0 TEST_REGEX RUNS [BUILD_DIR]" >&2; exit 2; }
[[ $# -ge 2 && $# -le 3 ]] || usage
regex=$1; runs=$2; build=${3:-${RQ6_BUILD_DIR:-build}}
load=${RQ6_STRESS_LOAD:-0}; parallel=${RQ6_STRESS_PARALLEL:-1}
[[ $runs =~ ^[1-9][0-9]*$ && $load =~ ^[0-9]+$ && $parallel =~ ^[1-9][0-9]*$ ]] || usage
[[ -f "$build/CTestTestfile.cmake" ]] || { echo "stress: $build is not a built CTest tree" >&2; exit 2; }
build=$(cd "$build" && pwd)
if ! (cd "$build" && ctest -N -R "$regex" | grep -q '^  Test *#'); then
  echo "stress: no test in $build matches '$regex'" >&2
  exit 2
fi
logs=${RQ6_STRESS_LOGS:-$(mktemp -d "${TMPDIR:-/tmp}/stress.XXXXXX")}
mkdir -p "$logs"

# A sanitizer report fails its run: the undefined-behaviour checks would otherwise print and carry on.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1}
export QT_QPA_PLATFORM=offscreen

busy=()
stop() {
  for p in "${busy[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
}
trap stop EXIT
trap 'exit 130' INT TERM
for ((i = 0; i < $(nproc) * load; i++)); do
  ( while :; do :; done ) &
  busy+=($!)
done
echo "stress: $runs run(s) of '$regex' in $build, $parallel at a time, ${#busy[@]} busy processes; logs in $logs"

# One run: its log, and a line "run N: passed|FAILED" in its result file.
run_one() {
  local n=$1 log="$logs/run-$1.log" start=$SECONDS
  (cd "$build" && ctest -R "$regex" --output-on-failure --no-tests=error >"$log" 2>&1)
  local code=$?
  if [[ $code -eq 0 ]]; then
    echo "run $n: passed in $((SECONDS - start)) s" >"$logs/result-$n"
  else
    {
      echo "run $n: FAILED in $((SECONDS - start)) s (log $log)"
      sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(.*\))$/  failed: \1 (\2)/p' "$log"
      grep -m 5 -E 'ERROR: AddressSanitizer|WARNING: ThreadSanitizer|runtime error:|ERROR: LeakSanitizer' "$log" |
        sed 's/^/  report: /'
    } >"$logs/result-$n"
  fi
  cat "$logs/result-$n"
}

# The runs are counted by their own PIDs, not against the busy processes, so a busy process that dies neither lets
# more runs start at once nor ends the wait before the last run.
running=()
still_running() {
  local alive=() p
  for p in "${running[@]}"; do kill -0 "$p" 2>/dev/null && alive+=("$p"); done
  running=("${alive[@]}")
}
for ((n = 1; n <= runs; n++)); do
  still_running
  while ((${#running[@]} >= parallel)); do wait -n; still_running; done
  run_one "$n" &
  running+=($!)
done
for p in "${running[@]}"; do wait "$p"; done

failed=$(cat "$logs"/result-* | grep -c '^run .*: FAILED')
echo "stress: $((runs - failed)) of $runs run(s) passed, load $(cut -d' ' -f1 /proc/loadavg) at the end"
if [[ $failed -ne 0 ]]; then
  echo "stress: tests that failed (count of $runs runs):"
  cat "$logs"/result-* | sed -n 's/^  failed: //p' | sort | uniq -c | sort -rn | sed 's/^ */  /'
  exit 1
fi
