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
ctest --output-on-failure --parallel "${RQ6_JOBS:-$(nproc)}" "$@"
# The protocol configuration reader also gets a short coverage-guided run on top of its corpus replay;
# RQ6_FUZZ_SECONDS=0 leaves it out.
fuzz_seconds=${RQ6_FUZZ_SECONDS:-30}
if [[ "$fuzz_seconds" -gt 0 ]]; then
  "$root/scripts/fuzz.sh" "$fuzz_seconds" protocol_config
fi
