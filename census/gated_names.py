"""Finds, in x86-64 machine code, the environment names that a program or
library reads differently in a set-ID process, and how it tells one:

  secure_getenv  a constant name passed to secure_getenv
  wrapper        a constant name passed to a function of the same file that
                 hands its argument on to secure_getenv (or to another such)
  exported       a constant name passed to such a function that another file
                 exports (libss's ss_safe_getenv, NSPR's PR_GetEnvSecure):
                 the files are read again, to a fixed point, for the calls
                 of every wrapper that some file exports
  at_secure      a constant name passed to getenv after a test of
                 getauxval(AT_SECURE) or __libc_enable_secure
  ids            a constant name passed to getenv after the effective group
                 id is asked for (a test of the user ids alone cannot tell a
                 set-group-ID start)
  after_read     a constant name passed to getenv before a test of either
                 kind in the same function: the value is read at any start,
                 and what is done with it may differ (gpgme opens the log
                 file that GPGME_DEBUG names only where the ids are equal)
  refuses        the file compares the effective group with the real one
                 (or asks getresgid) and exits or aborts soon after, as mutt
                 does and GTK's set-up: at a set-ID start it reads nothing,
                 through the launcher everything. A row "*" marks the file,
                 and one more names each constant it passes to getenv or
                 GLib's g_getenv
  unread         a secure_getenv or wrapper call whose name is not a
                 constant at the call (a name from a table, or built); its
                 count stands in the name's place

A call of a function of the same file that hands its argument on to getenv
(gpgme's _gpgme_getenv) counts as a call of getenv, for the last three kinds.

The search is linear through each function, as the code is laid out, and
follows a value through register moves and stack slots only: it finds what a
reviewer would find first, and misses a name that goes through memory.

    python3 -I gated_names.py [DIRECTORY...]
prints "GATE NAME FILE PACKAGE" for every installed file (default: the
libraries, their modules and the programs) that gates a name, PACKAGE being
the one dpkg says ships it, or "-". Exit status 77 (skipped, with the reason)
where it cannot look: it reads x86-64 code.
"""
import bisect
import concurrent.futures
import contextlib
import fcntl
import functools
import glob
import os
import pwd
import re
import shutil
import stat
import subprocess
import sys
import threading

# The libraries and their modules (name service, authentication, systemd's
# own), the programs, and what packages keep under /usr/lib; then the trees
# of software from outside Debian (the run-time linker's own directories,
# from /etc/ld.so.conf, are added to these).
DIRECTORIES = ("/usr/lib/x86_64-linux-gnu", "/usr/libexec", "/usr/bin", "/usr/sbin", "/usr/lib", "/usr/local", "/opt")
LD_SO_CONF = "/etc/ld.so.conf"
# What a file may cost: its size, and each tool's time on it. The trees may
# hold files that others than root wrote, so each is hostile input: one past
# a limit, or one the tools or the parse fail on, is named and left unread.
MAX_BYTES = 1 << 30
TOOL_SECONDS = 300
X86_64 = 62
AT_SECURE = 0x17
# What a file must import for any gate of these kinds to be in it.
IMPORTS = (b"secure_getenv\0", b"__libc_enable_secure\0", b"getauxval\0", b"getegid\0", b"getresgid\0")
# What a name in capitals looks like; a string that is not one was loaded
# for another call.
VARIABLE = re.compile(r"^[A-Z_][A-Z0-9_]*$")
INSTRUCTION = re.compile(r"^ *([0-9a-f]+):\t(\S+)\s*([^#]*?)\s*(?:#\s*([0-9a-f]+)\b.*)?$")
LABEL = re.compile(r"^([0-9a-f]+) <([^>]*)>:$")
# A call's target: an imported function's own entry ("<getenv@plt>"), or an
# address of the file's own code, whatever symbol objdump names it after.
TARGET = re.compile(r"^([0-9a-f]+)(?: <([^>+]*)(\+0x[0-9a-f]+)?>)?$")
INDIRECT = re.compile(r"^\*-?(?:0x[0-9a-f]+)?\(%rip\)$")
CALL_TARGET = re.compile(r"\tcall\s+([0-9a-f]+) <")
ARGUMENTS = ("di", "si", "dx")
CALLER_SAVED = ("ax", "cx", "dx", "si", "di", "r8", "r9", "r10", "r11")
REGISTER = re.compile(r"^%(?:[re]?([abcd])[xlh]|[re]?(si|di|bp|sp)l?|(r\d+)[dwb]?)$")
GETENV = ("getenv", "secure_getenv", "__libc_secure_getenv")
# What a program that refuses a set-ID start reads, besides: GLib's getenv.
READERS = ("getenv", "g_getenv")
SECURE_GETENV = ("secure_getenv", "__libc_secure_getenv")
# What ends a process that refuses to go on; err() and error() are left out,
# since a program calls them where dropping its rights failed.
STOPS = ("exit", "_exit", "_Exit", "abort")
# What a refusal may call between its test and its end: it says why. Any
# other call there (a drop of the group, a program run, the parse of the
# options) makes the stop that follows something else's.
SAYS = ("fputs", "fprintf", "__fprintf_chk", "puts", "printf", "__printf_chk", "fwrite", "write", "perror", "warn",
        "warnx", "fflush", "dcgettext", "gettext", "g_log", "g_log_structured", "g_log_structured_standard",
        "g_printerr", "g_dcgettext", "g_dgettext", "glib_gettext")
