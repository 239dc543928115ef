#!/usr/bin/env bash
# The run command on a machine that has only the packages it installs itself: in a copy of
# the tree, with every other package of scripts/deps.sh hidden and no DISPLAY, run.sh
# builds hangscope and runs it on a private Xvfb; its stdout carries the text report alone.
# Then the test command's configuration of the same build folder has every test again.
set -u
here=$(cd "$(dirname "$0")" && pwd) || exit 1
src=${HS_SOURCE_DIR:?}
. "$here/lib.sh"
need_root "hiding packages takes root (a private mount namespace)"
if [ "${1:-}" = --inside ]; then
    # In the namespace where only the run command's packages are left.
    work=$2
    tree=$work/tree
    # The hiding bites: the test libraries are gone, and configuring the tests fails.
    for f in $(dpkg-query -L libgtest-dev libbenchmark-dev libpng-dev libxcomposite-dev); do
        [ -d "$f" ] || [ ! -e "$f" ] || fail "not hidden: $f"
    done
    if cmake -S "$tree" -B "$work/with-tests" -G Ninja -DBUILD_TESTING=ON >"$work/with-tests.log" 2>&1; then
        fail "configuring the tests succeeded without the test libraries"
    fi
    cd "$work" || exit 1
    env -u DISPLAY CMAKE_BUILD_PARALLEL_LEVEL=4 "$tree/scripts/run.sh" >"$work/out" 2>"$work/err"
    rc=$?
    [ $rc -eq 0 ] || fail "run.sh exited $rc; its stderr: $(cat "$work/err")"
    exit 0
fi

work=$(mktemp -d /tmp/hs-run-test.XXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 143' TERM HUP
trap 'exit 130' INT
tree=$work/tree
"$here/copy_tree.sh" "$src" "$tree" || fail "cannot copy $src"
. "$tree/scripts/deps.sh"
"$here/only_packages.sh" $HS_BUILD_PKGS $HS_RUN_PKGS -- "$0" --inside "$work" || exit 1
grep -q '^BUILD_TESTING:BOOL=OFF$' "$tree/build/CMakeCache.txt" || fail "run.sh configured the tests"

# stdout: the report alone (status line, column header, rows or the "(none" line).
header=$(printf '  %6s %-16s %-14s %8s' PID COMMAND WCHAN PROC-AGE)
[ "$(sed -n 2p "$work/out")" = "$header" ] || fail "no report header on stdout: $(cat "$work/out")"
sed -n 1p "$work/out" | grep -q '^[^ ]' || fail "no status line first on stdout"
bad=$(sed 1,2d "$work/out" | grep -Ev '^  \(none - no process is stuck in uninterruptible sleep\)$|^  +[0-9]+ .* +[0-9]+\.[0-9]s$')
[ -z "$bad" ] || fail "stdout holds more than the report: $bad"
[ "$(sed 1,2d "$work/out" | wc -l)" -ge 1 ] || fail "the report has no row"
grep -qF "run.sh: the window's picture is in $work/hangscope.png" "$work/err" ||
    fail "run.sh did not name the picture: $(cat "$work/err")"
[ "$(head -c 8 "$work/hangscope.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "hangscope.png is not a PNG file"

# The test command configures the same folder with its preset: the tests are back.
(cd "$tree" && cmake --preset linux >"$work/preset.log" 2>&1) || fail "cmake --preset linux: $(cat "$work/preset.log")"
grep -q '^BUILD_TESTING:BOOL=ON$' "$tree/build/CMakeCache.txt" || fail "the preset left the tests off"
tests=$(cd "$tree" && ctest --preset linux -N | sed -n 's/^Total Tests: //p')
[ "${tests:-0}" -gt 0 ] || fail "ctest --preset linux finds no test after run.sh"
echo "run.sh built and ran hangscope with only its own packages; the preset then has $tests tests"
