#!/usr/bin/env bash
# A private Xvfb for tests.
#   xvfb.sh start STATE        start Xvfb on a free display, remember it in STATE
#   xvfb.sh stop STATE         stop it
#   xvfb.sh run STATE CMD...   run CMD with DISPLAY set to it
#   xvfb.sh with CMD...        start a private Xvfb, run CMD on it, stop it
set -u
start() {
    local state=$1 dir fifo pid disp
    # "with" ties the server to this script, so a test killed on timeout leaves none behind.
    local tie=()
    [ "${2:-}" = tied ] && tie=(setpriv --pdeathsig KILL)
    # The FIFO lives in a private folder: no other user can plant a file at its name.
    dir=$(mktemp -d /tmp/hs-xvfb.XXXXXX) || return 1
    fifo=$dir/displayfd
    mkfifo "$fifo" || { rm -rf "$dir"; return 1; }
    "${tie[@]}" Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
    pid=$!
    disp=""
    read -r -t 20 disp <"$fifo" || true
    rm -rf "$dir"
    if [ -z "$disp" ]; then
        kill "$pid" 2>/dev/null
        echo "xvfb.sh: Xvfb did not start" >&2
        return 1
    fi
    echo "$pid :$disp" >"$state"
}
stop() {
    local state=$1 pid disp
    [ -f "$state" ] || return 0
    read -r pid disp <"$state"
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    rm -f "$state"
    return 0
}
case "${1:-}" in
start) start "$2" ;;
stop) stop "$2" ;;
run)
    state=$2; shift 2
    read -r _ disp <"$state" || { echo "xvfb.sh: no Xvfb running" >&2; exit 1; }
    DISPLAY=$disp exec "$@"
    ;;
with)
    shift
    state=$(mktemp /tmp/hs-xvfb-state.XXXXXX) || exit 1
    child=""
    trap '[ -n "$child" ] && kill "$child" 2>/dev/null; stop "$state"; exit 143' TERM INT HUP
    start "$state" tied || { rm -f "$state"; exit 1; }
    read -r _ disp <"$state"
    DISPLAY=$disp "$@" &
    child=$!
    wait "$child"
    rc=$?
    stop "$state"
    exit $rc
    ;;
*) echo "usage: xvfb.sh start|stop|run|with ..." >&2; exit 2 ;;
esac