# How many instructions after its test of the ids a refusal ends the process,
# and, where the test jumps away (a compiler moves an unlikely branch to a
# cold part of its own), how many bytes after the jump's target.
REFUSAL_REACH = 60
COLD_REACH = 96
# Called by their own names in the C library itself, which defines them.
KNOWN = GETENV + ("getauxval", "getegid", "getgid", "getresgid") + STOPS + SAYS


def register(operand):
    m = REGISTER.match(operand)
    if m is None:
        return None
    letter, pair, numbered = m.groups()
    return letter + "x" if letter else pair or numbered


def operands(text):
    parts, depth, current = [], 0, ""
    for c in text:
        if c == "," and depth == 0:
            parts.append(current.strip())
            current = ""
            continue
        depth += c == "("
        depth -= c == ")"
        current += c
    if current.strip():
        parts.append(current.strip())
    return parts


def elf_machine(path):
    try:
        with open(path, "rb") as f:
            header = f.read(20)
    except OSError:
        return None
    if header[:4] != b"\x7fELF":
        return None
    return int.from_bytes(header[18:20], "little")


class Unreadable(Exception):
    """A file the scan leaves unread; the argument is a word that says why:
    too-large, timed-out or malformed."""


def x86_64_file(path):
    """The bytes of an x86-64 ELF file, else None. A link is not followed,
    and the size is that of the file opened."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return None
    with os.fdopen(fd, "rb") as f:
        status = os.fstat(f.fileno())
        header = f.read(20)
        if not stat.S_ISREG(status.st_mode) or header[:4] != b"\x7fELF":
            return None
        if int.from_bytes(header[18:20], "little") != X86_64:
            return None
        if status.st_size > MAX_BYTES:
            raise Unreadable("too-large")
        return header + f.read(MAX_BYTES)


def tool_user():
    """Whom the tools run as: as root, nobody, since what they parse may be
    anyone's; otherwise the caller."""
    if os.geteuid() != 0:
        return {}
    try:
        nobody = pwd.getpwnam("nobody")
        return {"user": nobody.pw_uid, "group": nobody.pw_gid, "extra_groups": []}
    except KeyError:
        return {"user": 65534, "group": 65534, "extra_groups": []}


def run_tool(args):
    """A tool's output, as text; it must finish within TOOL_SECONDS."""
    try:
        return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, errors="replace",
                              check=False, timeout=TOOL_SECONDS, pass_fds=passed_fds(args), **tool_user()).stdout
    except subprocess.TimeoutExpired:
        raise Unreadable("timed-out") from None


def passed_fds(args):
    return tuple(int(a[len(PROC_FD):]) for a in args if a.startswith(PROC_FD))


PROC_FD = "/proc/self/fd/"


@contextlib.contextmanager
def sealed_copy(data):
    """A path to a copy of the bytes that only the tools started here can
    open, and none can change: the file is opened by this process, and the
    tools need no right to read it."""
    fd = os.memfd_create("census", os.MFD_ALLOW_SEALING)
    try:
        with os.fdopen(os.dup(fd), "wb") as f:
            f.write(data)
        fcntl.fcntl(fd, fcntl.F_ADD_SEALS, fcntl.F_SEAL_WRITE | fcntl.F_SEAL_SHRINK | fcntl.F_SEAL_GROW |
                    fcntl.F_SEAL_SEAL)
        yield PROC_FD + str(fd)
    finally:
        os.close(fd)


