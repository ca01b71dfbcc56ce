#!/usr/bin/python3 -I
"""Runs one script, the chain of programs an administrator's script starts,
twice with the same hostile environment: through the launcher, installed
set-group-ID, and through a set-group-ID copy of its steps that leaves the
groups apart (a genuine set-ID start, AT_SECURE down the chain). Both get
exactly the same environment, so the runs differ in the groups alone.

Every candidate variable names a canary of its own that only the group may
read and run; the candidates are the names that the chain's own binaries,
libraries and modules hold. strace records what each run looks up, opens and
executes. A canary that the launcher's run touches and the genuine run does
not is a gate that the launcher's group change opened; one that the
launcher's run reaches with the group's rights and the genuine run without
them is a command or file that a set-ID start would have kept from the
group. Either fails the test unless it is listed below with its reason.

    differential_test.py LAUNCHER GENUINE SCRIPT RECORDER [NAME]
Exit status 77 (skipped, with the reason) where it cannot run. With
DORVANE_DIFF_VERBOSE set it also prints the candidate names and what each
run touched, batch by batch.
"""
import collections
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

USER, USER_GROUP, GROUP = 64701, 64702, 64703
# The names the run itself needs, fixed in every batch.
FIXED = {"PATH": "/usr/bin:/bin", "TERM": "xterm", "SHELL": "/bin/sh"}
BATCH = 400

# Differences the launcher cannot close, each with its reason: the files in
# the caller's home that components look up only outside set-ID programs
# (HOME stays, since the script and what it starts need it).
OPEN = {
    "~/.local": "a Python child started with -E, which ignores PYTHONNOUSERSITE, loads the caller's user site",
    "~/.terminfo": "ncurses reads the caller's terminal descriptions",
    "~/.popt": "popt (rsync) reads the caller's option aliases, which can run programs",
    "~/.node_modules": "Node.js loads the caller's modules through require()",
    "~/.node_libraries": "Node.js loads the caller's modules through require()",
}
# Names that the chain asks secure_getenv for, and so ignores in a set-ID
# program, which the launcher keeps all the same, each with its reason. Every
# other such name must reach the script neutralised: a gate shows up here
# whatever value it takes, where a canary sees only paths.
KEPT = {
    "HOME": "the script and what it starts need it; the lookups under it are listed above",
    "POSIXLY_CORRECT": "popt alone gates it, and only for the order of options; every other GNU program honours it at "
                       "a set-ID start too",
}

# access() judges by the real ids, so a program that asks it before opening
# a file now gets the group's answer, and may go on to read the file; no
# variable turns that off. Differences of a program that got a different
# answer from access() in the same run are put down to it.
ACCESS_CALLS = ("access", "faccessat", "faccessat2")

# What the script runs: (argv, on a terminal). Programs that are missing are
# left out and named.
CHAIN = [
    (["/bin/sh", "-c", "cd /tmp && pwd >/dev/null"], False),
    (["/bin/sh", "-i", "-c", "true"], False),
    (["/bin/bash", "-c", "ls / >/dev/null"], False),
    (["/usr/bin/perl", "-e", "1"], False),
    (["/bin/ls", "-l", "/"], False),
    (["/usr/bin/find", "/etc", "-maxdepth", "1", "-name", "hostname"], False),
    (["/bin/grep", "-r", "x", "/etc/hostname"], False),
    (["/bin/sed", "-n", "1p", "/etc/hostname"], False),
    (["/usr/bin/awk", "{print}", "/etc/hostname"], False),
    (["/bin/tar", "-czf", "/dev/null", "-C", "/etc", "hostname"], False),
    (["/usr/bin/xz", "-c", "/etc/hostname"], False),
    (["/bin/bzip2", "-c", "/etc/hostname"], False),
    (["/usr/bin/zstd", "-q", "-c", "/etc/hostname"], False),
    (["/usr/bin/date"], False),
    (["/usr/bin/git", "-C", "@repo", "log", "-1"], False),
    (["/usr/bin/git", "-C", "@repo", "log", "-1"], True),
    (["/usr/bin/curl", "-s", "-o", "/dev/null", "https://127.0.0.1:1/"], False),
    (["/usr/bin/wget", "-q", "-O", "/dev/null", "https://127.0.0.1:1/"], False),
    (["/usr/bin/openssl", "s_client", "-connect", "127.0.0.1:1"], False),
    (["/usr/bin/gpg", "--batch", "--no-autostart", "--list-keys"], False),
    (["/usr/bin/ssh", "-G", "localhost"], False),
    (["/usr/bin/rsync", "-a", "/etc/hostname", "@home/copy"], False),
    (["/usr/bin/less", "/etc/hostname"], True),
    (["/usr/bin/man", "ls"], True),
    (["/bin/lsblk"], False),
    (["/bin/findmnt"], False),
    (["/bin/findmnt", "--fstab"], False),
    (["/sbin/blkid"], False),
    (["/bin/mount"], False),
    (["/bin/ps"], False),
    (["/usr/bin/top", "-b", "-n", "1"], False),
    (["/bin/systemctl", "--help"], True),
    (["/bin/journalctl", "-n", "1"], True),
    (["/sbin/ip", "addr"], False),
    (["/usr/bin/sqlite3", ":memory:", "select 1"], False),
    (["/usr/bin/node", "-e", "try { require('dorvane-no-such-module') } catch (e) {}"], False),
    (["/usr/bin/java", "-version"], False),
    (["/usr/bin/make", "-f", "/dev/null", "all"], False),
    (["/usr/bin/cc", "-x", "c", "-o", "@home/a.out", "@home/main.c"], False),
    (["/usr/bin/python3", "-m", "pip", "--version"], False),
    (["/usr/bin/python3", "-E", "-c", "import site"], False),
]

