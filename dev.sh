#!/usr/bin/env bash
# Set-up, build, run and test in one place, for a fresh Debian 12 or Ubuntu machine.
#   ./dev.sh run    install what is missing, build, start the monitor in ./work
#   ./dev.sh test   install what is missing, build, run the whole test suite
set -euo pipefail
cd "$(dirname "$0")"

# The desktop tests run the program under GNOME's window manager (mutter, on a
# private session bus), openbox, and a Wayland compositor (weston) with Qt's
# Wayland platform, so that their frames and platform choice are tested too.
PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-serialport-dev qt6-svg-dev libgl-dev
          libxcb1-dev libgtest-dev xvfb xdotool x11-utils desktop-file-utils dpkg-dev
          mutter openbox weston qt6-wayland dbus dbus-daemon socat)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build
}

case "${1:-}" in
  run)
    install_missing
    build
    mkdir -p work
    cd work && exec ../build/app/ostrel-monitor
    ;;
  test)
    install_missing
    build
    cd build && ctest --output-on-failure
    ;;
  *)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