def imports_any(data, names):
    """Whether a file's bytes name one of the functions, as its table of
    dynamic symbols would."""
    return any(b"\0" + name.encode() + b"\0" in data for name in names)


def may_gate(data, exported=()):
    """Whether a file imports anything a gate needs, or one of the exported
    wrappers."""
    return any(name in data for name in IMPORTS) or imports_any(data, exported)


def defined_functions(path):
    """The addresses of the functions a file exports, with their names."""
    out = run_tool(["readelf", "--dyn-syms", "-W", path])
    defined = {}
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[3] == "FUNC" and fields[4] in ("GLOBAL", "WEAK") and fields[6] != "UND":
            defined[int(fields[1], 16)] = fields[7].split("@")[0]
    return defined


def load_segments(path):
    out = run_tool(["readelf", "-lW", path])
    segments = []
    for line in out.splitlines():
        fields = line.split()
        if fields and fields[0] == "LOAD":
            segments.append((int(fields[2], 16), int(fields[1], 16), int(fields[4], 16)))
    return segments


def imported_slots(path):
    """The addresses of the global offset table's slots, with the symbol each
    is bound to: code built without a procedure linkage table calls through
    them, and reads data such as __libc_enable_secure from them."""
    out = run_tool(["readelf", "-rW", path])
    slots = {}
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 5 and fields[2] in ("R_X86_64_GLOB_DAT", "R_X86_64_JUMP_SLOT"):
            slots[int(fields[0], 16)] = fields[4].split("@")[0]
    return slots


def string_at(data, segments, address):
    for start, offset, size in segments:
        if start <= address < start + size:
            at = offset + address - start
            end = data.find(b"\0", at)
            if end < 0 or end - at > 256:
                return None
            return data[at:end].decode(errors="replace")
    return None


class _Function:
    __slots__ = ("calls", "checks", "checked_at", "wrapper_of", "getenv_of", "compared_at", "refuses", "jumps")

    def __init__(self):
        # (target, arguments, checked before): target is a symbol's name or
        # a local address; arguments a value for each of di, si, dx.
        self.calls = []
        self.checks = None
        # How many of the calls came before the first test.
        self.checked_at = None
        # The argument that the function hands on to secure_getenv, or to
        # getenv, if any.
        self.wrapper_of = None
        self.getenv_of = None
        # Where the effective group was last compared with the real one (an
        # instruction's number), and whether the process ends soon after.
        self.compared_at = None
        self.refuses = False
        # Where the function jumps soon after that comparison.
        self.jumps = []

    def check(self, kind):
        if self.checks is None:
            self.checks = kind
            self.checked_at = len(self.calls)

    def soon_after_comparison(self, count):
        """Whether the instruction numbered count follows the ids comparison
        within the reach of a refusal."""
        return self.compared_at is not None and count - self.compared_at <= REFUSAL_REACH


# Above this size a file's disassembly is read twice as it comes rather than
# held: a large library's would not fit in memory, many times over.
HELD = 8 << 20


def disassembly(path):
    args = ["objdump", "-d", "--no-show-raw-insn", path]
    with subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, errors="replace",
                          pass_fds=passed_fds(args), **tool_user()) as objdump:
        timer = threading.Timer(TOOL_SECONDS, objdump.kill)
        timer.start()
        try:
            for line in objdump.stdout:
                yield line.rstrip("\n")
        finally:
            timer.cancel()
            objdump.stdout.close()
        if objdump.wait() < 0:
            raise Unreadable("timed-out")


