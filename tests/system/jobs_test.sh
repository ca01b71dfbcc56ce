#!/bin/sh
# Two jobs beside the default launcher, through scripts/run as root: each runs
# its own script with its own group and no other, the list shows them, and
# removing one leaves the others working; then every refusal of a job that
# would give its group to more than its script, or take another command's
# name or file, installs nothing. Changes the machine only while it runs.
set -eu
cd "$(dirname "$0")/../.."
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root, to install"; exit 77; }

default_group=_dorvane
dir=/usr/local/lib/dorvane-jobs-test
person=dvjob-person
person_uid=64751
person_gid=64752
records=/var/lib/dorvane/jobs
daemon=dvjob-daemon
admin=dvjob-admin
owned_file=/etc/dorvane-jobs-test.conf
udev_rule=/etc/udev/rules.d/99-dorvane-jobs-test.rules
made_udev_rules= # the outermost directory of the rule's that the test made
admin_uid=64753
sudoers=/etc/sudoers.d/dorvane-jobs-test
groups="_dvjob_a _dvjob_b _dvjob_e _dvjob_f _dvjob_k _dvjob_m _dvjob_s _dvjob_u $person $daemon $admin $default_group _certrenew"
for path in /usr/local/bin/dorvane /usr/bin/dorvane.py /usr/local/bin/dvjob-a /usr/local/bin/dvjob-b \
    /usr/local/bin/dvjob-e /usr/local/bin/dvjob-setgid /usr/local/share/man/man1/dvjob-man.1 \
    /usr/local/share/man/man7/dvjob-man7-environment.7 "$dir" \
    /usr/local/bin/certrenew /usr/local/lib/certrenew /usr/local/lib/dvjob-link /var/lib/dorvane "$sudoers" "$owned_file" "$udev_rule"; do
    [ ! -e "$path" ] || fail "$path exists already; this test will not touch an installed system"
done
for name in $groups; do
    if getent group "$name" >/dev/null || getent passwd "$name" >/dev/null; then
        echo "SKIP: $name exists on this machine; the test makes and removes it"
        exit 77
    fi
done

# The manual pages' directories, when the installs below make them, go again.
manuals=
for section in man1 man7; do
    [ -d "/usr/local/share/man/$section" ] || manuals="$manuals /usr/local/share/man/$section"
done

cleanup() {
    for job in dvjob-a dvjob-b dvjob-e certrenew; do scripts/run uninstall "$job" >/dev/null 2>&1 || true; done
    scripts/run uninstall >/dev/null 2>&1 || true
    rm -rf "$dir" /usr/bin/dorvane.py /usr/local/bin/dvjob-taken /usr/local/bin/dvjob-setgid /usr/local/lib/certrenew \
        /usr/local/lib/dvjob-link /usr/local/share/man/man1/dvjob-man.1 /usr/local/share/man/man7/dvjob-man7-environment.7 \
        /var/lib/dorvane "$sudoers" "$owned_file" "$udev_rule"
    [ -z "$made_udev_rules" ] || rm -rf "$made_udev_rules"
    for name in "$person" "$daemon" "$admin"; do ! getent passwd "$name" >/dev/null || userdel "$name"; done
    for name in $groups; do
        ! getent group "$name" >/dev/null || groupdel "$name"
    done
    for section in $manuals; do rmdir "$section" 2>/dev/null || true; done
}
trap cleanup EXIT

as_user() { setpriv --reuid=64741 --regid=64742 --clear-groups "$@"; }
gid_of() { getent group "$1" | cut -d: -f3; }
# A script that says which script it is and the ids it runs with.
put_script() {
    printf '#!/usr/bin/python3 -I\nimport os\nprint("%s", os.getgid(), os.getegid(), os.getgroups())\n' "$1" >"$dir/$1.py.new"
    install -o root -g root -m 0755 "$dir/$1.py.new" "$dir/$1.py"
    rm "$dir/$1.py.new"
}

