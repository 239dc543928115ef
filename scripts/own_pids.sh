#!/bin/sh
# own_pids.sh CMD...: runs CMD in a pid namespace of its own with its own /proc, so that a
# test comparing whole reports sees only the processes it starts, however many others are
# stuck on the machine. A shell is the namespace's first process, reaping what is orphaned
# there; CMD's status is the script's. Where the namespace cannot be made, CMD is skipped
# (status 77) with one line that says why.
if ! lack=$("$(dirname "$0")/mount_ns.sh"); then
    echo "SKIP: $1 needs a pid and mount namespace of its own: $lack"
    exit 77
fi
exec unshare --pid --fork --mount-proc --kill-child -- sh -c '"$@" & wait $!' own_pids "$@"