def functions(path, slots, exported=()):
    """Each function's calls of interest, in order, with what its first
    arguments held and whether an id or AT_SECURE test came before."""
    held = list(disassembly(path)) if os.path.getsize(path) <= HELD else None
    # A stripped program names none of its own functions: each address that
    # is called starts one.
    starts = set()
    for line in held if held is not None else disassembly(path):
        m = CALL_TARGET.search(line)
        if m is not None:
            starts.add(int(m.group(1), 16))
    result = {}
    count = 0
    calls = []
    current, regs, stack = None, {}, {}
    for line in held if held is not None else disassembly(path):
        label = LABEL.match(line)
        if label is not None:
            address = int(label.group(1), 16)
            current = result.setdefault(address, _Function())
            regs = {"di": ("arg", 0), "si": ("arg", 1), "dx": ("arg", 2)}
            stack = {}
            continue
        m = INSTRUCTION.match(line)
        if m is None or current is None:
            continue
        address, mnemonic, ops_text, comment = m.groups()
        address = int(address, 16)
        if address in starts or mnemonic == "endbr64":
            if address not in result or result[address] is not current:
                current = result.setdefault(address, _Function())
                regs = {"di": ("arg", 0), "si": ("arg", 1), "dx": ("arg", 2)}
                stack = {}
        ops = operands(ops_text)
        referenced = int(comment, 16) if comment else None
        if referenced is not None and slots.get(referenced) == "__libc_enable_secure":
            current.check("at_secure")
        if mnemonic.startswith("ret"):
            current.compared_at = None
        if mnemonic.startswith("j") and ops:
            t = TARGET.match(ops[0])
            if t is not None and current.soon_after_comparison(count):
                current.jumps.append(int(t.group(1), 16))
        if mnemonic.startswith(("call", "jmp")) and ops:
            target = None
            t = TARGET.match(ops[0])
            if t is not None:
                name = (t.group(2) or "").split("@")[0]
                at_an_entry = t.group(3) is None
                known = (t.group(2) or "").endswith("@plt") or name in KNOWN
                target = name if at_an_entry and known else int(t.group(1), 16)
            elif INDIRECT.match(ops[0]) and referenced is not None:
                target = slots.get(referenced)
            if mnemonic.startswith("jmp"):
                # The code laid out next is another path's.
                current.compared_at = None
            if mnemonic.startswith("jmp") and not (isinstance(target, str) and target):
                continue
            if target is not None:
                arguments = tuple(regs.get(r) for r in ARGUMENTS)
                if target == "getauxval" and arguments[0] == ("imm", AT_SECURE):
                    current.check("at_secure")
                if target in GETENV or target in READERS or isinstance(target, int) or target in exported:
                    current.calls.append((target, arguments, current.checks))
                # A set-group-ID start leaves the user ids equal: only a test
                # that asks for the effective group can tell it.
                if target == "getegid":
                    current.check("ids")
                kind = "stop" if target in STOPS else "says" if target in SAYS else "other"
                calls.append((address, kind))
                if kind == "stop" and current.soon_after_comparison(count):
                    current.refuses = True
                if kind == "other":
                    current.compared_at = None
            for r in CALLER_SAVED:
                regs.pop(r, None)
            # What the ids calls return, followed to a comparison of the two.
            if target in ("getegid", "getgid"):
                regs["ax"] = ("returned", target)
            elif target == "getresgid":
                current.compared_at = count
            continue
        count += 1
        if mnemonic.startswith("cmp") and len(ops) == 2:
            compared = {regs.get(register(o)) if register(o) else stack.get(o) for o in ops}
            if compared == {("returned", "getegid"), ("returned", "getgid")}:
                current.compared_at = count
        if not ops:
            continue
        destination = register(ops[-1])
        source = register(ops[0]) if len(ops) == 2 else None
        if len(ops) == 2 and destination is None and source is not None and "(%r" in ops[-1]:
            stack[ops[-1]] = regs.get(source)
            continue
        if destination is None:
            continue
        if mnemonic.startswith("lea") and referenced is not None and "(%rip)" in ops[0]:
            regs[destination] = ("const", referenced)
        elif mnemonic.startswith("mov") and len(ops) == 2 and ops[0].startswith("$"):
            regs[destination] = ("imm", int(ops[0][1:], 16))
        elif mnemonic.startswith("mov") and source is not None:
            regs[destination] = regs.get(source)
        elif mnemonic.startswith("mov") and ops[0] in stack:
            regs[destination] = stack[ops[0]]
        elif mnemonic.startswith("xor") and source == destination:
            regs[destination] = ("imm", 0)
        else:
            regs.pop(destination, None)
    calls.sort()
    for function in result.values():
        for at in function.jumps:
            i = bisect.bisect_left(calls, (at, ""))
            while i < len(calls) and calls[i][0] - at <= COLD_REACH and calls[i][1] == "says":
                i += 1
            if i < len(calls) and calls[i][0] - at <= COLD_REACH and calls[i][1] == "stop":
                function.refuses = True
                break
    return result


