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
group=_dorvane
for path in "$launcher" "$script"; do
    [ ! -e "$path" ] || fail "$path exists already; this test will not touch an installed system"
done
group_was_there=no
man_dir_was_there=no
[ -d /usr/local/share/man/man1 ] && man_dir_was_there=yes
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
MANWIDTH=80 man dorvane 2>/dev/null | grep -q 'run one fixed script' || fail "man dorvane does not show the manual"

echo "== one's own script, made under a umask of 0002"
own=$(mktemp -d)
printf '#!/usr/bin/python3 -I\nprint("own script")\n' >"$own/my.py"
chmod 0775 "$own/my.py"
top=$PWD
(cd "$own" && "$top/scripts/run" script my.py >/dev/null)
rm -rf "$own"
[ "$(stat -c '%U:%G %a' "$script")" = "root:root 755" ] || fail "scripts/run script left $(stat -c '%U:%G %a' "$script")"
grep -q 'own script' "$script" || fail "scripts/run script did not replace the script"
if scripts/run script README.md >/dev/null 2>&1; then fail "a file without an interpreter line was installed"; fi

echo "== uninstall"
scripts/run uninstall >/dev/null
[ ! -e "$launcher" ] || fail "uninstall left $launcher"
[ ! -e /usr/local/share/man/man1/dorvane.1 ] || fail "uninstall left the manual page"
[ "$man_dir_was_there" = yes ] || [ ! -e /usr/local/share/man/man1 ] || fail "uninstall left the manual directory it made"
echo "PASS: quick start"
