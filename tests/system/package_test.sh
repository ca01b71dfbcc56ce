#!/bin/sh
# Builds the Debian source and binary packages, puts them through lintian and
# the real package manager: the group a fresh install makes or refuses, a local
# override kept across a reinstall, purge, the recovery of a machine whose
# group went before the package, upgrades from 1.1.0, and the autopkgtest
# (which runs the installed launcher as an ordinary user). Needs root;
# changes the machine only while it runs.
set -eu
cd "$(dirname "$0")/../.."
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root, to install packages"; exit 77; }

launcher=/usr/bin/dorvane
script=/usr/bin/dorvane.py
group=_dorvane
old_group=dorvane
for path in "$launcher" "$script"; do
    [ ! -e "$path" ] || fail "$path exists already; this test will not touch an installed system"
done
dpkg-query -W dorvane >/dev/null 2>&1 && fail "a dorvane package is installed already"
for name in "$group" "$old_group"; do
    if getent group "$name" >/dev/null; then
        echo "SKIP: the group $name exists on this machine; the test makes and removes it"
        exit 77
    fi
done

# Two jobs' packages, each with its launcher, script and group.
jobs="dvpkg-a dvpkg-b"
job_dir=/usr/local/lib/dorvane-package-test
for job in $jobs; do
    [ ! -e "/usr/bin/$job" ] || fail "/usr/bin/$job exists already; this test will not touch an installed system"
done
[ ! -e /etc/dorvane ] || fail "/etc/dorvane exists already; this test will not touch an installed system"
for name in _dvpkg-a _dvpkg-b _dvpkg-c _dvcallers _dvother _dvlater; do
    ! getent group "$name" >/dev/null || { echo "SKIP: the group $name exists on this machine; the test makes and removes it"; exit 77; }
done
[ ! -e "$job_dir" ] || fail "$job_dir exists already"
packager=

remove_groups() {
    for name in "$group" "$old_group" _dvpkg-a _dvpkg-b _dvpkg-c _dvcallers _dvother _dvlater; do
        ! getent group "$name" >/dev/null || groupdel "$name"
    done
}
purge() {
    dpkg --purge "$1" >/dev/null 2>&1 || { dpkg-statoverride --remove "$2" 2>/dev/null; dpkg --purge "$1" >/dev/null 2>&1; } || true
}
# Back to a machine without the packages, their overrides and their groups.
reset() {
    rm -rf "$script" "$job_dir" ${packager:+"$packager"} /etc/dorvane
    purge dorvane "$launcher"
    for job in $jobs; do purge "dorvane-$job" "/usr/bin/$job"; done
    remove_groups
}
trap reset EXIT

stat_of() { stat -c '%U:%G %a' "$1"; }
gid_of() { getent group "$1" | cut -d: -f3; }
# Installs a package quietly; its standard error is kept in build/dpkg.err.
install_deb() { dpkg -i "$1" >build/dpkg.log 2>build/dpkg.err; }

echo "== build without the test suite (nocheck)"
mkdir -p build
DEB_BUILD_OPTIONS=nocheck DEB_BUILD_PROFILES=nocheck scripts/package >build/package.log 2>&1 ||
    { tail -30 build/package.log; fail "the package did not build with nocheck"; }
grep -q -- '-DBUILD_TESTING=OFF' build/package/build.log || fail "nocheck still configured the tests"
if grep -q 'tests passed' build/package/build.log; then fail "nocheck still ran the tests"; fi

echo "== a checkout with changes that are not committed builds nothing"
echo scratch >dorvane-package-test-scratch
status=0
err=$(scripts/package 2>&1 >/dev/null) || status=$?
rm dorvane-package-test-scratch
[ "$status" = 1 ] || fail "a checkout with a new file gave status $status"
[ "$err" = "scripts/package: dorvane-package-test-scratch (and any others git status lists) differ from the last commit, which the package is built from; commit them (git commit -a) or set them aside (git stash), then run this again; nothing was built" ] ||
    fail "a checkout with a new file said '$err'"

echo "== build"
scripts/package >build/package.log 2>&1 || { tail -30 build/package.log; fail "the package did not build"; }
deb=$(ls build/package/dorvane_*_*.deb)
grep -q '100% tests passed' build/package/build.log || fail "the build did not run the test suite"
# The distribution's fortification level stands: the last definition on the
# launcher's compile line is the one dpkg-buildflags gives.
wanted=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS | grep -o -- '-D_FORTIFY_SOURCE=[0-9]')
given=$(grep -- '-c .*/src/main\.cpp$' build/package/build.log | grep -v under_test | grep -o -- '-D_FORTIFY_SOURCE=[0-9]' | tail -1)
[ "$given" = "$wanted" ] || fail "the launcher was built with ${given:-no fortification}, not the builder's $wanted"
case $given in -D_FORTIFY_SOURCE=[23]) ;; *) fail "fortification level $given" ;; esac

