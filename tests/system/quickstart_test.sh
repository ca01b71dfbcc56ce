#!/bin/sh
# Runs the README's quick start as written, as root, and undoes it: group,
# install, example script, a run as an ordinary user, uninstall. Changes the
# machine only while it runs.
set -eu
cd "$(dirname "$0")/../.."
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root, to install"; exit 77; }

launcher=/usr/local/bin/dorvane
script=/usr/bin/dorvane.py
group=_dorvane
log=/var/log/deploy.log
callers=_dvcallers
census=/usr/local/sbin/dorvane-census
for path in "$launcher" "$script" "$log" "$census" /usr/local/share/dorvane; do
    [ ! -e "$path" ] || fail "$path exists already; this test will not touch an installed system"
done
group_was_there=no
man_dir_was_there=no
[ -d /usr/local/share/man/man1 ] && man_dir_was_there=yes
man7_dir_was_there=no
[ -d /usr/local/share/man/man7 ] && man7_dir_was_there=yes
man8_dir_was_there=no
[ -d /usr/local/share/man/man8 ] && man8_dir_was_there=yes
getent group "$group" >/dev/null && group_was_there=yes
! getent group "$callers" >/dev/null || { echo "SKIP: the group $callers exists on this machine; the test makes and removes it"; exit 77; }

