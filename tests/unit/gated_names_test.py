"""The census's scanner, census/gated_names.py, over small programs and a
library built here, one for each kind of gate it knows, and for the near
misses it must not take for one; the trees it walks; and files it must leave
unread, named, rather than stop at.

    gated_names_test.py SOURCE_DIR SCRATCH_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

SOURCE, SCRATCH = sys.argv.pop(1), sys.argv.pop(1)
sys.path.insert(0, os.path.join(SOURCE, "census"))
import gated_names  # noqa: E402

HEADERS = """#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <err.h>
#include <unistd.h>
#define KEEP __attribute__((noinline, noclone))
extern char *gate_getenv(const char *);
"""

# name: (the body of main, what the scanner must find). Each program reads
# its name in a way of its own; argc keeps the compiler from folding a test.
PROGRAMS = {
    "secure_getenv": ('return secure_getenv("DV_SECURE") != 0;', {("secure_getenv", "DV_SECURE")}),
    "wrapper": ('return own_secure_getenv("DV_WRAPPED") != 0;', {("wrapper", "DV_WRAPPED")}),
    "exported": ('return gate_getenv("DV_EXPORTED") != 0;', {("exported", "DV_EXPORTED")}),
    "at_secure": ('if (getauxval(AT_SECURE)) return 1;\n    return getenv("DV_AT_SECURE") != 0;',
                  {("at_secure", "DV_AT_SECURE")}),
    "ids": ('if (getegid() != getgid()) return 1;\n    return getenv("DV_IDS") != 0;', {("ids", "DV_IDS")}),
    "ids_through_a_function": ('if (getegid() != getgid()) return 1;\n    return own_getenv("DV_IDS_OWN") != 0;',
                               {("ids", "DV_IDS_OWN")}),
    "after_read": ('char *log = getenv("DV_AFTER");\n'
                   '    if (log && getuid() == geteuid() && getgid() == getegid()) return fopen(log, "a") != 0;\n'
                   '    return 0;', {("after_read", "DV_AFTER")}),
    "after_read_through_a_function": ('char *log = own_getenv("DV_AFTER_OWN");\n'
                                      '    if (log && getgid() == getegid()) return fopen(log, "a") != 0;\n'
                                      '    return 0;', {("after_read", "DV_AFTER_OWN")}),
    "unread": ("return secure_getenv(argv[argc - 1]) != 0;", {("unread", "1")}),
    # A refusal marks the file, and what it reads is read through the
    # launcher alone.
    "refuses": ('if (getegid() != getgid()) {\n        fputs("will not run with privileges\\n", stderr);\n'
                '        exit(1);\n    }\n    return getenv("DV_REFUSED") != 0;',
                {("refuses", "*"), ("refuses", "DV_REFUSED"), ("ids", "DV_REFUSED")}),
    "refuses_after_getresgid": ('gid_t real, effective, saved;\n'
                                '    if (getresgid(&real, &effective, &saved) != 0 || real != effective) abort();\n'
                                '    return 0;', {("refuses", "*")}),
    # Near misses: a plain read with no test, a test of the user ids alone
    # (which a set-group-ID start leaves equal), and a string that is no
    # variable's name.
    "plain": ('return getenv("DV_PLAIN") != 0;', set()),
    "user_ids_only": ('if (getuid() != geteuid()) return 1;\n    return getenv("DV_USER_IDS") != 0;', set()),
    "not_a_name": ('if (getegid() != getgid()) return 1;\n    return getenv("dv lower") != 0;', set()),
    # A program that says so and goes on, and one that drops the group and
    # stops only where that fails, refuse nothing.
    "says_so_and_goes_on": ('if (getegid() != getgid()) fputs("privileged\\n", stderr);\n    return 0;', set()),
    "drops_its_group": ('if (getegid() != getgid() && setgid(getgid()) != 0) err(1, "setgid");\n    return 0;', set()),
}

FUNCTIONS = """
KEEP char *own_secure_getenv(const char *name) { return secure_getenv(name); }
KEEP char *own_getenv(const char *name) { return getenv(name); }
"""


def build(where):
    library = os.path.join(where, "libgate.so")
    source = os.path.join(where, "gate.c")
    with open(source, "w") as f:
        f.write(HEADERS + "char *gate_getenv(const char *name) { return secure_getenv(name); }\n")
    subprocess.run(["gcc", "-O2", "-shared", "-fPIC", "-o", library, source], check=True)
    built = {}
    for name, (body, _) in PROGRAMS.items():
        source = os.path.join(where, name + ".c")
        with open(source, "w") as f:
            f.write(HEADERS + FUNCTIONS + "int main(int argc, char **argv)\n{\n    (void)argv;\n    " + body + "\n}\n")
        built[name] = os.path.join(where, name)
        subprocess.run(["gcc", "-O2", "-Wno-unused-function", "-o", built[name], source, "-L" + where, "-lgate",
                        "-Wl,-rpath," + where], check=True)
    return library, built


class Kinds(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        where = os.path.join(SCRATCH, "gated-names-test")
        shutil.rmtree(where, ignore_errors=True)
        os.makedirs(where)
        cls.library, cls.programs = build(where)
        cls.found = gated_names.scan([cls.library] + sorted(cls.programs.values()), workers=1)

    def test_each_kind(self):
        for name, (_, expected) in PROGRAMS.items():
            with self.subTest(program=name):
                self.assertEqual(set(self.found.get(self.programs[name], [])), expected)

    def test_a_library_that_gates_its_argument_exports_a_wrapper(self):
        self.assertEqual(self.found.get(self.library, []), [])
        data = gated_names.x86_64_file(self.library)
        with gated_names.sealed_copy(data) as copy:
            self.assertEqual(gated_names.gates(copy, data)[1], {"gate_getenv": 0})

    def test_a_file_past_a_limit_or_that_fails_the_parse_is_named(self):
        program = self.programs["secure_getenv"]
        cases = [
            ("MAX_BYTES", 64, "too-large"),
            ("TOOL_SECONDS", 0, "timed-out"),
            ("functions", mock.Mock(side_effect=IndexError("a table past its end")), "malformed"),
        ]
        for setting, value, why in cases:
            with self.subTest(setting=setting), mock.patch.object(gated_names, setting, value):
                self.assertEqual(gated_names.gates_if_any(program), ([("unreadable", why)], {}))

    @unittest.skipUnless(os.geteuid() == 0, "needs root, whose tools run as nobody")
    def test_as_root_the_tools_run_as_nobody_and_read_what_only_root_may(self):
        self.assertEqual(gated_names.run_tool(["id", "-u"]).strip(), str(gated_names.pwd.getpwnam("nobody").pw_uid))
        with tempfile.TemporaryDirectory(dir=SCRATCH) as private:
            os.chmod(private, 0o700)
            copy = os.path.join(private, "secure_getenv")
            shutil.copy(self.programs["secure_getenv"], copy)
            os.chmod(copy, 0o600)
            self.assertEqual(gated_names.scan([copy], workers=1), {copy: [("secure_getenv", "DV_SECURE")]})


class Trees(unittest.TestCase):
    """What the scan reads of a machine: the files of its trees, and nothing
    a link points to outside them."""

    def test_links_are_not_followed_and_a_tree_within_a_tree_is_walked_once(self):
        with tempfile.TemporaryDirectory(dir=SCRATCH) as where:
            top, outside = os.path.join(where, "top"), os.path.join(where, "outside")
            for d in ("top/lib/inner", "outside/dir"):
                os.makedirs(os.path.join(where, d))
            for f in ("top/lib/a", "top/lib/inner/b", "outside/secret", "outside/dir/c"):
                with open(os.path.join(where, f), "w") as out:
                    out.write(f)
            os.symlink(os.path.join(outside, "secret"), os.path.join(top, "lib", "to_a_file"))
            os.symlink(os.path.join(outside, "dir"), os.path.join(top, "lib", "to_a_directory"))
            os.symlink(os.path.join(top, "lib", "a"), os.path.join(top, "lib", "to_a_file_inside"))
            found = list(gated_names.candidates([os.path.join(top, "lib", "inner"), top, top + "/", where + "/none"]))
            self.assertEqual(found, [os.path.join(top, "lib", "inner", "b"), os.path.join(top, "lib", "a")])

    def test_the_run_time_linker_s_directories(self):
        with tempfile.TemporaryDirectory(dir=SCRATCH) as where:
            os.makedirs(os.path.join(where, "ld.so.conf.d"))
            files = {
                "ld.so.conf": "# the linker's\ninclude ld.so.conf.d/*.conf\n/opt/one/lib\nhwcap 0 nosegneg\n",
                "ld.so.conf.d/a.conf": "/opt/two/lib:/opt/three/lib # two\ninclude %s\n" % os.path.join(where, "ld.so.conf"),
                "ld.so.conf.d/b.conf": "/usr/local/lib64\n",
                "ld.so.conf.d/c.txt": "/not/included\n",
            }
            for name, text in files.items():
                with open(os.path.join(where, name), "w") as f:
                    f.write(text)
            found = gated_names.ld_so_conf_directories(os.path.join(where, "ld.so.conf"))
            # a.conf includes the file that includes it: the depth ends that.
            self.assertEqual(set(found), {"/opt/one/lib", "/opt/two/lib", "/opt/three/lib", "/usr/local/lib64"})
            self.assertEqual(found[:2], ["/opt/two/lib", "/opt/three/lib"])
            self.assertEqual(gated_names.ld_so_conf_directories(os.path.join(where, "missing")), [])


def main():
    if gated_names.elf_machine(sys.executable) != gated_names.X86_64:
        print("SKIP: the scanner reads x86-64 code, and this system's programs are of another architecture")
        return 77
    for tool in ("gcc", "objdump", "readelf"):
        if shutil.which(tool) is None:
            print(f"SKIP: needs {tool}")
            return 77
    return 0 if unittest.main(exit=False, verbosity=1).result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