def getenv_argument(table, target):
    """Which argument of a call is a name that getenv reads: getenv's own,
    or the one a function of the file hands on to it."""
    if target == "getenv":
        return 0
    if isinstance(target, int) and target in table and table[target].getenv_of is not None:
        return table[target].getenv_of
    return None


def follow_wrappers(table, field, argument_of):
    """Marks each function that hands one of its own arguments on to a call
    that reads a name (argument_of(target): which argument is the name, or
    None) with that argument, in field; found until none is new. A
    secure_getenv wrapper is never also a getenv one."""
    changed = True
    while changed:
        changed = False
        for function in table.values():
            if function.wrapper_of is not None or getattr(function, field) is not None:
                continue
            for target, arguments, _ in function.calls:
                k = argument_of(target)
                if k is not None and arguments[k] is not None and arguments[k][0] == "arg":
                    setattr(function, field, arguments[k][1])
                    changed = True
                    break


def gates(path, data, exported=None):
    """The (gate, name) pairs of one file, whose bytes are data, and the
    wrappers it exports ({name: which argument is the name}); an unread call
    gives ("unread", N) with the count of such calls. exported: the wrappers
    other files export."""
    exported = exported or {}
    slots = imported_slots(path)
    table = functions(path, slots, exported)
    segments = load_segments(path)

    # A wrapper hands one of its own arguments on to secure_getenv or to
    # another wrapper; so, apart, for getenv.
    def secure_argument(target):
        if target in SECURE_GETENV:
            return 0
        if isinstance(target, int) and target in table and table[target].wrapper_of is not None:
            return table[target].wrapper_of
        return exported.get(target)

    follow_wrappers(table, "wrapper_of", secure_argument)
    follow_wrappers(table, "getenv_of", lambda target: getenv_argument(table, target))

    found, unread = set(), 0

    def name_of(value):
        if value is None or value[0] != "const":
            return None
        name = string_at(data, segments, value[1])
        return name if name is not None and VARIABLE.match(name) else None

    for function in table.values():
        for at, (target, arguments, checked) in enumerate(function.calls):
            plain = getenv_argument(table, target)
            if target in SECURE_GETENV:
                gate, k = "secure_getenv", 0
            elif isinstance(target, int) and target in table and table[target].wrapper_of is not None:
                gate, k = "wrapper", table[target].wrapper_of
            elif target in exported:
                gate, k = "exported", exported[target]
            elif plain is not None and checked:
                gate, k = checked, plain
            elif plain is not None and function.checked_at is not None and at < function.checked_at:
                gate, k = "after_read", plain
            else:
                continue
            name = name_of(arguments[k])
            if name is not None:
                found.add((gate, name))
            elif gate not in (checked, "after_read") and function.wrapper_of is None:
                unread += 1
    # What a program that refuses a set-ID start reads is read through the
    # launcher alone: every constant name it passes to getenv.
    if any(function.refuses for function in table.values()):
        found.add(("refuses", "*"))
        for function in table.values():
            for target, arguments, _ in function.calls:
                k = 0 if target in READERS else getenv_argument(table, target)
                name = name_of(arguments[k]) if k is not None else None
                if name is not None:
                    found.add(("refuses", name))
    result = sorted(found)
    if unread:
        result.append(("unread", str(unread)))
    own = {}
    if any(function.wrapper_of is not None for function in table.values()):
        for address, name in defined_functions(path).items():
            if address in table and table[address].wrapper_of is not None and name not in SECURE_GETENV:
                own[name] = table[address].wrapper_of
    return result, own


def skip(why):
    print("SKIP: " + why)
    sys.exit(77)


