#!/usr/bin/env bash
# Installs every Debian package the project builds, runs and tests with. Idempotent: when everything is present it
# prints one line and touches nothing; otherwise it refreshes the package lists once and installs what is missing.
set -euo pipefail

packages=(
  # build tools
  build-essential cmake ninja-build ccache pkg-config git
  # a fast linker: the test programs are linked two hundred times over
  mold
  # libraries
  qtbase5-dev qtbase5-dev-tools libqt5opengl5-dev qttools5-dev-tools
  libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc
  libpcl-dev libeigen3-dev libopencv-dev nlohmann-json3-dev libspdlog-dev libfmt-dev libapriltag-dev
  zlib1g-dev
  # LZF, the compression of binary point-cloud files (PCL's own copy would bring VTK into every process)
  liblzf-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # whole-program checks: a virtual display, software OpenGL, a CJK font, PuTTY's plink and pscp, and Xlib for the
  # check's typing through the display's keyboard
  xvfb xauth libgl1-mesa-dri fonts-noto-cjk putty-tools libx11-dev
  # a window manager on that display, so the whole-program check sees the window placed as on a real desktop
  openbox
  # Qt's own texts (standard buttons, file dialogs) in the interface languages
  qttranslations5-l10n
  # coverage-guided fuzzing (libFuzzer with the address and undefined sanitizers)
  clang-14 libclang-rt-14-dev
  # exact neighbourhood searches; Open3D as the reference in benchmarks and export read-back tests
  libnanoflann-dev python3-open3d
  # the credential store on the Secret Service, and a private keyring for its tests
  qtkeychain-qt5-dev gnome-keyring dbus
)

# The SSH upgrade's tests run a real OpenSSH server unpacked into the build tree; its packages are only downloaded
# into a project-local cache, never installed, so no SSH service is ever enabled on the machine.
test_debs=(openssh-server libwrap0)
fetch_test_debs() {
  local cache
  cache="$(cd "$(dirname "$0")/.." && pwd)/.cache/debs"
  mkdir -p "$cache"
  local p
  for p in "${test_debs[@]}"; do
    compgen -G "$cache/${p}_*.deb" >/dev/null && continue
    (cd "$cache" && apt-get download -qq "$p" 2>/dev/null) || echo "install-deps: could not download $p (the real-sshd tests will skip)"
  done
}

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if [[ ${#missing[@]} -eq 0 ]]; then
  fetch_test_debs
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fetch_test_debs
