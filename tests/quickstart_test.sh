#!/bin/sh
# Runs the README's quick start as written, as root, and undoes it: group,
# install, example script, a run as an ordinary user, uninstall. Changes the
# machine only while it runs.
set -eu
cd "$(dirname "$0")/.."
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root, to install"; exit 77; }

launcher=/usr/local/bin/dorvane
script=/usr/bin/dorvane.py
group=dorvane
for path in "$launcher" "$script"; do
    [ ! -e "$path" ] || fail "$path exists already; this test will not touch an installed system"
done
group_was_there=no
getent group "$group" >/dev/null && group_was_there=yes

cleanup() {
    scripts/run uninstall >/dev/null 2>&1 || true
    rm -f "$script"
    if [ "$group_was_there" = no ] && getent group "$group" >/dev/null; then
        groupdel "$group"
    fi
}
trap cleanup EXIT

echo "== a mistyped group installs nothing"
if scripts/run install no-such-group-dorvane >/dev/null 2>&1; then fail "an unknown group was accepted"; fi
[ ! -e "$launcher" ] || fail "an unknown group still installed $launcher"

echo "== the quick start"
scripts/run group "$group" >/dev/null
scripts/run install "$group" >/dev/null
[ "$(stat -c '%U:%G %a' "$launcher")" = "root:$group 2755" ] || fail "installed as $(stat -c '%U:%G %a' "$launcher")"
scripts/run example >/dev/null
[ "$(stat -c '%U:%G %a' "$script")" = "root:root 755" ] || fail "the example is $(stat -c '%U:%G %a' "$script")"
if [ $((0$(stat -c %a /) & 1)) = 1 ]; then
    out=$(setpriv --reuid=nobody --regid=nogroup --clear-groups "$launcher")
    [ "$out" = "real group: $group - effective group: $group" ] || fail "the first run said '$out'"
else
    echo "SKIP: / is not searchable by other users here (mode $(stat -c %a /)): no first run as nobody"
fi
if scripts/run example >/dev/null 2>&1; then fail "the example replaced an existing script"; fi

echo "== uninstall"
scripts/run uninstall >/dev/null
[ ! -e "$launcher" ] || fail "uninstall left $launcher"
echo "PASS: quick start"
