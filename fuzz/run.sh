#!/usr/bin/env bash
# Runs every fuzz target of build-fuzz/ (those its configuration holds: without the window,
# the /proc parsers' alone) for SECONDS (default 20) each, all at once, on a temporary copy of
# its seeds (the tree is never written). Any finding (crash, leak, sanitizer report, broken
# rule, hang) fails; its input is kept in build-fuzz/findings/.
# usage: fuzz/run.sh [SECONDS]
set -u
cd "$(dirname "$0")/.." || exit 1
seconds=${1:-20}
bin=build-fuzz/fuzz
work=$(mktemp -d /tmp/hs-fuzz.XXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp" && export TMPDIR="$work/tmp"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

if [ ! -f "$bin/targets" ]; then
    echo "no $bin/targets (configure and build the fuzz preset)" >&2
    exit 1
fi
names=""
for name in $(cat "$bin/targets"); do
    seeds=fuzz/corpus/$name/
    names="$names $name"
    mkdir -p "$work/$name/corpus" "$work/$name/found"
    if ! cp "$seeds"* "$work/$name/corpus/" 2>/dev/null; then
        echo "no seeds in $seeds" >"$work/$name/log"
        echo 1 >"$work/$name/rc"
        continue
    fi
    if [ ! -x "$bin/fuzz_$name" ]; then
        echo "missing $bin/fuzz_$name (build the fuzz preset)" >"$work/$name/log"
        echo 1 >"$work/$name/rc"
        continue
    fi
    (
        "$bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 -max_len=8192 \
            -print_final_stats=1 -artifact_prefix="$work/$name/found/" \
            "$work/$name/corpus" >"$work/$name/log" 2>&1
        echo $? >"$work/$name/rc"
    ) &
done
wait

failed=0
for name in $names; do
    rc=$(cat "$work/$name/rc")
    runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$work/$name/log")
    cov=$(sed -nE 's/.*[[:space:]]DONE +(cov: [0-9]+ ft: [0-9]+ corp: [^ ]+).*/\1/p' "$work/$name/log")
    if [ "$rc" -eq 0 ] && [ -z "$(ls -A "$work/$name/found")" ]; then
        echo "fuzz $name: ${runs:-?} runs in ${seconds}s, ${cov:-no coverage line}, no finding"
        continue
    fi
    failed=1
    echo "fuzz $name: FINDING (exit status $rc)"
    tail -n 60 "$work/$name/log"
    if [ -n "$(ls -A "$work/$name/found")" ]; then
        mkdir -p build-fuzz/findings/"$name"
        cp "$work/$name/found/"* build-fuzz/findings/"$name"/
        echo "input kept in build-fuzz/findings/$name/ (replay: $bin/fuzz_$name FILE)"
    fi
done
exit "$failed"
