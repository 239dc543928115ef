#!/usr/bin/env bash
# only_packages.sh KEEP... -- CMD...
# Runs CMD as on a machine that has, of the packages scripts/deps.sh names, only KEEP and
# what KEEP depends on: every file that the other named packages installed under /usr is
# gone. Essential packages stay (every Debian machine has them). The files are hidden by
# whiteouts in an overlay over /usr inside a private mount namespace, so nothing outside
# CMD's view changes. Needs root.
set -u
here=$(cd "$(dirname "$0")" && pwd) || exit 1
keep=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    keep+=("$1")
    shift
done
if [ "${1:-}" != -- ] || [ $# -lt 2 ]; then
    echo "usage: only_packages.sh KEEP... -- CMD..." >&2
    exit 2
fi
shift
[ "$(id -u)" -eq 0 ] || { echo "only_packages.sh: needs root" >&2; exit 2; }

. "$here/../../scripts/deps.sh"
named=""
for list in $(compgen -v HS_ | grep '_PKGS$'); do
    named="$named ${!list}"
done
kept=$(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances "${keep[@]}" | grep -v '^ ' | sed 's/:.*//' | sort -u)
hidden=()
for p in $(printf '%s\n' $named | sort -u); do
    grep -qxF "$p" <<<"$kept" && continue
    [ "$(dpkg-query -W -f='${Essential}' "$p" 2>/dev/null)" = yes ] && continue
    hidden+=("$p")
done
echo "only_packages.sh: hiding ${hidden[*]}" >&2

work=$(mktemp -d /tmp/hs-only.XXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 143' TERM HUP
trap 'exit 130' INT
# Every file (not folder) of those packages, at its real path: with merged /usr, /bin and
# /lib are links into /usr, and a package may name a file through a linked folder.
[ ${#hidden[@]} -gt 0 ] && dpkg-query -L "${hidden[@]}" 2>/dev/null | while IFS= read -r f; do
    case $f in /*/*) ;; *) continue ;; esac # none under /usr
    if [ -L "$f" ] || { [ -e "$f" ] && [ ! -d "$f" ]; }; then
        printf '%s\n' "$f"
    fi
done | sort -u >"$work/listed"
sed 's|/[^/]*$||' "$work/listed" | sort -u >"$work/dirs"
xargs -r -d '\n' readlink -f -- <"$work/dirs" | paste "$work/dirs" - >"$work/real"
awk -F '\t' 'NR == FNR { real[$1] = $2; next }
    { dir = $0; sub("/[^/]*$", "", dir); path = real[dir] substr($0, length(dir) + 1)
      if (path ~ "^/usr/") print substr(path, 6) }' "$work/real" "$work/listed" |
    sort -u >"$work/files"
mkdir "$work/ns"

unshare --mount bash -c '
    set -e
    ns=$1/ns
    mount -t tmpfs hs-only "$ns"
    mkdir "$ns/upper" "$ns/work"
    sed -n "s|/[^/]*\$||p" "$1/files" | sort -u | (cd "$ns/upper" && xargs -r -d "\n" mkdir -p)
    while IFS= read -r f; do
        mknod "$ns/upper/$f" c 0 0
    done <"$1/files"
    mount -t overlay hs-only -o "lowerdir=/usr,upperdir=$ns/upper,workdir=$ns/work" /usr
    shift
    exec "$@"
' only_packages "$work" "$@"
