#!/usr/bin/env bash
# Runs hangscope: installs what is missing (Debian, as root), builds both programs into
# build-run/ when needed, and starts build-run/hangscope with the arguments given here.
# Without a DISPLAY it runs on a private Xvfb and, unless a --screenshot file was given,
# saves the window as hangscope.png and exits. The text report goes to the terminal either
# way; the exit status is hangscope's.
set -u
root=$(cd "$(dirname "$0")/.." && pwd) || exit 1
. "$root/scripts/deps.sh"
hs_ensure_packages $HS_BUILD_PKGS $HS_RUN_PKGS || exit 1

# Build output goes to stderr so that stdout carries only the report.
# A folder of its own, which no preset configures: the presets build the tests too, which
# need packages that only the test command installs. With the tests off, everything there
# is to build is the two programs; a newer compiler's new warning must not stop a user's build.
build=$root/build-run
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
        -DHANGSCOPE_WERROR=OFF >&2 || exit 1
fi
# Built already: no "ninja: no work to do." at every start.
if [ "$(ninja -C "$build" -n 2>/dev/null | tail -n 1)" != "ninja: no work to do." ]; then
    cmake --build "$build" >&2 || exit 1
fi
program=$build/hangscope

if [ -n "${DISPLAY:-}" ]; then
    exec "$program" "$@"
fi

# The help, the version, the theme list and option errors end hangscope before it opens a
# display: ask it first without one, and start an X server only when that is what it lacks.
probe=$(mktemp /tmp/hs-run-probe.XXXXXX) || exit 1
"$program" "$@" 2>"$probe"
rc=$?
if [ $rc -ne 1 ] || [ "$(cat "$probe")" != "hangscope: cannot open display" ]; then
    cat "$probe" >&2
    rm -f "$probe"
    exit $rc
fi
rm -f "$probe"

# No display: a private X server, and a screenshot so that hangscope ends by itself.
# The option's value is the next argument whatever it looks like; "--logic" ends the options.
shot=""
for arg in "$@"; do
    if [ "$shot" = next ]; then
        shot=$arg
        continue
    fi
    case "$arg" in
    --logic) break ;;
    --screenshot=*) shot=${arg#--screenshot=} ;;
    --screenshot) shot=next ;;
    esac
done
[ "$shot" = next ] && shot=""
extra=()
if [ -z "$shot" ]; then
    shot=hangscope.png
    extra=(--screenshot "$shot") # first: after a "--logic" it would never be read
fi

state=$(mktemp /tmp/hs-run-xvfb.XXXXXX)
marker=$(mktemp /tmp/hs-run-mark.XXXXXX)
trap '"$root/scripts/xvfb.sh" stop "$state"; rm -f "$state" "$marker"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
"$root/scripts/xvfb.sh" start "$state" || exit 1
echo "run.sh: no DISPLAY, running on a private Xvfb" >&2

"$root/scripts/xvfb.sh" run "$state" "$program" "${extra[@]}" "$@"
rc=$?
if [ -f "$shot" ] && [ "$shot" -nt "$marker" ]; then
    echo "run.sh: the window's picture is in $(cd "$(dirname -- "$shot")" && pwd)/$(basename -- "$shot")" >&2
fi
exit $rc