echo "== the default launcher and two jobs"
mkdir -m 0755 "$dir"
scripts/run group "$default_group" >/dev/null
scripts/run install "$default_group" >/dev/null
scripts/run example >/dev/null
# Each job's options, and the environment that scripts/run jobs says it keeps.
# The first asks for the rule table; the second keeps only what it names,
# as a new job does by default, and one name more.
options_a= environment_a="rule table"
options_b="--keep DISPLAY" environment_b="an allow-list that keeps also DISPLAY"
for job in a b; do
    if [ "$job" = a ]; then
        said=$(scripts/run job dvjob-a "$dir/a.py" _dvjob_a --rule --description "Appends to the deploy log (a test)")
    else
        said=$(scripts/run job dvjob-b "$dir/b.py" _dvjob_b $options_b)
    fi
    echo "$said" | grep -qF "put the script in place with: sudo install -o root -g root -m 0755 FILE $dir/$job.py" ||
        { echo "$said"; fail "dvjob-$job did not say how to put its missing script in place"; }
    echo "$said" | grep -qx "made the system group _dvjob_$job" || { echo "$said"; fail "dvjob-$job did not make its group"; }
    [ "$job" = a ] || echo "$said" | grep -qx "environment: allow-list keeping also DISPLAY" ||
        { echo "$said"; fail "dvjob-b did not say it keeps only what it names"; }
    [ "$(gid_of "_dvjob_$job")" -lt 1000 ] || fail "_dvjob_$job is not a system group"
    [ "$(stat -c '%U:%G %a' "/usr/local/bin/dvjob-$job")" = "root:_dvjob_$job 2755" ] ||
        fail "dvjob-$job was installed as $(stat -c '%U:%G %a' "/usr/local/bin/dvjob-$job")"
    grep -q "$dir/$job.py" "/usr/local/share/man/man1/dvjob-$job.1" || fail "the manual of dvjob-$job does not name its script"
    grep -q "_dvjob_$job" "/usr/local/share/man/man1/dvjob-$job.1" || fail "the manual of dvjob-$job does not name its group"
done
grep -qxF '.IR "Appends to the deploy log (a test)" .' /usr/local/share/man/man1/dvjob-a.1 ||
    fail "the manual of dvjob-a does not say what its script is for"
grep -q "^dvjob-b-environment \\\\- the environment that dvjob-b gives its script" /usr/local/share/man/man7/dvjob-b-environment.7 ||
    fail "dvjob-b's page of the environment is not installed"
grep -q "^This launcher is built with an allow-list" /usr/local/share/man/man1/dvjob-b.1 ||
    fail "the manual of dvjob-b does not say that it keeps only what it names"
if grep -q "allow-list" /usr/local/share/man/man1/dvjob-a.1; then fail "the manual of dvjob-a speaks of an allow-list"; fi
listed=$(scripts/run jobs)
echo "$listed" | grep -q "^dvjob-a: runs $dir/a.py (missing) with the group _dvjob_a; root:_dvjob_a 2755; environment: rule table$" ||
    { echo "$listed"; fail "the list does not show dvjob-a without its script"; }
put_script a
put_script b
listed=$(scripts/run jobs)
for job in a b; do
    eval "environment=\$environment_$job"
    echo "$listed" | grep -q "^dvjob-$job: runs $dir/$job.py (in place) with the group _dvjob_$job; root:_dvjob_$job 2755; environment: $environment$" ||
        { echo "$listed"; fail "the list does not show dvjob-$job in place"; }
done