echo "== a packager's build: a clean clone, with the upstream tarball beside it"
# As debian/README.source says; as an unprivileged user, as scripts/package
# builds, in a directory that user can reach. Without the tests, which the
# build above ran.
packager=$(mktemp -d /tmp/dorvane-packager.XXXXXX)
chmod 0755 "$packager"
git clone -q . "$packager/dorvane"
(cd "$packager/dorvane" && scripts/orig-tarball --into .. 2>/dev/null) >/dev/null
chown -R 64713:64713 "$packager"
(cd "$packager/dorvane" && setpriv --reuid=64713 --regid=64713 --clear-groups \
    env HOME="$packager" DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage --no-sign) >build/packager.log 2>&1 ||
    { tail -20 build/packager.log; fail "dpkg-buildpackage did not build from a clean clone and its tarball"; }
ls "$packager"/dorvane_*.dsc "$packager"/dorvane_*_*.deb >/dev/null || fail "the packager's build made no source or binary package"
rm -rf "$packager"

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
echo "$info" | grep -q "group \"$group\"" || fail "the description does not name the group $group"
echo "$info" | grep -Eq ' postinst ' || fail "no postinst"
echo "$info" | grep -Eq ' postrm ' || fail "no postrm"
contents=$(dpkg-deb --contents "$deb")
echo "$contents" | grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/dorvane$' || fail "the launcher is not shipped root:root 0755"
echo "$contents" | grep -q '\./usr/share/man/man1/dorvane\.1\.gz$' || fail "no manual page"
echo "$contents" | grep -q '\./usr/share/man/man7/dorvane-environment\.7\.gz$' || fail "no manual page of the environment"
echo "$contents" | grep -Eq '^-rwxr-xr-x root/root .* \./usr/sbin/dorvane-census$' || fail "the census is not shipped root:root 0755"
echo "$contents" | grep -q '\./usr/share/man/man8/dorvane-census\.8\.gz$' || fail "no manual page of the census"
for file in census.py gated_names.py decisions rule; do
    echo "$contents" | grep -Eq "^-rw-r--r-- root/root .* \./usr/share/dorvane/$file\$" || fail "the census lacks /usr/share/dorvane/$file"
done
echo "$info" | grep -Eq '^ Recommends: .*binutils' || fail "binutils, which the census reads programs with, is not recommended"
manual=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/man/man1/dorvane.1.gz | gzip -dc)
for file in /usr/bin/dorvane /usr/share/doc/dorvane/README.Debian /usr/share/doc/dorvane/examples/dorvane.py; do
    echo "$manual" | grep -qxF ".I $file" || fail "the packaged manual's FILES does not list $file"
done
echo "$contents" | grep -q '\./usr/share/doc/dorvane/copyright$' || fail "no copyright file"
echo "$contents" | grep -q '\./usr/share/doc/dorvane/changelog\.Debian\.gz$' || fail "no changelog"
echo "$contents" | grep -q '\./usr/share/doc/dorvane/examples/dorvane\.py$' || fail "the example is not installed"
echo "$contents" | grep -q '\./usr/share/doc/dorvane/examples/deploy-log\.py$' || fail "the log appender is not installed"
for doc in README.Debian NEWS.Debian.gz README.md.gz; do
    echo "$contents" | grep -q "\./usr/share/doc/dorvane/$doc\$" || fail "no /usr/share/doc/dorvane/$doc"
done
echo "$info" | grep -q '^ Multi-Arch: foreign$' || fail "the package is not Multi-Arch: foreign"
if echo "$contents" | grep -q '\./usr/bin/dorvane\.py'; then fail "the package ships the script"; fi

echo "== lintian, source and binary"
scripts/deps lint >/dev/null
# Debian 12's lintian knows Policy up to 4.6.2 and reports the newer version
# the package follows as such; Debian 13's knows it.
suppress=
if ! grep -q '"4\.7\.2' /usr/share/lintian/data/debian-policy/releases.json; then
    suppress="--suppress-tags newer-standards-version"
    echo "note: this lintian predates Policy 4.7, so newer-standards-version is not reported"
fi
# Lintian leaves its temporary files behind: they go to the build tree.
rm -rf build/lintian-tmp
mkdir -p build/lintian-tmp
tags=$(TMPDIR=$PWD/build/lintian-tmp lintian -I -E --pedantic $suppress build/package/dorvane_*.changes 2>build/lintian.err) ||
    { cat build/lintian.err; fail "lintian failed"; }
rm -rf build/lintian-tmp
[ -z "$tags" ] || { echo "$tags"; fail "lintian reports the packages"; }

# The install refuses the group, says why and how to mend it, and still ends
# configured, so that it stops no upgrade of the whole system.
refused_group() {
    grep -q "dorvane: the group $1 exists and is not a system group (gid $(gid_of "$1")), so $launcher is left without set-group-ID" build/dpkg.err ||
        { cat build/dpkg.err; fail "$2: the refusal did not say why"; }
    [ "$(stat_of "$launcher")" = "root:root 755" ] || fail "$2: a refused group left the launcher $(stat_of "$launcher")"
    if dpkg-statoverride --list "$launcher" >/dev/null; then fail "$2: a refused group left an override"; fi
    [ "$(dpkg-query -W -f='${Status}' dorvane)" = "install ok installed" ] || fail "$2: the package is not configured"
}

