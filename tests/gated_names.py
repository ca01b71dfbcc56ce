#!/usr/bin/python3 -I
"""Prints "NAME FILE" for every name that an installed program or library
passes to secure_getenv, found in its machine code rather than in a trace:
modules that load only when the administrator configures them (name-service
and authentication modules, for one) are never reached by a default chain.
A call whose name is loaded other than from a constant is counted on a line
of its own, "? FILE N".

    gated_names.py [DIRECTORY...]
Exit status 77 (skipped, with the reason) where it cannot look: the search
reads x86-64 code, whose first argument goes in a register.
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys

# The libraries and their modules (name service, authentication, systemd's
# own), and the programs.
DIRECTORIES = ("/usr/lib/x86_64-linux-gnu", "/usr/libexec", "/usr/bin", "/usr/sbin")
X86_64 = 62
# The name's address loaded into the first argument's register, then the call.
LOAD = re.compile(r"\blea\s+-?0x[0-9a-f]+\(%rip\),%rdi\s+#\s+([0-9a-f]+)")
CALL = re.compile(r"\b(?:call|jmp)\s+[0-9a-f]+ <(?:__libc_)?secure_getenv@plt>")
# Anything else that may leave another value in that register: a call, or
# an instruction whose destination it is.
CLOBBER = re.compile(r"\bcall|,%[re]?di\b|,%dil\b")
# What a name in capitals looks like; a string that is not one was loaded
# for another call.
VARIABLE = re.compile(r"^[A-Z][A-Z0-9_]*$")


def skip(why):
    print("SKIP: " + why)
    sys.exit(77)


def callers(directories):
    """The ELF files that import secure_getenv, each once."""
    seen = set()
    for top in directories:
        for root, _, files in os.walk(top):
            for name in files:
                path = os.path.realpath(os.path.join(root, name))
                if path in seen or not os.path.isfile(path):
                    continue
                seen.add(path)
                try:
                    with open(path, "rb") as f:
                        header = f.read(20)
                        if header[:4] != b"\x7fELF" or int.from_bytes(header[18:20], "little") != X86_64:
                            continue
                        if b"secure_getenv\0" in f.read():
                            yield path
                except OSError:
                    pass


def load_segments(path):
    out = subprocess.run(["readelf", "-lW", path], stdout=subprocess.PIPE, text=True, check=True).stdout
    segments = []
    for line in out.splitlines():
        fields = line.split()
        if fields and fields[0] == "LOAD":
            segments.append((int(fields[2], 16), int(fields[1], 16), int(fields[4], 16)))
    return segments


def string_at(data, segments, address):
    for start, offset, size in segments:
        if start <= address < start + size:
            at = offset + address - start
            return data[at:data.index(b"\0", at)].decode(errors="replace")
    return None


def gated(path):
    """The names the file passes to secure_getenv, and the count of calls
    whose name it could not read."""
    code = subprocess.run(["objdump", "-d", "--no-show-raw-insn", path], stdout=subprocess.PIPE, text=True,
                          check=True).stdout
    with open(path, "rb") as f:
        data = f.read()
    segments = load_segments(path)
    names, unread, loaded = set(), 0, None
    for line in code.splitlines():
        m = LOAD.search(line)
        if m is not None:
            loaded = int(m.group(1), 16)
        elif CALL.search(line):
            name = string_at(data, segments, loaded) if loaded is not None else None
            if name is not None and VARIABLE.match(name):
                names.add(name)
            else:
                unread += 1
            loaded = None
        elif line.endswith(">:") or CLOBBER.search(line):
            loaded = None
    return names, unread


def machine(path):
    with open(path, "rb") as f:
        return int.from_bytes(f.read(20)[18:20], "little")


def main():
    # The system's own programs, not the kernel's (a 32-bit system runs on a
    # 64-bit kernel).
    if machine(sys.executable) != X86_64:
        skip("reads x86-64 code, and this system's programs are of another architecture")
    for tool in ("objdump", "readelf"):
        if shutil.which(tool) is None:
            skip("needs %s (binutils), which is not installed" % tool)
    paths = sorted(callers(sys.argv[1:] or DIRECTORIES))
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        results = list(pool.map(gated, paths))
    for path, (names, unread) in zip(paths, results):
        for name in sorted(names):
            print(name, path)
        if unread:
            print("?", path, unread)
    return 0


if __name__ == "__main__":
    sys.exit(main())