if [ $((0$(stat -c %a /) & 1)) = 1 ]; then
    runs_as() {
        out=$(as_user "/usr/local/bin/$1")
        [ "$out" = "$2" ] || fail "$1 said '$out', not '$2'"
    }
    runs_as dvjob-a "a $(gid_of _dvjob_a) $(gid_of _dvjob_a) []"
    runs_as dvjob-b "b $(gid_of _dvjob_b) $(gid_of _dvjob_b) []"
    runs_as dorvane "real group: $default_group - effective group: $default_group"
    # The allow-list job's script sees only what it keeps.
    printf '#!/usr/bin/python3 -I\nimport os\nprint(sorted(os.environ))\n' >"$dir/b.py.new"
    install -o root -g root -m 0755 "$dir/b.py.new" "$dir/b.py" && rm "$dir/b.py.new"
    out=$(as_user env -i LANG=C.UTF-8 DISPLAY=:0 FOO=1 EDITOR=vi HOME=/h /usr/local/bin/dvjob-b)
    [ "$out" = "['DBUS_SESSION_BUS_ADDRESS', 'DISPLAY', 'HOME', 'LANG', 'LESSSECURE', 'PATH', 'PERL5OPT', 'PYTHONNOUSERSITE', 'SYSTEMD_PAGERSECURE', 'VISUAL']" ] || fail "dvjob-b gave its script $out"
    out=$(as_user env -i DISPLAY=:0 FOO=1 EDITOR=vi HOME=/h /usr/local/bin/dvjob-a)
    [ "$out" = "a $(gid_of _dvjob_a) $(gid_of _dvjob_a) []" ] || fail "dvjob-a said '$out'"
    put_script b
    echo "== one job removed, the others still work"
    left=$(scripts/run uninstall dvjob-a)
    echo "$left" | grep -qx "jobs still installed: dvjob-b (scripts/run jobs lists them)" || { echo "$left"; fail "uninstall did not name the job left"; }
    [ ! -e /usr/local/bin/dvjob-a ] && [ ! -e /usr/local/share/man/man1/dvjob-a.1 ] &&
        [ ! -e /usr/local/share/man/man7/dvjob-a-environment.7 ] || fail "uninstall left dvjob-a's files"
    runs_as dvjob-b "b $(gid_of _dvjob_b) $(gid_of _dvjob_b) []"
    runs_as dorvane "real group: $default_group - effective group: $default_group"
    scripts/run uninstall >/dev/null
    runs_as dvjob-b "b $(gid_of _dvjob_b) $(gid_of _dvjob_b) []"
else
    echo "SKIP: / is not searchable by other users here (mode $(stat -c %a /)): no runs as an ordinary user"
fi

echo "== a second install of a job keeps its own group and environment; another clone lists and removes it"
said=$(scripts/run job dvjob-b "$dir/b.py" _dvjob_b) || fail "dvjob-b did not install again with the group it made"
echo "$said" | grep -qx "environment: allow-list keeping also DISPLAY (kept)" || { echo "$said"; fail "a re-run of dvjob-b did not keep its allow-list"; }
if echo "$said" | grep -q "put the script in place"; then fail "dvjob-b told how to put in place a script that is there"; fi
rm -rf build/jobs-clone
mkdir -p build/jobs-clone
tar --exclude=./build -cf - . | tar -xf - -C build/jobs-clone
(cd build/jobs-clone && scripts/run jobs) | grep -q "^dvjob-b: runs $dir/b.py (in place) with the group _dvjob_b; root:_dvjob_b 2755; environment: $environment_b$" ||
    fail "another clone does not list dvjob-b"
(cd build/jobs-clone && scripts/run uninstall dvjob-b) >/dev/null || fail "another clone did not remove dvjob-b"
rm -rf build/jobs-clone
scripts/run uninstall dvjob-a >/dev/null 2>&1 || true
[ ! -e /usr/local/bin/dvjob-b ] && [ ! -e /usr/local/share/man/man1/dvjob-b.1 ] &&
    [ ! -e /usr/local/share/man/man7/dvjob-b-environment.7 ] || fail "uninstall left dvjob-b's files"
[ ! -e "$records" ] || fail "the job records were left: $(ls "$records")"

echo "== an existing group, given on purpose"
groupadd --system _dvjob_e
scripts/run job dvjob-e "$dir/e.py" _dvjob_e --existing-group >/dev/null || fail "--existing-group did not give the job its group"
[ "$(stat -c '%U:%G %a' /usr/local/bin/dvjob-e)" = "root:_dvjob_e 2755" ] || fail "dvjob-e was installed as $(stat -c '%U:%G %a' /usr/local/bin/dvjob-e)"