echo "== an ordinary group of the package's name is refused, and the install ends"
groupadd "$group"
install_deb "$deb" || { cat build/dpkg.err; fail "the install stopped at the ordinary group $group"; }
refused_group "$group" "a fresh install"
groupdel "$group"
DEBIAN_FRONTEND=noninteractive dpkg-reconfigure dorvane >build/dpkg.log 2>build/dpkg.err || { cat build/dpkg.err; fail "dpkg-reconfigure failed"; }
[ "$(stat_of "$launcher")" = "root:$group 2755" ] || fail "dpkg-reconfigure after the group went left $(stat_of "$launcher")"
reset

echo "== an ordinary group of the old name does not stand in the way"
groupadd "$old_group"
install_deb "$deb" || { cat build/dpkg.err; fail "the install failed"; }
[ "$(stat_of "$launcher")" = "root:$group 2755" ] || fail "installed as $(stat_of "$launcher")"
[ "$(gid_of "$old_group")" -ge 1000 ] || fail "the group $old_group was changed"
reset

echo "== a first install with a callers' setting in place is never open to every user"
# What the install script asks of dpkg-statoverride, in order.
rm -rf build/shim
mkdir -p build/shim
printf '#!/bin/sh\necho "$*" >>%s/build/shim/calls\nexec /usr/bin/dpkg-statoverride "$@"\n' "$PWD" >build/shim/dpkg-statoverride
chmod 0755 build/shim/dpkg-statoverride
groupadd --system _dvcallers
mkdir -p /etc/dorvane
echo _dvcallers >/etc/dorvane/callers
PATH=$PWD/build/shim:$PATH install_deb "$deb" || { cat build/dpkg.err; fail "the install with a callers' setting failed"; }
[ "$(stat_of "$launcher")" = "root:$group 2750" ] || fail "the first install with callers left $(stat_of "$launcher")"
if grep -q -- '--add .* 2755 ' build/shim/calls; then
    cat build/shim/calls
    fail "the first install with callers made the launcher 2755 before it narrowed it"
fi
rm /etc/dorvane/callers
DEBIAN_FRONTEND=noninteractive dpkg-reconfigure dorvane >build/dpkg.log 2>build/dpkg.err || { cat build/dpkg.err; fail "dpkg-reconfigure failed"; }
[ "$(dpkg-statoverride --list "$launcher")" = "root $group 2755 $launcher" ] ||
    fail "without the setting the first install's override is '$(dpkg-statoverride --list "$launcher")', not 2755"
rm -rf build/shim
reset

echo "== install"
install_deb "$deb" || { cat build/dpkg.err; fail "the install failed"; }
[ "$(stat_of "$launcher")" = "root:$group 2755" ] || fail "installed as $(stat_of "$launcher")"
[ "$(dpkg-statoverride --list "$launcher")" = "root $group 2755 $launcher" ] || fail "no override"
if [ -s build/dpkg.err ]; then cat build/dpkg.err; fail "the install wrote to standard error"; fi
[ "$(gid_of "$group")" -lt 1000 ] || fail "$group is not a system group: gid $(gid_of "$group")"

