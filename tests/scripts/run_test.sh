#!/usr/bin/env bash
# The run command on a machine that has only the packages it installs itself: in a copy of
# the tree, with every other package of scripts/deps.sh hidden and no DISPLAY, run.sh
# builds both programs into build-run/ and runs hangscope on a private Xvfb; its stdout
# carries the text report alone; --help, --version and the like start no X server; the programs
# install. Then the test command's preset configures build/ with every test, and the run
# command still works beside it.
set -u
here=$(cd "$(dirname "$0")" && pwd) || exit 1
src=${HS_SOURCE_DIR:?}
. "$here/lib.sh"
need_root "hiding packages takes root (a private mount namespace)"
need_mount_ns
# run.sh ARGS... with no DISPLAY, a spy in front of Xvfb that leaves $work/xvfb-started,
# stdout in $work/out and stderr in $work/err; fails unless it exits `want`.
run() {
    local want=$1 rc
    shift
    rm -f "$work/xvfb-started"
    (cd "$work" && env -u DISPLAY PATH="$work/spy:$PATH" CMAKE_BUILD_PARALLEL_LEVEL=4 \
        "$tree/scripts/run.sh" "$@" </dev/null >"$work/out" 2>"$work/err")
    rc=$?
    [ $rc -eq "$want" ] || fail "run.sh $* exited $rc; its stderr: $(cat "$work/err")"
}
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
    run 0
    [ -f "$work/xvfb-started" ] || fail "hangscope ran without the Xvfb spy: the checks below prove nothing"
    cp "$work/out" "$work/report"
    cp "$work/err" "$work/report-err"
    for program in hangscope hangscope-why; do
        [ -x "$tree/build-run/$program" ] || fail "run.sh did not build build-run/$program"
    done
    # What the README says next: both programs install from there.
    cmake --install "$tree/build-run" --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
        fail "cmake --install build-run: $(cat "$work/install.log")"
    for program in hangscope hangscope-why; do
        [ -x "$work/prefix/bin/$program" ] || fail "cmake --install build-run left out bin/$program"
    done
fi
if [ "${1:-}" = --inside ] || [ "${1:-}" = --again ]; then
    work=$2
    tree=$work/tree
    # What ends hangscope before it opens a window needs no X server. Each case: the
    # arguments, the exit status, and a line that stdout holds (stderr for an error).
    while IFS='|' read -r args want line; do
        run "$want" $args
        [ -f "$work/xvfb-started" ] && fail "run.sh $args started Xvfb"
        printed=$work/out
        [ "$want" -eq 0 ] || printed=$work/err
        grep -qE "$line" "$printed" || fail "run.sh $args printed: $(cat "$printed")"
        # Built already: nothing of the build on a later start.
        ! grep -q "ninja" "$work/err" || fail "run.sh $args printed the build's output: $(cat "$work/err")"
    done <<'EOF'
--help|0|^usage: hangscope 
--version|0|^hangscope [0-9]+\.[0-9]+\.[0-9]+$
--theme|0|^Available themes
--bogus|2|^error: unknown option --bogus$
EOF
    exit 0
fi

work=$(mktemp -d /tmp/hs-run-test.XXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 143' TERM HUP
trap 'exit 130' INT
tree=$work/tree
"$here/copy_tree.sh" "$src" "$tree" || fail "cannot copy $src"
mkdir "$work/spy"
printf '#!/bin/sh\ntouch "%s/xvfb-started"\nexec %s "$@"\n' "$work" "$(command -v Xvfb)" >"$work/spy/Xvfb"
chmod +x "$work/spy/Xvfb"
. "$tree/scripts/deps.sh"
"$here/only_packages.sh" $HS_BUILD_PKGS $HS_RUN_PKGS -- "$0" --inside "$work" || exit 1
grep -q '^BUILD_TESTING:BOOL=OFF$' "$tree/build-run/CMakeCache.txt" || fail "run.sh configured the tests"
[ ! -e "$tree/build" ] || fail "run.sh wrote into build/, the presets' folder"

# stdout: the report alone (status line, column header, rows or the "(none" line).
header=$(printf '  %6s %-16s %-14s %8s' PID COMMAND WCHAN PROC-AGE)
[ "$(sed -n 2p "$work/report")" = "$header" ] || fail "no report header on stdout: $(cat "$work/report")"
sed -n 1p "$work/report" | grep -q '^[^ ]' || fail "no status line first on stdout"
# The machine's other stuck processes are there too; past the rows shown, one line counts them.
bad=$(sed 1,2d "$work/report" | grep -Ev '^  \(none - no process is stuck in uninterruptible sleep\)$|^  +[0-9]+ .* +[0-9]+\.[0-9]s$|^  \([0-9]+ more not listed\)$')
[ -z "$bad" ] || fail "stdout holds more than the report: $bad"
[ "$(sed 1,2d "$work/report" | wc -l)" -ge 1 ] || fail "the report has no row"
grep -qF "run.sh: the window's picture is in $work/hangscope.png" "$work/report-err" ||
    fail "run.sh did not name the picture: $(cat "$work/report-err")"
[ "$(head -c 8 "$work/hangscope.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "hangscope.png is not a PNG file"

# The test command's preset configures build/: every test is there.
(cd "$tree" && cmake --preset linux >"$work/preset.log" 2>&1) || fail "cmake --preset linux: $(cat "$work/preset.log")"
grep -q '^BUILD_TESTING:BOOL=ON$' "$tree/build/CMakeCache.txt" || fail "the preset left the tests off"
tests=$(cd "$tree" && ctest --preset linux -N | sed -n 's/^Total Tests: //p')
[ "${tests:-0}" -gt 0 ] || fail "ctest --preset linux finds no test after run.sh"
# And the run command, again with its own packages only, still builds and runs beside it.
"$here/only_packages.sh" $HS_BUILD_PKGS $HS_RUN_PKGS -- "$0" --again "$work" || exit 1
echo "run.sh built and ran both programs with only its own packages; the preset then has $tests tests"