if [ $((0$(stat -c %a /) & 1)) = 1 ]; then
    echo "== a job that only a callers' group may run"
    groupadd --system _dvjob_k
    put_script e
    scripts/run job dvjob-e "$dir/e.py" _dvjob_e --existing-group --callers _dvjob_k >/dev/null
    [ "$(stat -c '%U:%G %a' /usr/local/bin/dvjob-e)" = "root:_dvjob_e 2750" ] || fail "dvjob-e was installed as $(stat -c '%U:%G %a' /usr/local/bin/dvjob-e)"
    out=$(setpriv --reuid=64741 --regid=64742 --groups="$(gid_of _dvjob_k)" /usr/local/bin/dvjob-e)
    [ "$out" = "e $(gid_of _dvjob_e) $(gid_of _dvjob_e) [$(gid_of _dvjob_k)]" ] || fail "a member of _dvjob_k got '$out'"
    status=0
    err=$(as_user sh -c /usr/local/bin/dvjob-e 2>&1) || status=$?
    [ "$status" = 126 ] && [ "$err" = "sh: 1: /usr/local/bin/dvjob-e: Permission denied" ] || fail "another user got status $status, '$err'"
    scripts/run jobs | grep -q "^dvjob-e: .*; only the group _dvjob_k may run it$" || { scripts/run jobs; fail "the list does not name the callers' group"; }
    said=$(scripts/run job dvjob-e "$dir/e.py" _dvjob_e --existing-group)
    echo "$said" | grep -qx "callers: _dvjob_k (kept)" || { echo "$said"; fail "a re-run of dvjob-e did not keep its callers"; }
    [ "$(stat -c '%U:%G %a' /usr/local/bin/dvjob-e)" = "root:_dvjob_e 2750" ] || fail "a re-run of dvjob-e left $(stat -c '%U:%G %a' /usr/local/bin/dvjob-e)"

    echo "== a launcher held open loses its set-ID and execute bits when its job is removed"
    sh -c 'exec 9<"$1"; exec sleep 60' sh /usr/local/bin/dvjob-e &
    held=$!
    while kill -0 "$held" 2>/dev/null && [ ! -e "/proc/$held/fd/9" ]; do sleep 0.05; done
    scripts/run uninstall dvjob-e >/dev/null
    old=$(stat -L -c %a "/proc/$held/fd/9")
    kill "$held"
    [ "$old" = 600 ] || fail "the removed launcher of dvjob-e kept mode $old"
    [ ! -e /usr/local/bin/dvjob-e ] || fail "uninstall left /usr/local/bin/dvjob-e"

    echo "== an administrator who is not root, through sudo, installs and removes jobs of either mode"
    if command -v sudo >/dev/null; then
        useradd -u "$admin_uid" -U -M -d "$dir/admin" -s /bin/sh "$admin" 2>/dev/null
        echo "$admin ALL=(ALL) NOPASSWD: ALL" >"$sudoers"
        chmod 0440 "$sudoers"
        mkdir -p "$dir/admin/clone"
        tar --exclude=./build -cf - . | tar -xf - -C "$dir/admin/clone"
        chown -R "$admin" "$dir/admin"
        for callers in "" _dvjob_k; do
            mode=2755
            [ -z "$callers" ] || mode=2750
            runuser -u "$admin" -- sh -c "cd '$dir/admin/clone' && scripts/run job dvjob-e '$dir/e.py' _dvjob_e --existing-group ${callers:+--callers $callers}" \
                >"$dir/admin/install.log" 2>&1 || { cat "$dir/admin/install.log"; fail "the administrator could not install dvjob-e, mode $mode"; }
            [ "$(stat -c %a /usr/local/bin/dvjob-e)" = "$mode" ] || fail "dvjob-e was installed as mode $(stat -c %a /usr/local/bin/dvjob-e), not $mode"
            runuser -u "$admin" -- sh -c "cd '$dir/admin/clone' && scripts/run uninstall dvjob-e" >"$dir/admin/uninstall.log" 2>&1 ||
                { cat "$dir/admin/uninstall.log"; fail "the administrator could not remove dvjob-e, mode $mode"; }
            [ ! -e /usr/local/bin/dvjob-e ] || fail "the administrator's uninstall left the launcher of dvjob-e, mode $mode"
            [ ! -e "$records/dvjob-e" ] || fail "the administrator's uninstall left the record of dvjob-e, mode $mode"
        done
        rm -f "$sudoers"
        userdel "$admin"
        rm -rf "$dir/admin"
    else
        echo "SKIP: no sudo here: no administrator who is not root"
    fi
    scripts/run job dvjob-e "$dir/e.py" _dvjob_e --existing-group >/dev/null
fi

