#!/usr/bin/env bash
# hangscope-why, the /proc library and their tests on a machine without X: in a copy of the
# tree and a private mount namespace in which /usr/include/X11 and libX11's libraries are
# gone, they configure (HANGSCOPE_WINDOW=OFF), build without a warning, the unit tests of both
# pass, and the fuzz targets of the /proc parsers build and run. The whole build (with the window) does not configure there: the hiding bites.
set -u
here=$(cd "$(dirname "$0")" && pwd) || exit 1
src=${HS_SOURCE_DIR:?}
. "$here/lib.sh"
need_root "hiding X takes root (a private mount namespace)"
need_mount_ns
if [ "${1:-}" = --inside ]; then
    work=$2
    tree=$work/tree
    [ ! -e /usr/include/X11 ] || fail "not hidden: /usr/include/X11"
    left=$(find /usr/lib /usr/lib64 /lib -maxdepth 3 -name 'libX11*' 2>/dev/null)
    [ -z "$left" ] || fail "not hidden: $left"
    if cmake -S "$tree" -B "$work/window" -G Ninja >"$work/window.log" 2>&1; then
        fail "the window program configured without X"
    fi
    cmake -S "$tree" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DHANGSCOPE_WINDOW=OFF -DHANGSCOPE_WERROR=ON -DBUILD_TESTING=ON \
        >"$work/configure.log" 2>&1 || fail "configure: $(tail -20 "$work/configure.log")"
    cmake --build "$work/build" -j 4 >"$work/build.log" 2>&1 ||
        fail "build: $(grep -E 'error|FAILED' "$work/build.log" | head -20)"
    [ -x "$work/build/hangscope-why" ] || fail "no hangscope-why"
    [ ! -e "$work/build/hangscope" ] || fail "hangscope was built without X"
    "$work/build/hangscope-why" --version >"$work/version" 2>&1 ||
        fail "hangscope-why does not run: $(cat "$work/version")"
    (cd "$work/build" && ctest -L '^unit$' --no-tests=error --output-on-failure) >"$work/ctest.log" 2>&1 ||
        fail "unit tests: $(tail -40 "$work/ctest.log")"
    for t in proc_stat why_parse why_scan; do
        grep -q "Test *#[0-9]*: $t .* Passed" "$work/ctest.log" || fail "$t did not run and pass"
    done
    # The fuzz targets of the /proc parsers build and run there too.
    (cd "$tree" && cmake --preset fuzz -DHANGSCOPE_WINDOW=OFF && cmake --build --preset fuzz -j 4) \
        >"$work/fuzz.log" 2>&1 || fail "fuzz build: $(grep -E 'error|FAILED' "$work/fuzz.log" | head -20)"
    grep -qx mountinfo "$tree/build-fuzz/fuzz/targets" || fail "no fuzz target of mountinfo lines"
    (cd "$tree" && fuzz/run.sh 2) >"$work/fuzz-run.log" 2>&1 ||
        fail "fuzz run: $(tail -40 "$work/fuzz-run.log")"
    exit 0
fi

work=$(mktemp -d /tmp/hs-no-x11.XXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 143' TERM HUP
trap 'exit 130' INT
"$here/copy_tree.sh" "$src" "$work/tree" || fail "cannot copy $src"
# Whiteouts (character devices 0:0) in an overlay over /usr hide the folder and the files.
hidden=$(find /usr/lib -maxdepth 3 -name 'libX11*' | sort -u)
unshare --mount bash -c '
    set -e
    ns=$1/ns
    mkdir "$ns"
    mount -t tmpfs hs-no-x11 "$ns"
    mkdir -p "$ns/upper/include" "$ns/work"
    mknod "$ns/upper/include/X11" c 0 0
    for f in $2; do
        rel=${f#/usr/}
        mkdir -p "$ns/upper/$(dirname "$rel")"
        mknod "$ns/upper/$rel" c 0 0
    done
    mount -t overlay hs-no-x11 -o "lowerdir=/usr,upperdir=$ns/upper,workdir=$ns/work" /usr
    exec "$3" --inside "$1"
' no_x11 "$work" "$hidden" "$0" || exit 1
echo "hangscope-why, /proc and their unit tests built and passed with no X headers or libraries"
