#!/usr/bin/env bash
# The Debian packages as a user gets them: built by dpkg-buildpackage in a clean copy of the
# tree, where of the project's packages only its build dependencies are left
# (only_packages.sh); checked by lintian; installed with dpkg -i (hangscope-why first and
# alone: it needs no X), run, their files listed, the units of hangscope-why verified by
# systemd and its service's command run by hand; purged again, so that the machine is left
# as it was. Takes root; skipped when hangscope or hangscope-why is installed here already
# (the test would replace and purge it).
set -u
here=$(cd "$(dirname "$0")" && pwd) || exit 1
src=${HS_SOURCE_DIR:?}
version=${HS_VERSION:?}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
skip() {
    echo "SKIP: $*"
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "installing a package takes root"
packages="hangscope hangscope-why"
installed_state() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null; }
# node_exporter's textfile folder and the file the service of hangscope-why writes there.
textfiles=/var/lib/prometheus/node-exporter
prom=$textfiles/hangscope.prom

work=$(mktemp -d /tmp/hs-package-test.XXXXXX) || exit 1
tree=$work/hangscope
we_installed=""
# dpkg refuses while another dpkg or apt runs: retry until its lock is free (bounded).
dpkg_waiting() {
    local deadline=$((SECONDS + 300)) out
    while :; do
        out=$(dpkg "$@" 2>&1) && return 0
        case $out in *"locked by another process"* | *"is locked"*) ;; *) break ;; esac
        [ $SECONDS -lt $deadline ] || break
        sleep 1
    done
    echo "$out" >&2
    return 1
}
cleanup() {
    [ -n "$we_installed" ] && dpkg_waiting --purge $packages
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM HUP
trap 'exit 130' INT

"$here/../scripts/copy_tree.sh" "$src" "$tree" || fail "cannot copy $src"
# The Build-Depends names (debhelper-compat is provided by debhelper).
build_deps=$(awk 'on && /^[^ \t]/ { exit } /^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, "") } on' \
    "$tree/debian/control" | tr ',' '\n' | sed 's/[[(<].*//; s/[[:space:]]//g; s/^debhelper-compat$/debhelper/' | grep .)
(cd "$tree" && DEB_BUILD_OPTIONS=parallel=4 "$here/../scripts/only_packages.sh" build-essential \
    $build_deps -- dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1 ||
    fail "dpkg-buildpackage failed:$(echo; tail -n 40 "$work/build.log")"
arch=$(dpkg --print-architecture)
for p in $packages; do
    deb=$work/${p}_${version}_$arch.deb
    [ -f "$deb" ] || fail "no $(basename "$deb"); built: $(cd "$work" && echo *.deb)"
    # lintian leaves its mldbm-elf-* files in TMPDIR: in the test's folder, removed with it
    TMPDIR=$work lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
        fail "lintian $(basename "$deb"):$(echo; cat "$work/lintian.log")"
done

# Other checkouts of the project on this machine may run this test too: one install at a
# time. The lock is on dpkg's folder, so none is left behind; dpkg's own locks are fcntl
# locks, which this flock does not touch.
exec 9</var/lib/dpkg
flock -w 600 9 || fail "another run of this test kept the lock for 10 minutes"
for p in $packages; do
    case $(installed_state "$p") in
    "" | not-installed) ;;
    *) skip "$p is installed on this machine ($(installed_state "$p")); the test would replace and purge it" ;;
    esac
done
[ ! -e "$prom" ] || skip "$prom is there already; the test would replace and remove it"
we_installed=yes
dpkg_waiting -i "$work/hangscope-why_${version}_$arch.deb" || fail "dpkg -i hangscope-why alone failed"
dpkg_waiting -i "$work/hangscope_${version}_$arch.deb" || fail "dpkg -i hangscope failed"

[ "$(/usr/bin/hangscope --version)" = "hangscope $version" ] || fail "hangscope --version: $(/usr/bin/hangscope --version 2>&1)"
[ "$(/usr/bin/hangscope-why --version)" = "hangscope-why $version" ] ||
    fail "hangscope-why --version: $(/usr/bin/hangscope-why --version 2>&1)"
