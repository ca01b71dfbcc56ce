"""The archive census unpacks packages without the set-ID bits they ship:
the copies sit in the build tree, which other users may reach.

    archive_census_test.py SOURCE_DIR SCRATCH_DIR
"""
import importlib.machinery
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import types


def load(source):
    path = os.path.join(source, "scripts", "archive-census")
    module = types.ModuleType("archive_census")
    module.__file__ = path
    importlib.machinery.SourceFileLoader("archive_census", path).exec_module(module)
    return module


def package(where, files):
    """A package of the given files (path: mode), owned by root."""
    root = os.path.join(where, "root")
    os.makedirs(os.path.join(root, "DEBIAN"))
    with open(os.path.join(root, "DEBIAN", "control"), "w") as f:
        f.write("Package: dorvane-census-test\nVersion: 1\nArchitecture: all\n"
                "Maintainer: nobody <nobody@example.org>\nDescription: a test\n")
    for path, mode in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(full, mode)
    deb = os.path.join(where, "test.deb")
    subprocess.run(["dpkg-deb", "--root-owner-group", "-Zgzip", "--build", root, deb], check=True,
                   stdout=subprocess.DEVNULL)
    return deb


def modes_wrong(tree, files):
    wrong = []
    for path, mode in files.items():
        got = stat.S_IMODE(os.lstat(os.path.join(tree, path)).st_mode)
        want = mode & ~(stat.S_ISUID | stat.S_ISGID)
        if got != want:
            wrong.append("%s is mode %o, not %o" % (path, got, want))
    return wrong


def main():
    source, scratch_parent = sys.argv[1:3]
    if not shutil.which("dpkg-deb"):
        print("SKIP: needs dpkg-deb")
        return 77
    census = load(source)
    os.makedirs(scratch_parent, exist_ok=True)
    files = {"usr/bin/setuid": 0o4755, "usr/bin/setgid": 0o2755, "usr/bin/plain": 0o755, "usr/share/data": 0o644}
    with tempfile.TemporaryDirectory(dir=scratch_parent) as scratch:
        deb = package(scratch, files)
        _, _, tree = census.unpack(deb, scratch)
        failed = ["unpacked: " + w for w in modes_wrong(tree, files)]
        # A tree that an earlier run unpacked with the bits is mended too.
        os.chmod(os.path.join(tree, "usr/bin/setuid"), 0o4755)
        census.unpack(deb, scratch)
        failed += ["unpacked before: " + w for w in modes_wrong(tree, files)]
    for line in failed:
        print("FAIL: " + line)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
