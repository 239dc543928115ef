#!/usr/bin/env bash
# Screenshots of the Linux build and of hangscope.exe under Wine, taken with the same options
# on one private Xvfb, compared pixel by pixel, flat and themed. Prints per look: both sizes,
# the share of equal pixels, and how many differing pixels lie outside the rows that hold
# text; exits 1 when any does (or a program fails).
#   scripts/win32-parity.sh [LINUX_BUILD [WINDOWS_BUILD]]   (default: build build-win)
set -u
cd "$(dirname "$0")/.." || exit 1
linux_build=${1:-build}
windows_build=${2:-build-win}
linux=$linux_build/hangscope
windows=$windows_build/hangscope.exe
for f in "$linux" "$windows"; do
    [ -x "$f" ] || { echo "win32-parity.sh: no $f" >&2; exit 1; }
done
windows_dir=$(cd "$windows_build" && pwd) || exit 1
export WINEPREFIX=${WINEPREFIX:-$windows_dir/wineprefix}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

if [ "${3:-}" != "--on-xvfb" ]; then
    exec scripts/xvfb.sh with "$0" "$linux_build" "$windows_build" --on-xvfb
fi

out=$(mktemp -d /tmp/hs-parity.XXXXXX)
trap 'rm -rf "$out"; wineserver -k 2>/dev/null' EXIT
timeout 300 wineboot --init >/dev/null 2>&1

compare() {
    python3 - "$@" <<'EOF'
import struct, sys, zlib

def load(path):
    data = open(path, 'rb').read()
    i, idat = 8, b''
    while i < len(data):
        n, kind = struct.unpack('>I4s', data[i:i + 8])
        body = data[i + 8:i + 8 + n]
        if kind == b'IHDR':
            width, height = struct.unpack('>II', body[:8])
        if kind == b'IDAT':
            idat += body
        i += 12 + n
    raw, stride = zlib.decompress(idat), width * 3
    # The writer uses filter 0 on every row, so rows are the raw bytes after the filter byte.
    return width, height, [raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)] for y in range(height)]

a, b = load(sys.argv[1]), load(sys.argv[2])
print(f'  sizes: linux {a[0]}x{a[1]}, windows {b[0]}x{b[1]}')
if a[:2] != b[:2]:
    sys.exit(1)
width, height = a[:2]
# Rows of the fixed layout that carry text: the two top labels, the list header, the button
# captions and the summary label.
text_rows = [(12, 34), (42, 62), (73, 88), (527, 548), (577, 600)]
differ = outside = 0
for y in range(height):
    in_text = any(lo <= y <= hi for lo, hi in text_rows)
    for x in range(width):
        if a[2][y][3 * x:3 * x + 3] != b[2][y][3 * x:3 * x + 3]:
            differ += 1
            outside += not in_text
total = width * height
print(f'  equal pixels: {total - differ} of {total} ({100.0 * (total - differ) / total:.2f}%)')
print(f'  differing pixels outside the text rows: {outside}')
# Only the glyphs may differ (Windows draws its own fonts); every other pixel is equal.
sys.exit(1 if outside else 0)
EOF
}

# The flat look, the themed look (cards), and a theme with the polished look switched off.
status=0
for look in "flat|" "themed|--theme github-dark" "light theme|--theme github-light" \
    "themed, QUILLKIT_ROUNDED=0|--theme github-dark|QUILLKIT_ROUNDED=0"; do
    IFS='|' read -r name options envs <<<"$look"
    echo "look: $name (options: ${options:-none}${envs:+, $envs})"
    # Each with a /proc of its own (Wine reads the host's through its drive Z:), so that no
    # stuck process of this machine shows in either list.
    env -u QUILLKIT_ROUNDED $envs unshare --pid --fork --mount-proc "$linux" $options \
        --screenshot "$out/linux.png" >/dev/null 2>&1 || status=1
    env -u QUILLKIT_ROUNDED $envs unshare --pid --fork --mount-proc wine "$windows" $options \
        --screenshot "$out/windows.png" >/dev/null 2>&1 || status=1
    compare "$out/linux.png" "$out/windows.png" || status=1
done
exit $status
