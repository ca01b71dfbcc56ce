#!/bin/sh
# Builds the Debian package and puts it through the real package manager:
# install, run as an unprivileged user, a local override kept across a
# reinstall, purge. Needs root; changes the machine only while it runs.
set -eu
cd "$(dirname "$0")/.."
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root, to install packages"; exit 77; }

launcher=/usr/bin/dorvane
script=/usr/bin/dorvane.py
group=dorvane
user=64711
user_group=64712
for path in "$launcher" "$script"; do
    [ ! -e "$path" ] || fail "$path exists already; this test will not touch an installed system"
done
dpkg-query -W dorvane >/dev/null 2>&1 && fail "a dorvane package is installed already"
group_was_there=no
getent group "$group" >/dev/null && group_was_there=yes

cleanup() {
    rm -f "$script"
    dpkg --purge dorvane >/dev/null 2>&1 || true
    if [ "$group_was_there" = no ] && getent group "$group" >/dev/null; then
        delgroup --quiet "$group" >/dev/null 2>&1 || groupdel "$group"
    fi
}
trap cleanup EXIT

echo "== build"
mkdir -p build
scripts/package >build/package.log 2>&1 || { tail -30 build/package.log; fail "the package did not build"; }
deb=$(ls build/package/dorvane_*_*.deb)

echo "== inspect"
info=$(dpkg-deb --info "$deb")
echo "$info" | grep -q '^ Package: dorvane$' || fail "wrong package name"
# Linked to the C library dynamically, so that its security updates reach the
# launcher, as they reach the system's own set-ID programs.
mkdir -p build/package/unpacked
dpkg-deb --extract "$deb" build/package/unpacked
readelf -d build/package/unpacked/usr/bin/dorvane | grep -q 'NEEDED.*libc\.so' || fail "the launcher carries the C library"
echo "$info" | grep -Eq '^ Depends: .*libc6' || fail "no dependency on the C library"
echo "$info" | grep -Eq '^ Recommends: .*python3' || fail "python3 is not recommended"
echo "$info" | grep -Eq '^ Depends: .*adduser' || fail "no dependency on adduser"
echo "$info" | grep -Eq ' postinst ' || fail "no postinst"
echo "$info" | grep -Eq ' postrm ' || fail "no postrm"
contents=$(dpkg-deb --contents "$deb")
echo "$contents" | grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/dorvane$' || fail "the launcher is not shipped root:root 0755"
echo "$contents" | grep -q '\./usr/share/man/man1/dorvane\.1\.gz$' || fail "no manual page"
echo "$contents" | grep -q '\./usr/share/doc/dorvane/copyright$' || fail "no copyright file"
echo "$contents" | grep -q '\./usr/share/doc/dorvane/changelog\.gz$' || fail "no changelog"
if echo "$contents" | grep -q 'dorvane\.py'; then fail "the package ships the script"; fi

echo "== lintian"
scripts/deps lint >/dev/null
lintian --fail-on error,warning "$deb" >build/lintian.log 2>&1 || { cat build/lintian.log; fail "lintian reports the package"; }

echo "== install"
dpkg -i "$deb" >/dev/null
[ "$(stat -c '%U:%G %a' "$launcher")" = "root:$group 2755" ] || fail "installed as $(stat -c '%U:%G %a' "$launcher")"
[ "$(dpkg-statoverride --list "$launcher")" = "root $group 2755 $launcher" ] || fail "no override"
gid=$(getent group "$group" | cut -d: -f3)

as_user() { setpriv --reuid="$user" --regid="$user_group" --clear-groups "$@"; }

# A root directory of mode 0700 (some chroots) lets no other user reach any
# file: the runs as an unprivileged user are left out there.
if [ $((0$(stat -c %a /) & 1)) = 1 ]; then
echo "== run without the script"
status=0
err=$(as_user "$launcher" 2>&1 >/dev/null) || status=$?
[ "$status" = 1 ] || fail "a missing script gave status $status"
[ "$err" = "stat: No such file or directory" ] || fail "a missing script said: $err"

echo "== run the script as an unprivileged user"
printf '#!/usr/bin/python3 -I\nimport os, sys\nprint(os.getgid(), os.getegid(), sys.argv[1:])\n' >"$script"
chmod 0755 "$script"
out=$(as_user "$launcher" -a 'b c')
[ "$out" = "$gid $gid ['-a', 'b c']" ] || fail "the script said '$out', not '$gid $gid ['-a', 'b c']'"
else
    echo "SKIP: / is not searchable by other users here (mode $(stat -c %a /)): no run as an unprivileged user"
fi

echo "== a local override survives a reinstall"
dpkg-statoverride --remove "$launcher"
dpkg-statoverride --update --add root "$group" 2750 "$launcher"
dpkg -i "$deb" >/dev/null
[ "$(stat -c '%U:%G %a' "$launcher")" = "root:$group 2750" ] || fail "the override was lost: $(stat -c '%U:%G %a' "$launcher")"

echo "== purge"
rm -f "$script"
dpkg --purge dorvane >/dev/null
[ ! -e "$launcher" ] || fail "the launcher is still there"
if dpkg-statoverride --list "$launcher" >/dev/null; then fail "the override is still there"; fi

echo "PASS: package"
