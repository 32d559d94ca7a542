#!/bin/bash
# Checks what the Debian package is made of (AppStream metadata, desktop entry,
# manual pages, changelog), builds the package from a build folder, installs
# it on this machine, runs the installed program, and removes the package again.
#   package_check.sh BUILD_DIR
# Exit 77 (skipped) when the package cannot be installed here: not root, no
# dpkg, or the package is installed already.
set -u

BUILD_DIR=$(cd "${1:?usage: package_check.sh BUILD_DIR}" && pwd)
SOURCE_DIR=$(cd "$(dirname "$0")/.." && pwd)
PACKAGE=ostrel-monitor
APP_ID=example.ostrel.monitor
DOC=share/doc/$PACKAGE
SKIP=77
# Another install on the machine holds dpkg's lock for a while; wait for it.
APT=(apt-get -y -qq -o DPkg::Lock::Timeout=60)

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

# Fails unless the tool is there: a check that cannot run must not pass.
need() {
  command -v "$1" >/dev/null || fail "$1 missing (package $2; ./dev.sh installs it)"
}

# 1. The sources of the metadata, before anything is built or installed.
need appstreamcli appstream
need desktop-file-validate desktop-file-utils
need groff groff-base
need dpkg-parsechangelog dpkg-dev
appstreamcli validate --no-net "$SOURCE_DIR/packaging/$APP_ID.metainfo.xml" >/dev/null ||
  { appstreamcli validate --no-net "$SOURCE_DIR/packaging/$APP_ID.metainfo.xml" >&2
    fail "AppStream metadata does not validate"; }
desktop-file-validate "$SOURCE_DIR/packaging/$APP_ID.desktop" || fail "desktop entry does not validate"
grep -qx "  <launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" \
  "$SOURCE_DIR/packaging/$APP_ID.metainfo.xml" || fail "metadata does not name the desktop entry"
for page in "$SOURCE_DIR"/docs/man/*.1; do
  warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
VERSION=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD_DIR/CPackConfig.cmake")
[ -n "$VERSION" ] || fail "no package version in $BUILD_DIR/CPackConfig.cmake"
[ "$(dpkg-parsechangelog -l "$SOURCE_DIR/packaging/changelog" -S Version)" = "$VERSION" ] ||
  fail "the changelog's last entry is not version $VERSION"
grep -q "<release version=\"$VERSION\"" "$SOURCE_DIR/packaging/$APP_ID.metainfo.xml" ||
  fail "the AppStream metadata has no release $VERSION"
# Every option --help lists is in the manual page and the README's synopsis.
PROGRAM="$BUILD_DIR/app/$PACKAGE"
[ -x "$PROGRAM" ] || fail "no program at $PROGRAM"
OPTIONS=$(env -u DISPLAY -u WAYLAND_DISPLAY "$PROGRAM" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
[ -n "$OPTIONS" ] || fail "--help lists no option"
SYNOPSIS=$(sed -n '/^## Command line/,/^- /p' "$SOURCE_DIR/README.md")
for option in $OPTIONS; do
  grep -qF -- "${option//-/\\-}" "$SOURCE_DIR/docs/man/ostrel-monitor.1" ||
    fail "the manual page does not list $option"
  grep -qF -- "$option" <<<"$SYNOPSIS" || fail "the README's synopsis does not list $option"
done
note "metadata, desktop entry, manual pages and changelog are well formed"

[ "$(id -u)" = 0 ] || { note "skipped: needs root to install the package"; exit $SKIP; }
command -v dpkg >/dev/null && command -v cpack >/dev/null && command -v apt-get >/dev/null ||
  { note "skipped: dpkg, apt-get or cpack missing"; exit $SKIP; }
if dpkg -s "$PACKAGE" >/dev/null 2>&1; then
  note "skipped: $PACKAGE is already installed on this machine; not touching it"
  exit $SKIP
fi

SCRATCH=$(mktemp -d)
PID=
INSTALLED=
cleanup() {
  [ -n "$PID" ] && kill -KILL "$PID" 2>/dev/null
  [ -n "$INSTALLED" ] && "${APT[@]}" purge "$PACKAGE" >/dev/null 2>&1
  rm -rf "$SCRATCH"
}
trap cleanup EXIT

FILES=(bin/$PACKAGE
       $DOC/manual/index.html $DOC/manual/documentation.html
       $DOC/copyright $DOC/changelog.gz
       share/man/man1/ostrel-monitor.1.gz share/man/man1/ostrel-attach.1.gz
       share/applications/$APP_ID.desktop share/metainfo/$APP_ID.metainfo.xml
       share/icons/hicolor/scalable/apps/$PACKAGE.svg
       lib/systemd/user/$PACKAGE@.service)

# 2. Install rules into a staging folder: every file, and the compressed ones
#    hold exactly their sources.
DESTDIR="$SCRATCH/stage" cmake --install "$BUILD_DIR" --prefix /usr >/dev/null ||
  fail "cmake --install failed"
for f in "${FILES[@]}"; do
  [ -f "$SCRATCH/stage/usr/$f" ] || fail "not installed: /usr/$f"
done
# The unit starts the program where that install put it, whatever the prefix,
# and the preload library is a plain shared library (mode 644).
for prefix in /usr /usr/local; do
  stage="$SCRATCH/stage-${prefix//\//_}"
  DESTDIR="$stage" cmake --install "$BUILD_DIR" --prefix "$prefix" >/dev/null ||
    fail "cmake --install --prefix $prefix failed"
  unit="$stage$prefix/lib/systemd/user/$PACKAGE@.service"
  grep -qx "ExecStart=$prefix/bin/$PACKAGE --headless --dir \${OSTREL_FOLDERS}/%i \$OSTREL_OPTIONS" \
    "$unit" || fail "$prefix: the unit does not start $prefix/bin/$PACKAGE: $(grep ExecStart= "$unit")"
  mode=$(stat -c %a "$stage$prefix"/lib/*/ostrel-monitor/libostrel-attach.so 2>/dev/null ||
         stat -c %a "$stage$prefix"/lib/ostrel-monitor/libostrel-attach.so)
  [ "$mode" = 644 ] || fail "$prefix: the preload library has mode $mode"
