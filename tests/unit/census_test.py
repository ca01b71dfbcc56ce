"""The census's judgement: Debian's archive (tests/data/gated_names.tsv)
against the launcher's rule and census/decisions, the judgement of single
findings, the data files' errors, and the program as a process.

    census_test.py SOURCE_DIR BUILD_DIR NAME SCRIPT RULE_WRITER
NAME and SCRIPT being the launcher's, as the build names them, and
RULE_WRITER the program that writes the rule from the table.
"""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SOURCE, BUILD, NAME, SCRIPT, RULE_WRITER = sys.argv[1:6]
sys.path.insert(0, os.path.join(SOURCE, "census"))
import census  # noqa: E402

RULE = os.path.join(BUILD, "census", "rule")
DECISIONS = os.path.join(SOURCE, "census", "decisions")
PROGRAM = os.path.join(BUILD, "census", NAME + "-census")
ARCHIVE = os.path.join(SOURCE, "tests", "data", "gated_names.tsv")
HINT = "rename it with a row of src/rules.h, or settle it in census/decisions"


def archive_rows():
    with open(ARCHIVE, encoding="utf-8") as f:
        return [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]


class Archive(unittest.TestCase):
    """What the packages of administrators' machines gate, each settled, and
    every decision still needed."""

    @classmethod
    def setUpClass(cls):
        # Every build carries the table, which the archive is judged by; a
        # launcher built with the allow-list passes less.
        cls.rule = census.read_rule(RULE)._replace(allow_list=False)
        cls.decisions = census.read_decisions(DECISIONS)
        cls.rows = archive_rows()

    def test_rows_are_whole(self):
        for row in self.rows:
            self.assertEqual(len(row), 6, "not a row of release, package, version, file, gate and name: %r" % row)
        self.assertEqual({row[0] for row in self.rows}, {"bookworm", "trixie"}, "the census lacks a release")

    def test_every_name_is_settled(self):
        said = [sentence + " in " + release
                for release, package, _, path, gate, name in self.rows
                for sentence in census.problems([(gate, name, path, package)], self.rule, self.decisions,
                                                SCRIPT)]
        if said:
            self.fail("%s:\n%s" % (HINT, "\n".join(said)))

    def test_every_refusal_is_still_found(self):
        refusing = {census.package_of(package) for _, package, _, _, gate, name in self.rows
                    if gate == "refuses" and name == "*"}
        for package in self.decisions.refusals:
            self.assertIn(package, refusing, "%s no longer refuses a set-ID start, by the census" % package)

    def test_every_package_a_reason_names_still_gates(self):
        gating = {}
        for _, package, _, _, gate, name in self.rows:
            if gate != "unread":
                gating.setdefault(name, set()).add(census.package_of(package))
        for kept in set(self.decisions.kept.values()):
            for package in sorted(kept.gated_by):
                self.assertTrue(any(package in gating.get(name, ()) for name in kept.names),
                                "%s gates none of %s any more" % (package, " ".join(kept.names)))


