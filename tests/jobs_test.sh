#!/bin/sh
# Two jobs beside the default launcher, through scripts/run as root: each runs
# its own script with its own group and no other, the list shows them, and
# removing one leaves the others working; then every refusal of a job that
# would give its group to more than its script, or take another command's
# name, installs nothing. Changes the machine only while it runs.
set -eu
cd "$(dirname "$0")/.."
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root, to install"; exit 77; }

default_group=_dorvane
dir=/usr/local/lib/dorvane-jobs-test
person=dvjob-person
person_uid=64751
person_gid=64752
for path in /usr/local/bin/dorvane /usr/bin/dorvane.py /usr/local/bin/dvjob-a /usr/local/bin/dvjob-b "$dir" \
    /usr/local/bin/certrenew /usr/local/lib/certrenew; do
    [ ! -e "$path" ] || fail "$path exists already; this test will not touch an installed system"
done
for name in _dvjob_a _dvjob_b "$person" "$default_group" _certrenew; do
    if getent group "$name" >/dev/null || getent passwd "$name" >/dev/null; then
        echo "SKIP: $name exists on this machine; the test makes and removes it"
        exit 77
    fi
done
[ ! -d build/jobs ] || [ -z "$(ls build/jobs)" ] || fail "this checkout has jobs installed already (scripts/run jobs)"

