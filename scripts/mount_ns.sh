#!/bin/sh
# mount_ns.sh: whether this machine can make the private mount namespaces the tests use.
# Silent with status 0 when it can; otherwise one line that says what is lacking and how to
# fix it, and status 1.
reason=$(unshare --mount --propagation private true 2>&1) && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "a private mount namespace takes root"
elif ! mountpoint -q / 2>/dev/null; then
    echo "/ is not a mount point here (a chroot?), so no private mount namespace can be made: 'mount --bind / /' makes it one"
else
    echo "no private mount namespace: $reason"
fi
exit 1