def ld_so_conf_directories(path=LD_SO_CONF, depth=0):
    """The directories the run-time linker's configuration names, with its
    includes (a relative pattern taken beside the file that names it)."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return []
    found = []
    for line in lines:
        words = line.split("#", 1)[0].split()
        if not words or words[0] == "hwcap":
            continue
        if words[0] == "include":
            for pattern in words[1:]:
                pattern = os.path.join(os.path.dirname(path), pattern)
                for included in sorted(glob.glob(pattern)) if depth < 8 else ():
                    found += ld_so_conf_directories(included, depth + 1)
        else:
            found += [w for word in words for w in re.split("[:,=]", word) if w.startswith("/")]
    return found


def machine_directories():
    return list(DIRECTORIES) + ld_so_conf_directories()


def candidates(directories):
    """The regular files under the directories, each once: a link is not
    followed, so nothing outside the trees is read; a directory that is a
    tree of its own is walked as one."""
    tops = []
    for top in directories:
        real = os.path.realpath(top)
        if os.path.isdir(real) and real not in tops:
            tops.append(real)
    seen = set()
    for top in tops:
        for root, dirs, files in os.walk(top):
            dirs[:] = [d for d in dirs if os.path.join(root, d) not in tops]
            for name in files:
                path = os.path.join(root, name)
                if path not in seen and not os.path.islink(path) and os.path.isfile(path):
                    seen.add(path)
                    yield path


def gates_if_any(path, exported=None, new=None):
    """gates(path, ...) where the file may gate. With new, the wrappers
    found since the last reading: None for a file that calls none of them,
    whose gates that reading settled."""
    try:
        data = x86_64_file(path)
        if new is not None and (data is None or not imports_any(data, new)):
            return None
        if data is None or not may_gate(data, exported or ()):
            return [], {}
        with sealed_copy(data) as copy:
            return gates(copy, data, exported)
    except Unreadable as e:
        return [("unreadable", e.args[0])], {}
    except Exception:  # noqa: BLE001 -- a hostile file must not stop the census
        return [("unreadable", "malformed")], {}


def scan(paths, workers=None, progress=False):
    """{path: [(gate, name)]} for the paths that gate anything; with
    progress, a line on standard error at each twentieth of the files.
    The files that call a wrapper some file exports are read again, with
    every such wrapper known, until no file exports a new one. One
    worker reads in this process: a pool needs semaphores, which a build
    chroot without /dev/shm does not give."""
    paths = list(paths)
    step = max(1, len(paths) // 20)
    found, exported, new = {}, {}, None
    with contextlib.nullcontext() if workers == 1 else concurrent.futures.ProcessPoolExecutor(
            workers or os.cpu_count()) as pool:
        mapped = map if pool is None else functools.partial(pool.map, chunksize=8)
        while True:
            read = functools.partial(gates_if_any, exported=dict(exported), new=new)
            found_now = {}
            for done, (path, answer) in enumerate(zip(paths, mapped(read, paths)), 1):
                if answer is not None:
                    result, own = answer
                    found.pop(path, None)
                    if result:
                        found[path] = result
                    found_now.update({name: k for name, k in own.items() if name not in exported})
                if progress and (done % step == 0 or done == len(paths)):
                    print("census: %d of %d files read" % (done, len(paths)), file=sys.stderr, flush=True)
            if not found_now:
                return found
            exported.update(found_now)
            new = sorted(found_now)
            if progress:
                print("census: %d wrappers that files export; reading their callers again" % len(new),
                      file=sys.stderr, flush=True)


def unreadable():
    """Why the scan cannot read this system's files, or None."""
    if elf_machine(sys.executable) != X86_64:
        return "reads x86-64 code, and this system's programs are of another architecture"
    for tool in ("objdump", "readelf"):
        if shutil.which(tool) is None:
            return "needs %s (binutils), which is not installed" % tool
    return None


def main():
    why = unreadable()
    if why is not None:
        skip(why)
    found = scan(sorted(candidates(sys.argv[1:] or machine_directories())), progress=True)
    owners = packages(found)
    for path in sorted(found):
        for gate, name in found[path]:
            print(gate, name, path, owners.get(path, "-"))
    return 0


def packages(paths):
    """The package that ships each path, where dpkg knows one: under a merged
    /usr, the libraries of older packages are listed under /lib."""
    asked = {}
    for path in paths:
        asked[path] = path
        if path.startswith("/usr/"):
            asked[path[4:]] = path
    if shutil.which("dpkg-query") is None or not asked:
        return {}
    out = subprocess.run(["dpkg-query", "-S"] + sorted(asked), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True, check=False).stdout
    owners = {}
    for line in out.splitlines():
        package, _, path = line.partition(": ")
        if path in asked and "," not in package:
            owners[asked[path]] = package.split(":")[0]
    return owners


if __name__ == "__main__":
    sys.exit(main())