echo "== uninstall removes only what the job installed, and stops at a file it cannot tell"
rm /usr/local/bin/dvjob-e
printf 'another tool\n' >/usr/local/bin/dvjob-e
status=0
err=$(scripts/run uninstall dvjob-e 2>&1 >/dev/null) || status=$?
[ "$status" = 1 ] || fail "uninstall of dvjob-e over another file exited $status, not 1"
[ "$err" = "scripts/run: /usr/local/bin/dvjob-e is not the file that the job dvjob-e installed; nothing was removed. Check it, move it away if it is another's, then run this again" ] ||
    fail "uninstall said '$err'"
[ "$(cat /usr/local/bin/dvjob-e)" = "another tool" ] || fail "uninstall removed a file the job had not installed"
[ -e /usr/local/share/man/man1/dvjob-e.1 ] || fail "a stopped uninstall removed the manual of dvjob-e"
scripts/run jobs | grep -q "^dvjob-e: " || fail "a stopped uninstall no longer lists dvjob-e"
rm /usr/local/bin/dvjob-e
scripts/run uninstall dvjob-e >/dev/null || fail "uninstall of dvjob-e failed once the other file was gone"
[ ! -e /usr/local/share/man/man1/dvjob-e.1 ] || fail "uninstall left the manual of dvjob-e"
# A record from an install that could not read its launcher holds no checksum.
scripts/run job dvjob-e "$dir/e.py" _dvjob_e --existing-group >/dev/null
sed -i 's|^[0-9a-f]*  /usr/local/bin/dvjob-e$|  /usr/local/bin/dvjob-e|' "$records/dvjob-e/files"
status=0
err=$(scripts/run uninstall dvjob-e 2>&1 >/dev/null) || status=$?
[ "$status" = 1 ] && [ -e /usr/local/bin/dvjob-e ] || fail "uninstall with no checksum for the launcher exited $status"
[ "$err" = "scripts/run: the record of the job dvjob-e holds no checksum for /usr/local/bin/dvjob-e, so it cannot tell whether that is the file the job installed; nothing was removed. Check it, remove it if it is the job's (sudo rm /usr/local/bin/dvjob-e), then run this again" ] ||
    fail "uninstall with no checksum said '$err'"
rm /usr/local/bin/dvjob-e
scripts/run uninstall dvjob-e >/dev/null || fail "uninstall of dvjob-e failed once its launcher was gone"

echo "== the second job of docs/jobs.md, as written there"
install -d -m 0755 /usr/local/lib/certrenew
install -o root -g root -m 0755 examples/dorvane.py /usr/local/lib/certrenew/renew.py
scripts/run job certrenew /usr/local/lib/certrenew/renew.py _certrenew >/dev/null
if [ $((0$(stat -c %a /) & 1)) = 1 ]; then
    out=$(as_user /usr/local/bin/certrenew)
    [ "$out" = "real group: _certrenew - effective group: _certrenew" ] || fail "certrenew said '$out'"
fi
scripts/run jobs | grep -q '^certrenew: runs /usr/local/lib/certrenew/renew.py (in place) with the group _certrenew; root:_certrenew 2755; environment: an allow-list$' ||
    { scripts/run jobs; fail "the list does not show certrenew"; }
scripts/run uninstall certrenew >/dev/null && rm -r /usr/local/lib/certrenew && groupdel _certrenew
for path in /usr/local/bin/certrenew /usr/local/share/man/man1/certrenew.1 "$records/certrenew"; do
    [ ! -e "$path" ] || fail "the second job left $path"
done

