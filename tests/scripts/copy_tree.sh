#!/usr/bin/env bash
# copy_tree.sh SRC DEST: a clean copy of the source tree SRC in the new folder DEST, as a
# fresh checkout of it would be, with the changes not yet committed: the files git tracks
# or would add. No build folder, no leftovers of an earlier package build.
set -u -o pipefail
src=$1
dest=$2
mkdir "$dest" || exit 1
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Tracked files deleted in the work tree are not copied.
    git -C "$src" ls-files -z --cached --others --exclude-standard |
        tar -C "$src" --null -T - --ignore-failed-read --warning=no-failed-read -cf - |
        tar -C "$dest" -xf -
else
    tar -C "$src" --exclude=./build --exclude='./build-*' -cf - . | tar -C "$dest" -xf -
fi
