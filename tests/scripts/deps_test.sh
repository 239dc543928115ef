#!/usr/bin/env bash
# The test command's install step on a machine that has neither Prometheus nor node_exporter
# nor a policy-rc.d: hs_ensure_packages (scripts/deps.sh) installs both for real, and neither
# service starts, neither is left enabled, and no policy-rc.d is left behind. Everything
# happens in overlays over /usr, /etc and /var inside a private mount namespace, so the
# machine is not changed; a service started by mistake is ended by its pid.
set -u
src=${HS_SOURCE_DIR:?}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: overlays in a private mount namespace take root"
    exit 77
fi
if ! lack=$("$src/scripts/mount_ns.sh"); then
    echo "SKIP: $lack"
    exit 77
fi
. "$src/scripts/deps.sh"

if [ "${1:-}" = --inside ]; then
    work=$2
    readlink /proc/self/ns/mnt >"$work/namespace"
    mount -t tmpfs hs-deps "$work/ns" || exit 1
    for d in usr etc var; do
        mkdir "$work/ns/$d" "$work/ns/$d.work" &&
            mount -t overlay hs-deps -o "lowerdir=/$d,upperdir=$work/ns/$d,workdir=$work/ns/$d.work" "/$d" ||
            exit 1
    done
    # The machine as a fresh one is: the packages gone (their scripts stopped by the
    # machine's own policy-rc.d, if any), and then no policy-rc.d.
    dpkg --purge $HS_QUIET_SERVICES >"$work/purge.log" 2>&1 || fail "purge: $(cat "$work/purge.log")"
    rm -f /usr/sbin/policy-rc.d
    [ "$(hs_missing_packages $HS_QUIET_SERVICES)" = "$HS_QUIET_SERVICES" ] || fail "still installed after the purge"
    hs_ensure_packages $HS_QUIET_SERVICES 2>"$work/install.log" || fail "install: $(tail -n 30 "$work/install.log")"
    [ -z "$(hs_missing_packages $HS_QUIET_SERVICES)" ] || fail "not installed: $(hs_missing_packages $HS_QUIET_SERVICES)"
    [ ! -e /usr/sbin/policy-rc.d ] || fail "a policy-rc.d is left: $(cat /usr/sbin/policy-rc.d)"
    grep -q "policy-rc.d denied" "$work/install.log" || fail "no start was denied: $(cat "$work/install.log")"
    for name in $HS_QUIET_SERVICES; do
        state=$(systemctl is-enabled "$name.service" 2>&1)
        [ "$state" = disabled ] || fail "$name.service is $state"
        links=$(ls /etc/rc?.d/S*"$name" 2>/dev/null)
        [ -z "$links" ] || fail "$name starts at boot: $links"
    done
    exit 0
fi

work=$(mktemp -d /tmp/hs-deps-test.XXXXXX) || exit 1
mkdir "$work/ns"
unshare --mount --propagation private "$0" --inside "$work"
rc=$?
# Whatever still runs in the namespace was started by the install. A child that is only
# finishing (dpkg's, or apt's behind another install's lock) gets up to 10 s to end.
namespace=$(cat "$work/namespace" 2>/dev/null)
in_namespace() {
    started=""
    for p in /proc/[0-9]*; do
        [ -n "$namespace" ] && [ "$(readlink "$p/ns/mnt" 2>/dev/null)" = "$namespace" ] && started="$started ${p#/proc/}"
    done
}
in_namespace
for _ in $(seq 100); do
    [ -n "$started" ] || break
    sleep 0.1
    in_namespace
done
names=""
for p in $started; do names="$names $p:$(cat /proc/$p/comm 2>/dev/null)"; done
[ -z "$started" ] || kill -9 $started
rm -rf "$work"
[ -z "$started" ] || fail "the install left processes running:$names"
[ $rc -eq 0 ] || exit $rc
echo "installed $HS_QUIET_SERVICES on a machine without a policy-rc.d: nothing started, both disabled, no policy-rc.d left"
