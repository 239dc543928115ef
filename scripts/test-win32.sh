#!/usr/bin/env bash
# The tests of the Windows build (label win32) under Wine on a private Xvfb.
# Build first: cmake --preset mingw && cmake --build --preset mingw. Extra arguments go to ctest.
set -u
cd "$(dirname "$0")/.." || exit 1
if [ ! -f build-win/CTestTestfile.cmake ]; then
    echo "test-win32.sh: no Windows build in build-win/ (cmake --preset mingw)" >&2
    exit 1
fi
export WINEPREFIX="$PWD/build-win/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko installers: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

if [ "${1:-}" != "--on-xvfb" ]; then
    exec scripts/xvfb.sh with "$0" --on-xvfb "$@"
fi
shift

# The first start of a prefix takes seconds; pay for it here, not inside a test's timeout.
# A persistent wineserver then serves every test executable, and the Wine processes that
# boot starts (the desktop among them) keep their output away from the tests' pipes:
# CTest would otherwise wait for them to close.
# The server changes into the prefix, so a fresh build needs the folder before it starts.
# However this script ends (done, Ctrl-C, SIGTERM from xvfb.sh), the server and what runs
# under it end too. Each step runs in the background and is waited for, so that a signal
# is handled at once rather than after the step.
# Wine keeps its server's socket folder (wine-XXXXXX) in TMPDIR: one of this run's own, removed
# at the end, so that no run leaves one in /tmp.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/hs-wine.XXXXXX") || exit 1
export TMPDIR=$tmp
step=""
stop_wine() {
    [ -n "$step" ] && kill "$step" 2>/dev/null
    wineserver -k 2>/dev/null
    wineserver -w 2>/dev/null
    rm -rf "$tmp"
}
trap stop_wine EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
run_step() {
    local rc
    "$@" &
    step=$!
    wait "$step"
    rc=$?
    step=""
    return $rc
}
mkdir -p "$WINEPREFIX" || exit 1
wineserver -p
run_step timeout 300 wineboot --init </dev/null >/dev/null 2>&1
run_step ctest --preset mingw -L win32 "$@"
