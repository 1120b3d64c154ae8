"""The tree the main job builds (scripts/main, with its own options, not the test trees') builds
every fixture program the main job's walk loads: a fresh machine has nothing else. The tree is
configured afresh, as scripts/main configures it, in a scratch directory, and each program that
scripts/main.py names under a fixture's programs folder must be an output of its build file."""
import os
import re
import shlex
import subprocess
import tempfile
import unittest

from program_environment import program_environment

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, os.pardir)
MAIN = os.path.join(ROOT, "scripts", "main")
MAIN_SCRIPT = os.path.join(ROOT, "scripts", "main.py")
# The walk's fixture programs: os.path.join("<fixture>", "programs", "<file>").
PROGRAM = re.compile(r'os\.path\.join\("(\w+)", "programs", "([\w.]+)"\)')


def main_job_options():
    """The cmake options scripts/main configures its release tree with."""
    with open(MAIN) as script:
        for line in script:
            if line.startswith("configure_and_build release "):
                words = shlex.split(line.split(">", 1)[0])
                return words[2:]
    raise AssertionError("scripts/main configures no release tree")


class MainJobTreeTest(unittest.TestCase):
    def test_the_main_job_s_tree_builds_every_program_its_walk_loads(self):
        with open(MAIN_SCRIPT) as script:
            programs = PROGRAM.findall(script.read())
        self.assertIn(("freertos_fixture", "freertos_pic32mz_be.elf"), programs)
        options = main_job_options()
        self.assertIn("-DXQ_DELIVERABLE_TESTS=OFF", options)
        with tempfile.TemporaryDirectory(prefix="xq-main-tree-") as tree:
            subprocess.run(["cmake", "-S", ROOT, "-B", tree, "-G", "Ninja",
                            "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                            "-DPython3_EXECUTABLE=/usr/bin/python3"] + options,
                           check=True, stdout=subprocess.DEVNULL, env=program_environment())
            with open(os.path.join(tree, "build.ninja")) as build:
                outputs = set()
                for line in build:
                    if line.startswith("build "):
                        outputs.update(line[6:].split(":", 1)[0].split())
        for fixture, name in programs:
            with self.subTest(program=name):
                path = "testing/%s/programs/%s" % (fixture, name)
                self.assertTrue(path in outputs, "the main job's tree does not build " + path)


if __name__ == "__main__":
    unittest.main()