echo "== refusals"
rm -f /usr/bin/dorvane.py
groupadd -g "$person_gid" "$person"
useradd -u "$person_uid" -g "$person_gid" -M -N -s /usr/sbin/nologin "$person" 2>/dev/null
useradd --system -U -M -s /usr/sbin/nologin "$daemon" 2>/dev/null
groupadd --system _dvjob_m
usermod -a -G _dvjob_m "$person"
groupadd --system _dvjob_s
install -o root -g _dvjob_s -m 2755 /bin/true /usr/local/bin/dvjob-setgid
mkdir -p /usr/local/share/man/man7
touch /usr/local/bin/dvjob-taken /usr/local/share/man/man1/dvjob-man.1 /usr/local/share/man/man7/dvjob-man7-environment.7
mkdir -m 0755 "$dir/theirs" "$dir/shared" "$dir/theirs/sub"
chown "$person_uid" "$dir/theirs"
chmod 0775 "$dir/shared"
# A link that root owns, in a directory that root owns, to a directory below
# one of the person's, who could replace what it leads to.
ln -s "$dir/theirs/sub" /usr/local/lib/dvjob-link
# A directory that root owns, which leads where the kernel makes the files.
ln -s /proc/self/fd "$dir/to-stdin"
# A group that owns a file of the system's, and one that udev gives devices.
groupadd --system _dvjob_f
install -g _dvjob_f -m 0640 /dev/null "$owned_file"
groupadd --system _dvjob_u
for made_udev_rules in "${udev_rule%/*/*}" "${udev_rule%/*}" ""; do [ -d "$made_udev_rules" ] || break; done
mkdir -p "${udev_rule%/*}"
echo 'SUBSYSTEM=="dvjob", GROUP="_dvjob_u"' >"$udev_rule"
# A record that no install made, for a name that is taken.
mkdir -p "$records/ls"
printf 'name ls\nscript %s\ngroup _dvjob_e\nmade-group yes\n' "$dir/a.py" >"$records/ls/job"
echo "0000  /usr/local/bin/ls" >"$records/ls/files"
long_group=_dvjob_01234567890123456789012345
# name|script|group|what scripts/run says
while IFS='|' read -r name script group says; do
    status=0
    err=$(scripts/run job "$name" "$script" "$group" 2>&1 >/dev/null) || status=$?
    [ "$status" = 1 ] || fail "$name $script $group: status $status, not 1"
    [ "$err" = "scripts/run: $says; nothing was installed" ] || fail "$name $script $group: said '$err', not '$says'"
    [ ! -e "/usr/local/bin/$name" ] || [ "$name" = dvjob-taken ] || fail "$name $script $group: /usr/local/bin/$name was installed"
    [ ! -e "$records/$name" ] || [ "$name" = ls ] || fail "$name $script $group: a job record was made"
