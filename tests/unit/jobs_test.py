"""The checks of a job's settings, each on its own, and the one parser of
both routes. What needs the machine (groups, directories, an install) is
tests/system/jobs_test.sh's.

    jobs_test.py SOURCE_DIR
"""
import importlib.machinery
import os
import sys
import types
import unittest

SOURCE = sys.argv.pop(1)


def load():
    path = os.path.join(SOURCE, "scripts", "jobs")
    module = types.ModuleType("jobs")
    module.__file__ = path
    importlib.machinery.SourceFileLoader("jobs", path).exec_module(module)
    return module


jobs = load()
NOT_PLAIN = "is not a plain command name"


class Checks(unittest.TestCase):
    def table(self, check, cases):
        for given, says in cases:
            with self.subTest(given=given):
                said = check(*given) if isinstance(given, tuple) else check(given)
                if says is None:
                    self.assertIsNone(said)
                else:
                    self.assertIsNotNone(said)
                    self.assertIn(says, said)

    def test_name(self):
        self.table(jobs.name_problem, [
            ("certrenew", None), ("a", None), ("x1.b_c+d-e", None), ("9lives", None),
            ("", NOT_PLAIN), ("../x", NOT_PLAIN), (".hidden", NOT_PLAIN), ("a/b", NOT_PLAIN),
            ("Upper", NOT_PLAIN), ("-rf", NOT_PLAIN), ("a b", NOT_PLAIN), ("a\n", NOT_PLAIN),
            ("dorvane", "default launcher's names"), ("dorvane.py", "default launcher's names"),
        ])

    def test_script_path(self):
        longest = "/" + "a" * (jobs.SCRIPT_PATH_MAX - 1)
        self.table(jobs.script_path_problem, [
            ("/usr/local/lib/certrenew/renew.py", None), (longest, None),
            ("renew.py", "is not an absolute path"), ("", "is not an absolute path"),
            ("/", "is not a plain one"), ("/usr/", "is not a plain one"), ("/usr//x", "is not a plain one"),
            ("/usr/./x", "is not a plain one"), ("/usr/../x", "is not a plain one"), ("/usr/..", "is not a plain one"),
            ("/usr/x y", "is not a plain one"), ("/usr/$(x)", "is not a plain one"), ("/usr/x\n", "is not a plain one"),
            ("/usr/..x/y", None), ("/usr/x../y", None),
            (longest + "a", f"more than the {jobs.SCRIPT_PATH_MAX} a launcher holds"),
        ])

    def test_group_name(self):
        refused = "is not one that adduser makes a system group of"
        self.table(jobs.group_name_problem, [
            ("_certrenew", None), ("a", None), ("a-b_9", None), ("_" + "a" * 31, None),
            ("_" + "a" * 32, refused), ("", refused), ("9a", refused), ("Ab", refused), ("a.b", refused),
            ("-a", refused), ("a\n", refused),
        ])

    def test_keep(self):
        self.table(jobs.keep_problem, [
            (("allow-list", ""), None), (("allow-list", "DISPLAY"), None), (("allow-list", "DISPLAY,_X1"), None),
            (("rule", ""), None),
            (("rule", "DISPLAY"), "built with the rule table"),
            (("allow-list", "DISPLAY=:0"), "not 'DISPLAY=:0'"), (("allow-list", ",A"), "separated by commas"),
            (("allow-list", "A,"), "separated by commas"), (("allow-list", "A,,B"), "separated by commas"),
            (("allow-list", "1A"), "separated by commas"), (("allow-list", "A B"), "separated by commas"),
        ])

    def test_description(self):
        refused = "takes one line of letters"
        self.table(jobs.description_problem, [
            ("", None), ("Renews the certificates (daily), for /etc/ssl: see +x_y-z.", None),
            ("a" * jobs.DESCRIPTION_MAX, None), ("a" * (jobs.DESCRIPTION_MAX + 1), "at most"),
            (".so", refused), ("'x", refused), ("a\\b", refused), ("a\nb", refused), (" a", refused), ("a\"b", refused),
        ])

    def test_refused_kept_name_is_the_one_a_row_matches(self):
        self.assertEqual(jobs.refused_kept_name("DISPLAY,PYTHONPATH"), "PYTHONPATH")
        self.assertEqual(jobs.refused_kept_name("LD_LIBRARY_PATH"), "LD_LIBRARY_PATH")
        self.assertEqual(jobs.refused_kept_name("PATH"), "PATH")


class Parser(unittest.TestCase):
    def test_options_of_both_routes(self):
        job = jobs.parse(["n", "/s", "g", "--existing-group", "--allow-list", "--keep", "A,B", "--description",
                          "x y"], "package")
        self.assertEqual((job["existing"], job["environment"], job["keep"], job["description"], job["callers"]),
                         (True, "allow-list", "A,B", "x y", None))
        self.assertEqual(jobs.parse(["n", "/s", "g", "--rule", "--callers", "c"], "run")["callers"], "c")
        self.assertEqual(jobs.parse(["n", "/s", "g", "--callers", "c", "--every-user"], "run")["callers"], "")
        self.assertIsNone(jobs.parse(["n", "/s", "g"], "run")["environment"])

    def test_usage(self):
        for argv in (["n", "/s"], ["n", "/s", "g", "--keep"], ["n", "/s", "g", "--description"],
                     ["n", "/s", "g", "--frobnicate"], ["n", "/s", "g", "extra"], ["--rule", "n", "/s", "g"]):
            with self.subTest(argv=argv), self.assertRaises(jobs.Usage):
                jobs.parse(argv, "run")

    def test_a_package_takes_no_callers(self):
        for option in (["--callers", "c"], ["--every-user"]):
            with self.subTest(option=option), self.assertRaisesRegex(jobs.Refused, "is for scripts/run job"):
                jobs.parse(["n", "/s", "g"] + option, "package")


if __name__ == "__main__":
    unittest.main(verbosity=1)
