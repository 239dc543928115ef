#!/bin/sh
# own_pids.sh CMD...: runs CMD in a pid namespace of its own with its own /proc, so that a
# test comparing whole reports sees only the processes it starts, however many others are
# stuck on the machine. A shell is the namespace's first process, reaping what is orphaned
# there; CMD's status is the script's. Without the rights or the mount the namespace needs,
# CMD is skipped (status 77) with one line that says why.
if ! unshare --pid --fork --mount-proc true 2>/dev/null; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "SKIP: $1 needs a pid namespace of its own, which takes root"
    elif ! mountpoint -q /; then
        echo "SKIP: $1 needs a mount namespace, and / is not a mount point here (a chroot?): 'mount --bind / /' makes it one"
    else
        echo "SKIP: $1 needs a pid namespace of its own: $(unshare --pid --fork --mount-proc true 2>&1)"
    fi
    exit 77
fi
exec unshare --pid --fork --mount-proc --kill-child -- sh -c '"$@" & wait $!' own_pids "$@"