if [ $((0$(stat -c %a /) & 1)) = 1 ] && [ -x /usr/bin/python3 ]; then
    echo "== a callers' group named in /etc/dorvane/callers, kept across a reinstall, and gone with the setting"
    groupadd --system _dvcallers
    install -o root -g root -m 0755 examples/dorvane.py "$script"
    mkdir -p /etc/dorvane
    printf '# who may run dorvane\n_dvcallers\n' >/etc/dorvane/callers
    for step in reconfigure reinstall; do
        if [ "$step" = reconfigure ]; then
            DEBIAN_FRONTEND=noninteractive dpkg-reconfigure dorvane >build/dpkg.log 2>build/dpkg.err || { cat build/dpkg.err; fail "dpkg-reconfigure failed"; }
        else
            install_deb "$deb" || { cat build/dpkg.err; fail "the reinstall failed"; }
        fi
        [ "$(stat_of "$launcher")" = "root:$group 2750" ] || fail "$step: the launcher is $(stat_of "$launcher")"
        [ "$(dpkg-statoverride --list "$launcher")" = "root $group 2750 $launcher" ] || fail "$step: the override is '$(dpkg-statoverride --list "$launcher")'"
        out=$(setpriv --reuid=64721 --regid=64722 --groups="$(gid_of _dvcallers)" "$launcher")
        [ "$out" = "real group: $group - effective group: $group" ] || fail "$step: a member of _dvcallers got '$out'"
        status=0
        err=$(setpriv --reuid=64721 --regid=64722 --clear-groups sh -c "$launcher" 2>&1) || status=$?
        [ "$status" = 126 ] && [ "$err" = "sh: 1: $launcher: Permission denied" ] || fail "$step: another user got status $status, '$err'"
    done
    # README.Debian's commands for another group, as written there, keep
    # the callers' restriction.
    for other in _dvother "$group"; do
        ! [ "$other" = _dvother ] || groupadd --system _dvother
        for line in "dpkg-statoverride --remove /usr/bin/dorvane" \
            "dpkg-statoverride --update --add root othergroup 2750 /usr/bin/dorvane" "dpkg-reconfigure dorvane"; do
            grep -qxF "    $line" debian/README.Debian || fail "README.Debian does not say '$line'"
            eval "DEBIAN_FRONTEND=noninteractive $(echo "$line" | sed "s/othergroup/$other/")" >build/dpkg.log 2>build/dpkg.err ||
                { cat build/dpkg.err; fail "'$line' failed"; }
            status=0
            err=$(setpriv --reuid=64721 --regid=64722 --clear-groups sh -c "$launcher" 2>&1) || status=$?
            [ "$status" = 126 ] || fail "after '$line' another user got status $status, '$err'"
        done
        out=$(setpriv --reuid=64721 --regid=64722 --groups="$(gid_of _dvcallers)" "$launcher")
        [ "$out" = "real group: $other - effective group: $other" ] || fail "with the group $other a member of _dvcallers got '$out'"
    done
    groupdel _dvother
    # A callers' group deleted: its entry goes, so that a group made later
    # with its number does not inherit it.
    number=$(gid_of _dvcallers)
    groupdel _dvcallers
    DEBIAN_FRONTEND=noninteractive dpkg-reconfigure dorvane >build/dpkg.log 2>build/dpkg.err || { cat build/dpkg.err; fail "dpkg-reconfigure failed"; }
    grep -qxF "dorvane: removed the entry of the group $number, which no longer exists, from the access control list of $launcher" build/dpkg.err ||
        { cat build/dpkg.err; fail "the reconfigure did not say it removed the deleted group's entry"; }
    groupadd --system -g "$number" _dvlater
    status=0
    err=$(setpriv --reuid=64721 --regid=64722 --groups="$number" sh -c "$launcher" 2>&1) || status=$?
    [ "$status" = 126 ] || fail "a group made with the deleted callers' number runs the launcher: status $status, '$err'"
    groupdel _dvlater
    groupadd --system _dvcallers
    rm /etc/dorvane/callers
    DEBIAN_FRONTEND=noninteractive dpkg-reconfigure dorvane >build/dpkg.log 2>build/dpkg.err || { cat build/dpkg.err; fail "dpkg-reconfigure failed"; }
    [ "$(dpkg-statoverride --list "$launcher")" = "root $group 2755 $launcher" ] || fail "without the setting the override is '$(dpkg-statoverride --list "$launcher")'"
    if getfacl -c "$launcher" | grep -q '^group:_dvcallers:'; then fail "the callers' group stayed on the launcher"; fi
    [ "$(setpriv --reuid=64721 --regid=64722 --clear-groups "$launcher")" = "real group: $group - effective group: $group" ] ||
        fail "without the setting another user cannot run it"
    rm -rf "$script" /etc/dorvane
    groupdel _dvcallers
else
    echo "SKIP: the callers' group: / is not searchable by other users here, or python3 is missing"
fi

if [ -x /usr/bin/python3 ]; then
    echo "== the installed census judges with the installed rule and decisions"
    printf 'secure_getenv LD_DEBUG /lib/ld.so libc6\nsecure_getenv DORVANE_TEST_PLUGINS /usr/lib/libdvtest.so.1 libdvtest1\n' >build/package/found
    status=0
    out=$(/usr/sbin/dorvane-census --found build/package/found 2>build/package/census.err) || status=$?
    [ "$status" = 1 ] && [ "$out" = "DORVANE_TEST_PLUGINS reaches /usr/bin/dorvane.py unchanged, and /usr/lib/libdvtest.so.1 of libdvtest1 gates it (secure_getenv)" ] ||
        fail "the installed census said '$out' ($status): $(cat build/package/census.err)"
    [ ! -e /usr/share/dorvane/__pycache__ ] || fail "the census left compiled modules in /usr/share/dorvane"
fi

echo "== a local override survives a reinstall"
dpkg-statoverride --remove "$launcher"
dpkg-statoverride --update --add root "$group" 2750 "$launcher"
install_deb "$deb" || { cat build/dpkg.err; fail "the reinstall failed"; }
[ "$(stat_of "$launcher")" = "root:$group 2750" ] || fail "the override was lost: $(stat_of "$launcher")"

echo "== the launcher switched off by an override stays off across a reinstall"
dpkg-statoverride --remove "$launcher"
dpkg-statoverride --update --add root root 0755 "$launcher"
install_deb "$deb" || { cat build/dpkg.err; fail "the reinstall failed"; }
[ "$(stat_of "$launcher")" = "root:root 755" ] || fail "the reinstall turned the launcher on again: $(stat_of "$launcher")"
[ "$(dpkg-statoverride --list "$launcher")" = "root root 755 $launcher" ] || fail "the override that switched it off was lost"
# README.Debian's lines, as written there, switch it on again.
for line in "dpkg-statoverride --remove /usr/bin/dorvane" "dpkg-reconfigure dorvane"; do
    grep -A4 '^To switch it on again' debian/README.Debian | grep -qxF "    $line" || fail "README.Debian does not say '$line'"
    eval "DEBIAN_FRONTEND=noninteractive $line" >build/dpkg.log 2>build/dpkg.err || { cat build/dpkg.err; fail "'$line' failed"; }
done
[ "$(stat_of "$launcher")" = "root:$group 2755" ] || fail "switched on again, the launcher is $(stat_of "$launcher")"

