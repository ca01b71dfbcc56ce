#!/bin/sh
# Installs the launcher as an administrator would, into a staging root, and
# checks owner, group, mode and the manual page.
#   install_test.sh SOURCE_DIR plain|set-group-id
set -eu
source_dir=$1
mode=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

configure() {
    cmake -S "$source_dir" -B "$work/build" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX=/usr "$@" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure"; }
}

configure -DDORVANE_GROUP=
cmake --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build"; }

case $mode in
plain)
    # A directory that was there before the install, as /usr/bin is.
    mkdir -p "$work/root/usr/bin"
    DESTDIR="$work/root" cmake --install "$work/build" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "install"; }
    grep -q "without set-group-ID" "$work/install.log" || fail "the install did not say it left out set-group-ID"
    [ "$(stat -c %a "$work/root/usr/bin/dorvane")" = 755 ] || fail "mode is not 0755"
    [ -f "$work/root/usr/share/man/man1/dorvane.1" ] || fail "no manual page"
    grep -q '/usr/bin/dorvane.py' "$work/root/usr/share/man/man1/dorvane.1" || fail "manual page lacks the script path"
    [ -f "$work/root/usr/share/man/man7/dorvane-environment.7" ] || fail "no manual page of the environment"
    [ -x "$work/root/usr/sbin/dorvane-census" ] || fail "no census"
    for file in census.py gated_names.py decisions rule; do
        [ -f "$work/root/usr/share/dorvane/$file" ] || fail "the census lacks /usr/share/dorvane/$file"
    done
    grep -q '^sys.path.insert(0, "/usr/share/dorvane")$' "$work/root/usr/sbin/dorvane-census" ||
        fail "the installed census does not read the installed files"
    for page in "$work/root/usr/share/man/man1/dorvane.1" "$work/root/usr/share/man/man7/dorvane-environment.7" \
        "$work/root/usr/share/man/man8/dorvane-census.8"; do
        warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
        [ -z "$warnings" ] || fail "manual page ${page##*/}: $warnings"
        warnings=$(mandoc -Tlint "$page" 2>&1) || fail "manual page ${page##*/}, mandoc: $warnings"
        warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "manual page ${page##*/}, man: $warnings"
    done

    DESTDIR="$work/root" cmake --build "$work/build" --target uninstall >"$work/uninstall.log" 2>&1 \
        || { cat "$work/uninstall.log"; fail "uninstall"; }
    left=$(cd "$work/root" && find . -mindepth 1 | sort | tr '\n' ' ')
    [ "$left" = "./usr ./usr/bin " ] || fail "uninstall left $left, not only the directories that were there before"

    DESTDIR="$work/opt" cmake --install "$work/build" --prefix /opt/dorvane >/dev/null 2>&1 || fail "install with --prefix"
    [ -x "$work/opt/opt/dorvane/bin/dorvane" ] || fail "--prefix was not honoured"

    configure -DDORVANE_GROUP=no-such-group-dorvane
    if DESTDIR="$work/bad" cmake --install "$work/build" >"$work/bad.log" 2>&1; then
        fail "an unknown group was accepted"
    fi
    grep -q "DORVANE_GROUP names no group on this system: 'no-such-group-dorvane'" "$work/bad.log" \
        || { cat "$work/bad.log"; fail "an unknown group gave no clear error"; }
    if [ -e "$work/bad" ] && [ -n "$(find "$work/bad" -type f)" ]; then
        fail "an unknown group still installed $(find "$work/bad" -type f)"
    fi
    ;;
set-group-id)
    if [ "$(id -u)" != 0 ]; then
        echo "SKIP: needs root, to give the launcher to root and a group"
        exit 77
    fi
    group=
    for candidate in staff users daemon; do
        if getent group "$candidate" >/dev/null; then group=$candidate; break; fi
    done
    [ -n "$group" ] || fail "none of staff, users, daemon is a group here"
    configure "-DDORVANE_GROUP=$group"
    DESTDIR="$work/root" cmake --install "$work/build" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "install"; }
    launcher=$work/root/usr/bin/dorvane
    actual=$(stat -c '%U:%G %a' "$launcher")
    [ "$actual" = "root:$group 2755" ] || fail "installed as $actual, not root:$group 2755"
    cp -p "$launcher" "$work/before"

    # A mistyped group over a working install leaves it as it was.
    configure -DDORVANE_GROUP=no-such-group-dorvane
    if DESTDIR="$work/root" cmake --install "$work/build" >"$work/bad.log" 2>&1; then
        fail "an unknown group was accepted"
    fi
    actual=$(stat -c '%U:%G %a' "$launcher")
    [ "$actual" = "root:$group 2755" ] || fail "a failed install left the launcher $actual, not root:$group 2755"
    cmp -s "$launcher" "$work/before" || fail "a failed install changed the launcher"
    [ "$(ls -A "$work/root/usr/bin")" = dorvane ] || fail "a failed install left $(ls -A "$work/root/usr/bin")"

    # A descriptor held on the launcher outlives its name, and a user can
    # execute the file through /proc/self/fd: each launcher that an install
    # replaces or an uninstall removes loses its set-ID and execute bits.
    configure "-DDORVANE_GROUP=$group"
    hold() {
        sh -c 'exec 9<"$1"; exec sleep 60' sh "$1" &
        held=$!
        while kill -0 "$held" 2>/dev/null && [ ! -e "/proc/$held/fd/9" ]; do sleep 0.05; done
        [ -e "/proc/$held/fd/9" ] || fail "could not hold $1 open"
    }
    hold "$launcher"
    DESTDIR="$work/root" cmake --install "$work/build" >"$work/again.log" 2>&1 || { cat "$work/again.log"; fail "install again"; }
    old=$(stat -L -c %a "/proc/$held/fd/9")
    kill "$held"
    [ "$old" = 600 ] || fail "the launcher that a new install replaced kept mode $old"
    [ "$(stat -c %a "$launcher")" = 2755 ] || fail "the new launcher is mode $(stat -c %a "$launcher")"
    hold "$launcher"
    DESTDIR="$work/root" cmake --build "$work/build" --target uninstall >"$work/uninstall.log" 2>&1 \
        || { cat "$work/uninstall.log"; fail "uninstall"; }
    old=$(stat -L -c %a "/proc/$held/fd/9")
    kill "$held"
    [ "$old" = 600 ] || fail "the launcher that the uninstall removed kept mode $old"
    ;;
esac
echo "PASS: install $mode"
