"""Checks how a test program's main selects tests: --xq_test_file takes the tests of one file
only, --gtest_filter given as well selects among them, and a failing assertion fails the run of
its own file under that file's name and no other file's run.

Usage: selection_check.py <test program>"""
import os
import subprocess
import sys
import unittest

PROGRAM = sys.argv.pop(1)
FIRST = "--xq_test_file=testing/test_main/tests/selection_a_test.cpp"
SECOND = "--xq_test_file=testing/test_main/tests/selection_b_test.cpp"


def run(*args, broken=False):
    env = dict(os.environ)
    env.pop("XQ_TEST_MAIN_BROKEN", None)
    if broken:
        env["XQ_TEST_MAIN_BROKEN"] = "1"
    return subprocess.run([PROGRAM, *args], capture_output=True, text=True, env=env,
                          timeout=120)


def listed(*args):
    result = run(*args, "--gtest_list_tests")
    names, suite = set(), None
    for line in result.stdout.splitlines():
        if not line.startswith(" "):
            suite = line.strip()
        else:
            names.add(suite + line.strip())
    return result.returncode, names


class Selection(unittest.TestCase):
    def test_a_file_selects_exactly_its_tests(self):
        self.assertEqual(listed(FIRST), (0, {"SelectionFirstFile.Runs",
                                             "SelectionFirstFile.AlsoRuns",
                                             "SelectionShared.InFirstFile"}))
        self.assertEqual(listed(SECOND), (0, {"SelectionSecondFile.Runs",
                                              "SelectionSecondFile.BreaksOnRequest",
                                              "SelectionShared.InSecondFile"}))
        code, everything = listed()
        self.assertEqual(code, 0)
        self.assertEqual(len(everything), 6)

    def test_a_filter_selects_among_the_files_tests(self):
        cases = [
            ("--gtest_filter=SelectionShared.*", {"SelectionShared.InFirstFile"}),
            ("--gtest_filter=*Runs", {"SelectionFirstFile.Runs", "SelectionFirstFile.AlsoRuns"}),
            ("--gtest_filter=-*Also*", {"SelectionFirstFile.Runs", "SelectionShared.InFirstFile"}),
            ("--gtest_filter=Selection?irstFile.Runs:SelectionShared.*-*Shared*",
             {"SelectionFirstFile.Runs"}),
        ]
        for option, expected in cases:
            with self.subTest(option=option):
                self.assertEqual(listed(FIRST, option), (0, expected))

    def test_a_filter_that_leaves_none_of_the_file_fails(self):
        result = run(FIRST, "--gtest_filter=SelectionSecondFile.*")
        self.assertEqual(result.returncode, 2)
        self.assertIn("pass the filter", result.stderr)
        result = run("--xq_test_file=testing/test_main/tests/no_such_test.cpp")
        self.assertEqual(result.returncode, 2)

    def test_a_broken_assertion_fails_its_own_file_only(self):
        result = run(SECOND, broken=True)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("[  FAILED  ] SelectionSecondFile.BreaksOnRequest", result.stdout)
        self.assertIn("broken on request", result.stdout)
        self.assertEqual(run(FIRST, broken=True).returncode, 0)
        self.assertEqual(run(SECOND).returncode, 0)


if __name__ == "__main__":
    unittest.main()
