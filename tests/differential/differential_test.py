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

Then every name gets values shaped like commands, and the caller's home the
files that name commands, each a command canary that records the groups it
ran with: one that runs with the group through the launcher, and without it
or not at all at the genuine start (where dash and bash drop the group
before they run anything), fails the test unless it is listed. The same
commands through the example script's way of starting programs (an
environment of its own for each) must run nothing at all.

    differential_test.py [--without-commands] LAUNCHER GENUINE SCRIPT RECORDER [NAME]
Exit status 77 (skipped, with the reason) where it cannot run. With
DORVANE_DIFF_VERBOSE set it also prints the candidate names and the chain's
slow steps.
"""
import collections
import concurrent.futures
import errno
import glob
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile

USER, USER_GROUP, GROUP = 64701, 64702, 64703
# The caller has an entry in the password file, as every caller does
# (crontab refuses one without), whose home is the workspace's.
USER_NAME = "dorvane-caller"
CRON_SPOOL = "/var/spool/cron/crontabs"
# Debian's alternatives that the chain's programs fall back to, switched as
# an administrator may; the rounds with commands take them in turn.
ALTERNATIVES = ({}, {"pager": "/bin/more", "editor": "/usr/bin/vim.tiny"}, {"editor": "/bin/nano"})
# The names the run itself needs, fixed in every batch.
FIXED = {"PATH": "/usr/bin:/bin", "TERM": "xterm", "SHELL": "/bin/sh"}
BATCH = 400
# The runs wait on their programs far more than they compute (a terminal
# program's drawing, a deadline), so several go at once, each in a
# workspace of its own: its home, repository, remote and command canaries.
# On two processors ten keep them well under half busy.
WORKSPACES = max(2, min(10, 5 * len(os.sched_getaffinity(0))))

# Differences the launcher cannot close, each with its reason: the files in
# the caller's home that components look up only outside set-ID programs
# (HOME stays, since the script and what it starts need it).
OPEN = {
    "~/.local": "a Python child started with -E, which ignores PYTHONNOUSERSITE, loads the caller's user site",
    "~/.terminfo": "ncurses reads the caller's terminal descriptions",
    "~/.popt": "popt (rsync) reads the caller's option aliases, which can run programs",
    # GNU make runs its recipes with the real group, so at a set-ID start
    # without the group; it takes every variable of the environment for one
    # of its own, and its built-in rules name these.
    "CC": "make's built-in rules run it, and make's recipes keep the group once the groups are equal",
    "CFLAGS": "make's built-in rules pass it to the compiler that they run",
    "CPPFLAGS": "make's built-in rules pass it to the compiler that they run",
    "LDFLAGS": "make's built-in rules pass it to the compiler that they run",
    "LDLIBS": "make's built-in rules pass it to the compiler that they run",
    "LOADLIBES": "make's built-in rules pass it to the compiler that they run",
    "TARGET_ARCH": "make's built-in rules pass it to the compiler that they run",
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

# Values shaped like commands, in the forms that programs take them; @ is the
# path of a command canary, which records the groups it ran with. First the
# command as such: bare, with arguments, as input filters take it, and
# behind shell syntax; then the options that carry a command in the option
# strings that the chain's programs read (tar's compressor, man's pager,
# less's key file, make's variables).
COMMAND_FORMS = (
    "@", "@ -x arg", "|@ %s", "@ %s",
    "true; @", "true && @", "$(@)", "`@`", "true\n@",
    "--use-compress-program=@", "-I @", "--pager=true;@", "-P true;@", "--lesskey-src=@.lesskey", "CC=true;@",
    # a shell's own options, as make's .SHELLFLAGS holds them
    "-c @",
)
# psql's own program; Debian's psql is a wrapper that starts it.
PSQL = (sorted(glob.glob("/usr/lib/postgresql/*/bin/psql")) or ["/usr/lib/postgresql/psql"])[-1]

# Families of names that can stop their own program before it reads the
# others (the shells' numbers, git's switches and paths, less's character
# set, man's sections and paths, make's and the compressors' options). Each
# name of a family is tried alone on the family's programs, with a path and
# a command line for its value; one that stops them goes into a batch of its
# own, so that the others are measured without it.
PROBES = (
    # Every name: dash stops at a variable it cannot take (OPTIND).
    (("",), [["/bin/sh", "-c", "true"], ["/bin/bash", "-c", "true"]]),
    (("GIT_",), [["/usr/bin/git", "-C", "@repo", "log", "-1"], ["/usr/bin/git", "-C", "@repo", "status"],
                 ["/usr/bin/git", "-C", "@repo", "fetch", "-q", "origin"]]),
    (("LESS",), [["/usr/bin/less", "/etc/hostname"]]),
    (("MAN", "GROFF_"), [["/usr/bin/man", "ls"]]),
    (("MAKE", "GNUMAKEFLAGS", "."), [["/usr/bin/make", "-B", "-C", "@home", "main"]]),
    (("XZ_",), [["/usr/bin/xz", "-c", "/etc/hostname"]]),
    (("BZIP",), [["/bin/bzip2", "-c", "/etc/hostname"]]),
    (("GZIP",), [["/bin/gzip", "-c", "/etc/hostname"]]),
    (("ZSTD_",), [["/usr/bin/zstd", "-q", "-c", "/etc/hostname"]]),
    # libpq refuses a connection setting it cannot read (PGSSLMODE, PGPORT).
    (("PG",), [[PSQL, "-X", "-h", "@postgres", "-U", "dorvane", "-c", "\\q", "dorvane"]]),
)

# Option strings that name a file for their program to read or write: a file
# name as such (bzip2 takes them), a list of file names (xz's, tar's), a
# configuration (man's), a log (less's), a makefile. Every option-string
# variable that the launcher leaves as given holds each form in turn, a path
# canary for the file.
FILE_FORMS = ("@", "--files=@", "-T @", "-C @", "--config=@", "-o @", "-f @")
OPTION_STRING = re.compile(r"(OPT|OPTS|OPTIONS|FLAGS|DEFAULTS)$|^(LESS|MORE|GZIP|BZIP|BZIP2|ZSTD_CLEVEL)$")

# git's settings whose value is a command, from git's own documentation,
# given through the environment (every other route to git's configuration is
# a file or a directory, which a path canary measures) and in the caller's
# ~/.gitconfig. A helper or an alias takes its command after a "!".
GIT_COMMANDS = (
    "core.pager", "core.editor", "core.sshCommand", "core.fsmonitor", "core.askPass", "core.alternateRefsCommand",
    "sequence.editor", "credential.helper", "gpg.program", "diff.external", "interactive.diffFilter", "pager.log",
    "pager.diff", "pager.status", "remote.origin.uploadpack", "uploadpack.packObjectsHook",
)
GIT_COUNTED = ("GIT_CONFIG_COUNT", "GIT_CONFIG_KEY_", "GIT_CONFIG_VALUE_", "GIT_CONFIG_PARAMETERS")


def git_command(key, canary, bare=False):
    """A command for the setting, behind shell syntax or bare (which git runs
    without a shell)."""
    return ("!" if key == "credential.helper" else "") + ("" if bare else "true; ") + canary


# The files in the caller's home that the chain looks up, written in the
# forms their programs read commands in; {} stands for the canary's path
# and {git} for git's settings. Files that the trace finds and that are not
# here are named in the test's output.
HOME_COMMANDS = {
    ".gitconfig": "{git}",
    ".lesskey": "#env\nLESSOPEN=|{} %s\n",
    ".sqliterc": ".shell {}\n",
    ".ssh/config": 'Match exec "true; {}"\n',
    ".selected_editor": 'SELECTED_EDITOR="true; {}"\n',
    ".vimrc": "silent !true; {}\n",
    ".psqlrc": "\\! true; {}\n",
    ".mailrc": "!true; {}\n",
}
# Commands that the chain ran with the group through the launcher and
# without it at a set-ID start, which the launcher cannot close, each with
# its reason, by the canary's name or the start of it before a ".".
OPEN_COMMANDS = {
    **{name: reason for name, reason in OPEN.items() if "make" in reason},
    "~.gitconfig": "git runs the commands that the caller's own configuration names through a shell; HOME stays",
    "~.sqliterc": "sqlite3 runs the dot-commands of the caller's start-up file; HOME stays",
    "~.ssh.config": "ssh runs the caller's Match exec commands through a shell; HOME stays",
    "~.vimrc": "vim runs the commands of the caller's start-up file through a shell; HOME stays",
    "~keys.sqlite3": "sqlite3 on the caller's terminal runs the caller's .shell commands through a shell",
    "~keys.vim": "vim runs the :! commands that the caller types through a shell",
    "~keys.nano": "nano runs the commands that the caller types (^R ^X) through a shell",
    "~keys.more": "more runs the ! commands that the caller types, and has no secure mode; it drops the group itself "
                  "at a set-ID start (it is Debian's pager where less is not installed)",
    "~keys.man.more-pager": "man's pager is Debian's pager, here more, which runs the ! commands that the caller types",
    "~keys.editor": "sensible-editor and crontab -e start Debian's editor through a shell, so at a set-ID start "
                    "without the group; through the launcher the editor, and what the caller types at it, has it",
    "~keys.psql": "psql runs the \\! commands that the caller types through a shell",
    "~.psqlrc": "psql runs the \\! commands of the caller's start-up file through a shell; HOME stays",
    "~keys.s-nail": "s-nail runs the ! commands that the caller types through a shell, and drops the group itself at "
                    "a set-ID start",
    "~.mailrc": "s-nail runs the ! commands of the caller's start-up file through a shell, and drops the group itself "
                "at a set-ID start; HOME stays",
}

# access() judges by the real ids, so a program that asks it before opening
# a file now gets the group's answer, and may go on to read the file; no
# variable turns that off. Differences of a program that got a different
# answer from access() in the same run are put down to it.
ACCESS_CALLS = ("access", "faccessat", "faccessat2")

# What leaves Debian's editor, vim's keys and then nano's, each of which the
# other takes for harmless keys.
QUIT_EDITOR = "\x1b:q!\r\x18n"
# Typed at Debian's editor, nano's shell escape and then vim's, each of which
# the other takes for harmless keys; each leaves its editor.
EDITOR_KEYS = "\x12\x18@x/~keys.editor.{0}.nano\r\0\x18n\0\x18n\0\x1b:!@x/~keys.editor.{0}.vim\r\r\x1b:q!\r"

# What the script runs: (argv, the keys typed on a terminal; or, after a "<",
# its standard input without a terminal; or None for neither). @x/ is the
# directory of the command canaries, so that a key that runs a command runs
# one; a second "q" leaves a less that a message stopped (less in its
# secure mode takes the command for a search). Programs that are missing are
# left out and named.
CHAIN = [
    (["/bin/sh", "-c", "cd /tmp && pwd >/dev/null"], None),
    (["/bin/sh", "-i", "-c", "true"], None),
    (["/bin/bash", "-c", "ls / >/dev/null"], None),
    (["/usr/bin/perl", "-e", "1"], None),
    (["/bin/ls", "-l", "/"], None),
    (["/usr/bin/find", "/etc", "-maxdepth", "1", "-name", "hostname"], None),
    (["/bin/grep", "-r", "x", "/etc/hostname"], None),
    (["/bin/sed", "-n", "1p", "/etc/hostname"], None),
    (["/usr/bin/awk", "{print}", "/etc/hostname"], None),
    (["/bin/tar", "-czf", "/dev/null", "-C", "/etc", "hostname"], None),
    (["/bin/tar", "-caf", "@home/t.tar.gz", "-C", "/etc", "hostname"], None),
    (["/bin/tar", "-caf", "@home/t.tar.bz2", "-C", "/etc", "hostname"], None),
    (["/bin/tar", "-caf", "@home/t.tar.xz", "-C", "/etc", "hostname"], None),
    (["/bin/tar", "-caf", "@home/t.tar.zst", "-C", "/etc", "hostname"], None),
    (["/bin/tar", "-xf", "@home/t.tar.gz", "-C", "@home/x"], None),
    (["/bin/tar", "-xf", "@home/t.tar.bz2", "-C", "@home/x"], None),
    (["/bin/tar", "-xf", "@home/t.tar.xz", "-C", "@home/x"], None),
    (["/bin/tar", "-xf", "@home/t.tar.zst", "-C", "@home/x"], None),
    (["/usr/bin/xz", "-c", "/etc/hostname"], None),
    (["/bin/bzip2", "-c", "/etc/hostname"], None),
    (["/usr/bin/zstd", "-q", "-c", "/etc/hostname"], None),
    (["/usr/bin/date"], None),
    (["/usr/bin/git", "-C", "@repo", "log", "-1"], None),
    (["/usr/bin/git", "-C", "@repo", "log", "-1"], "q"),
    (["/usr/bin/git", "-C", "@repo", "diff", "HEAD"], "q"),
    (["/usr/bin/git", "-C", "@repo", "status"], "q"),
    (["/usr/bin/git", "-C", "@repo", "fetch", "-q", "origin"], None),
    (["/usr/bin/git", "-C", "@repo", "pull", "-q", "--no-rebase", "origin", "main"], None),
    # Its editor: vim and nano are left by their own keys.
    (["/usr/bin/git", "-C", "@repo", "-c", "user.name=u", "-c", "user.email=u@example.org", "commit", "-q",
      "--allow-empty"], QUIT_EDITOR),
    (["/usr/bin/git", "credential", "fill"], "<protocol=https\nhost=example.invalid\n\n"),
    (["/usr/bin/curl", "-s", "-o", "/dev/null", "https://127.0.0.1:1/"], None),
    (["/usr/bin/wget", "-q", "-O", "/dev/null", "https://127.0.0.1:1/"], None),
    (["/usr/bin/openssl", "s_client", "-connect", "127.0.0.1:1"], None),
    (["/usr/bin/gpg", "--batch", "--no-autostart", "--list-keys"], None),
    (["/usr/bin/ssh", "-G", "localhost"], None),
    (["/usr/bin/rsync", "-a", "/etc/hostname", "@home/copy"], None),
    (["/usr/bin/less", "/etc/hostname"], "q"),
    (["/usr/bin/less", "/etc/hostname"], "!@x/~keys.less\r\rq\rq"),
    (["/bin/more", "@home/long.txt"], "!\0@x/~keys.more\r\0q"),
    (["/usr/bin/sensible-pager", "/etc/hostname"], None),
    (["/usr/bin/dpkg-query", "-l", "dpkg"], "q"),
    # Debian's editors, the alternatives' and sensible-editor's (which
    # crontab -e and apt start), each left by its own keys.
    # Without a choice of the caller's, it asks for one first.
    (["/usr/bin/sensible-editor", "@home/edit.txt"], "1\r\0" + EDITOR_KEYS.format("sensible-editor")),
    (["/usr/bin/crontab", "-e"], EDITOR_KEYS.format("crontab")),
    (["/usr/bin/crontab", "-l"], None),
    (["/usr/bin/vim.tiny", "@home/edit.txt"], "\x1b:!@x/~keys.vim\r\r\x1b:q!\r"),
    # Debian 13's nano shows the command's output in a buffer of its own,
    # which it asks about first.
    (["/bin/nano", "@home/edit.txt"], "\x12\x18@x/~keys.nano\r\0\x18n\0\x18n"),
    (["/usr/bin/man", "ls"], "q"),
    # more, where it is the pager, reads the command only once it has shown
    # its prompt.
    (["/usr/bin/man", "ls"], "!\0@x/~keys.man\r\rq\rq"),
    (["/bin/lsblk"], None),
    (["/bin/findmnt"], None),
    (["/bin/findmnt", "--fstab"], None),
    (["/sbin/blkid"], None),
    (["/bin/mount"], None),
    (["/bin/ps"], None),
    (["/usr/bin/top", "-b", "-n", "1"], None),
    (["/bin/systemctl", "--help"], "q"),
    # In the caller's login session, where systemd's tools would turn less's
    # secure mode off.
    (["/bin/systemctl", "--help"], "!@x/~keys.systemctl\r\rq\rq"),
    (["/bin/journalctl", "-n", "1"], "q"),
    (["/sbin/ip", "addr"], None),
    (["/usr/bin/sqlite3", ":memory:", "select 1"], None),
    (["/usr/bin/sqlite3"], ".shell @x/~keys.sqlite3\n.quit\n"),
    # psql's own program, connected to a server stub: its help through the
    # pager and a shell command (its \e starts the editor as crontab -e
    # does).
    ([PSQL, "-h", "@postgres", "-U", "dorvane", "dorvane"], "\\?\n\0q\0\\! @x/~keys.psql\n\\q\n"),
    # Debian's wrapper, a Perl program, which starts it.
    (["/usr/bin/psql", "-h", "@postgres", "-U", "dorvane", "-c", "select 1", "dorvane"], None),
    (["/usr/bin/s-nail", "-f", "@home/mbox"], "!@x/~keys.s-nail\nq\n"),
    (["/usr/bin/apt", "show", "dpkg"], "!@x/~keys.apt\r\rq\rq"),
    (["/usr/bin/node", "-e", "try { require('dorvane-no-such-module') } catch (e) {}"], None),
    (["/usr/bin/java", "-version"], None),
    (["/usr/bin/make", "-f", "/dev/null", "all"], None),
    # Its built-in rules, from a .c file and no makefile.
    (["/usr/bin/make", "-B", "-C", "@home", "main"], None),
    # A makefile whose recipe runs make again.
    (["/usr/bin/make", "-s", "-C", "@home/make"], None),
    (["/usr/bin/cc", "-x", "c", "-o", "@home/a.out", "@home/main.c"], None),
    (["/usr/bin/python3", "-m", "pip", "--version"], None),
    (["/usr/bin/python3", "-E", "-c", "import site"], None),
]

# The script both starts run: it starts each program of the chain it reads.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "chain.py")) as f:
    SCRIPT = f.read()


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


def traced(argv, env, w, trace, group=USER_GROUP, alternatives=None):
    """Runs argv as the test user with the workspace's chain, under strace,
    one trace file a process, or without strace when there is no trace file
    to write; in a mount namespace of its own, where the workspace's
    password file (and crontab's spool) and the alternatives, if given, are
    bound over the system's."""
    directory, suffix = alternatives or (None, "")
    lines = "".join(json.dumps([keys_for(keys, suffix), a]) + "\n" for a, keys in w["chain"])
    command = ["setpriv", "--reuid=%d" % USER, "--regid=%d" % group, "--clear-groups"] + argv
    if trace is not None:
        command = ["strace", "-ff", "-qq", "-s", "4096", "-e", "trace=%file,%process", "-e", "signal=none", "-o",
                   trace] + command
    mounts = w["mounts"] + ([(directory, "/etc/alternatives")] if directory else [])
    if not mounts:
        return run_traced(command, lines, env)
    # The shell that binds them gets none of the run's environment, which
    # could stop it.
    command = ["unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
               'while [ "$1" != -- ]; do mount --bind "$1" "$2" || exit 1; shift 2; done; shift; exec "$@"',
               "sh"] + [path for pair in mounts for path in pair] + ["--", "env", "-i"] + [
                   "%s=%s" % entry for entry in env.items()] + command
    return run_traced(command, lines, {"PATH": "/usr/bin:/bin"})


def run_traced(command, lines, env):
    """The script's ids and standard error, the chain given on its input."""
    r = subprocess.run(command, input=lines, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       timeout=600)
    ids, _, times = r.stdout.partition("\n")
    if os.environ.get("DORVANE_DIFF_VERBOSE"):
        print("".join("slow: %s\n" % t for t in times.splitlines() if float(t.split()[0]) > 5), end="")
    # A chain cut short would read as programs that one start never ran:
    # said as a failure of the run, with the script's own error.
    finished, programs = len(times.splitlines()), len(lines.splitlines())
    if ids and finished < programs:
        ids += " (the chain stopped after %d of its %d programs)" % (finished, programs)
    return ids, r.stderr


def keys_for(keys, suffix):
    """The keys, their commands' canaries named for the alternatives."""
    return re.sub(r"(/~keys\.\S+?)(\r|\n|$)", r"\1" + suffix + r"\2", keys) if keys and suffix else keys


def mount_namespace_obstacle():
    """Why the runs cannot have a mount namespace whose mounts stay its own,
    or None: unshare makes / private, which must be a mount point (it is not
    in a chroot of a directory)."""
    with open("/proc/self/mountinfo") as f:
        if any(line.split()[4] == "/" for line in f):
            return None
    return "/ is not a mount point here (a chroot of a directory)"


def alternatives_in_turn(work, switched):
    """Each set of alternatives that is installed, as a copy of
    /etc/alternatives with the set's links, and the suffix that names the
    commands typed where more is the pager; None for the system's own, the
    only one where they cannot be switched."""
    if not switched:
        return [None]
    made = []
    for i, links in enumerate(ALTERNATIVES):
        absent = [target for target in links.values() if not os.access(target, os.X_OK)]
        if absent:
            print("alternatives left out, not installed: " + " ".join(absent))
        elif not links:
            made.append(None)
        else:
            directory = os.path.join(work, "alternatives%d" % i)
            shutil.copytree("/etc/alternatives", directory, symlinks=True)
            for name, target in links.items():
                if os.path.lexists(os.path.join(directory, name)):
                    os.remove(os.path.join(directory, name))
                os.symlink(target, os.path.join(directory, name))
            made.append((directory, ".more-pager" if links.get("pager", "").endswith("/more") else ""))
    return made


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
                # By the first name under it, its digits left out: lock and
                # temporary files are named by process.
                key = "~/" + re.sub(r"[0-9]+", "N", path[len(home) + 1:].split("/", 1)[0])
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
# make's special variables, which it takes from the environment too.
SPECIAL = re.compile(rb"(?<![A-Za-z0-9_.])\.[A-Z][A-Z_]{2,39}(?![A-Za-z0-9_])")
VARIABLE = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


def candidate_names(trace, logs, home):
    """The names that the chain's programs and libraries ask getenv and
    secure_getenv for, those that the shells' and make's own binaries hold
    (they read their variables from a table of their own, and make takes
    every variable for one of its own), and those in the Python and Perl
    modules the chain loads (os.environ and %ENV are read without getenv);
    and the files and directories that the chain looks up in the home."""
    files = set()
    home_lookups = set()
    for _, call, paths, result in calls(trace):
        if result >= 0 and call in ("execve", "openat", "open") and paths:
            if paths[0].endswith((".py", ".pm")) or os.path.basename(paths[0]) in ("sh", "dash", "bash", "make"):
                files.add(os.path.realpath(paths[0]))
        home_lookups.update(p[len(home) + 1:] for p in paths if p.startswith(home + "/"))
    names = set()
    for path in files:
        try:
            with open(path, "rb") as f:
                text = f.read()
            names.update(n.decode() for n in NAME.findall(text))
            if os.path.basename(path) == "make":
                names.update(n.decode() for n in SPECIAL.findall(text))
        except OSError:
            pass
    for log in logs:
        with open(log, errors="replace") as f:
            names.update(n for n in f.read().split("\n") if VARIABLE.match(n))
    return sorted(names - set(FIXED) - {"HOME", "DORVANE_READS", "DORVANE_CENSUS", "LD_PRELOAD"}), home_lookups


def neutralised(launcher, script, names):
    """The names that reach the script through the launcher not as given:
    renamed by it, or removed by the C library at its set-ID start."""
    # A value of the caller's own, which no fixed entry holds.
    put_script(script, "#!/usr/bin/python3 -I\nimport os\n"
               "print('\\n'.join(k for k, v in os.environ.items() if v == 'caller'))\n")
    env = dict(FIXED, **{n: "caller" for n in names})
    r = subprocess.run(["setpriv", "--reuid=%d" % USER, "--regid=%d" % USER_GROUP, "--clear-groups", launcher], env=env,
                       stdout=subprocess.PIPE, text=True, check=True)
    return set(names) - set(r.stdout.split())


def command_canary(commands, log):
    """The program every command canary is a link to: it appends its name,
    its effective group and its arguments to the log."""
    canary = os.path.join(commands, "canary")
    put_script(canary, "#!/usr/bin/python3 -I\nimport json, os, sys\nwith open(%r, 'a') as f:\n"
               "    f.write(json.dumps([os.path.basename(sys.argv[0]), os.getegid(), sys.argv[1:]]) + '\\n')\n" % log)
    return canary


def link_canary(commands, canary, name):
    path = os.path.join(commands, name)
    if not os.path.lexists(path):
        os.symlink(canary, path)
    return path


def git_settings(commands, canary, prefix, bare=False):
    return [(key, git_command(key, link_canary(commands, canary, prefix + key), bare)) for key in GIT_COMMANDS]


def write_home_commands(home, lookups, commands, canary, bare=False):
    """Writes the home's files that the chain looks up and that carry
    commands, behind shell syntax or bare; returns the looked-up names for
    which no form is known."""
    unknown = set()
    for first in sorted({path.split("/", 1)[0] for path in lookups}):
        known = [f for f in HOME_COMMANDS if f.split("/", 1)[0] == first]
        if not known and first.startswith("."):
            unknown.add(first)
        for name in known:
            path = os.path.join(home, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            text = HOME_COMMANDS[name]
            if text == "{git}":
                text = "".join('[%s]\n\t%s = "%s"\n' % (".".join(key.split(".")[:-1]).replace(
                    "remote.origin", 'remote "origin"'), key.split(".")[-1], value)
                    for key, value in git_settings(commands, canary, "~.gitconfig.", bare))
            else:
                if bare:
                    text = text.replace("true; ", "")
                text = text.replace("{}", link_canary(commands, canary, "~" + name.replace("/", ".")))
            with open(path, "w") as f:
                f.write(text)
            subprocess.run(["chown", "-R", "%d:%d" % (USER, USER_GROUP), os.path.join(home, first)], check=True)
    return unknown


def command_environment(names, rotation, commands, canary):
    """Every name with a command of its own, in the form that the rotation
    gives it, and git's settings through one of its two variables."""
    env = {}
    for i, name in enumerate(names):
        path = link_canary(commands, canary, name)
        form = COMMAND_FORMS[(i + rotation) % len(COMMAND_FORMS)]
        if form.startswith("--lesskey-src"):
            with open(path + ".lesskey", "w") as f:
                f.write("#env\nLESSOPEN=|%s %%s\n" % path)
        env[name] = form.replace("@", path)
    if rotation % 2 == 0:
        settings = git_settings(commands, canary, "GIT_CONFIG_COUNT.")
        env["GIT_CONFIG_COUNT"] = str(len(settings))
        for i, (key, value) in enumerate(settings):
            env["GIT_CONFIG_KEY_%d" % i] = key
            env["GIT_CONFIG_VALUE_%d" % i] = value
    else:
        env["GIT_CONFIG_PARAMETERS"] = " ".join("'%s'='%s'" % pair
                                                for pair in git_settings(commands, canary, "GIT_CONFIG_PARAMETERS."))
    return env


def ran(log, commands=None):
    """The groups each canary ran with, by its name; the log starts again.
    With the canaries' directory, also the groups that the caller's SHELL
    ran each canary's command line with, by the canary's name after "SHELL:"
    (a canary in its arguments)."""
    groups = collections.defaultdict(set)
    with open(log) as f:
        for line in f:
            name, effective, arguments = json.loads(line)
            groups[name].add(effective)
            if name == "SHELL" and commands is not None:
                for given in re.findall(re.escape(commands + "/") + r"([^\s;|&`)'\"]+)", " ".join(arguments)):
                    groups["SHELL:" + given].add(effective)
    with open(log, "w"):
        pass
    return groups


def stoppers(names, home, repo, commands, postgres):
    """The names of the probed families that stop one of their programs
    alone."""
    found = set()
    for prefixes, argvs in PROBES:
        argvs = [[a.replace("@home", home).replace("@repo", repo).replace("@postgres", postgres) for a in argv]
                 for argv in argvs]
        if not os.access(argvs[0][0], os.X_OK):
            continue

        def runs(extra):
            return all(subprocess.run(["setpriv", "--reuid=%d" % USER, "--regid=%d" % USER_GROUP, "--clear-groups"] +
                                      argv, env=dict(FIXED, HOME=home, **extra), stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60).returncode == 0
                       for argv in argvs)
        if not runs({}):
            print("not probed, since it fails even without the candidates: %s" % argvs[0][0])
            continue
        # The canary's own path, an existing file, and a command line.
        found.update(n for n in names if n.startswith(prefixes) and
                     not all(runs({n: form.replace("@", os.path.join(commands, "canary"))}) for form in ("@", "true; @")))
    return found


def systemd_hierarchy():
    """The cgroup hierarchy that systemd reads a process's login session
    from: a pure v2 root, the hybrid "unified" one, or v1's name=systemd
    one; and whether it is v2."""
    mounts = {}
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split()
            kind = fields[fields.index("-") + 1:]
            mounts[fields[4]] = (kind[0], kind[2] if len(kind) > 2 else "")
    for point in ("/sys/fs/cgroup", "/sys/fs/cgroup/unified"):
        if mounts.get(point, ("",))[0] == "cgroup2":
            return point, True
    kind, options = mounts.get("/sys/fs/cgroup/systemd", ("", ""))
    return ("/sys/fs/cgroup/systemd", False) if kind == "cgroup" and "name=systemd" in options else (None, False)


def enter_login_session(user):
    """Moves this process, and so all that it starts, into a login session
    of the user's, as logind makes one for every ssh or console login:
    user-UID.slice/session-N.scope. Returns the cgroup to go back to and the
    directories made, and the session's cgroup or why there is none."""
    top, unified = systemd_hierarchy()
    if top is None:
        return None, [], "not in a login session: no cgroup hierarchy of systemd's is mounted"
    with open("/proc/self/cgroup") as f:
        own = [line.rstrip("\n").split(":", 2) for line in f]
    left = next((top + path for _, controllers, path in own
                 if (controllers == "" if unified else "name=systemd" in controllers.split(","))), None)
    if left is None:
        return None, [], "not in a login session: this process is in no cgroup of " + top
    made = []
    session = top
    try:
        for part in ("user.slice", "user-%d.slice" % user, "session-dorvane%d.scope" % os.getpid()):
            session = os.path.join(session, part)
            if not os.path.isdir(session):
                os.mkdir(session)
                made.append(session)
        with open(os.path.join(session, "cgroup.procs"), "w") as f:
            f.write(str(os.getpid()))
    except OSError as e:
        leave_login_session(None, made)
        return None, [], "not in a login session: cannot make or join %s: %s" % (session, e.strerror)
    return left, made, "in a login session: " + session


def leave_login_session(left, made):
    if left is not None:
        with open(os.path.join(left, "cgroup.procs"), "w") as f:
            f.write(str(os.getpid()))
    # The slices may hold another session by now (another test's, running at
    # the same time); the session's own cgroup is this test's alone.
    for directory in reversed(made):
        try:
            os.rmdir(directory)
        except OSError as e:
            if not directory.endswith(".slice") or e.errno not in (errno.EBUSY, errno.ENOTEMPTY):
                raise


def each_in_a_workspace(workspaces, jobs):
    """Runs each job, a function of a workspace, in the first free one;
    returns their results in the jobs' order."""
    free = queue.Queue()
    for w in workspaces:
        free.put(w)

    def run(job):
        w = free.get()
        try:
            return job(w)
        finally:
            free.put(w)
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(workspaces)) as pool:
        return list(pool.map(run, jobs))


def in_every_workspace(workspaces, job):
    """Runs the job, a function of a workspace, in each of them at once."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(workspaces)) as pool:
        return list(pool.map(job, workspaces))


def command_canaries(launcher, genuine, names, home_lookups, workspaces, alternatives):
    """Runs the chain with commands for values and in the home's files, and
    each set of alternatives in turn; fails for a command that ran with the
    group through the launcher and, at a set-ID start, without it or not at
    all."""
    for w in workspaces:
        w["canary"] = command_canary(w["commands"], w["log"])
        # The commands that the chain types at a terminal.
        for _, keys in w["chain"]:
            for suffix in {a[1] if a else "" for a in alternatives}:
                for name in re.findall(re.escape(w["commands"] + "/") + r"(\S+)", keys_for(keys, suffix) or ""):
                    link_canary(w["commands"], w["canary"], name)
    names = [n for n in names if not n.startswith(GIT_COUNTED)]
    first = workspaces[0]
    breakers = stoppers(names, first["home"], first["repo"], first["commands"], first["postgres"])
    unknown = set()
    for w in workspaces:
        unknown = write_home_commands(w["home"], home_lookups, w["commands"], w["canary"])
        ran(w["log"])  # what the probes ran
    # vim reads ~/.vimrc and ~/.exrc only without these.
    breakers |= {n for n in names if n in ("VIMINIT", "EXINIT")}
    print("in a batch of their own: " + " ".join(sorted(breakers)))
    batches = [[n for n in names if n not in breakers], sorted(breakers)]
    found = collections.defaultdict(set)
    ungated = set()
    own_environment = set()

    def alternatives_of(rotation):
        return alternatives[rotation % len(alternatives)]

    def environment(w, batch, rotation):
        """The round's environment; its home's commands are written too, and
        bare every other round, as a program may run them without a shell."""
        write_home_commands(w["home"], home_lookups, w["commands"], w["canary"], bare=rotation % 2 == 1)
        return dict(FIXED, HOME=w["home"], **command_environment(batch, rotation, w["commands"], w["canary"]))

    def both_starts(batch, rotation):
        def job(w):
            env = environment(w, batch, rotation)
            results = []
            for runner, expected in ((launcher, (GROUP, GROUP)), (genuine, (USER_GROUP, GROUP))):
                ids, err = traced([runner], env, w, None, alternatives=alternatives_of(rotation))
                if ids != "%d %d" % expected:
                    return "FAIL: %s did not start the script as expected: %r %s" % (runner, ids, err), env, results
                results.append(ran(w["log"]))
            return None, env, results
        return job

    def own_environment_start(batch, rotation):
        def job(w):
            ids, err = traced([launcher, "--own-environment"], environment(w, batch, rotation), w, None,
                              alternatives=alternatives_of(rotation))
            if ids != "%d %d" % (GROUP, GROUP):
                return "FAIL: %s did not start the script as expected: %r %s" % (launcher, ids, err), {}
            return None, ran(w["log"])
        return job

    # The genuine start again, with a SHELL of the caller's: a command that
    # a program runs through it runs with the group at a set-ID start too.
    def genuine_start_with_callers_shell(batch, rotation):
        def job(w):
            env = dict(environment(w, batch, rotation), SHELL=link_canary(w["commands"], w["canary"], "SHELL"))
            ids, err = traced([genuine], env, w, None, alternatives=alternatives_of(rotation))
            if ids != "%d %d" % (USER_GROUP, GROUP):
                return "FAIL: %s did not start the script as expected: %r %s" % (genuine, ids, err), {}
            return None, ran(w["log"], w["commands"])
        return job

    rounds = [(batch, rotation) for rotation in range(len(COMMAND_FORMS)) for batch in batches]
    # The first round in which each command ran, by its index, to run again.
    first_round = {}
    for at, ((batch, rotation), (failure, env, results)) in enumerate(zip(
            rounds, each_in_a_workspace(workspaces, [both_starts(b, r) for b, r in rounds]))):
        if failure:
            print(failure)
            return True
        through_launcher, at_set_id_start = results
        for name, groups in through_launcher.items():
            if GROUP not in groups:
                continue
            if GROUP in at_set_id_start.get(name, ()):
                ungated.add(name)
            else:
                value = env.get(name)
                found[name].add(repr(COMMAND_FORMS[(batch.index(name) + rotation) % len(COMMAND_FORMS)])
                                if value is not None else "")
                first_round.setdefault(name, at)
    again = [rounds[at] for at in sorted(set(first_round.values()))]
    through_shell = set()
    for failure, groups in each_in_a_workspace(workspaces, [genuine_start_with_callers_shell(b, r) for b, r in again]):
        if failure:
            print(failure)
            return True
        through_shell.update(name for name in found if GROUP in groups.get("SHELL:" + name, ()))
    for name in sorted(through_shell):
        print("open at both starts, the script's to keep from what it starts: %s ran with the group at the genuine "
              "start through the caller's SHELL %s" % (name, " ".join(sorted(found.pop(name)))))
    # The same commands through the example's way of starting programs. Its
    # programs get none of the round's variables, so only what else differs
    # between rounds matters to it: the home's commands, bare or not, and the
    # alternatives.
    own_rounds = {}
    for batch, rotation in rounds:
        own_rounds.setdefault((rotation % 2, rotation % len(alternatives)), (batch, rotation))
    for failure, groups in each_in_a_workspace(workspaces, [own_environment_start(b, r)
                                                            for b, r in own_rounds.values()]):
        if failure:
            print(failure)
            return True
        own_environment.update(groups)
    for name in sorted(unknown):
        print("looked up in the home, no command written there: ~/" + name)
    for name in sorted(ungated):
        print("open at both starts, the script's to keep from what it starts: %s ran with the group at the genuine "
              "start too" % name)
    failed = bool(own_environment)
    for name in sorted(own_environment):
        print("FAIL: %s: ran although the script gave every program an environment of its own" % name)
    for name in sorted(found):
        reason = next((r for k, r in OPEN_COMMANDS.items() if name == k or name.startswith(k + ".")), None)
        failed = failed or reason is None
        print("%s %s %s: ran with the group through the launcher, without it at a set-ID start%s" % (
            "open, listed:" if reason else "FAIL:", name, " ".join(sorted(found[name])),
            ": " + reason if reason else ""))
    return failed


def workspace(work, index, mounts):
    """A home, a repository with a local remote to fetch and pull from, a
    directory of command canaries and their log, and the chain that uses
    them; with mounts, the password file and crontab's spool that are bound
    over the system's for its runs."""
    root = os.path.join(work, "w%d" % index)
    w = {key: os.path.join(root, key) for key in ("home", "repo", "remote", "commands", "log", "trace")}
    os.mkdir(root, 0o755)
    for d in ("home", "remote", "commands"):
        os.mkdir(w[d], 0o755)
    os.mkdir(os.path.join(w["home"], "x"))
    subprocess.run(["git", "init", "-q", "-b", "main", w["remote"]], check=True)
    subprocess.run(["git", "-C", w["remote"], "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q",
                    "--allow-empty", "-m", "t"], check=True)
    subprocess.run(["git", "clone", "-q", w["remote"], w["repo"]], check=True)
    with open(os.path.join(w["home"], "main.c"), "w") as f:
        f.write("int main(void) { return 0; }\n")
    with open(os.path.join(w["home"], "long.txt"), "w") as f:
        f.write("".join("line %d\n" % i for i in range(500)))
    open(os.path.join(w["home"], "edit.txt"), "w").close()
    with open(os.path.join(w["home"], "mbox"), "w") as f:
        f.write("From caller@example.org Thu Jan  1 00:00:00 2026\nSubject: test\n\nA message.\n")
    os.mkdir(os.path.join(w["home"], "make"))
    with open(os.path.join(w["home"], "make", "Makefile"), "w") as f:
        f.write("all:\n\t$(MAKE) -s -f /dev/null\n")
    subprocess.run(["chown", "-R", "%d:%d" % (USER, USER_GROUP), w["home"], w["repo"], w["remote"]], check=True)
    open(w["log"], "w").close()
    os.chown(w["log"], USER, USER_GROUP)
    w["passwd"] = os.path.join(root, "passwd")
    shutil.copy("/etc/passwd", w["passwd"])
    with open(w["passwd"], "a") as f:
        f.write("%s:x:%d:%d::%s:/bin/sh\n" % (USER_NAME, USER, USER_GROUP, w["home"]))
    w["mounts"] = [(w["passwd"], "/etc/passwd")] if mounts else []
    if mounts and os.path.isdir(CRON_SPOOL):
        spool = os.stat(CRON_SPOOL)
        os.mkdir(os.path.join(root, "crontabs"))
        os.chown(os.path.join(root, "crontabs"), spool.st_uid, spool.st_gid)
        os.chmod(os.path.join(root, "crontabs"), spool.st_mode & 0o7777)
        w["mounts"].append((os.path.join(root, "crontabs"), CRON_SPOOL))
    w["postgres"] = os.path.join(work, "postgres")
    w["chain"] = []
    w["missing"] = []
    for argv, keys in CHAIN:
        argv = [a.replace("@home", w["home"]).replace("@repo", w["repo"]).replace("@postgres", w["postgres"])
                for a in argv]
        keys = keys.replace("@x/", w["commands"] + "/") if keys is not None else None
        (w["chain"] if os.access(argv[0], os.X_OK) else w["missing"]).append((argv, keys))
    return w


def listing(pairs):
    return ", ".join(sorted(program + " " + call for program, call in pairs))


def main():
    # The command canaries measure the table, which a job's launcher shares.
    with_commands = "--without-commands" not in sys.argv
    arguments = [a for a in sys.argv[1:] if a != "--without-commands"]
    launcher, genuine, script, recorder = arguments[:4]
    # A job's launcher is installed under a name of its own.
    name = arguments[4] if len(arguments) > 4 else "dorvane"
    if os.geteuid() != 0:
        skip("needs root, to install set-group-ID copies and to trace them")
    if shutil.which("strace") is None:
        skip("needs strace, which is not installed")
    if os.stat("/").st_mode & 0o001 == 0:
        skip("/ is not searchable by other users here")
    work = tempfile.mkdtemp(prefix="dorvane-diff-")
    stub = None
    # Every run in a login session of the caller's, where systemd's tools
    # decide by the session's owner.
    session, made, where = enter_login_session(USER)
    print(where)
    try:
        os.chmod(work, 0o755)
        canaries = os.path.join(work, "c")
        bin_dir = os.path.join(work, "bin")
        for d in (canaries, bin_dir):
            os.mkdir(d, 0o755)
        obstacle = mount_namespace_obstacle()
        print("the caller has no password-file entry and the alternatives stay as they are: " + obstacle
              if obstacle else "in mount namespaces of the test's own: the caller's password-file entry, the "
              "alternatives in turn")
        workspaces = [workspace(work, i, obstacle is None) for i in range(WORKSPACES)]
        # psql's server, for every workspace.
        os.mkdir(os.path.join(work, "postgres"), 0o755)
        stub = subprocess.Popen(["/usr/bin/python3", "-I", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                 "..", "sandbox", "postgres_stub.py"), os.path.join(work, "postgres")], stdout=subprocess.PIPE)
        stub.stdout.readline()
        first = workspaces[0]
        home = first["home"]
        launcher = install(launcher, bin_dir, name)
        genuine = install(genuine, bin_dir, "genuine")
        os.makedirs(os.path.dirname(script), exist_ok=True)
        os.chmod(os.path.dirname(script), 0o755)
        put_script(script, SCRIPT)
        for argv, _ in first["missing"]:
            print("left out, not installed: " + argv[0])

        # A plain start, groups equal and nothing traced but what it opens,
        # with every getenv recorded.
        reads = os.path.join(work, "reads")
        secure = os.path.join(work, "secure")
        for log in (reads, secure):
            open(log, "w").close()
            os.chown(log, USER, USER_GROUP)
        env = dict(FIXED, HOME=home, LD_PRELOAD=recorder, DORVANE_READS=reads, DORVANE_CENSUS=secure)
        ids, err = traced([script], env, first, os.path.join(work, "plain"), group=GROUP)
        if ids != "%d %d" % (GROUP, GROUP):
            print("FAIL: the plain start did not run the script: %r %s" % (ids, err))
            return 1
        # The other workspaces' homes and repositories go through the same
        # start, so that every run begins where the first one's do (top, for
        # one, makes ~/.config at its first run).
        for ids, err in in_every_workspace(workspaces[1:], lambda w: traced(
                [script], dict(FIXED, HOME=w["home"]), w, None, group=GROUP)):
            if ids != "%d %d" % (GROUP, GROUP):
                print("FAIL: the plain start did not run the script: %r %s" % (ids, err))
                return 1
        with open(secure) as f:
            asked = sorted(set(f.read().split()))
        handled = neutralised(launcher, script, asked)
        left = [n for n in asked if n not in KEPT and n not in handled]
        names, home_lookups = candidate_names(os.path.join(work, "plain"), (reads, secure), home)
        option_strings = [n for n in names if OPTION_STRING.search(n)]
        option_strings = sorted(set(option_strings) - neutralised(launcher, script, option_strings))
        put_script(script, SCRIPT)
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
        def both_starts(batch, form="@"):
            def job(w):
                env = dict(FIXED, HOME=w["home"])
                env.update((n, form.replace("@", os.path.join(canaries, n))) for n in batch)
                results = []
                for runner, expected in ((launcher, (GROUP, GROUP)), (genuine, (USER_GROUP, GROUP))):
                    ids, err = traced([runner], env, w, w["trace"])
                    if ids != "%d %d" % expected:
                        return "FAIL: %s did not start the script as expected: %r %s" % (runner, ids, err), results
                    results.append(reached(w["trace"], canaries, w["home"], batch))
                return None, results
            return job

        print("option strings, with each form that names a file: " + " ".join(option_strings))
        jobs = [both_starts(b) for b in batches] + [both_starts(option_strings, form) for form in FILE_FORMS]
        for failure, results in each_in_a_workspace(workspaces, jobs):
            if failure:
                print(failure)
                return 1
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
        if with_commands:
            failed = command_canaries(launcher, genuine, names, home_lookups, workspaces,
                                      alternatives_in_turn(work, obstacle is None)) or failed
        return 1 if failed else 0
    finally:
        if stub is not None:
            stub.kill()
            stub.wait()
        shutil.rmtree(work, ignore_errors=True)
        if os.path.exists(script):
            os.remove(script)
        try:
            os.rmdir(os.path.dirname(script))
        except OSError:
            pass
        leave_login_session(session, made)


if __name__ == "__main__":
    sys.exit(main())
