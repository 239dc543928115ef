#!/usr/bin/env bash
# Screenshots of two hangscope binaries taken in the same states, compared byte for byte:
# every theme and the flat look, at start, after a click on "Show example data" (then Down),
# after a click on "Refresh", while "Refresh" is held down; the render modes and
# QUILLKIT_ROUNDED=0 for a dark, a light and the flat look; windows smaller and larger than
# the layout. Each run sees a /proc of its own (no stuck process anywhere, so both show the
# same list). Prints one line per picture and a summary; exit status 1 when any differs.
#   scripts/same-looks.sh OLD_BINARY NEW_BINARY [JOBS]
set -u
old=$(realpath "$1") new=$(realpath "$2") jobs=${3:-4}
cd "$(dirname "$0")/.." || exit 1
out=$(mktemp -d /tmp/hs-looks.XXXXXX)
trap 'rm -rf "$out"' EXIT

if [ "${4:-}" = "--case" ]; then
    # One case on the Xvfb of this process: NAME STATE ENV... -- ARGS...
    name=$5 state=$6
    shift 6
    envs=()
    while [ "$1" != "--" ]; do envs+=("$1"); shift; done
    shift
    dir=${HS_LOOKS_DIR:?}
    for which in old new; do
        bin=$old
        [ "$which" = new ] && bin=$new
        png="$dir/$name.$which.png"
        env -u QUILLKIT_THEME -u QUILLKIT_RENDER_MODE -u QUILLKIT_ROUNDED "${envs[@]}" \
            unshare --pid --fork --mount-proc "$bin" "$@" --screenshot "$png" >/dev/null 2>&1 &
        pid=$!
        win=$(timeout 10 xdotool search --sync --onlyvisible --name 'hangscope - util_plovik' | head -1)
        if [ -n "$win" ]; then
            case $state in
            start) ;;
            mock) xdotool mousemove --window "$win" 290 537 click 1 ;;
            down) xdotool mousemove --window "$win" 290 537 click 1 && sleep 0.2 &&
                  xdotool mousemove --window "$win" 300 100 click 1 key Down ;;
            refresh) xdotool mousemove --window "$win" 100 537 click 1 ;;
            press) xdotool mousemove --window "$win" 100 537 mousedown 1 ;;
            esac
        fi
        wait "$pid"
        xdotool mouseup 1 >/dev/null 2>&1
    done
    if cmp -s "$dir/$name.old.png" "$dir/$name.new.png"; then
        echo "same $name"
    else
        echo "DIFFERENT $name"
    fi
    exit 0
fi

cases=()
themes=(flat $("$new" --theme 2>/dev/null | awk 'NR > 1 {print $1}'))
for theme in "${themes[@]}"; do
    args=()
    [ "$theme" != flat ] && args=(--theme "$theme")
    for state in start mock down refresh press; do
        cases+=("$theme.$state|$state|-|${args[*]}")
    done
done
for theme in flat github-dark github-light; do
    args=()
    [ "$theme" != flat ] && args=(--theme "$theme")
    for envs in QUILLKIT_RENDER_MODE=immediate QUILLKIT_RENDER_MODE=dirty QUILLKIT_ROUNDED=0; do
        for state in mock refresh; do
            cases+=("$theme.$state.$envs|$state|$envs|${args[*]}")
        done
    done
done

# Windows smaller than the layout (cards cut by the edge) and larger than it.
for geometry in 400x300 1200x900; do
    for state in mock press; do
        cases+=("github-dark.$state.$geometry|$state|-|--theme github-dark --geometry $geometry")
    done
done
cases+=("nord.mock.fullscreen|mock|-|--theme nord --fullscreen")

export HS_LOOKS_DIR=$out
printf '%s\n' "${cases[@]}" | xargs -P "$jobs" -I{} bash -c '
    IFS="|" read -r name state envs args <<<"$1"
    [ "$envs" = - ] && envs=""
    exec scripts/xvfb.sh with "$0" "'"$old"'" "'"$new"'" 1 --case "$name" "$state" $envs -- $args
' scripts/same-looks.sh {} | sort >"$out/results"
cat "$out/results"
# The inputs must have landed: the five states of one look are five different pictures.
for theme in "${themes[@]}"; do
    n=$(cat "$out/$theme".{start,mock,down,refresh,press}.new.png 2>/dev/null | wc -c)
    distinct=$(md5sum "$out/$theme".{start,mock,down,refresh,press}.new.png 2>/dev/null |
        awk '{print $1}' | sort -u | wc -l)
    [ "$distinct" -eq 5 ] || echo "STATES ALIKE $theme: $distinct distinct pictures of 5 ($n bytes)" |
        tee -a "$out/results"
done
same=$(grep -c '^same ' "$out/results")
total=$(wc -l <"$out/results")
echo "same-looks: $same of $total pictures byte-identical (${#cases[@]} cases)"
[ "$same" -eq "${#cases[@]}" ] && ! grep -q '^STATES ALIKE' "$out/results"
