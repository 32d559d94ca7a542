#!/usr/bin/env bash
# Set-up, build, run and test in one place, for a fresh Debian 12 or Ubuntu machine.
#   ./dev.sh run       install what is missing, build, start the monitor in ./work
#   ./dev.sh test      install what is missing, build, run the whole test suite
#   ./dev.sh sanitize  the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer
#   ./dev.sh format    check that every C++ file is formatted as .clang-format says
set -euo pipefail
cd "$(dirname "$0")"

# The desktop tests run the program under GNOME's window manager (mutter, on a
# private session bus), openbox, and a Wayland compositor (weston) with Qt's
# Wayland platform, so that their frames and platform choice are tested too.
# The remote-device tests serve a pseudo-terminal through a real ser2net. The
# package check validates the AppStream metadata (appstream) and the manual
# pages (groff-base), and works out the package's dependencies (dpkg-dev).
PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-serialport-dev qt6-svg-dev libgl-dev
          libxcb1-dev libgtest-dev xvfb xdotool x11-utils desktop-file-utils dpkg-dev appstream
          groff-base mutter openbox weston qt6-wayland dbus dbus-daemon socat clang-format ser2net)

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

# ccache, where the machine has it, spares rebuilding what did not change.
launcher() {
  command -v ccache >/dev/null || return 0
  echo "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
}

build() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(launcher) >/dev/null
  cmake --build build
}

# A build of its own, so that the sanitizers never mix with the ordinary objects.
# Any report ends the test that caused it (-fno-sanitize-recover=all).
sanitize() {
  local flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="$flags" \
        $(launcher) >/dev/null
  cmake --build build-sanitize
  # Qt keeps some allocations until the process ends; leaks are not what this run looks for.
  # The package check installs a package for all users: that is the ordinary build's job.
  cd build-sanitize
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1" \
    ctest --output-on-failure -E '^package_check$'
}

# The Debian 12 clang-format (version 14), over every .cpp and .h file that git knows.
format_check() {
  local tool=clang-format-14
  command -v "$tool" >/dev/null || tool=clang-format
  git ls-files -z -- '*.cpp' '*.h' | xargs -0 "$tool" --dry-run --Werror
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
  sanitize)
    install_missing
    sanitize
    ;;
  format)
    install_missing
    format_check
    ;;
  *)
    echo "usage: $0 run|test|sanitize|format" >&2
    exit 2
    ;;
esac
