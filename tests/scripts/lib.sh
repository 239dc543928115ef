# Sourced by the script tests: how they fail, and their skip where root is missing.
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# need_root WHY: without root, skip the test (status 77) and say WHY it takes root.
need_root() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "SKIP: $1"
        exit 77
    fi
}

# need_mount_ns: without a private mount namespace (no root, or a chroot whose / is not a
# mount point), skip the test (status 77) with the one line that says what is lacking.
need_mount_ns() {
    local lack
    lack=$("$(dirname "${BASH_SOURCE[0]}")/../../scripts/mount_ns.sh") || {
        echo "SKIP: $lack"
        exit 77
    }
}