echo "== purge"
mkdir -p /etc/dorvane
echo _dvcallers >/etc/dorvane/callers
dpkg --purge dorvane >/dev/null
[ ! -e "$launcher" ] || fail "the launcher is still there"
[ ! -e /etc/dorvane ] || fail "the purge left /etc/dorvane: $(ls -A /etc/dorvane)"
if dpkg-statoverride --list "$launcher" >/dev/null; then fail "the override is still there"; fi
reset

echo "== the group deleted before the purge, and the recovery"
# The override of a removed package stays until the purge; without its group
# dpkg refuses to install anything.
install_deb "$deb" || { cat build/dpkg.err; fail "the install failed"; }
dpkg --remove dorvane >/dev/null
groupdel "$group"
if install_deb "$deb"; then fail "dpkg installed with the override's group gone"; fi
grep -q "unknown system group '$group' in statoverride file" build/dpkg.err || { cat build/dpkg.err; fail "dpkg stopped for another reason"; }
dpkg-statoverride --remove "$launcher"
install_deb "$deb" || { cat build/dpkg.err; fail "dpkg still stops after dpkg-statoverride --remove"; }
[ "$(stat_of "$launcher")" = "root:$group 2755" ] || fail "the install after the recovery gave $(stat_of "$launcher")"
reset

echo "== upgrades from 1.1.0"
status=0
old_deb=$(scripts/previous-release) || status=$?
[ "$status" != 77 ] || { echo "SKIP: upgrades from 1.1.0: the checkout lacks its commit"; old_deb=; }
[ "$status" = 0 ] || [ "$status" = 77 ] || fail "1.1.0 did not build"

# Each case: what the machine has before 1.1.0 is installed, what is done
# with 1.1.0 installed, the override the upgrade must leave, and whether it
# warns.
upgrade_case() {
    name=$1
    $2
    install_deb "$old_deb" || { cat build/dpkg.err; fail "$name: 1.1.0 did not install"; }
    $3
    install_deb "$deb" || { cat build/dpkg.err; fail "$name: the upgrade failed"; }
    [ "$(dpkg-statoverride --list "$launcher")" = "$4 $launcher" ] ||
        fail "$name: the override after the upgrade is '$(dpkg-statoverride --list "$launcher")', not '$4 $launcher'"
    [ "$(stat_of "$launcher")" = "$(echo "$4" | awk '{print $1 ":" $2 " " $3}')" ] ||
        fail "$name: the launcher is $(stat_of "$launcher") after the upgrade"
    if getent group "$group" >/dev/null; then fail "$name: the upgrade made the group $group"; fi
    if [ "$5" = warns ]; then
        grep -q "dorvane: warning: $launcher is set-group-ID to $old_group, which is not a system group" build/dpkg.err ||
            { cat build/dpkg.err; fail "$name: no warning"; }
    elif [ -s build/dpkg.err ]; then
        cat build/dpkg.err
        fail "$name: the upgrade wrote to standard error"
    fi
    reset
}
nothing() { :; }
ordinary_old_group() { groupadd "$old_group"; }
override_2750() { dpkg-statoverride --remove "$launcher" && dpkg-statoverride --update --add root "$old_group" 2750 "$launcher"; }
no_override() { dpkg-statoverride --remove "$launcher"; }
if [ -n "$old_deb" ]; then
    upgrade_case "the group and override of 1.1.0 are kept" nothing nothing "root $old_group 2755" quiet
    upgrade_case "an administrator's override is kept" nothing override_2750 "root $old_group 2750" quiet
    upgrade_case "without an override, the group of 1.1.0 is taken again" nothing no_override "root $old_group 2755" quiet
    upgrade_case "an ordinary group that 1.1.0 took is kept, with a warning" ordinary_old_group nothing "root $old_group 2755" warns
    echo "== an upgrade from 1.1.0 without an override refuses an ordinary dorvane and ends"
    groupadd "$old_group"
    install_deb "$old_deb" || { cat build/dpkg.err; fail "1.1.0 did not install"; }
    dpkg-statoverride --remove "$launcher"
    install_deb "$deb" || { cat build/dpkg.err; fail "the upgrade stopped at the ordinary group $old_group"; }
    refused_group "$old_group" "an upgrade"
    reset
fi

# The autopkgtest runs the installed launcher as an ordinary user: with and
# without a script, and a group-writable one. A root directory of mode 0700
# (some chroots) lets no other user reach any file.
if [ $((0$(stat -c %a /) & 1)) = 1 ]; then
    echo "== autopkgtest"
    scripts/deps autopkgtest >/dev/null
    autopkgtest build/package/dorvane_*.changes -- null >build/autopkgtest.log 2>&1 ||
        { tail -40 build/autopkgtest.log; fail "the autopkgtest failed (log: build/autopkgtest.log)"; }
    reset
else
    echo "SKIP: the autopkgtest: / is not searchable by other users here (mode $(stat -c %a /)), and it runs the launcher as one"
fi

echo "== two jobs' packages beside the main package"
# The second with the allow-list, a job's by default, keeping one name more.
# The first with the rule table and a line of what it is for.
for job in $jobs; do
    if [ "$job" = dvpkg-a ]; then
        set -- --rule --description "Runs the first test job"
    else
        # A job's package keeps only what it names unless built with --rule.
        set -- --keep DISPLAY
    fi
    DEB_BUILD_OPTIONS=nocheck scripts/package --job "$job" "$job_dir/$job.py" "_$job" "$@" >build/package-job.log 2>&1 ||
        { tail -30 build/package-job.log; fail "the package of the job $job did not build"; }
