#!/usr/bin/env bash
# Debian packages the project needs, and a function that installs the missing ones.
# Sourced by scripts/test.sh and scripts/run.sh. Run by hand (as root), it installs the sets
# named: scripts/deps.sh test  (what the linux, linux-asan, linux-tsan and fuzz presets
# need; add win for mingw, package for the Debian package; why and why-test for
# hangscope-why alone, without X).
HS_BUILD_PKGS="cmake ninja-build g++ pkg-config libx11-dev nlohmann-json3-dev"
# The walk in the kernel of hangscope-why: its BPF program (clang), embedded as a libbpf
# skeleton (bpftool); without them the build has the /proc walk alone.
HS_BUILD_PKGS="$HS_BUILD_PKGS clang libbpf-dev bpftool"
# man-db: the README's man -l of the pages in the tree, on a minimal system too
HS_RUN_PKGS="xvfb xfonts-base man-db"
HS_TEST_PKGS="googletest libgtest-dev libbenchmark-dev libpng-dev zlib1g-dev libxcomposite-dev xvfb xfonts-base x11-utils xdotool openbox wmctrl procps util-linux groff-base fuse3 libfuse3-dev prometheus-node-exporter curl prometheus gcc-multilib"
# A failing disk in the tests: ext4 on a loop device whose image is a file on a FUSE mount
HS_TEST_PKGS="$HS_TEST_PKGS e2fsprogs mount" # mkfs.ext4; losetup (in mount on Debian 12)
# libFuzzer with ASan and UBSan (its runtime is only recommended by clang)
HS_TEST_PKGS="$HS_TEST_PKGS clang libclang-rt-14-dev"
HS_WIN_PKGS="g++-mingw-w64-x86-64 wine wine64"
# hangscope-why alone, on a server without X (-DHANGSCOPE_WINDOW=OFF), and its tests; the
# tests of its Prometheus output skip without prometheus and prometheus-node-exporter.
HS_WHY_BUILD_PKGS="cmake ninja-build g++ pkg-config nlohmann-json3-dev"
HS_WHY_TEST_PKGS="googletest libgtest-dev procps util-linux fuse3 libfuse3-dev gcc-multilib curl"
# Building, checking and installing the Debian package (the test labelled package);
# dpkg-buildpackage insists on build-essential, which dpkg-dev only recommends.
HS_PACKAGE_PKGS="build-essential debhelper dpkg-dev lintian desktop-file-utils man-db"
# systemd-analyze verify on the units of hangscope-why
HS_PACKAGE_PKGS="$HS_PACKAGE_PKGS systemd"
# Packages whose service of the same name Debian starts and enables on install, listening on
# every address: the tests start their own on 127.0.0.1 and need neither.
HS_QUIET_SERVICES="prometheus prometheus-node-exporter"

hs_missing_packages() {
    local p missing=""
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    echo $missing
}

# hs_ensure_packages PKG... : installs what is missing (as root); otherwise names it and fails.
# Everything it prints goes to stderr: the run command's stdout carries only the report.
hs_ensure_packages() {
    local missing
    missing=$(hs_missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing Debian packages: $missing" >&2
        echo "install them with: sudo apt-get install $missing" >&2
        return 1
    fi
    echo "installing:$missing" >&2
    export DEBIAN_FRONTEND=noninteractive
    local p services=""
    for p in $missing; do
        case " $HS_QUIET_SERVICES " in *" $p "*) services="$services $p" ;; esac
    done
    # Our own policy-rc.d only where there is none: an existing one is the admin's.
    local policy=/usr/sbin/policy-rc.d ours=""
    if [ -n "$services" ] && [ ! -e "$policy" ]; then
        printf '#!/bin/sh\n# scripts/deps.sh of hangscope: no service starts while it installs.\nexit 101\n' \
            >"$policy" && chmod 755 "$policy" && ours=yes
    fi
    (
        [ -n "$ours" ] && trap 'rm -f "$policy"' EXIT
        trap 'exit 143' TERM HUP
        trap 'exit 130' INT
        apt-get -o DPkg::Lock::Timeout=300 update -qq &&
            apt-get -o DPkg::Lock::Timeout=300 install -y --no-install-recommends $missing
    ) >&2
    local rc=$?
    [ -z "$services" ] || hs_quiet_services $services
    return $rc
}

# hs_quiet_services NAME... : stops and disables the services the named packages have just
# started or enabled; an install is not a wish to run them.
hs_quiet_services() {
    local name
    for name in "$@"; do
        if [ -f "/lib/systemd/system/$name.service" ] && command -v systemctl >/dev/null; then
            # Offline this edits the links of systemd and of the init script alike.
            systemctl disable --quiet "$name.service" >&2
            [ -d /run/systemd/system ] && systemctl stop "$name.service" >&2
        elif [ -x "/etc/init.d/$name" ]; then
            update-rc.d "$name" disable >&2
            invoke-rc.d "$name" stop >&2
        fi
    done
    return 0
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    [ $# -gt 0 ] || set -- build
    pkgs=""
    for name in "$@"; do
        case $name in
        build) pkgs="$pkgs $HS_BUILD_PKGS" ;;
        run) pkgs="$pkgs $HS_BUILD_PKGS $HS_RUN_PKGS" ;;
        test) pkgs="$pkgs $HS_BUILD_PKGS $HS_TEST_PKGS" ;;
        win) pkgs="$pkgs $HS_BUILD_PKGS $HS_TEST_PKGS $HS_WIN_PKGS" ;;
        package) pkgs="$pkgs $HS_PACKAGE_PKGS" ;;
        why) pkgs="$pkgs $HS_WHY_BUILD_PKGS" ;;
        why-test) pkgs="$pkgs $HS_WHY_BUILD_PKGS $HS_WHY_TEST_PKGS" ;;
        *)
            echo "usage: scripts/deps.sh [build|run|test|win|package|why|why-test]..." >&2
            exit 2
            ;;
        esac
    done
    hs_ensure_packages $(printf '%s\n' $pkgs | sort -u)
fi