def written(directory, name, text):
    path = os.path.join(directory, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(textwrap.dedent(text))
    return path


RULE_TEXT = """\
    # a rule
    environment rule
    rename LD_
    rename-unsafe TZ=
    replace-unsafe XDG_DATA_DIRS=
    """
ALLOW_LIST_TEXT = """\
    environment allow-list
    rename LD_
    keep HOME=
    keep-safe TZ=
    keep DISPLAY=
    """
DECISIONS_TEXT = """\
    # decisions
    Removed-By-The-C-Library: GCONV_PATH
     TMPDIR

    Kept: HOME USER
    Gated-By: libc6 libsystemd0
    Reason: the caller's
     own

    Refuses: mutt
    Verdict: refuses

    Does-Not-Refuse: man-db
    Verdict: not a refusal
    """


class Judgement(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.rule = census.read_rule(written(cls.scratch.name, "rule", RULE_TEXT))
        cls.allow_list = census.read_rule(written(cls.scratch.name, "allow", ALLOW_LIST_TEXT))
        cls.decisions = census.read_decisions(written(cls.scratch.name, "decisions", DECISIONS_TEXT))

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_data_read(self):
        self.assertEqual(self.decisions.removed, {"GCONV_PATH", "TMPDIR"})
        self.assertEqual(self.decisions.kept["USER"].reason, "the caller's own")
        self.assertEqual(self.decisions.kept["HOME"].gated_by, {"libc6", "libsystemd0"})
        self.assertEqual({p: r.refuses for p, r in self.decisions.refusals.items()}, {"mutt": True, "man-db": False})
        self.assertEqual(self.allow_list.kept, (("HOME=", False), ("TZ=", True), ("DISPLAY=", False)))

    def test_findings(self):
        script = "/usr/bin/dorvane.py"
        cases = [
            # (gate, name, file, package), allow-list, what the census says
            (("secure_getenv", "LD_DEBUG", "/lib/ld.so", "libc6"), False, None),
            (("secure_getenv", "TZ", "/lib/libc.so.6", "libc6"), False, None),
            (("secure_getenv", "XDG_DATA_DIRS", "/lib/libvulkan.so.1", "libvulkan1"), False, None),
            (("secure_getenv", "GCONV_PATH", "/lib/libc.so.6", "libc6"), False, None),
            (("unread", "3", "/lib/libx.so", "libx1"), False, None),
            (("unreadable", "too-large", "/opt/x/lib.so", "-"), False, None),
            (("secure_getenv", "HOME", "/lib/libc.so.6", "libc6"), False, None),
            (("ids", "HOME", "/lib/libsystemd.so.0", "libsystemd0t64"), False, None),
            (("secure_getenv", "FOO_PLUGIN_DIR", "/lib/libfoo.so.1", "libfoo1"), False,
             "FOO_PLUGIN_DIR reaches %s unchanged, and /lib/libfoo.so.1 of libfoo1 gates it (secure_getenv)" % script),
            (("wrapper", "FOO", "/opt/foo/lib.so", "-"), False,
             "FOO reaches %s unchanged, and /opt/foo/lib.so, which no package ships, gates it (wrapper)" % script),
            (("ids", "HOME", "/usr/bin/crun", "crun"), False,
             "HOME reaches %s unchanged for a reason that does not cover /usr/bin/crun of crun, which gates it "
             "(ids)" % script),
            (("refuses", "*", "/usr/bin/mutt", "mutt"), False, None),
            (("refuses", "*", "/usr/bin/man", "man-db"), False, None),
            (("refuses", "MANPAGER", "/usr/bin/man", "man-db"), False, None),
            (("refuses", "*", "/usr/bin/neomutt", "neomutt"), False,
             "/usr/bin/neomutt of neomutt refuses a set-ID start, and through the launcher reads what it would not"),
            (("refuses", "MUTT_RC", "/usr/bin/mutt", "mutt"), False,
             "MUTT_RC reaches %s unchanged, and /usr/bin/mutt of mutt gates it (refuses)" % script),
            # The allow-list passes what it keeps alone, and its value tests
            # settle a name as a row's do.
            (("secure_getenv", "FOO_PLUGIN_DIR", "/lib/libfoo.so.1", "libfoo1"), True, None),
            (("secure_getenv", "TZ", "/lib/libc.so.6", "libc6"), True, None),
            (("secure_getenv", "HOME", "/lib/libc.so.6", "libc6"), True, None),
            (("secure_getenv", "DISPLAY", "/lib/libx.so", "libx1"), True,
             "DISPLAY reaches %s unchanged, and /lib/libx.so of libx1 gates it (secure_getenv)" % script),
        ]
        for finding, allow_list, expected in cases:
            with self.subTest(finding=finding, allow_list=allow_list):
                rule = self.allow_list if allow_list else self.rule
                self.assertEqual(census.problem(*finding, rule, self.decisions, script), expected)

    def test_each_sentence_once(self):
        finding = ("secure_getenv", "FOO", "/lib/libfoo.so.1", "libfoo1")
        self.assertEqual(len(census.problems([finding, finding], self.rule, self.decisions, "/s")), 1)


class RuleWriter(unittest.TestCase):
    """What the build writes from the table is what the census reads: the
    rows in the table's order, and an allow-list's kept names."""

    def written_rule(self, *args):
        with tempfile.TemporaryDirectory() as scratch:
            out = os.path.join(scratch, "rule")
            subprocess.run([RULE_WRITER, out] + list(args), check=True)
            return census.read_rule(out)

    def test_both_treatments(self):
        table, allow_list = self.written_rule("rule"), self.written_rule("allow-list", "DISPLAY", "PGHOST")
        self.assertFalse(table.allow_list)
        self.assertEqual(table.kept, ())
        self.assertEqual(table.rows[:2], ("LD_", "_RLD"))
        self.assertEqual(allow_list.rows, table.rows)
        self.assertTrue(allow_list.allow_list)
        for kept in (("HOME=", False), ("LANG=", True), ("TZ=", True), ("DISPLAY=", False), ("PGHOST=", False)):
            self.assertIn(kept, allow_list.kept)
        self.assertTrue(census.reaches("DISPLAY", allow_list))
        self.assertFalse(census.reaches("DISPLAY_EXTRA", allow_list))
        self.assertFalse(census.reaches("LD_PRELOAD", table))

    def test_usage(self):
        for args in ([], ["out"], ["out", "rule", "EXTRA"], ["out", "sometimes"]):
            with self.subTest(args=args):
                r = subprocess.run([RULE_WRITER] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   check=False)
                self.assertEqual((r.returncode, r.stdout), (2, ""))
                self.assertIn("usage: census-rule", r.stderr)


class DataErrors(unittest.TestCase):
    def test_malformed_files_are_named(self):
        cases = [
            (census.read_decisions, "Kept: A\nReason: r\n", "the fields Kept, Reason"),
            (census.read_decisions, "# a comment\n continued\n", ":2: a continuation line without a field"),
            (census.read_decisions, "Kept A\n", ":1: not a field"),
            (census.read_decisions, "Refuses: a\nVerdict: v\nVerdict: w\n", ":3: Verdict stands twice"),
            (census.read_decisions, "Kept: A\nGated-By: p\nReason: r\n\nKept: A\nGated-By: q\nReason: s\n",
             ":5: A is kept twice"),
            (census.read_decisions, "Refuses: a\nVerdict: v\n\nDoes-Not-Refuse: a\nVerdict: w\n",
             ":4: a is judged twice"),
            (census.read_rule, "rename LD_\n", "no environment line"),
            (census.read_rule, "environment rule\nrename LD_\nkeep HOME=\n", ":3: not a line of the rule"),
            (census.read_rule, "environment rule\nrename\n", ":2: not a word and a pattern"),
            (census.read_rule, "environment sometimes\nrename LD_\n", ":1: not a line of the rule"),
        ]
        with tempfile.TemporaryDirectory() as scratch:
            for reader, text, expected in cases:
                with self.subTest(text=text):
                    path = written(scratch, "data", text)
                    with self.assertRaises(ValueError) as caught:
                        reader(path)
                    self.assertIn(expected, str(caught.exception))


class Program(unittest.TestCase):
    """The built program as a process, judging findings read from a file."""

    def census(self, *args):
        r = subprocess.run([PROGRAM] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           env={"PATH": "/usr/bin:/bin"}, check=False)
        return r.returncode, r.stdout, r.stderr

    def test_outcomes(self):
        with tempfile.TemporaryDirectory() as scratch:
            settled = written(scratch, "settled", "secure_getenv LD_DEBUG /lib/ld.so libc6\n")
            open_ = written(scratch, "open", """\
                secure_getenv FOO /lib/libfoo.so.1 libfoo1
                refuses * /usr/bin/neomutt neomutt
                secure_getenv FOO /lib/libfoo.so.1 libfoo1
                """)
            bad = written(scratch, "bad", "secure_getenv FOO\n")
            unread = written(scratch, "unread", """\
                unreadable malformed /opt/x/lib.so -
                unreadable timed-out /opt/y/lib.so liby1
                secure_getenv LD_DEBUG /lib/ld.so libc6
                """)
            cases = [
                ((settled,), 0, "", ""),
                ((open_,), 1,
                 "FOO reaches %s unchanged, and /lib/libfoo.so.1 of libfoo1 gates it (secure_getenv)\n" % SCRIPT +
                 "/usr/bin/neomutt of neomutt refuses a set-ID start, and through the launcher reads what it would not\n",
                 "%s-census: what the lines above name is open through the launcher and closed at a set-ID "
                 "start\n" % NAME),
                ((unread,), 0, "",
                 "{0}-census: /opt/x/lib.so, which no package ships, was not read: its ELF structures could not be "
                 "read\n{0}-census: /opt/y/lib.so of liby1 was not read: objdump or readelf took longer than 300 "
                 "seconds over it\n".format(NAME)),
                ((bad,), 2, "", "%s-census: %s:1: not a line of GATE NAME FILE [PACKAGE]: secure_getenv FOO\n"
                 % (NAME, bad)),
                ((os.path.join(scratch, "missing"),), 2, "",
                 "%s-census: [Errno 2] No such file or directory: '%s'\n" % (NAME, os.path.join(scratch, "missing"))),
            ]
            for args, status, out, err in cases:
                with self.subTest(args=args):
                    self.assertEqual(self.census("--found", *args), (status, out, err))

    def test_usage(self):
        usage = "usage: {0}-census [DIRECTORY...] | {0}-census --found FILE\n".format(NAME)
        for args in (["--found"], ["--help"], ["--found", "a", "b"], ["/usr/lib", "--found", "a"]):
            with self.subTest(args=args):
                self.assertEqual(self.census(*args), (2, "", usage))

    def test_a_directory_it_cannot_read_stops_it(self):
        status, out, err = self.census("/nonexistent/dir")
        self.assertEqual((status, out), (2, ""))
        self.assertRegex(err, r"^%s-census: (no such directory: /nonexistent/dir|cannot read this system's files: "
                              r"the census .*)\n$" % NAME)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