# Each package's own page, unpacked into the test's folder and rendered there: man's search
# path, where a `cmake --install` into /usr/local would come first, plays no part.
for page in hangscope hangscope-why; do
    mkdir -p "$work/pages/$page"
    dpkg-deb --fsys-tarfile "$work/${page}_${version}_$arch.deb" |
        tar -x -C "$work/pages/$page" --wildcards "./usr/share/man/man1/$page.1.gz" ||
        fail "no man page $page.1.gz in the package $page"
    MANWIDTH=200 man -l "$work/pages/$page/usr/share/man/man1/$page.1.gz" 2>&1 |
        grep -qE "^ +$page - " || fail "man -l of the package's $page.1.gz names no $page"
done
# installed_files PACKAGE: its files, not its folders, sorted
installed_files() {
    dpkg -L "$1" | while IFS= read -r f; do [ -d "$f" ] || echo "$f"; done | sort
}
expected_hangscope="/usr/bin/hangscope
/usr/share/applications/hangscope.desktop
/usr/share/doc/hangscope/changelog.gz
/usr/share/doc/hangscope/copyright
/usr/share/icons/hicolor/scalable/apps/hangscope.svg
/usr/share/man/man1/hangscope.1.gz"
expected_why="/lib/systemd/system/hangscope-why.service
/lib/systemd/system/hangscope-why.timer
/usr/bin/hangscope-why
/usr/share/doc/hangscope-why/changelog.gz
/usr/share/doc/hangscope-why/copyright
/usr/share/hangscope-why/hangscope-why.rules.yml
/usr/share/man/man1/hangscope-why.1.gz"
all_files=""
for p in $packages; do
    case $p in hangscope) expected=$expected_hangscope ;; *) expected=$expected_why ;; esac
    files=$(installed_files "$p")
    [ "$files" = "$expected" ] || fail "installed files of $p differ:$(echo; diff <(echo "$expected") <(echo "$files"))"
    for f in $files; do
        [ -f "$f" ] || fail "listed but not on disk: $f"
    done
    all_files="$all_files $files"
done
desktop-file-validate /usr/share/applications/hangscope.desktop || fail "desktop-file-validate"
grep -qx 'Icon=hangscope' /usr/share/applications/hangscope.desktop || fail "the desktop entry names no hangscope icon"
depends=$(dpkg-query -W -f='${Depends}' hangscope)
echo "hangscope Depends: $depends"
case $depends in *libx11-6*) ;; *) fail "Depends of hangscope lacks the shared-library scan's libx11-6: $depends" ;; esac
[ "$(dpkg-query -W -f='${Recommends}' hangscope)" = hangscope-why ] ||
    fail "hangscope does not recommend hangscope-why: $(dpkg-query -W -f='${Recommends}' hangscope)"
# No X library, neither named by the package nor loaded by the program.
depends=$(dpkg-query -W -f='${Depends}' hangscope-why)
echo "hangscope-why Depends: $depends"
case $depends in *libx11* | *libxcb* | *libxau* | *libxdmcp* | *libxext*) fail "hangscope-why depends on X: $depends" ;; esac
needed=$(readelf -d /usr/bin/hangscope-why | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "readelf names no library of /usr/bin/hangscope-why"
case $needed in *libX* | *libxcb*) fail "hangscope-why loads X: $needed" ;; esac
# The walk in the kernel: libbpf's runtime for hangscope-why, from the shared-library scan; the
# window keeps its /proc scan and loads no libbpf.
case $needed in *libbpf.so*) ;; *) fail "hangscope-why does not load libbpf: $needed" ;; esac
case $depends in *libbpf*) ;; *) fail "Depends of hangscope-why lacks libbpf's runtime: $depends" ;; esac
case $(readelf -d /usr/bin/hangscope) in *libbpf*) fail "hangscope loads libbpf" ;; esac

