"""The extension module loads into Debian's python3 and calls into the library."""
import subprocess
import sys
import unittest


class ImportTest(unittest.TestCase):
    def test_import_extension_module(self):
        import _XQscript
        self.assertTrue(_XQscript.__file__.endswith("_XQscript.so"))

    def test_call_through_generated_module(self):
        import XQscript
        version = XQscript.ModuleVersion()
        self.assertIsInstance(version, str)
        self.assertRegex(version, r"^\d+\.\d+\.\d+$")

    def test_python_binds_to_the_interpreter_it_runs_in(self):
        # The module must not pull a second Python runtime into the process.
        out = subprocess.run(
            [sys.executable, "-c",
             "import _XQscript, sys; sys.stdout.write(open('/proc/self/maps').read())"],
            check=True, capture_output=True, text=True).stdout
        self.assertNotIn("libpython", out)


if __name__ == "__main__":
    unittest.main()
