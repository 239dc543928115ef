#!/usr/bin/env bash
# The alert rules the package ships: promtool finds them valid, its unit tests of them pass,
# and every hangscope_ metric they name is one that hangscope-why writes.
set -u
src=${HS_SOURCE_DIR:?}
why=${HS_BINARY_DIR:?}/hangscope-why
rules=$src/why/hangscope-why.rules.yml
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
if ! command -v promtool >/dev/null; then
    echo "SKIP: promtool is not installed (Debian's prometheus)"
    exit 77
fi
promtool check rules "$rules" || fail "promtool check rules $rules"
promtool test rules "$src/tests/why/hangscope-why.rules.test.yml" || fail "promtool test rules"

work=$(mktemp -d /tmp/hs-rules-test.XXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT
# Every metric has its TYPE line, with or without blocked tasks.
"$why" --prometheus "$work/hangscope.prom" >/dev/null
[ $? -le 1 ] || fail "hangscope-why --prometheus failed"
names=$(grep -o 'hangscope_[a-z_]*' "$rules" | sort -u)
[ -n "$names" ] || fail "no hangscope_ metric in $rules"
for name in $names; do
    grep -qx "# TYPE $name gauge" "$work/hangscope.prom" ||
        fail "the rules name $name, which hangscope-why does not write:$(echo; cat "$work/hangscope.prom")"
done
echo "rules valid, their unit tests pass, and they name only metrics of hangscope-why: $names"