SCRIPT = r'''#!/usr/bin/python3 -I
import os, pty, select, subprocess, sys, time
import ssl, urllib.request, hashlib, sqlite3, locale, gettext, tempfile, logging, curses, readline
print(os.getgid(), os.getegid(), flush=True)
ssl.create_default_context()
hashlib.sha256(b'').hexdigest()
sqlite3.connect(':memory:').execute('select 1')
try:
    locale.setlocale(locale.LC_ALL, '')
except locale.Error:
    pass
gettext.gettext('x')
time.tzset(); time.localtime()
tempfile.gettempdir()
logging.getLogger().warning('x')
try:
    curses.setupterm()
except curses.error:
    pass
try:
    urllib.request.urlopen('http://127.0.0.1:1/', timeout=2)
except OSError:
    pass

def on_terminal(argv):
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(argv[0], argv)
    deadline = time.time() + 20
    try:
        os.write(fd, b'q')
        while time.time() < deadline:
            ready, _, _ = select.select([fd], [], [], 1)
            if ready and not os.read(fd, 4096):
                break
    except OSError:
        pass
    os.close(fd)
    os.waitpid(pid, 0)

for line in sys.stdin:
    terminal, *argv = line.rstrip('\n').split('\0')
    if terminal == '1':
        on_terminal(argv)
    else:
        try:
            subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=20)
        except subprocess.TimeoutExpired:
            pass
'''


def skip(why):
    print("SKIP: " + why)
    sys.exit(77)


def put_script(script, text):
    with open(script, "w") as f:
        f.write(text)
    os.chmod(script, 0o755)


def install(source, directory, name):
    target = os.path.join(directory, name)
    shutil.copy(source, target)
    os.chown(target, 0, GROUP)
    os.chmod(target, 0o2755)
    return target


def traced(argv, env, chain, trace, group=USER_GROUP):
    """Runs argv as the test user under strace, one trace file a process."""
    lines = "".join(("1" if terminal else "0") + "\0" + "\0".join(a) + "\n" for a, terminal in chain)
    command = ["strace", "-ff", "-qq", "-s", "4096", "-e", "trace=%file,%process", "-e", "signal=none", "-o", trace,
               "setpriv", "--reuid=%d" % USER, "--regid=%d" % group, "--clear-groups"] + argv
    r = subprocess.run(command, input=lines, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       timeout=600)
    return r.stdout.split("\n", 1)[0], r.stderr


CALL = re.compile(r'^(\w+)\((.*)\) += (-?\d+)')
QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')


def calls(trace):
    """(pid, call, quoted arguments, result) of every process's trace, each process after its parent."""
    files = sorted(glob.glob(trace + ".*"), key=lambda f: int(f.rsplit(".", 1)[1]))
    for path in files:
        pid = path.rsplit(".", 1)[1]
        with open(path, errors="replace") as f:
            for line in f:
                m = CALL.match(line)
                if m is not None:
                    yield pid, m.group(1), QUOTED.findall(m.group(2)), int(m.group(3))
        os.remove(path)