done
job_deb() { ls "build/package-$1/dorvane-$1"_*_*.deb; }
dpkg-deb --field "$(job_deb dvpkg-a)" Package | grep -qx dorvane-dvpkg-a || fail "the job's package has another name"
dpkg-deb --contents "$(job_deb dvpkg-a)" | grep -q '\./usr/bin/dvpkg-a$' || fail "the job's package lacks /usr/bin/dvpkg-a"
dpkg-deb --contents "$(job_deb dvpkg-a)" | grep -q '\./usr/share/man/man1/dvpkg-a\.1\.gz$' || fail "the job's package lacks its manual page"
dpkg-deb --contents "$(job_deb dvpkg-a)" | grep -q '\./usr/share/man/man7/dvpkg-a-environment\.7\.gz$' ||
    fail "the job's package lacks its manual page of the environment"
if dpkg-deb --contents "$(job_deb dvpkg-a)" | grep -q 'dorvane\.py\|/usr/bin/dorvane$\|census'; then
    fail "the job's package ships the main package's files"
fi
dpkg-deb --field "$(job_deb dvpkg-a)" Recommends | grep -qv binutils || fail "the job's package recommends the census's binutils"
manual_of() { dpkg-deb --fsys-tarfile "$(job_deb "$1")" | tar -xOf - "./usr/share/man/man1/$1.1.gz" | gzip -dc; }
manual=$(manual_of dvpkg-b)
echo "$manual" | grep -q "^This launcher is built with an allow-list" || fail "the manual of dvpkg-b does not say it keeps only what it names"
echo "$manual" | grep -q "for this launcher, DISPLAY," || fail "the manual of dvpkg-b does not name what it keeps besides"
manual=$(manual_of dvpkg-a)
echo "$manual" | grep -q "^This launcher is built with the rule" || fail "the manual of dvpkg-a does not say it follows the rule"
echo "$manual" | grep -qxF '.IR "Runs the first test job" .' || fail "the manual of dvpkg-a does not say what its script is for"
echo "$manual" | grep -qxF '_dvpkg-a _dvpkg-a' || fail "the manual of dvpkg-a does not show its own group in its example"
echo "$manual" | grep -qxF 'dpkg\-statoverride \-\-remove /usr/bin/dvpkg\-a' || fail "the manual of dvpkg-a does not say how to choose its group"
install_deb "$deb" || { cat build/dpkg.err; fail "the main package did not install"; }
mkdir -m 0755 "$job_dir"
# A job's script, which says which it is and its ids, or the given text.
put_job_script() {
    if [ -n "${2:-}" ]; then
        printf '%b' "$2" >"$job_dir/$1.new"
    else
        printf '#!/usr/bin/python3 -I\nimport os\nprint("%s", os.getgid(), os.getegid(), os.getgroups())\n' "$1" >"$job_dir/$1.new"
    fi
    install -o root -g root -m 0755 "$job_dir/$1.new" "$job_dir/$1.py"
    rm "$job_dir/$1.new"
}
for job in $jobs; do
    install_deb "$(job_deb "$job")" || { cat build/dpkg.err; fail "the package of $job did not install"; }
    [ "$(stat_of "/usr/bin/$job")" = "root:_$job 2755" ] || fail "$job was installed as $(stat_of "/usr/bin/$job")"
    [ "$(gid_of "_$job")" -lt 1000 ] || fail "_$job is not a system group"
    if [ -s build/dpkg.err ]; then cat build/dpkg.err; fail "the install of $job wrote to standard error"; fi
    put_job_script "$job"
done
install -o root -g root -m 0755 examples/dorvane.py "$script"
if [ $((0$(stat -c %a /) & 1)) = 1 ] && [ -x /usr/bin/python3 ]; then
    runs_as() {
        out=$(setpriv --reuid=64721 --regid=64722 --clear-groups "$1")
        [ "$out" = "$2" ] || fail "$1 said '$out', not '$2'"
    }
    each_runs_its_own() {
        for job in "$@"; do runs_as "/usr/bin/$job" "$job $(gid_of "_$job") $(gid_of "_$job") []"; done
        runs_as "$launcher" "real group: $group - effective group: $group"
    }
    each_runs_its_own $jobs
    # The allow-list job's script sees only what it keeps.
    put_job_script dvpkg-b '#!/usr/bin/python3 -I\nimport os\nprint(sorted(os.environ))\n'
    out=$(setpriv --reuid=64721 --regid=64722 --clear-groups env -i LANG=C.UTF-8 DISPLAY=:0 FOO=1 EDITOR=vi /usr/bin/dvpkg-b)
    [ "$out" = "['DBUS_SESSION_BUS_ADDRESS', 'DISPLAY', 'LANG', 'LESSSECURE', 'PATH', 'PERL5OPT', 'PYTHONNOUSERSITE', 'SYSTEMD_PAGERSECURE', 'VISUAL']" ] || fail "dvpkg-b gave its script $out"
    put_job_script dvpkg-b
    dpkg --purge dorvane-dvpkg-a >/dev/null
    [ ! -e /usr/bin/dvpkg-a ] || fail "the purge left /usr/bin/dvpkg-a"
    if dpkg-statoverride --list /usr/bin/dvpkg-a >/dev/null; then fail "the purge left the override of dvpkg-a"; fi
    each_runs_its_own dvpkg-b
