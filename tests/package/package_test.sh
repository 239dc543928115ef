#!/usr/bin/env bash
# The Debian package as a user gets it: built by dpkg-buildpackage in a clean copy of the
# tree, where of the project's packages only its build dependencies are left
# (only_packages.sh); checked by lintian; installed with dpkg -i, run, its files listed;
# purged again, so that the machine is left as it was. Takes root; skipped when hangscope
# is installed here already (the test would replace it and purge it).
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
installed_state() { dpkg-query -W -f='${db:Status-Status}' hangscope 2>/dev/null; }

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
    [ -n "$we_installed" ] && dpkg_waiting --purge hangscope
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
deb=$work/hangscope_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"); built: $(cd "$work" && echo *.deb)"
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian:$(echo; cat "$work/lintian.log")"

# Other checkouts of the project on this machine may run this test too: one install at a
# time. The lock is on dpkg's folder, so none is left behind; dpkg's own locks are fcntl
# locks, which this flock does not touch.
exec 9</var/lib/dpkg
flock -w 600 9 || fail "another run of this test kept the lock for 10 minutes"
case $(installed_state) in
"" | not-installed) ;;
*) skip "hangscope is installed on this machine ($(installed_state)); the test would replace and purge it" ;;
esac
we_installed=yes
dpkg_waiting -i "$deb" || fail "dpkg -i $(basename "$deb") failed"

[ "$(/usr/bin/hangscope --version)" = "hangscope $version" ] || fail "hangscope --version: $(/usr/bin/hangscope --version 2>&1)"
[ "$(/usr/bin/hangscope-why --version)" = "hangscope-why $version" ] ||
    fail "hangscope-why --version: $(/usr/bin/hangscope-why --version 2>&1)"
for page in hangscope hangscope-why; do
    [ "$(env -u MANPATH man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] ||
        fail "man -w $page: $(env -u MANPATH man -w "$page" 2>&1)"
done
expected="/usr/bin/hangscope
/usr/bin/hangscope-why
/usr/share/applications/hangscope.desktop
/usr/share/doc/hangscope/changelog.gz
/usr/share/doc/hangscope/copyright
/usr/share/icons/hicolor/scalable/apps/hangscope.svg
/usr/share/man/man1/hangscope-why.1.gz
/usr/share/man/man1/hangscope.1.gz"
files=$(dpkg -L hangscope | while IFS= read -r f; do [ -d "$f" ] || echo "$f"; done | sort)
[ "$files" = "$expected" ] || fail "installed files differ:$(echo; diff <(echo "$expected") <(echo "$files"))"
for f in $files; do
    [ -f "$f" ] || fail "listed but not on disk: $f"
done
desktop-file-validate /usr/share/applications/hangscope.desktop || fail "desktop-file-validate"
grep -qx 'Icon=hangscope' /usr/share/applications/hangscope.desktop || fail "the desktop entry names no hangscope icon"
depends=$(dpkg-query -W -f='${Depends}' hangscope)
case $depends in *libx11-6*) ;; *) fail "Depends lacks the shared-library scan's libx11-6: $depends" ;; esac

we_installed=""
dpkg_waiting --purge hangscope || fail "dpkg --purge hangscope failed"
case $(installed_state) in
"" | not-installed) ;;
*) fail "hangscope still known to dpkg after the purge: $(installed_state)" ;;
esac
for f in $files /usr/share/doc/hangscope; do
    [ ! -e "$f" ] || fail "left after the purge: $f"
done
echo "built $(basename "$deb"): lintian clean, installed, ran, purged"