def reached(trace, canaries, home, batch):
    """For each canary name of the batch, and each path under the home
    directory: the (program, call) pairs that touched it, and those that got
    at it."""
    touched = collections.defaultdict(set)
    got = collections.defaultdict(set)
    program = {}
    by_length = sorted(batch, key=len, reverse=True)
    for pid, call, paths, result in calls(trace):
        if call in ("clone", "clone3", "fork", "vfork") and result > 0:
            program[str(result)] = program.get(pid, "?")
        if call == "execve" and result == 0 and paths:
            program[pid] = paths[0]
        for path in paths:
            if path.startswith(canaries + "/"):
                rest = path[len(canaries) + 1:]
                # A name used as a prefix ("GCC_EXEC_PREFIXgcc") is the
                # longest name of the batch that the path begins with.
                key = next((n for n in by_length if rest.startswith(n)), None)
            elif path.startswith(home + "/"):
                # By the first name under it: lock and temporary files are
                # named by process.
                key = "~/" + path[len(home) + 1:].split("/", 1)[0]
            else:
                key = None
            who = (os.path.basename(program.get(pid, "?")), call)
            # setpriv, which starts the run, is the test's and not the chain's.
            if key is not None and who[0] != "setpriv":
                touched[key].add(who)
                if result >= 0:
                    got[key].add(who)
    return touched, got


NAME = re.compile(rb"(?<![A-Za-z0-9_])[A-Z][A-Z0-9_]{1,39}(?![A-Za-z0-9_])")
VARIABLE = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


def candidate_names(trace, logs):
    """The names that the chain's programs and libraries ask getenv and
    secure_getenv for, those that the shells' own binaries hold (they read
    their variables from a table of their own), and those in the Python and
    Perl modules the chain loads (os.environ and %ENV are read without
    getenv)."""
    files = set()
    for _, call, paths, result in calls(trace):
        if result >= 0 and call in ("execve", "openat", "open") and paths:
            if paths[0].endswith((".py", ".pm")) or os.path.basename(paths[0]) in ("sh", "dash", "bash"):
                files.add(os.path.realpath(paths[0]))
    names = set()
    for path in files:
        try:
            with open(path, "rb") as f:
                names.update(n.decode() for n in NAME.findall(f.read()))
        except OSError:
            pass
    for log in logs:
        with open(log, errors="replace") as f:
            names.update(n for n in f.read().split("\n") if VARIABLE.match(n))
    return sorted(names - set(FIXED) - {"HOME", "DORVANE_READS", "DORVANE_CENSUS", "LD_PRELOAD"})


def neutralised(launcher, script, names):
    """The names that reach the script through the launcher not as given:
    renamed by it, or removed by the C library at its set-ID start."""
    put_script(script, "#!/usr/bin/python3 -I\nimport os\nprint('\\n'.join(k for k, v in os.environ.items() if v == '1'))\n")
    env = dict(FIXED, **{n: "1" for n in names})
    r = subprocess.run(["setpriv", "--reuid=%d" % USER, "--regid=%d" % USER_GROUP, "--clear-groups", launcher], env=env,
                       stdout=subprocess.PIPE, text=True, check=True)
    return set(names) - set(r.stdout.split())


def listing(pairs):
    return ", ".join(sorted(program + " " + call for program, call in pairs))