done
for pair in "share/man/man1/ostrel-monitor.1.gz docs/man/ostrel-monitor.1" \
            "share/man/man1/ostrel-attach.1.gz docs/man/ostrel-attach.1" \
            "$DOC/changelog.gz packaging/changelog"; do
  read -r installed source <<<"$pair"
  gzip -dc "$SCRATCH/stage/usr/$installed" | cmp -s - "$SOURCE_DIR/$source" ||
    fail "/usr/$installed is not $source compressed"
done

# 3. The package: its fields, and a program that does not carry the build's paths.
cpack -G DEB --config "$BUILD_DIR/CPackConfig.cmake" -B "$SCRATCH/pkg" >"$SCRATCH/cpack.log" 2>&1 ||
  { cat "$SCRATCH/cpack.log" >&2; fail "cpack -G DEB failed"; }
DEB=$(ls "$SCRATCH"/pkg/${PACKAGE}_*.deb 2>/dev/null | head -n 1)
[ -n "$DEB" ] || fail "no .deb produced"
[ "$(dpkg-deb -f "$DEB" Package)" = "$PACKAGE" ] || fail "wrong package name"
[ "$(dpkg-deb -f "$DEB" Version)" = "$VERSION" ] || fail "package version is not $VERSION"
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
# The package names alone, one a line, without versions.
NAMES=$(sed 's/ *([^)]*)//g; s/ *[,|] */\n/g' <<<"$DEPENDS")
for dep in libc6 libstdc++6 libgcc-s1 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 \
           libqt6svg6; do
  grep -qxF "$dep" <<<"$NAMES" || fail "Depends lacks $dep: $DEPENDS"
done
SUMMARY=$(dpkg-deb -f "$DEB" Description | head -n 1)
(( ${#SUMMARY} < 80 )) || fail "summary has ${#SUMMARY} characters: $SUMMARY"
dpkg-deb -x "$DEB" "$SCRATCH/deb" || fail "cannot unpack the package"
for f in "${FILES[@]}"; do
  [ -f "$SCRATCH/deb/usr/$f" ] || fail "not in the package: /usr/$f"
done
# Qt's string literals are UTF-16: look for the paths in both encodings.
for dir in "$SOURCE_DIR" "$BUILD_DIR" "$(realpath "$SOURCE_DIR")" "$(realpath "$BUILD_DIR")"; do
  for encoding in s l; do
    if strings -a -e "$encoding" "$SCRATCH/deb/usr/bin/$PACKAGE" | grep -qF "$dir"; then
      fail "the packaged program holds the path $dir"
    fi
  done
done
note "built $(basename "$DEB"): Depends: $DEPENDS"

# 4. Install it and run the installed program.
"${APT[@]}" --no-install-recommends install "$DEB" >"$SCRATCH/apt.log" 2>&1 ||
  { cat "$SCRATCH/apt.log" >&2; fail "apt-get install failed"; }
INSTALLED=1
for f in "${FILES[@]}"; do
  [ -f "/usr/$f" ] || fail "/usr/$f missing after the install"
done
[ -x /usr/bin/$PACKAGE ] || fail "/usr/bin/$PACKAGE is not executable"
# systemd's own check of the installed unit, for one instance of it.
if command -v systemd-analyze >/dev/null; then
  cp "/usr/lib/systemd/user/$PACKAGE@.service" "$SCRATCH/$PACKAGE@bench1.service"
  mkdir -m 700 "$SCRATCH/runtime"
  verdict=$(XDG_RUNTIME_DIR="$SCRATCH/runtime" systemd-analyze verify --user \
            "$SCRATCH/$PACKAGE@bench1.service" 2>&1) ||
    fail "systemd-analyze verify: $verdict"
  [ -z "$verdict" ] || fail "systemd-analyze verify: $verdict"
fi
man -w ostrel-monitor 2>/dev/null | grep -qx /usr/share/man/man1/ostrel-monitor.1.gz ||
  fail "man does not find the ostrel-monitor page"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/$PACKAGE --version) ||
  fail "--version ended with status $?"
[ "$out" = "$PACKAGE $VERSION" ] || fail "--version printed: $out"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/$PACKAGE --help) ||
  fail "--help ended with status $?"
for option in --dir --user-folder --capture --headless --timestamps --help --version; do
  grep -qe "$option" <<<"$out" || fail "--help does not mention $option"
done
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

# 5. Remove it again: nothing of it stays.
"${APT[@]}" purge "$PACKAGE" >"$SCRATCH/apt.log" 2>&1 ||
  { cat "$SCRATCH/apt.log" >&2; fail "apt-get purge failed"; }
INSTALLED=
for f in "${FILES[@]}"; do
  [ -e "/usr/$f" ] && fail "/usr/$f still there after the removal"
done
note "all checks passed"
exit 0
