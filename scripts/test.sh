#!/usr/bin/env bash
# The test command: installs what is missing, builds everything and runs every test through CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RQ6_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
# What the build cost (the steps of this run and of earlier ones still current): a figure CI's log shows.
python3 "$root/scripts/build-timings.py" "$build" --top 10 || true
cd "$build"
# The protocol configuration reader also gets a short coverage-guided run on top of its corpus replay;
# RQ6_FUZZ_SECONDS=0 leaves it out. It runs beside the suite: it keeps one core busy for its seconds after building its
# own small tree, which on a machine of many cores would otherwise be a minute of the command with the others idle.
# It builds one job at a time so as to take no more than that core from the suite; its output follows the suite's,
# and either one failing fails the command.
fuzz_seconds=${RQ6_FUZZ_SECONDS:-30}
fuzz_pid=""
if [[ "$fuzz_seconds" -gt 0 ]]; then
  fuzz_log="$build/fuzz-step.log"
  # A session of its own, so that an interrupted command ends the build and the fuzzer under it as well.
  RQ6_FUZZ_JOBS=${RQ6_FUZZ_JOBS:-1} setsid "$root/scripts/fuzz.sh" "$fuzz_seconds" protocol_config >"$fuzz_log" 2>&1 &
  fuzz_pid=$!
  trap 'kill -- "-$fuzz_pid" 2>/dev/null || true' EXIT
fi
suite=0
ctest --output-on-failure --parallel "${RQ6_JOBS:-$(nproc)}" "$@" || suite=$?
fuzz=0
if [[ -n "$fuzz_pid" ]]; then
  wait "$fuzz_pid" || fuzz=$?
  trap - EXIT
  cat "$fuzz_log"
  [[ $fuzz -eq 0 ]] || echo "test: the fuzz step failed (status $fuzz)" >&2
fi
[[ $suite -eq 0 && $fuzz -eq 0 ]]
