#!/usr/bin/env bash
# Coverage-guided fuzzing of the readers of outside bytes (see fuzz/README.md).
#   scripts/fuzz.sh [seconds] [target...]
# Builds the fuzz targets in their own tree (build-fuzz: clang-14, libFuzzer, address and undefined sanitizers),
# then runs each named target (all when none are named) for the given seconds (default 60), one after another.
# New inputs collect in build-fuzz/fuzz/corpus/<target>; a crash, a leak, a sanitizer report, a timeout or an out-of-memory
# is written into the target's findings folder, which the ordinary test run replays. Environment:
#   RQ6_FUZZ_SECONDS seconds per target when none are given (default 60)
#   RQ6_FUZZ_JOBS   build parallelism (default 3)
#   RQ6_FUZZ_DIR    build tree (default build-fuzz)
#   RQ6_FUZZ_ARGS   further libFuzzer options
# The exit status is 1 when any target produced a finding.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-${RQ6_FUZZ_SECONDS:-60}}
[[ $# -gt 0 ]] && shift
build=${RQ6_FUZZ_DIR:-$root/build-fuzz}
jobs=${RQ6_FUZZ_JOBS:-3}

"$root/scripts/install-deps.sh"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DRQ6_SANITIZE=address -DRQ6_FUZZ=ON -DRQ6_BUILD_TESTS=OFF -DRQ6_BUILD_BENCHMARKS=OFF
fi

list="$build/fuzz/targets.tsv"
mapfile -t lines < <(grep -v '^$' "$list")
selected=()
for line in "${lines[@]}"; do
  name=${line%%$'\t'*}
  if [[ $# -eq 0 ]]; then selected+=("$line"); continue; fi
  for want in "$@"; do [[ "$want" == "$name" ]] && selected+=("$line"); done
done
if [[ ${#selected[@]} -eq 0 ]]; then
  echo "fuzz: no such target: $*; known: $(cut -f1 "$list" | tr '\n' ' ')" >&2
  exit 2
fi

programs=()
for line in "${selected[@]}"; do programs+=("fuzz-${line%%$'\t'*}"); done
cmake --build "$build" -j"$jobs" --target "${programs[@]}"

# Uninstrumented PCL, OpenCV and gRPC allocate on their own; only leaks in our code are findings.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for line in "${selected[@]}"; do
  IFS=$'\t' read -r name program corpus dict findings <<<"$line"
  # New inputs collect in the build tree; the committed seed corpus only gives the starting points.
  grown="$build/fuzz/corpus/$name"
  mkdir -p "$grown" "$findings"
  work=$(mktemp -d)
  echo "fuzz: $name for ${seconds}s"
  # -rss_limit_mb and -timeout make memory hogs and hangs findings, not just slow runs.
  set +e
  (cd "$work" && "$program" -max_total_time="$seconds" -dict="$dict" -artifact_prefix="$findings/" \
    -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 -print_final_stats=1 ${RQ6_FUZZ_ARGS:-} \
    "$grown" "$corpus" >"$work/log" 2>&1)
  rc=$?
  set -e
  grep -aE '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|ERROR|SUMMARY|fuzz check' "$work/log" || true
  if [[ $rc -ne 0 ]]; then
    echo "fuzz: $name FOUND A FAULT (exit $rc); input saved in $findings" >&2
    cp "$work/log" "$build/fuzz/$name-finding.log"
    status=1
  fi
  rm -rf "$work"
done
exit $status