# The units as systemd reads them, and the timer enabled (where node_exporter starts it too).
units="/lib/systemd/system/hangscope-why.service /lib/systemd/system/hangscope-why.timer"
said=$(systemd-analyze verify $units 2>&1) || fail "systemd-analyze verify: $said"
[ -z "$said" ] || fail "systemd-analyze verify has something to say: $said"
# The sandbox as systemd reads it lets the scan move its thread to the CPU whose scheduler
# clock it reads (sched_setaffinity, of @resources, which the service otherwise denies).
security=$(systemd-analyze security --offline=yes --no-pager /lib/systemd/system/hangscope-why.service 2>&1)
case $security in
*"sched_setaffinity is allowed"*) ;;
*) fail "the service denies sched_setaffinity: $(echo "$security" | grep -i resources)" ;;
esac
# ... and the bpf call that loads the walk in the kernel, with the sandbox still rated OK.
case $security in
*"bpf is allowed"*) ;;
*) fail "the service denies bpf: $(echo "$security" | grep -i privileged)" ;;
esac
case $(echo "$security" | grep 'Overall exposure level') in
*" OK "*) ;;
*) fail "systemd-analyze security does not rate the service OK: $(echo "$security" | tail -1)" ;;
esac
[ "$(systemctl is-enabled hangscope-why.timer)" = enabled ] ||
    fail "hangscope-why.timer is not enabled: $(systemctl is-enabled hangscope-why.timer 2>&1)"
for want in timers.target prometheus-node-exporter.service; do
    [ -L "/etc/systemd/system/$want.wants/hangscope-why.timer" ] || fail "no $want.wants/hangscope-why.timer"
done
promtool check rules /usr/share/hangscope-why/hangscope-why.rules.yml >"$work/promtool.log" 2>&1 ||
    fail "promtool check rules: $(cat "$work/promtool.log")"

# The service's own command, run by hand: node_exporter's textfile, with every metric.
if [ -d "$textfiles" ]; then
    command=$(sed -n 's/^ExecStart=//p' /lib/systemd/system/hangscope-why.service)
    [ "$command" = "/usr/bin/hangscope-why --prometheus $prom" ] || fail "ExecStart=$command"
    $command >/dev/null 2>"$work/service.err"
    rc=$?
    [ $rc -le 1 ] || fail "the service's command exited $rc: $(cat "$work/service.err")"
    [ -f "$prom" ] || fail "the service's command wrote no $prom"
    promtool check metrics <"$prom" >"$work/promtool.log" 2>&1 || fail "promtool check metrics: $(cat "$work/promtool.log")"
    grep -qx '# TYPE hangscope_blocked_longest_seconds_by_mount gauge' "$prom" ||
        fail "no blocked time by mount in $prom: $(cat "$prom")"
    # What a write killed before its rename leaves: the purge takes it too.
    stale=$textfiles/.hangscope.prom.AbC123
    : >"$stale"
else
    echo "no $textfiles (prometheus-node-exporter is not installed): the service's command not run"
    stale=""
fi

we_installed=""
dpkg_waiting --purge $packages || fail "dpkg --purge $packages failed"
for p in $packages; do
    case $(installed_state "$p") in
    "" | not-installed) ;;
    *) fail "$p still known to dpkg after the purge: $(installed_state "$p")" ;;
    esac
done
for f in $all_files /usr/share/doc/hangscope /usr/share/doc/hangscope-why /usr/share/hangscope-why "$prom" $stale \
    /etc/systemd/system/timers.target.wants/hangscope-why.timer \
    /etc/systemd/system/prometheus-node-exporter.service.wants/hangscope-why.timer; do
    [ ! -e "$f" ] && [ ! -L "$f" ] || fail "left after the purge: $f"
done
sizes=""
for p in $packages; do
    sizes="$sizes $p $(stat -c %s "$work/${p}_${version}_$arch.deb") bytes,"
done
echo "built$sizes lintian clean, installed, ran, purged"