def main():
    launcher, genuine, script, recorder = sys.argv[1:5]
    # A job's launcher is installed under a name of its own.
    name = sys.argv[5] if len(sys.argv) > 5 else "dorvane"
    if os.geteuid() != 0:
        skip("needs root, to install set-group-ID copies and to trace them")
    if shutil.which("strace") is None:
        skip("needs strace, which is not installed")
    if os.stat("/").st_mode & 0o001 == 0:
        skip("/ is not searchable by other users here")
    chain = []
    missing = []
    work = tempfile.mkdtemp(prefix="dorvane-diff-")
    try:
        os.chmod(work, 0o755)
        home = os.path.join(work, "home")
        repo = os.path.join(work, "repo")
        canaries = os.path.join(work, "c")
        bin_dir = os.path.join(work, "bin")
        for d in (home, repo, canaries, bin_dir):
            os.mkdir(d, 0o755)
        subprocess.run(["git", "init", "-q", repo], check=True)
        subprocess.run(["git", "-C", repo, "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q",
                        "--allow-empty", "-m", "t"], check=True)
        with open(os.path.join(home, "main.c"), "w") as f:
            f.write("int main(void) { return 0; }\n")
        subprocess.run(["chown", "-R", "%d:%d" % (USER, USER_GROUP), home, repo], check=True)
        for argv, terminal in CHAIN:
            argv = [a.replace("@home", home).replace("@repo", repo) for a in argv]
            (chain if os.access(argv[0], os.X_OK) else missing).append((argv, terminal))
        launcher = install(launcher, bin_dir, name)
        genuine = install(genuine, bin_dir, "genuine")
        os.makedirs(os.path.dirname(script), exist_ok=True)
        os.chmod(os.path.dirname(script), 0o755)
        put_script(script, SCRIPT)
        for argv, _ in missing:
            print("left out, not installed: " + argv[0])

        # A plain start, groups equal and nothing traced but what it opens,
        # with every getenv recorded.
        reads = os.path.join(work, "reads")
        secure = os.path.join(work, "secure")
        for log in (reads, secure):
            open(log, "w").close()
            os.chown(log, USER, USER_GROUP)
        env = dict(FIXED, HOME=home, LD_PRELOAD=recorder, DORVANE_READS=reads, DORVANE_CENSUS=secure)
        ids, err = traced([script], env, chain, os.path.join(work, "plain"), group=GROUP)
        if ids != "%d %d" % (GROUP, GROUP):
            print("FAIL: the plain start did not run the script: %r %s" % (ids, err))
            return 1
        with open(secure) as f:
            asked = sorted(set(f.read().split()))
        handled = neutralised(launcher, script, asked)
        left = [n for n in asked if n not in KEPT and n not in handled]
        put_script(script, SCRIPT)
        names = candidate_names(os.path.join(work, "plain"), (reads, secure))
        print("%d candidate names, in batches of %d" % (len(names), BATCH))
        if os.environ.get("DORVANE_DIFF_VERBOSE"):
            print(" ".join(names))
        for name in names:
            canary = os.path.join(canaries, name)
            with open(canary, "w") as f:
                f.write("#!/bin/sh\nexit 0\n")
            os.chown(canary, 0, GROUP)
            os.chmod(canary, 0o750)

        gates = collections.defaultdict(set)
        rights = collections.defaultdict(set)
        by_access = collections.defaultdict(set)
        ungated = collections.defaultdict(set)
        # Two ways to cut the names into batches, since one variable can stop
        # a program before it reads the others (LESSSECURE before LESSOPEN).
        count = (len(names) + BATCH - 1) // BATCH
        batches = [names[i:i + BATCH] for i in range(0, len(names), BATCH)]
        batches += [names[i::count] for i in range(count)] if count > 1 else []
        for batch in batches:
            env = dict(FIXED, HOME=home)
            env.update((n, os.path.join(canaries, n)) for n in batch)
            results = []
            for runner, expected in ((launcher, (GROUP, GROUP)), (genuine, (USER_GROUP, GROUP))):
                trace = os.path.join(work, "batch")
                ids, err = traced([runner], env, chain, trace)
                if ids != "%d %d" % expected:
                    print("FAIL: %s did not start the script as expected: %r %s" % (runner, ids, err))
                    return 1
                results.append(reached(trace, canaries, home, batch))
            (l_touched, l_got), (g_touched, g_got) = results
            answered = {program for name in l_got for program, call in l_got[name] - g_got.get(name, set())
                        if call in ACCESS_CALLS}
            for name in l_touched:
                if name in g_touched and not name.startswith("~/"):
                    ungated[name] |= g_touched[name]
                if name not in g_touched:
                    found = gates
                elif name in l_got and name not in g_got:
                    found = rights
                else:
                    continue
                who = l_touched[name] if found is gates else l_got[name]
                if {program for program, _ in who} <= answered:
                    by_access[name] |= who
                else:
                    found[name] |= who

        # What no set-ID start gates either: the script's to handle.
        for name in sorted(ungated):
            print("ungated, looked up in both: %s (%s)" % (name, listing(ungated[name])))
        for name in sorted(by_access):
            print("open, access() by the real ids: %s (%s)" % (name, listing(by_access[name])))
        failed = bool(left)
        for name in left:
            print("FAIL: %s: asked of secure_getenv in the chain, so ignored by a set-ID start, and the launcher "
                  "neither neutralises it nor keeps it for a reason" % name)
        for kind, found in (("gate opened by the group change", gates),
                            ("reached with the group, where a set-ID start would not have it", rights)):
            for name in sorted(found):
                listed = name in OPEN
                failed = failed or not listed
                print("%s %s: %s (%s)%s" % ("open, listed:" if listed else "FAIL:", name, kind,
                                            listing(found[name]), ": " + OPEN[name] if listed else ""))
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)
        if os.path.exists(script):
            os.remove(script)
        try:
            os.rmdir(os.path.dirname(script))
        except OSError:
            pass


if __name__ == "__main__":
    sys.exit(main())
