#!/bin/bash
# Builds the Debian package from a build folder, installs it on this machine,
# starts the installed program in a scratch folder until it publishes its
# virtual port, stops it, and removes the package again.
#   package_check.sh BUILD_DIR
# Exit 77 (skipped) when the check cannot run here: not root, or no dpkg.
set -u

BUILD_DIR=$(cd "${1:?usage: package_check.sh BUILD_DIR}" && pwd)
PACKAGE=ostrel-monitor
SKIP=77

fail() { echo "package_check: FAIL: $*" >&2; exit 1; }
note() { echo "package_check: $*"; }

# Polls a condition until it holds or the deadline (in seconds) passes.
wait_until() {
  local seconds=$1; shift
  local deadline=$(( $(date +%s%N) + seconds * 1000000000 ))
  until "$@"; do
    (( $(date +%s%N) < deadline )) || return 1
    sleep 0.05
  done
}

[ "$(id -u)" = 0 ] || { note "skipped: needs root to install the package"; exit $SKIP; }
command -v dpkg >/dev/null && command -v cpack >/dev/null ||
  { note "skipped: dpkg or cpack missing"; exit $SKIP; }
if dpkg -s "$PACKAGE" >/dev/null 2>&1; then
  note "skipped: $PACKAGE is already installed on this machine; not touching it"
  exit $SKIP
fi

SCRATCH=$(mktemp -d)
PID=
cleanup() {
  [ -n "$PID" ] && kill -KILL "$PID" 2>/dev/null
  dpkg -s "$PACKAGE" >/dev/null 2>&1 && dpkg -r "$PACKAGE" >/dev/null 2>&1
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

# 1. Install rules into a staging folder.
DESTDIR="$SCRATCH/stage" cmake --install "$BUILD_DIR" --prefix /usr >/dev/null ||
  fail "cmake --install failed"
for f in bin/$PACKAGE share/doc/$PACKAGE/manual/index.html \
         share/doc/$PACKAGE/manual/documentation.html \
         share/applications/$PACKAGE.desktop share/icons/hicolor/scalable/apps/$PACKAGE.svg; do
  [ -f "$SCRATCH/stage/usr/$f" ] || fail "not installed: /usr/$f"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$SCRATCH/stage/usr/share/applications/$PACKAGE.desktop" ||
    fail "desktop entry does not validate"
fi

# 2. The package.
cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$SCRATCH/pkg" >/dev/null ||
  fail "cpack -G DEB failed"
DEB=$(ls "$SCRATCH"/pkg/${PACKAGE}_*.deb 2>/dev/null | head -n 1)
[ -n "$DEB" ] || fail "no .deb produced"
[ "$(dpkg-deb -f "$DEB" Package)" = "$PACKAGE" ] || fail "wrong package name"
for dep in libqt6widgets6 libqt6serialport6 libqt6svg6 libqt6gui6 libqt6core6; do
  dpkg-deb -f "$DEB" Depends | grep -qw "$dep" || fail "missing dependency $dep"
done
note "built $(basename "$DEB")"

# 3. Install it and run the installed program.
dpkg -i "$DEB" >/dev/null || fail "dpkg -i failed"
[ -x /usr/bin/$PACKAGE ] || fail "/usr/bin/$PACKAGE missing after dpkg -i"
mkdir -p "$SCRATCH/run"
cd "$SCRATCH/run" || fail "no scratch folder"
QT_QPA_PLATFORM=offscreen /usr/bin/$PACKAGE >"$SCRATCH/run.log" 2>&1 &
PID=$!
link_published() { [ -L "$SCRATCH/run/COM1" ]; }
wait_until 20 link_published || { cat "$SCRATCH/run.log" >&2; fail "no COM1 link appeared"; }
case "$(readlink "$SCRATCH/run/COM1")" in
  /dev/pts/*) ;;
  *) fail "COM1 does not point to a pseudo-terminal" ;;
esac
note "installed program published $(readlink "$SCRATCH/run/COM1")"
kill -TERM "$PID"
exited() { ! kill -0 "$PID" 2>/dev/null; }
wait_until 10 exited || fail "program did not end on SIGTERM"
wait "$PID" 2>/dev/null
PID=
[ -e "$SCRATCH/run/COM1" ] || [ -L "$SCRATCH/run/COM1" ] && fail "COM1 link left behind"

# 4. Remove it again.
dpkg -r "$PACKAGE" >/dev/null || fail "dpkg -r failed"
[ -e /usr/bin/$PACKAGE ] && fail "/usr/bin/$PACKAGE still there after dpkg -r"
note "all checks passed"
exit 0
