#!/usr/bin/env bash
# The run command: installs what is missing, builds, and starts Velmora. When no center is configured (neither
# RQ6_CENTER_HOST_OVERRIDE nor a saved center/host), a local fake center serves on 127.0.0.1:50051 while it runs.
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
if [[ -z "${RQ6_CENTER_HOST_OVERRIDE:-}" ]] && ! grep -qs '^host=' "$settings" && [[ -x "$bin/fake-center" ]]; then
  "$bin/fake-center" --port 50051 &
  fake_pid=$!
  trap '[[ -n "$fake_pid" ]] && kill "$fake_pid" 2>/dev/null || true' EXIT
  export RQ6_CENTER_HOST_OVERRIDE=127.0.0.1 RQ6_CENTER_PORT_OVERRIDE=50051
  echo "No center configured: started a local fake center on 127.0.0.1:50051"
fi
cd "$bin"
"$bin/Velmora" "$@"