else
    echo "SKIP: the jobs' runs: / is not searchable by other users here, or python3 is missing"
fi
reset
# What the install of a job's package says and leaves when it does not give
# the group: the launcher without set-group-ID, the package configured.
job_refused() {
    grep -qF "dorvane-dvpkg-a: $1, so /usr/bin/dvpkg-a is left without set-group-ID" build/dpkg.err ||
        { cat build/dpkg.err; fail "$2: the refusal did not say why"; }
    [ "$(stat_of /usr/bin/dvpkg-a)" = "root:root 755" ] || fail "$2: the install left /usr/bin/dvpkg-a $(stat_of /usr/bin/dvpkg-a)"
    if dpkg-statoverride --list /usr/bin/dvpkg-a >/dev/null; then fail "$2: the install left an override"; fi
    [ "$(dpkg-query -W -f='${Status}' dorvane-dvpkg-a)" = "install ok installed" ] || fail "$2: the package is not configured"
}
# The job's package with one line of its install script changed, as a build
# with other settings would have it.
repack() {
    rm -rf build/package/repack
    dpkg-deb -R "$(job_deb dvpkg-a)" build/package/repack
    sed -i "s|^$1\$|$2|" build/package/repack/DEBIAN/postinst
    grep -qx "$2" build/package/repack/DEBIAN/postinst || fail "the job's install script has no line $1"
    dpkg-deb --root-owner-group -b build/package/repack "$3" >/dev/null
}
echo "== a job's package takes no existing group that it did not make, unless built to"
groupadd --system _dvpkg-a
install_deb "$(job_deb dvpkg-a)" || { cat build/dpkg.err; fail "the install stopped at the existing group _dvpkg-a"; }
job_refused "the group _dvpkg-a exists and this package did not make it (a job's group should be its own; build the package with --existing-group to take it)" \
    "an existing system group"
reset
repack existing_group=no existing_group=yes build/package/existing-group.deb
groupadd --system _dvpkg-a
install_deb build/package/existing-group.deb || { cat build/dpkg.err; fail "the install with --existing-group failed"; }
[ "$(stat_of /usr/bin/dvpkg-a)" = "root:_dvpkg-a 2755" ] || fail "--existing-group left /usr/bin/dvpkg-a $(stat_of /usr/bin/dvpkg-a)"
reset
groupadd _dvpkg-a
install_deb build/package/existing-group.deb || { cat build/dpkg.err; fail "the install stopped at the ordinary group _dvpkg-a"; }
job_refused "the group _dvpkg-a exists and is not a system group (gid $(gid_of _dvpkg-a)): it would give every caller the rights of that group" \
    "an ordinary group of the job's name"
reset
# The install script judges a group as scripts/run job does.
useradd --system -U -M -s /usr/sbin/nologin _dvpkg-a
install_deb build/package/existing-group.deb || { cat build/dpkg.err; fail "the install stopped at an account's group _dvpkg-a"; }
job_refused "the group '_dvpkg-a' is the primary group of the account _dvpkg-a, which has its rights already" \
    "the primary group of a system account"
userdel _dvpkg-a
reset
echo "== a group that cannot be made leaves the job's package configured"
repack group=_dvpkg-a group=ab.cd build/package/bad-group.deb
install_deb build/package/bad-group.deb || { cat build/dpkg.err; fail "the install stopped at a group that addgroup refuses"; }
job_refused "the system group ab.cd could not be made" "a group that adduser refuses"
reset

echo "== a job's package rebuilt with another group"
cp "$(job_deb dvpkg-a)" build/package/job-first-group.deb
DEB_BUILD_OPTIONS=nocheck scripts/package --job dvpkg-a "$job_dir/dvpkg-a.py" _dvpkg-c >build/package-job.log 2>&1 ||
    { tail -30 build/package-job.log; fail "the job dvpkg-a did not build with another group"; }
install_deb build/package/job-first-group.deb || { cat build/dpkg.err; fail "the job's package did not install"; }
install_deb "$(job_deb dvpkg-a)" || { cat build/dpkg.err; fail "the rebuilt job's package did not install"; }
[ "$(dpkg-statoverride --list /usr/bin/dvpkg-a)" = "root _dvpkg-c 2755 /usr/bin/dvpkg-a" ] ||
    fail "the override after the rebuild is '$(dpkg-statoverride --list /usr/bin/dvpkg-a)'"
[ "$(stat_of /usr/bin/dvpkg-a)" = "root:_dvpkg-c 2755" ] || fail "the rebuild left /usr/bin/dvpkg-a $(stat_of /usr/bin/dvpkg-a)"
grep -qxF "dorvane-dvpkg-a: /usr/bin/dvpkg-a runs its script with the group _dvpkg-c now, which this version names, in place of _dvpkg-a" build/dpkg.err ||
    { cat build/dpkg.err; fail "the install did not say that the group changed"; }