cleanup() {
    for job in dvjob-a dvjob-b certrenew; do scripts/run uninstall "$job" >/dev/null 2>&1 || true; done
    scripts/run uninstall >/dev/null 2>&1 || true
    rm -rf "$dir" /usr/bin/dorvane.py /usr/local/bin/dvjob-taken /usr/local/lib/certrenew
    ! getent passwd "$person" >/dev/null || userdel "$person"
    for name in _dvjob_a _dvjob_b "$person" "$default_group" _certrenew; do
        ! getent group "$name" >/dev/null || groupdel "$name"
    done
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
for job in a b; do
    groupadd --system "_dvjob_$job"
    scripts/run job "dvjob-$job" "$dir/$job.py" "_dvjob_$job" >/dev/null
    [ "$(stat -c '%U:%G %a' "/usr/local/bin/dvjob-$job")" = "root:_dvjob_$job 2755" ] ||
        fail "dvjob-$job was installed as $(stat -c '%U:%G %a' "/usr/local/bin/dvjob-$job")"
    grep -q "$dir/$job.py" "/usr/local/share/man/man1/dvjob-$job.1" || fail "the manual of dvjob-$job does not name its script"
    grep -q "_dvjob_$job" "/usr/local/share/man/man1/dvjob-$job.1" || fail "the manual of dvjob-$job does not name its group"
done
listed=$(scripts/run jobs)
echo "$listed" | grep -q "^dvjob-a: runs $dir/a.py (missing) with the group _dvjob_a; root:_dvjob_a 2755$" ||
    { echo "$listed"; fail "the list does not show dvjob-a without its script"; }
put_script a
put_script b
listed=$(scripts/run jobs)
for job in a b; do
    echo "$listed" | grep -q "^dvjob-$job: runs $dir/$job.py (in place) with the group _dvjob_$job; root:_dvjob_$job 2755$" ||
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
    echo "== one job removed, the others still work"
    left=$(scripts/run uninstall dvjob-a)
    echo "$left" | grep -qx "jobs still installed: dvjob-b (scripts/run jobs lists them)" || { echo "$left"; fail "uninstall did not name the job left"; }
    [ ! -e /usr/local/bin/dvjob-a ] && [ ! -e /usr/local/share/man/man1/dvjob-a.1 ] || fail "uninstall left dvjob-a's files"
    runs_as dvjob-b "b $(gid_of _dvjob_b) $(gid_of _dvjob_b) []"
    runs_as dorvane "real group: $default_group - effective group: $default_group"
    scripts/run uninstall >/dev/null
    runs_as dvjob-b "b $(gid_of _dvjob_b) $(gid_of _dvjob_b) []"
else
    echo "SKIP: / is not searchable by other users here (mode $(stat -c %a /)): no runs as an ordinary user"
fi
scripts/run uninstall dvjob-a >/dev/null 2>&1 || true
scripts/run uninstall dvjob-b >/dev/null
[ ! -d build/jobs ] || [ -z "$(ls build/jobs)" ] || fail "the job records were left: $(ls build/jobs)"

echo "== the README's second job, as written there"
scripts/run group _certrenew >/dev/null
install -d -m 0755 /usr/local/lib/certrenew
install -o root -g root -m 0755 examples/dorvane.py /usr/local/lib/certrenew/renew.py
scripts/run job certrenew /usr/local/lib/certrenew/renew.py _certrenew >/dev/null
if [ $((0$(stat -c %a /) & 1)) = 1 ]; then
    out=$(as_user /usr/local/bin/certrenew)
    [ "$out" = "real group: _certrenew - effective group: _certrenew" ] || fail "certrenew said '$out'"
fi
scripts/run jobs | grep -q '^certrenew: runs /usr/local/lib/certrenew/renew.py (in place) with the group _certrenew; root:_certrenew 2755$' ||
    { scripts/run jobs; fail "the list does not show certrenew"; }
scripts/run uninstall certrenew >/dev/null && rm -r /usr/local/lib/certrenew && groupdel _certrenew
for path in /usr/local/bin/certrenew /usr/local/share/man/man1/certrenew.1 build/jobs/certrenew; do
    [ ! -e "$path" ] || fail "the second job left $path"
done

echo "== refusals"
groupadd -g "$person_gid" "$person"
useradd -u "$person_uid" -g "$person_gid" -M -N -s /usr/sbin/nologin "$person" 2>/dev/null
touch /usr/local/bin/dvjob-taken
mkdir -m 0755 "$dir/theirs" "$dir/shared"
chown "$person_uid" "$dir/theirs"
chmod 0775 "$dir/shared"
# name|script|group|what scripts/run says
while IFS='|' read -r name script group says; do
    status=0
    err=$(scripts/run job "$name" "$script" "$group" 2>&1 >/dev/null) || status=$?
    [ "$status" = 1 ] || fail "$name $script $group: status $status, not 1"
    [ "$err" = "scripts/run: $says; nothing was installed" ] || fail "$name $script $group: said '$err', not '$says'"
    [ ! -e "/usr/local/bin/$name" ] || [ "$name" = dvjob-taken ] || fail "$name $script $group: /usr/local/bin/$name was installed"
    [ ! -e "build/jobs/$name" ] || fail "$name $script $group: a job record was made"
done <<TABLE
Dvjob|$dir/a.py|_dvjob_b|the name 'Dvjob' is not a plain command name (lower-case letters, digits, and . _ + - after the first)
dv\$job|$dir/a.py|_dvjob_b|the name 'dv\$job' is not a plain command name (lower-case letters, digits, and . _ + - after the first)
../dvjob|$dir/a.py|_dvjob_b|the name '../dvjob' is not a plain command name
dorvane|$dir/a.py|_dvjob_b|'dorvane' is the default launcher's name: give the job a name of its own
ls|$dir/a.py|_dvjob_b|'ls' is a command already (/usr/bin/ls): give the job a name of its own
dvjob-taken|$dir/a.py|_dvjob_b|/usr/local/bin/dvjob-taken exists and this job did not install it
dvjob-c|a.py|_dvjob_b|the script 'a.py' is not an absolute path
dvjob-c|$dir/a.py|no-such-group-dvjob|there is no group 'no-such-group-dvjob'. A group that is not there yet is made with: scripts/run group NAME
dvjob-c|$dir/a.py|$person|the group '$person' is the personal group of the user $person: make a group of the job's own
dvjob-c|$dir/a.py|root|the group 'root' has rights beyond one job (it administers the machine, reads its secrets or devices, or holds every user): make a group of the job's own
dvjob-c|$dir/a.py|shadow|the group 'shadow' has rights beyond one job (it administers the machine, reads its secrets or devices, or holds every user): make a group of the job's own
dvjob-c|$dir/a.py|staff|the group 'staff' has rights beyond one job (it administers the machine, reads its secrets or devices, or holds every user): make a group of the job's own
dvjob-c|$dir/a.py|adm|the group 'adm' has rights beyond one job (it administers the machine, reads its secrets or devices, or holds every user): make a group of the job's own
dvjob-c|$dir/theirs/c.py|_dvjob_b|the directory $dir/theirs above the script belongs to uid $person_uid, not root
dvjob-c|$dir/shared/c.py|_dvjob_b|the directory $dir/shared above the script is writable by its group or others (mode 775)
dvjob-c|/tmp/c.py|_dvjob_b|the directory /tmp above the script is writable by its group or others (mode 1777)
TABLE
echo "PASS: jobs"