done <<TABLE
Dvjob|$dir/a.py|_dvjob_c|the name 'Dvjob' is not a plain command name (lower-case letters, digits, and . _ + - after the first)
dv\$job|$dir/a.py|_dvjob_c|the name 'dv\$job' is not a plain command name (lower-case letters, digits, and . _ + - after the first)
../dvjob|$dir/a.py|_dvjob_c|the name '../dvjob' is not a plain command name (lower-case letters, digits, and . _ + - after the first)
dorvane|$dir/a.py|_dvjob_c|'dorvane' is one of the default launcher's names (dorvane, dorvane.py): give the job a name of its own
dorvane.py|$dir/a.py|_dvjob_c|'dorvane.py' is one of the default launcher's names (dorvane, dorvane.py): give the job a name of its own
ls|$dir/a.py|_dvjob_c|'ls' is a command already (/usr/bin/ls): give the job a name of its own
dvjob-taken|$dir/a.py|_dvjob_c|/usr/local/bin/dvjob-taken exists and this job did not install it
dvjob-man|$dir/a.py|_dvjob_c|/usr/local/share/man/man1/dvjob-man.1 exists and this job did not install it
dvjob-man7|$dir/a.py|_dvjob_c|/usr/local/share/man/man7/dvjob-man7-environment.7 exists and this job did not install it
dvjob-c|a.py|_dvjob_c|the script 'a.py' is not an absolute path
dvjob-c|/usr/\$(firstword)/../../tmp/x.py|_dvjob_c|the script path '/usr/\$(firstword)/../../tmp/x.py' is not a plain one (no . or .. part, no // or trailing /; letters, digits and . _ + - only)
dvjob-c|/usr/local/../../tmp/x.py|_dvjob_c|the script path '/usr/local/../../tmp/x.py' is not a plain one (no . or .. part, no // or trailing /; letters, digits and . _ + - only)
dvjob-c|$dir/./a.py|_dvjob_c|the script path '$dir/./a.py' is not a plain one (no . or .. part, no // or trailing /; letters, digits and . _ + - only)
dvjob-c|$dir//a.py|_dvjob_c|the script path '$dir//a.py' is not a plain one (no . or .. part, no // or trailing /; letters, digits and . _ + - only)
dvjob-c|$dir/a b.py|_dvjob_c|the script path '$dir/a b.py' is not a plain one (no . or .. part, no // or trailing /; letters, digits and . _ + - only)
dvjob-c|$dir/|_dvjob_c|the script path '$dir/' is not a plain one (no . or .. part, no // or trailing /; letters, digits and . _ + - only)
dvjob-c|$dir/a.py|ab.cd|the group name 'ab.cd' is not one that adduser makes a system group of (a lower-case letter or _, then lower-case letters, digits, _ and -, 32 at most)
dvjob-c|$dir/a.py|$long_group|the group name '$long_group' is not one that adduser makes a system group of (a lower-case letter or _, then lower-case letters, digits, _ and -, 32 at most)
dvjob-c|$dir/a.py|Dvjob|the group name 'Dvjob' is not one that adduser makes a system group of (a lower-case letter or _, then lower-case letters, digits, _ and -, 32 at most)
dvjob-c|$dir/a.py|$person|the group '$person' is the personal group of the user $person: make a group of the job's own
dvjob-c|$dir/a.py|$daemon|the group '$daemon' is the primary group of the account $daemon, which has its rights already: make a group of the job's own
dvjob-c|$dir/a.py|_dvjob_m|the group '_dvjob_m' has members ($person), who have its rights already: make a group of the job's own
dvjob-c|$dir/a.py|_dvjob_s|the group '_dvjob_s' is given already by the set-group-ID program /usr/local/bin/dvjob-setgid: make a group of the job's own
dvjob-c|$dir/a.py|_dvjob_e|the group '_dvjob_e' exists already and this job did not make it: leave the group to the job (it makes a missing one), or, to give the job this group all the same, add --existing-group
dvjob-c|$dir/a.py|nogroup|the group 'nogroup' is shared by whatever runs as nobody and owns the files of no group: make a group of the job's own
dvjob-c|$dir/a.py|_dorvane|the group '_dorvane' is the default launcher's: make a group of the job's own
dvjob-c|$dir/a.py|root|the group 'root' has rights beyond one job (it administers the machine, reads its secrets or devices, or holds every user): make a group of the job's own
dvjob-c|$dir/a.py|shadow|the group 'shadow' has rights beyond one job (it administers the machine, reads its secrets or devices, or holds every user): make a group of the job's own
dvjob-c|$dir/a.py|staff|the group 'staff' has rights beyond one job (it administers the machine, reads its secrets or devices, or holds every user): make a group of the job's own
dvjob-c|$dir/a.py|adm|the group 'adm' has rights beyond one job (it administers the machine, reads its secrets or devices, or holds every user): make a group of the job's own
dvjob-c|$dir/a.py|dialout|the group 'dialout' is one of Debian's static system groups (gid $(gid_of dialout)), which the system's own files and devices use: make a group of the job's own
dvjob-c|$dir/a.py|_dvjob_f|the group '_dvjob_f' owns $owned_file, which the system or another package relies on: make a group of the job's own
dvjob-c|$dir/a.py|_dvjob_u|the group '_dvjob_u' is given devices by the udev rules $udev_rule: make a group of the job's own
dvjob-c|$dir/theirs/c.py|_dvjob_c|the directory $dir/theirs above the script belongs to uid $person_uid, not root
dvjob-c|/usr/local/lib/dvjob-link/c.py|_dvjob_c|the directory $dir/theirs above the script belongs to uid $person_uid, not root
dvjob-c|$dir/shared/c.py|_dvjob_c|the directory $dir/shared above the script is writable by its group or others (mode 775)
dvjob-c|/tmp/c.py|_dvjob_c|the directory /tmp above the script is writable by its group or others (mode 1777)
dvjob-c|/dev/stdin|_dvjob_c|the script /dev/stdin is under /dev, where the kernel and users make the files, not root alone: put it under /usr/local/lib or /opt
dvjob-c|/proc/self/fd/0|_dvjob_c|the script /proc/self/fd/0 is under /proc, where the kernel and users make the files, not root alone: put it under /usr/local/lib or /opt
dvjob-c|/run/dvjob.py|_dvjob_c|the script /run/dvjob.py is under /run, where the kernel and users make the files, not root alone: put it under /usr/local/lib or /opt
dvjob-c|$dir/to-stdin/c.py|_dvjob_c|the script $dir/to-stdin/c.py leads into /proc, where the kernel and users make the files, not root alone: put it under /usr/local/lib or /opt
dvjob-c|/etc/hostname/c.py|_dvjob_c|/etc/hostname above the script is not a directory
dvjob-c|$dir/theirs|_dvjob_c|the script $dir/theirs is not a regular file
TABLE
# What an allow-list keeps: never a name that the rule handles.
while IFS='|' read -r options says; do
    status=0
    err=$(scripts/run job dvjob-c "$dir/c.py" _dvjob_c $options 2>&1 >/dev/null) || status=$?
    [ "$status" = 1 ] || fail "$options: status $status, not 1"
    [ "$err" = "scripts/run: $says; nothing was installed" ] || fail "$options: said '$err', not '$says'"
    [ ! -e /usr/local/bin/dvjob-c ] || fail "$options: /usr/local/bin/dvjob-c was installed"
done <<TABLE
--allow-list --keep PAGER|--keep PAGER names a variable that the rule renames or replaces, which an allow-list cannot keep
--allow-list --keep DISPLAY,PYTHONPATH|--keep PYTHONPATH names a variable that the rule renames or replaces, which an allow-list cannot keep
--allow-list --keep LD_LIBRARY_PATH|--keep LD_LIBRARY_PATH names a variable that the rule renames or replaces, which an allow-list cannot keep
--allow-list --keep PATH|--keep PATH names a variable that the rule renames or replaces, which an allow-list cannot keep
--rule --keep DISPLAY|--keep names what an allow-list keeps, and this launcher is built with the rule table (--rule, or the rule it was installed with), which keeps every name it does not handle: leave --keep out, or add --allow-list
--allow-list --keep DISPLAY=:0|--keep takes variables' names separated by commas, not 'DISPLAY=:0'
--description .so|--description takes one line of letters, digits, blanks and , . ; : ( ) / + _ -, beginning with a letter or digit
--description a\\b|--description takes one line of letters, digits, blanks and , . ; : ( ) / + _ -, beginning with a letter or digit
TABLE
if getent group _dvjob_c >/dev/null; then fail "a refused job made its group"; fi
# A group that reaches beyond one job stays refused when given on purpose.
for group in dialout _dvjob_f _dvjob_u; do
    status=0
    err=$(scripts/run job dvjob-c "$dir/c.py" "$group" --existing-group 2>&1 >/dev/null) || status=$?
    [ "$status" = 1 ] && echo "$err" | grep -q "^scripts/run: the group '$group' .*: make a group of the job's own; nothing was installed$" ||
        fail "--existing-group $group: status $status, '$err'"
done

echo "== the list checks the directories again"
rm -r "$records/ls"
mkdir -m 0755 "$dir/later"
scripts/run job dvjob-e "$dir/later/e.py" _dvjob_e --existing-group >/dev/null
chown "$person_uid" "$dir/later"
scripts/run jobs | grep -qx "dvjob-e: runs $dir/later/e.py (the directory $dir/later above the script belongs to uid $person_uid, not root) with the group _dvjob_e; root:_dvjob_e 2755; environment: an allow-list" ||
    { scripts/run jobs; fail "the list does not show the directory that went wrong"; }
chown root "$dir/later"
mkdir "$dir/later/e.py"
scripts/run jobs | grep -qx "dvjob-e: runs $dir/later/e.py (the script $dir/later/e.py is not a regular file) with the group _dvjob_e; root:_dvjob_e 2755; environment: an allow-list" ||
    { scripts/run jobs; fail "the list does not show a script that is not a regular file"; }
rmdir "$dir/later/e.py"
scripts/run uninstall dvjob-e >/dev/null

echo "== a directory that callers cannot search is named"
mkdir -m 0750 "$dir/closed"
err=$(scripts/run job dvjob-e "$dir/closed/e.py" _dvjob_e --existing-group 2>&1 >/dev/null) || fail "dvjob-e did not install"
[ "$err" = "scripts/run: warning: other users cannot search $dir/closed, so every caller of dvjob-e gets \"stat: Permission denied\"; give it mode 0755 (sudo chmod o+x $dir/closed)" ] ||
    fail "the install said '$err'"
scripts/run uninstall dvjob-e >/dev/null
echo "PASS: jobs"
