"""Loading the module builds the access facade; the process's exit destroys it cleanly."""
import os
import subprocess
import sys
import unittest


def run_python(code):
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=os.environ, timeout=120)


class FacadeLifetimeTest(unittest.TestCase):
    def test_load_and_exit(self):
        cases = [
            # Plain exit after a call into the module.
            ("import XQscript; XQscript.ModuleVersion()", 0),
            # An exit status chosen by the script survives the facade's teardown.
            ("import XQscript, sys; sys.exit(3)", 3),
            # Loaded by another thread than the one that exits.
            ("import threading\n"
             "t = threading.Thread(target=lambda: __import__('XQscript'))\n"
             "t.start(); t.join()\n", 0),
            # Loaded twice under two names of the same file: one facade, torn down once.
            ("import _XQscript, XQscript, importlib; importlib.reload(XQscript)", 0),
            # Objects of the classes of the first load outlive the reload, and the classes of
            # the first load are released with the reload (the sanitized module's run reports
            # what is freed too early or never).
            ("import XQscript, importlib, gc\n"
             "x = XQscript.CreateXQ(); n = XQscript.parseString('<r><a/></r>').documentElement()\n"
             "importlib.reload(XQscript)\n"
             "y = XQscript.CreateXQ(); assert type(x) is not type(y)\n"
             "assert n.firstChild().nodeName() == 'a'\n"
             "del x, n; gc.collect(); importlib.reload(XQscript); del y; gc.collect()\n", 0),
        ]
        for code, status in cases:
            with self.subTest(code=code):
                result = run_python(code)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stderr, "")


if __name__ == "__main__":
    unittest.main()