dpkg-statoverride --remove /usr/bin/dvpkg-a
dpkg-statoverride --update --add root _dvpkg-c 2750 /usr/bin/dvpkg-a
install_deb build/package/job-first-group.deb || { cat build/dpkg.err; fail "the job's package did not install over an override of the administrator's"; }
[ "$(dpkg-statoverride --list /usr/bin/dvpkg-a)" = "root _dvpkg-c 2750 /usr/bin/dvpkg-a" ] ||
    fail "the administrator's override became '$(dpkg-statoverride --list /usr/bin/dvpkg-a)'"
grep -qxF "dorvane-dvpkg-a: /usr/bin/dvpkg-a keeps the administrator's override (root _dvpkg-c 2750 /usr/bin/dvpkg-a); this version names the group _dvpkg-a" build/dpkg.err ||
    { cat build/dpkg.err; fail "the install did not say that it kept the administrator's override"; }
reset
[ ! -e /var/lib/dorvane-dvpkg-a ] || fail "the purge left /var/lib/dorvane-dvpkg-a"

# The README's package route on a machine as a user has it: built from the
# upstream tarball, installed with apt from a local directory, a script put
# in place, a run as an ordinary user, an upgrade, and the removal, after
# which the machine is as it was.
machine_state() {
    dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | sort
    getent group | cut -d: -f1 | sort
    dpkg-statoverride --list | sort
    ls -d /usr/bin/dorvane* /usr/share/doc/dorvane /usr/share/man/man1/dorvane.1.gz \
        /usr/share/man/man7/dorvane-environment.7.gz 2>/dev/null || true
}
as_ordinary_user() { setpriv --reuid=64721 --regid=64722 --clear-groups "$@"; }
echo "== round trip: the upstream tarball"
orig=$(ls build/package/dorvane_*.orig.tar.xz)
sum=$(sha256sum "$orig" | cut -d' ' -f1)
grep -q "^ $sum [0-9]* ${orig##*/}\$" build/package/dorvane_*.dsc || fail "the source package does not hold $orig"
[ "$(sha256sum "$(scripts/orig-tarball 2>/dev/null)" | cut -d' ' -f1)" = "$sum" ] || fail "the upstream tarball is not the same when made again"
rm -rf build/package/source
dpkg-source --no-check -x build/package/dorvane_*.dsc build/package/source >/dev/null || fail "the source package does not unpack"
[ -f build/package/source/debian/control ] && [ -f build/package/source/src/main.cpp ] || fail "the unpacked source lacks its files"
if tar -tf "$orig" | grep -q '^[^/]*/debian/'; then fail "the upstream tarball holds debian/"; fi
if [ $((0$(stat -c %a /) & 1)) = 1 ] && [ -x /usr/bin/python3 ]; then
    echo "== round trip: install with apt, the script, a run, an upgrade, the removal"
    before=$(machine_state)
    apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -q "$@" >>build/apt-round-trip.log 2>&1; }
    : >build/apt-round-trip.log
    apt_get install "./$deb" || { tail -20 build/apt-round-trip.log; fail "apt did not install the package"; }
    [ "$(machine_state | grep -c '^ii ')" = "$(($(echo "$before" | grep -c '^ii ') + 1))" ] ||
        fail "apt installed more than the package; this test expects its dependencies and python3 in place"
    install -o root -g root -m 0755 examples/dorvane.py "$script"
    expected="real group: $group - effective group: $group"
    [ "$(as_ordinary_user "$launcher" | head -1)" = "$expected" ] || fail "the run as an ordinary user did not get the group"
    rm -rf build/package/upgrade
    dpkg-deb -R "$deb" build/package/upgrade
    sed -i 's/^Version: .*/&+roundtrip1/' build/package/upgrade/DEBIAN/control
    dpkg-deb --root-owner-group -b build/package/upgrade build/package/upgrade.deb >/dev/null
    apt_get install ./build/package/upgrade.deb || { tail -20 build/apt-round-trip.log; fail "apt did not upgrade"; }
    dpkg-query -W -f='${Version}' dorvane | grep -q '+roundtrip1$' || fail "the upgrade did not take"
    # The same version rebuilt, as the README's upgrade puts it in place.
    rm /usr/share/doc/dorvane/NEWS.Debian.gz
    apt_get install --reinstall ./build/package/upgrade.deb || { tail -20 build/apt-round-trip.log; fail "apt did not reinstall"; }
    [ -f /usr/share/doc/dorvane/NEWS.Debian.gz ] || fail "apt install --reinstall did not put the package in place again"
    [ "$(stat_of "$launcher")" = "root:$group 2755" ] || fail "the upgrade left the launcher $(stat_of "$launcher")"
    [ "$(as_ordinary_user "$launcher" | head -1)" = "$expected" ] || fail "after the upgrade, the run did not get the group"
    apt_get purge dorvane || { tail -20 build/apt-round-trip.log; fail "apt did not purge the package"; }
    rm "$script"
    groupdel "$group"
    after=$(machine_state)
    [ "$after" = "$before" ] || { diff -u "$(echo "$before" >build/state.before; echo build/state.before)" \
        "$(echo "$after" >build/state.after; echo build/state.after)"; fail "the machine is not as it was"; }
else
    echo "SKIP: the round trip's install: / is not searchable by other users here, or python3 is missing"
fi

echo "PASS: package"
