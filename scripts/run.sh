#!/usr/bin/env bash
# The run command: installs what is missing, builds, and starts Velmora. When no center is configured (neither
# RQ6_CENTER_HOST_OVERRIDE nor a saved center/host), a local fake center with two cameras serves on a free port of
# 127.0.0.1 while Velmora runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${RQ6_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
bin="$build/bin"

if [[ ! -x "$bin/Velmora" ]]; then
  echo "Velmora is not built yet. Programs built in $bin:"
  find "$bin" -maxdepth 1 -type f -executable -printf '  %f\n' | sort
  exit 0
fi

settings="${XDG_CONFIG_HOME:-$HOME/.config}/Tarnel/RQ6 Viewer.conf"
fake_pid=
fake_out=
stop_fake() {
  if [[ -n "$fake_pid" ]]; then kill "$fake_pid" 2>/dev/null || true; wait "$fake_pid" 2>/dev/null || true; fi
  [[ -n "$fake_out" ]] && rm -f "$fake_out"
  return 0
}
if [[ -z "${RQ6_CENTER_HOST_OVERRIDE:-}" ]] && ! grep -qs '^host=' "$settings" && [[ -x "$bin/fake-center" ]]; then
  # A free port is picked by the fake center itself; its first line tells which.
  fake_out=$(mktemp)
  trap stop_fake EXIT
  "$bin/fake-center" --port 0 --cameras 2 >"$fake_out" &
  fake_pid=$!
  address=
  for _ in $(seq 1 100); do
    address=$(sed -n 's/^fake-center: CenterService on //p' "$fake_out" | head -n1)
    [[ -n "$address" ]] && break
    kill -0 "$fake_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z "$address" ]]; then
    echo "The local fake center did not start." >&2
    exit 1
  fi
  export RQ6_CENTER_HOST_OVERRIDE="${address%:*}" RQ6_CENTER_PORT_OVERRIDE="${address##*:}"
  echo "No center configured: started a local fake center on $address"
fi
# Depth clouds, top views and neighbour lists run to hundreds of MB and are allocated afresh; with transparent huge
# pages (the kernel's "madvise" mode) the allocator's large blocks fault in 2 MB at a time instead of 4 kB, which on
# virtual machines decides whether a correction step or a board detection takes a quarter or the whole of its time in
# page faults. Tunables the caller set are kept as they are.
export GLIBC_TUNABLES="${GLIBC_TUNABLES:-glibc.malloc.hugetlb=1}"
cd "$bin"
status=0
"$bin/Velmora" "$@" || status=$?
exit "$status"
