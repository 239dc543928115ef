#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds every configuration and runs
# its tests. Exits non-zero when anything fails.
set -u
cd "$(dirname "$0")/.." || exit 1
. scripts/deps.sh
hs_ensure_packages $HS_BUILD_PKGS $HS_TEST_PKGS $HS_WIN_PKGS $HS_PACKAGE_PKGS || exit 1

# A chroot whose / is no mount point can make no private mount namespace: the tests that
# need one skip, and one line here says how to fix it.
if ! lack=$(scripts/mount_ns.sh); then
    echo "test.sh: $lack; the tests that need one are skipped"
fi
jobs=$(nproc)
failed_stages=""
total_pass=0
total_fail=0
log=$(mktemp /tmp/hs-ctest.XXXXXX)
trap 'rm -f "$log"' EXIT

# stage NAME CMD... : runs one configure/build/test step, keeps the CTest counts.
stage() {
    local name=$1
    shift
    echo "=== $name"
    "$@" 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    local line
    line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [ -n "$line" ]; then
        local failed total
        failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
        total=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
        total_fail=$((total_fail + failed))
        total_pass=$((total_pass + total - failed))
    fi
    if [ "$rc" -ne 0 ]; then
        failed_stages="$failed_stages $name"
    fi
    return "$rc"
}

build() { cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"; }

if stage "build linux" build linux; then
    stage "test linux" ctest --preset linux -j "$jobs" -LE win32
fi
if stage "build linux-asan" build linux-asan; then
    stage "test linux-asan" ctest --preset linux-asan -j "$jobs" -L '^(unit|x)$'
fi
if stage "build linux-tsan" build linux-tsan; then
    stage "test linux-tsan" ctest --preset linux-tsan -j "$jobs" -L '^threads$'
fi
if stage "build fuzz" build fuzz; then
    stage "fuzz" fuzz/run.sh 20
fi
if stage "build mingw" build mingw; then
    stage "test mingw" scripts/test-win32.sh
fi

echo
echo "=== summary"
[ -n "$failed_stages" ] && echo "failed stages:$failed_stages"
echo "all: $total_pass passed, $total_fail failed"
[ -z "$failed_stages" ] && [ "$total_fail" -eq 0 ]
