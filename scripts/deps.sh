# Debian packages the project needs, and a function that installs the missing ones.
# Sourced by scripts/test.sh and scripts/run.sh.
HS_BUILD_PKGS="cmake ninja-build g++ pkg-config libx11-dev nlohmann-json3-dev"
HS_RUN_PKGS="xvfb xfonts-base"
HS_TEST_PKGS="googletest libgtest-dev libbenchmark-dev libpng-dev zlib1g-dev libxcomposite-dev xvfb xfonts-base x11-utils xdotool openbox wmctrl procps util-linux groff-base fuse3 libfuse3-dev prometheus-node-exporter curl prometheus gcc-multilib"
# libFuzzer with ASan and UBSan (its runtime is only recommended by clang)
HS_TEST_PKGS="$HS_TEST_PKGS clang libclang-rt-14-dev"
HS_WIN_PKGS="g++-mingw-w64-x86-64 wine wine64"
# Building, checking and installing the Debian package (the test labelled package);
# dpkg-buildpackage insists on build-essential, which dpkg-dev only recommends.
HS_PACKAGE_PKGS="build-essential debhelper dpkg-dev lintian desktop-file-utils man-db"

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
    { apt-get update -qq && apt-get install -y --no-install-recommends $missing; } >&2
}
