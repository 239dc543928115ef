#!/usr/bin/env bash
# The tests of the Windows build (label win32) under Wine on a private Xvfb.
# Build first: cmake --preset mingw && cmake --build --preset mingw. Extra arguments go to ctest.
set -u
cd "$(dirname "$0")/.."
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
# A persistent wineserver then serves every test executable.
timeout 300 wineboot --init >/dev/null 2>&1
timeout 120 wineserver -w
wineserver -p
ctest --preset mingw -L win32 "$@"
rc=$?
wineserver -k
timeout 30 wineserver -w
exit $rc