cleanup() {
    scripts/run uninstall >/dev/null 2>&1 || true
    rm -f "$script" "$log"
    ! getent group "$callers" >/dev/null || groupdel "$callers"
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
printf 'secure_getenv LD_DEBUG /lib/ld.so libc6\n' >build/census-found
"$census" --found build/census-found || fail "the installed census did not settle what the rule renames"
MANWIDTH=80 man dorvane-census 2>/dev/null | grep -Eq 'dorvane-census +- +name +the +gated' || fail "man dorvane-census does not show its manual"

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
printf '#!/usr/bin/python3 -I\r\nprint("dos")\r\n' >build/dos.py
err=$(scripts/run script build/dos.py 2>&1) && fail "a script with DOS line endings was installed"
rm build/dos.py
echo "$err" | grep -q "has DOS line endings" || fail "a script with DOS line endings gave '$err'"
grep -q 'own script' "$script" || fail "a refused script replaced the one in place"
err=$(scripts/run instal 2>&1) && fail "a mistyped command succeeded"
echo "$err" | grep -qx "scripts/run: there is no command 'instal'; did you mean 'install'?" || fail "a mistyped command said '$err'"

if [ $((0$(stat -c %a /) & 1)) = 1 ]; then
    as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
    refusal() {
        printf '%s: %s %s\nThe script should be owned by root,\nand shouldn'"'"'t be writeable by anyone.\n' "$launcher" "$script" "$1"
    }

    echo "== the log appender, as Your own script puts it in place"
    install -o root -g "$group" -m 0620 /dev/null "$log"
    scripts/run script examples/deploy-log.py >/dev/null
    as_nobody "$launcher" "released 2.4" || fail "the log appender failed"
    tail -n 1 "$log" | grep -Eqx '[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z nobody released 2\.4' ||
        fail "the log reads '$(tail -n 1 "$log")'"
    status=0
    as_nobody "$launcher" "$(printf 'one\n2027-01-01T00:00:00Z root forged')" 2>/dev/null || status=$?
    [ "$status" = 2 ] || fail "a message of two lines gave status $status, not 2"
    [ "$(wc -l <"$log")" = 1 ] || fail "a refused message reached the log"
    # Options are never messages; -- lets one begin with a dash.
    out=$(as_nobody "$launcher" --help) || fail "--help failed"
    echo "$out" | grep -q '^usage: dorvane MESSAGE' || fail "--help said '$out'"
    # option|status
    while IFS='|' read -r option expected; do
        status=0
        as_nobody "$launcher" $option >/dev/null 2>&1 || status=$?
        [ "$status" = "$expected" ] || fail "'$option' gave status $status, not $expected"
    done <<TABLE
-h|0
-x|2
--|2
--help extra|2
-- -x extra|2
TABLE
    [ "$(wc -l <"$log")" = 1 ] || fail "an option reached the log: $(tail -n 1 "$log")"
    as_nobody "$launcher" -- "-1: rolled back" || fail "a message after -- failed"
    tail -n 1 "$log" | grep -q ' nobody -1: rolled back$' || fail "the message after -- reads '$(tail -n 1 "$log")'"
    # A caller's file size limit that cuts the line leaves the log as it was.
    before=$(cat "$log")
    for room in 0 10; do
        status=0
        err=$(as_nobody prlimit --fsize=$(($(stat -c %s "$log") + room)) "$launcher" "cut short" 2>&1) || status=$?
        [ "$status" = 1 ] || fail "a line that the file size limit cuts gave status $status, '$err'"
        echo "$err" | grep -q "^dorvane: cannot append to $log: .*; nothing was logged$" || fail "a cut line said '$err'"
        [ "$(cat "$log")" = "$before" ] || fail "a cut line was left in the log: $(tail -c 40 "$log")"
    done
    as_nobody "$launcher" "released 2.5" || fail "the log appender failed after a cut line"
    tail -n 1 "$log" | grep -Eqx '[0-9T:Z-]+ nobody released 2\.5' || fail "the line after a cut one reads '$(tail -n 1 "$log")'"
    [ "$(stat -c '%U:%G %a' "$log")" = "root:$group 620" ] || fail "the log is $(stat -c '%U:%G %a' "$log")"
    rm "$log"

    echo "== mv and cp, as Your own script says, and the one command that mends both"
    own=$(mktemp -d)
    (umask 0002 && printf '#!/usr/bin/python3 -I\nprint("own script")\n' >"$own/my.py" && chmod +x "$own/my.py")
    chown 64731:64731 "$own/my.py"
    mv "$own/my.py" "$script"
    err=$(as_nobody "$launcher" 2>&1) && fail "a script moved with mv ran"
    [ "$err" = "$(refusal 'has the wrong owner')" ] || fail "after mv the launcher said '$err'"
    install -o root -g root -m 0755 "$script" "$own/my.py"
    chmod 0775 "$script"
    chown root:root "$script"
    (umask 0022 && cp "$own/my.py" "$script")
    err=$(as_nobody "$launcher" 2>&1) && fail "a script copied over a group-writable one ran"
    [ "$err" = "$(refusal 'is writable by group or others')" ] || fail "after cp the launcher said '$err'"
    install -o root -g root -m 0755 "$own/my.py" "$script"
    [ "$(as_nobody "$launcher")" = "own script" ] || fail "install did not mend the script"
    rm -rf "$own"
fi

if [ $((0$(stat -c %a /) & 1)) = 1 ]; then
    echo "== only a callers' group may run it"
    groupadd --system "$callers"
    scripts/run install "$group" --callers "$callers" >/dev/null
    [ "$(stat -c '%U:%G %a' "$launcher")" = "root:$group 2750" ] || fail "installed as $(stat -c '%U:%G %a' "$launcher")"
    out=$(setpriv --reuid=nobody --regid=nogroup --groups="$(getent group "$callers" | cut -d: -f3)" "$launcher")
    [ "$out" = "own script" ] || fail "a member of $callers got '$out'"
    status=0
    err=$(setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c "$launcher" 2>&1) || status=$?
    [ "$status" = 126 ] && [ "$err" = "sh: 1: $launcher: Permission denied" ] || fail "another user got status $status, '$err'"
    grep -x -A1 "Only the members of the group" /usr/local/share/man/man1/dorvane.1 | grep -qx ".B $callers" ||
        fail "the manual does not name the callers' group"
    # A re-run keeps the callers' group unless told otherwise, and says so.
    said=$(scripts/run install "$group")
    echo "$said" | grep -qx "callers: $callers (kept)" || { echo "$said"; fail "a re-run did not say it kept the callers' group"; }
    [ "$(stat -c '%U:%G %a' "$launcher")" = "root:$group 2750" ] || fail "a re-run without options left $(stat -c '%U:%G %a' "$launcher")"
    said=$(scripts/run install "$group" --every-user)
    echo "$said" | grep -qx "callers: every user (was $callers)" || { echo "$said"; fail "--every-user did not say it dropped the callers"; }
    [ "$(stat -c '%U:%G %a' "$launcher")" = "root:$group 2755" ] || fail "installed again for every user as $(stat -c '%U:%G %a' "$launcher")"
    if getfacl -c "$launcher" 2>/dev/null | grep -q "^group:$callers:"; then fail "the callers' group stayed on the launcher"; fi
    # And the allow-list, likewise.
    scripts/run install "$group" --allow-list >/dev/null
    said=$(scripts/run install "$group")
    echo "$said" | grep -qx "environment: allow-list (kept)" || { echo "$said"; fail "a re-run did not say it kept the allow-list"; }
    grep -q '^This launcher is built with an allow-list' /usr/local/share/man/man1/dorvane.1 || fail "a re-run dropped the allow-list"
    said=$(scripts/run install "$group" --rule)
    echo "$said" | grep -qx "environment: rule table (was allow-list)" || { echo "$said"; fail "--rule did not say it dropped the allow-list"; }
    groupdel "$callers"
fi

echo "== uninstall"
scripts/run uninstall >/dev/null
[ ! -e "$launcher" ] || fail "uninstall left $launcher"
[ ! -e /usr/local/share/man/man1/dorvane.1 ] || fail "uninstall left the manual page"
[ "$man_dir_was_there" = yes ] || [ ! -e /usr/local/share/man/man1 ] || fail "uninstall left the manual directory it made"
[ ! -e /usr/local/share/man/man7/dorvane-environment.7 ] || fail "uninstall left the manual page of the environment"
[ "$man7_dir_was_there" = yes ] || [ ! -e /usr/local/share/man/man7 ] || fail "uninstall left the manual directory it made"
[ ! -e "$census" ] && [ ! -e /usr/local/share/man/man8/dorvane-census.8 ] && [ ! -e /usr/local/share/dorvane ] ||
    fail "uninstall left the census"
[ "$man8_dir_was_there" = yes ] || [ ! -e /usr/local/share/man/man8 ] || fail "uninstall left the manual directory it made"
echo "PASS: quick start"
